/*
 * Runs the launcher's install, uninstall and launch calls on a scratch Mac. Download tests fetch
 * images from a local nginx, while later steps start from an image path or an installed record.
 * The install overload without a catalog takes the signed road, which asks the checks carried by
 * the job; the unbranded catalog takes the open road, which looks at the bundle's signing team and
 * version. A job works with the client, stop flag, paths and checks of its test, so these have to
 * outlive it. Results are judged by error text, files on disk and the log of tool calls.
 */
#include "kelvane_launcher_native/install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "install_support.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "servers.hpp"

namespace {

namespace fs = std::filesystem;
namespace install = kelvane_launcher_native::install;
namespace phase = kelvane_launcher_core::protocol::job_phase;
using install_support::AppSpec;
using install_support::FakeMac;
using install_support::Image;
using install_support::joined;
using install_support::make_image;
using install_support::release_of;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::protocol::JobPhase;
using kelvane_launcher_core::status::Installed;
using kelvane_launcher_core::status::Origin;
using kelvane_launcher_native::manifest::Record;

const std::string kApp = "Orvik Notes.app";

// The version doubles as the marker, so read_marker on an installed copy tells which version it
// came from. Without a team the bundle carries no signature marker, which the signed road tests
// here do without.
AppSpec notes(const std::string& version, std::optional<std::string> team = std::nullopt) {
  AppSpec s;
  s.folder = kApp;
  s.bundle_id = install_support::bundle_id("ovnotes");
  s.version = version;
  s.marker = version;
  s.team = std::move(team);
  return s;
}

// Works on a copy, so ORVIK itself stays branded for the other tests. Clearing the flag is what
// selects the open road.
Catalog open_catalog() {
  Catalog c = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
  c.branded = false;
  return c;
}

// Serves the files of a folder from nginx; images are made inside it.
struct Server {
  // Declared before nginx, because the server is built from this folder's path. Destruction runs
  // the other way round, so the server goes before the folder it serves.
  test_support::TempDir root;
  // Files under /slow/ are sent at a limited rate, for the test that needs two downloads in
  // progress at once.
  servers::Nginx nginx{root.path(), "location /slow/ { limit_rate 100k; }"};
  Image image(const std::string& name, const std::vector<AppSpec>& apps) {
    Image i = make_image(root.path(), name, apps);
    // Replaces the unreachable URL from make_image. The image lies directly in the served folder,
    // so its name is the whole path.
    i.asset.url = nginx.url("/" + name);
    return i;
  }
};

kelvane_launcher_native::http::Http client() {
  auto c = kelvane_launcher_native::http::Http::create(kelvane_launcher_native::http::Options{});
  EXPECT_TRUE(c.ok());
  return *c;
}

struct Checks {
  std::vector<std::string> calls;
  std::optional<std::string> refuse_authorize;
  install::SignedChecks make() {
    install::SignedChecks c;
    c.authorize = [this](const install::Asset& a, const fs::path& dest,
                         const kelvane_launcher_native::paths::Clock&) -> kelvane_base::Status {
      calls.push_back("authorize " + a.name + " " + dest.string());
      // The text is passed as an argument and not as the format, so braces inside it would stay as
      // they are.
      if (refuse_authorize) return kelvane_base::fail("{}", *refuse_authorize);
      return kelvane_base::ok();
    };
    c.verify_download = [this](const install::Asset& a, const install::ArtifactDigest& read,
                               const kelvane_launcher_native::paths::Clock&) -> kelvane_base::Status {
      // Logs the digest and size that the download step says it read, which the test then compares
      // with the image on disk.
      calls.push_back("verify " + a.name + " " + read.sha256 + " " + std::to_string(read.size));
      return kelvane_base::ok();
    };
    return c;
  }
};

// The job carries the checks, as the backend's jobs do.
void hand_checks(install::InstallJob& job, Checks& checks) {
  // Both slots write to the same log, so a test sees the order of the calls but not which slot was
  // asked.
  job.channel_checks = checks.make();
  job.tamsel_checks = checks.make();
}

// Runs once with the installer deleted afterwards and once with it kept. The checks must be asked
// in a fixed order: authorize before anything is fetched, verify with the bytes that were read,
// then authorize a second time for the same destination.
TEST(InstallEngine, SignedRoadAuthorizesDownloadsVerifiesAndRecords) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    FakeMac mac;
    Server server;
    ASSERT_TRUE(server.nginx.ok());
    Checks checks;
    auto image = server.image("Notes-1.0.0.dmg", {notes("1.0.0")});
    auto http = client();
    kelvane_launcher_native::http::Stop stop;
    std::vector<JobPhase> phases;
    mac.paths().keep_installers = keep;
    install::InstallJob job{&http, mac.paths(), stop, [&](const JobPhase& p) { phases.push_back(p); }};
    hand_checks(job, checks);
    auto r = install::install(install_support::product("ovnotes"), release_of("1.0.0", image.asset),
                              image.asset, PackageKind::Dmg, std::nullopt, std::nullopt, job);
    ASSERT_TRUE(r.ok()) << r.error();
    // The signed road hands back a record for the caller to keep; the open road further down
    // succeeds with an empty optional.
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->path, mac.applications() / kApp);
    EXPECT_EQ((*r)->version, "1.0.0");
    std::string dest = mac.applications().string();
    EXPECT_EQ(checks.calls, (std::vector<std::string>{
                                "authorize Notes-1.0.0.dmg " + dest,
                                "verify Notes-1.0.0.dmg " + install_support::sha256sum(image.path) + " " +
                                    std::to_string(fs::file_size(image.path)),
                                "authorize Notes-1.0.0.dmg " + dest}));
    fs::path downloaded = mac.paths().cache / "downloads" / "Notes-1.0.0.dmg";
    // The keep flag decides only about the file in the downloads folder.
    EXPECT_EQ(fs::exists(downloaded), keep);
    // The rollback store has its own copy, named by digest, so it must be there in both rounds,
    // even when the download is gone.
    EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "ovnotes" / (*image.asset.sha256 + ".dmg")));
    // The number of progress reports isn't fixed, so only the first phase and the last two are
    // compared.
    ASSERT_GE(phases.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<phase::Downloading>(phases.front()));
    EXPECT_EQ(phases[phases.size() - 2], JobPhase(phase::Verifying{}));
    EXPECT_EQ(phases.back(), JobPhase(phase::Installing{}));
  }
}

// Tries two refusals with one job: first it carries no checks at all, then checks that refuse to
// authorize. Both must come before the transfer, which is why even the downloads folder may not
// exist at the end.
TEST(InstallEngine, SignedRoadWithoutChecksOrWithARefusalInstallsNothing) {
  FakeMac mac;
  Server server;
  auto image = server.image("Notes-1.0.0.dmg", {notes("1.0.0")});
  auto http = client();
  kelvane_launcher_native::http::Stop stop;
  install::InstallJob job{&http, mac.paths(), stop, {}};
  auto r = install::install(install_support::product("ovnotes"), release_of("1.0.0", image.asset),
                            image.asset, PackageKind::Dmg, std::nullopt, std::nullopt, job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The signed download checks aren't ready, so nothing was installed. Try again.");
  Checks checks;
  // The refusal has to reach the caller word for word, slash included, with nothing put in front
  // of it.
  checks.refuse_authorize = "The download index has expired. / x";
  hand_checks(job, checks);
  r = install::install(install_support::product("ovnotes"), release_of("1.0.0", image.asset),
                       image.asset, PackageKind::Dmg, std::nullopt, std::nullopt, job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The download index has expired. / x");
  EXPECT_FALSE(fs::exists(mac.paths().cache / "downloads"));
  EXPECT_FALSE(fs::exists(mac.applications() / kApp));
}

// One job goes through a first install, a second one over the installed copy, and three refusals.
// The steps build on each other's files, so their order matters.
TEST(InstallEngine, OpenRoadChecksSignatureAndVersionAndDeletesTheInstaller) {
  FakeMac mac;
  Server server;
  // The bundle needs the signing team this build expects, or the open road would refuse it before
  // the version is looked at.
  auto image = server.image("Notes-2.0.0.dmg", {notes("2.0.0", std::string(kelvane_build::signing_team))});
  auto http = client();
  kelvane_launcher_native::http::Stop stop;
  mac.paths().keep_installers = true;  // the flag decides; the job clears it outside the signed mode
  install::InstallJob job{&http, mac.paths(), stop, {}};
  auto r = install::install(open_catalog(), install_support::product("ovnotes"),
                            release_of("2.0.0", image.asset), image.asset, PackageKind::Dmg,
                            std::nullopt, std::nullopt, job);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(install_support::read_marker(mac.applications() / kApp), "2.0.0");
  EXPECT_TRUE(fs::exists(mac.paths().cache / "downloads" / "Notes-2.0.0.dmg"));
  // Counted before the second install, which may add calls of its own.
  EXPECT_EQ(mac.calls_of("codesign").size(), 1u);
  // The job was built before this change, so the deletion expected below also shows that it looks
  // at the current paths and not at the flag's value from its creation.
  mac.paths().keep_installers = false;
  // Describes the copy from the first install, so the second one replaces it in place.
  Installed first{kelvane_launcher_core::version::parse("2.0.0"), Origin::Bundle,
                  (mac.applications() / kApp).string(), std::nullopt};
  r = install::install(open_catalog(), install_support::product("ovnotes"),
                       release_of("2.0.0", image.asset), image.asset, PackageKind::Dmg, first,
                       std::nullopt, job);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(mac.paths().cache / "downloads" / "Notes-2.0.0.dmg"));

  // An app of another version inside the image is refused.
  auto wrong = server.image("Notes-2.1.0.dmg", {notes("2.0.5", std::string(kelvane_build::signing_team))});
  // The flag is off here, so if the file survives, that comes from the refusal and not from the
  // setting.
  mac.paths().keep_installers = false;
  Installed installed{kelvane_launcher_core::version::parse("2.0.0"), Origin::Bundle,
                      (mac.applications() / kApp).string(), std::nullopt};
  r = install::install(open_catalog(), install_support::product("ovnotes"),
                       release_of("2.1.0", wrong.asset), wrong.asset, PackageKind::Dmg, installed,
                       std::nullopt, job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the app inside isn't version 2.1.0, so it wasn't installed");
  EXPECT_TRUE(fs::exists(mac.paths().cache / "downloads" / "Notes-2.1.0.dmg"));  // kept for a retry

  // Other kinds are not installed here.
  r = install::install(open_catalog(), install_support::product("ovnotes"),
                       release_of("2.1.0", wrong.asset), wrong.asset, PackageKind::AppImage,
                       std::nullopt, std::nullopt, job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "AppImage isn't supported on this system");

  // Comes last, because a running app would have blocked the installs above. The same call failed
  // on the version a moment ago; now it must name the running app, so that check comes before the
  // image is examined.
  mac.set_running((mac.applications() / kApp).string());
  r = install::install(open_catalog(), install_support::product("ovnotes"),
                       release_of("2.1.0", wrong.asset), wrong.asset, PackageKind::Dmg, installed,
                       std::nullopt, job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Orvik Notes is running. Quit it, then try again.");
}

// An asset without a digest of its own depends on the release's SHA256SUMS.txt. Each case gives
// the release's assets and the expected error, with an empty text for success.
TEST(InstallEngine, DigestsComeFromTheAssetOrTheChecksumList) {
  FakeMac mac;
  Server server;
  auto image = server.image("Notes-1.0.0.dmg", {notes("1.0.0")});
  std::string digest = *image.asset.sha256;
  // The entry for another file stands first with a wrong digest, so a lookup that took the first
  // line without comparing names would fail.
  test_support::write_file(server.root / "sums" / "SHA256SUMS.txt",
                           std::string(64, 'f') + "  Other.dmg\n" + digest + "  Notes-1.0.0.dmg\n");
  // The content of this list is right and only its file name differs. The case still expects the
  // missing checksum text, so the name is matched with its letter case.
  test_support::write_file(server.root / "lower" / "sha256sums.txt", digest + "  Notes-1.0.0.dmg\n");
  auto http = client();
  kelvane_launcher_native::http::Stop stop;
  install::InstallJob job{&http, mac.paths(), stop, {}};
  // Without its own digest the asset can't be verified unless the list supplies one.
  install::Asset bare = image.asset;
  bare.sha256.reset();
  const std::string none =
      "the release publishes no checksum for Notes-1.0.0.dmg, so it can't be verified and wasn't "
      "installed. Try again later, or report it on GitHub.";
  struct Case {
    const char* name;
    std::vector<install::Asset> assets;
    // Compared as a prefix, because the unreachable case goes on with a transport message that the
    // test can't know.
    std::string error;
  };
  // A 404 counts as a release without a list, while a failed connection has its own text. That way
  // a network fault isn't reported as a checksum the release failed to publish.
  std::vector<Case> cases = {
      {"listed", {bare, {"SHA256SUMS.txt", 0, server.nginx.url("/sums/SHA256SUMS.txt"), std::nullopt}}, ""},
      {"list in other letter case",
       {bare, {"sha256sums.txt", 0, server.nginx.url("/lower/sha256sums.txt"), std::nullopt}}, none},
      {"list answers 404",
       {bare, {"SHA256SUMS.txt", 0, server.nginx.url("/none/SHA256SUMS.txt"), std::nullopt}}, none},
      {"no list", {bare}, none},
      {"list unreachable",
       {bare, {"SHA256SUMS.txt", 0, servers::unreachable_url("/S"), std::nullopt}},
       "couldn't fetch the release's checksums ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = install::download(c.assets, bare, job);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(install_support::sha256sum(*r), digest);
    } else {
      // The first case has already put a file of this name in the downloads folder. These cases
      // must fail all the same: a file that is there doesn't replace a checksum.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
  }
  // The digest is kept, so the name alone can cause the refusal. Joined to the downloads folder,
  // "../Notes.dmg" would lead out of it.
  install::Asset odd = image.asset;
  odd.name = "../Notes.dmg";
  EXPECT_EQ(install::download({odd}, odd, job).error(), "the release has an unexpected file name");
}

TEST(InstallEngine, CancelledDownloadsKeepTheirOwnText) {
  FakeMac mac;
  Server server;
  Checks checks;
  auto image = server.image("Notes-1.0.0.dmg", {notes("1.0.0")});
  auto http = client();
  kelvane_launcher_native::http::Stop stop;
  // Cancelled before the job starts, so the outcome doesn't depend on how fast the transfer runs.
  stop.request_cancel();
  install::InstallJob job{&http, mac.paths(), stop, {}};
  hand_checks(job, checks);
  auto r = install::install(install_support::product("ovnotes"), release_of("1.0.0", image.asset),
                            image.asset, PackageKind::Dmg, std::nullopt, std::nullopt, job);
  ASSERT_FALSE(r.ok());
  // Compared in full: the bare word must come through without a prefix about a failed download.
  EXPECT_EQ(r.error(), "cancelled");
}

// Installers of two products may share a file name; their downloads must
// not write one partial file at the same time.
TEST(InstallEngine, DownloadsToTheSameDestinationAreSerialised) {
  FakeMac mac;
  Server server;
  fs::create_directories(server.root / "slow" / "a");
  fs::create_directories(server.root / "slow" / "b");
  // Both files are 100,000 bytes long, so their size can't tell them apart. Bytes mixed from the
  // two would show up in the digest.
  std::string one(100'000, 'a');
  std::string two(100'000, 'b');
  test_support::write_file(server.root / "slow" / "a" / "Setup.dmg", one);
  test_support::write_file(server.root / "slow" / "b" / "Setup.dmg", two);
  auto http = client();
  // The name is the same for both assets, which gives them one destination; only the URL and the
  // digest differ.
  auto asset_for = [&](const std::string& sub, const std::string& content) {
    return install::Asset{"Setup.dmg", content.size(), server.nginx.url("/slow/" + sub + "/Setup.dmg"),
                          kelvane_base::sha256_hex(content)};
  };
  kelvane_launcher_native::http::Stop stop_a, stop_b;
  std::vector<JobPhase> phases_a, phases_b;
  // Guards the phase lists while the callbacks run. After both joins they are read without it.
  std::mutex m;
  install::InstallJob job_a{&http, mac.paths(), stop_a, [&](const JobPhase& p) { std::lock_guard l(m); phases_a.push_back(p); }};
  install::InstallJob job_b{&http, mac.paths(), stop_b, [&](const JobPhase& p) { std::lock_guard l(m); phases_b.push_back(p); }};
  kelvane_base::Result<fs::path> ra = kelvane_base::fail("not run"), rb = kelvane_base::fail("not run");
  auto a = asset_for("a", one);
  auto b = asset_for("b", two);
  // Each thread writes a result of its own, and the results are read only after the joins, so they
  // need no lock.
  std::thread ta([&] { ra = install::download({a}, a, job_a); });
  std::thread tb([&] { rb = install::download({b}, b, job_b); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  // Which thread gets the destination first is left open. Comparing the two answers for inequality
  // accepts either order and fails when both waited or neither did.
  auto waited = [](const std::vector<JobPhase>& p) {
    return std::find(p.begin(), p.end(), JobPhase(phase::Waiting{})) != p.end();
  };
  EXPECT_NE(waited(phases_a), waited(phases_b));  // exactly one waited for the other
  EXPECT_EQ(ra->parent_path(), mac.paths().cache / "downloads");
}

// Refusals must come before any work: at the end the data folder doesn't exist and no fake tool
// has been called. Making the image leaves no trace in that log, as it uses the real tar.
TEST(InstallEngine, VerifiedInstallRefusesUnsafeIdentifiersAndForeignSelfUpdates) {
  FakeMac mac;
  auto image = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  // 129 characters is one more than the longest identifier accepted below, 128. The other two are
  // an empty one and one with a dot. The identifier names a folder in the rollback store, so it
  // has to be fit for a path.
  for (std::string id : {std::string(129, 'a'), std::string(), std::string("ov.notes")}) {
    CatalogApp odd{};
    odd.key = id;
    odd.name = "Odd";
    auto r = install::install_verified_inner(odd, release_of("1.0.0", image.asset), image.asset,
                                             PackageKind::Dmg, image.path, std::nullopt,
                                             std::nullopt, mac.paths(), {}, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unsafe product identifier");
  }
  std::string ok_id(128, 'a');
  EXPECT_TRUE(install::safe_product_id(ok_id));
  // An ordinary product with a proper image is refused here, so the answer depends on the product
  // and not on the file.
  auto self = install::install_verified_self(install_support::product("ovnotes"),
                                             release_of("1.0.0", image.asset), image.asset,
                                             image.path, std::nullopt, mac.paths(), {});
  ASSERT_FALSE(self.ok());
  EXPECT_EQ(self.error(), "Only the running launcher can use deferred self replacement");
  EXPECT_FALSE(fs::exists(mac.paths().data));
  EXPECT_TRUE(mac.calls().empty());
}

TEST(InstallEngine, PackageModeAndKindChoice) {
  using K = PackageKind;
  Installed bundle{std::nullopt, Origin::Bundle, "/Applications/N.app", std::nullopt};
  Installed managed{std::nullopt, Origin::Managed, "/x", std::nullopt};
  Installed arch{std::nullopt, Origin::ArchPackage, "/usr/bin/n", std::string("notes-bin")};
  // Only the kind is filled in; it is enough to settle what both functions answer here.
  Record deb_record;
  deb_record.kind = K::Deb;
  // A found bundle counts as a disk image install even without a record, so AppImage is refused
  // and Dmg passes.
  auto s = install::validate_package_mode(bundle, std::nullopt, K::AppImage);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "This product is installed as Disk image (.dmg). Remove that installation "
                       "before changing to AppImage.");
  EXPECT_TRUE(install::validate_package_mode(bundle, std::nullopt, K::Dmg).ok());
  // The managed origin alone doesn't say which kind was installed, so Rpm passes. With a record
  // that says Deb, the same call is refused.
  EXPECT_TRUE(install::validate_package_mode(managed, std::nullopt, K::Rpm).ok());
  EXPECT_FALSE(install::validate_package_mode(managed, deb_record, K::Rpm).ok());
  EXPECT_TRUE(install::validate_package_mode(arch, std::nullopt, K::Rpm).ok());

  const auto& branded = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
  // Holds neither Dmg nor Deb, so when one of those comes back it was taken from the installation,
  // the record or the catalog. In the other cases the list must return in the same order.
  std::vector<K> preferred{K::TarGz, K::AppImage};
  EXPECT_EQ(install::choose_kinds(branded, bundle, std::nullopt, preferred), std::vector<K>{K::Dmg});
  EXPECT_EQ(install::choose_kinds(branded, managed, deb_record, preferred), std::vector<K>{K::Deb});
  EXPECT_EQ(install::choose_kinds(branded, managed, std::nullopt, preferred), preferred);
  EXPECT_EQ(install::choose_kinds(branded, arch, std::nullopt, preferred), preferred);
  EXPECT_EQ(install::choose_kinds(branded, std::nullopt, std::nullopt, preferred), preferred);
  // The open catalog gives Dmg even when the preferences don't name it, and {Dmg, Dmg} shrinks to
  // a single entry.
  Catalog open = open_catalog();
  EXPECT_EQ(install::choose_kinds(open, std::nullopt, std::nullopt, preferred), std::vector<K>{K::Dmg});
  EXPECT_EQ(install::choose_kinds(open, std::nullopt, std::nullopt, {K::Dmg, K::Dmg}), std::vector<K>{K::Dmg});
}

TEST(InstallEngine, DestinationsByKind) {
  FakeMac mac;
  const auto& p = install_support::product("ovnotes");
  fs::path data = mac.paths().data;
  fs::path support = mac.home() / "Library" / "Application Support";
  struct Case {
    PackageKind kind;
    fs::path expected;
  };
  // Deb and Rpm give /usr, since system packages aren't placed under the scratch roots. Msi uses
  // the product's display name as its folder, while the kinds with an apps folder use its key.
  for (const Case& c : std::vector<Case>{{PackageKind::Dmg, mac.applications()},
                                         {PackageKind::AppImage, support / "orvik/apps/ovnotes"},
                                         {PackageKind::TarGz, support / "orvik/apps/ovnotes"},
                                         {PackageKind::Deb, "/usr"},
                                         {PackageKind::Rpm, "/usr"},
                                         {PackageKind::Msi, support / "Programs" / "Orvik Notes"},
                                         {PackageKind::PortableZip, data / "apps/ovnotes"},
                                         {PackageKind::Flatpak, data / "apps/ovnotes"}}) {
    EXPECT_EQ(install::install_destination(p, c.kind, std::nullopt, mac.paths()), c.expected);
  }
  // A copy found elsewhere takes precedence over the default folder, and the result is then the
  // bundle's own path, not the folder around it.
  Installed at{std::nullopt, Origin::Bundle, "/Somewhere/N.app", std::nullopt};
  EXPECT_EQ(install::install_destination(p, PackageKind::Dmg, at, mac.paths()), "/Somewhere/N.app");
  // This is a copy, so mac's own paths keep their home. Without one, the destinations move from
  // Application Support to the data folder.
  auto homeless = mac.paths();
  homeless.install_roots.home.reset();
  EXPECT_EQ(install::install_destination(p, PackageKind::Msi, std::nullopt, homeless),
            data / "Programs" / "Orvik Notes");
  EXPECT_EQ(install::install_destination(p, PackageKind::TarGz, std::nullopt, homeless),
            data / "apps" / "ovnotes");
}

TEST(InstallEngine, ManagedElsewhere) {
  test_support::TempDir dir;
  test_support::write_file(dir / "b" / "yay", "");
  test_support::write_file(dir / "c" / "paru", "");
  fs::create_directories(dir / "a" / "paru");  // a folder, not a helper
  const auto& p = install_support::product("ovnotes");
  Installed arch{std::nullopt, Origin::ArchPackage, "/usr/bin/notes", std::string("orvik-notes")};
  {
    // The folder with yay stands before the one with paru, yet paru is the expected advice: the
    // preference between the helpers outweighs their order in PATH.
    test_support::ScopedEnv path("PATH", (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                                             (dir / "c").string());
    EXPECT_EQ(install::managed_elsewhere(p, arch).error(),
              "Orvik Notes was installed from the AUR (orvik-notes). Update it with paru -S orvik-notes");
  }
  {
    // The one entry called paru is now a folder, so no helper is found and the text turns general.
    // With the package name gone as well, it falls back on the product's key.
    test_support::ScopedEnv path("PATH", (dir / "a").string());
    arch.package.reset();
    EXPECT_EQ(install::managed_elsewhere(p, arch).error(),
              "Orvik Notes was installed from the AUR (ovnotes). Update it with your AUR helper "
              "(for example: yay -S ovnotes)");
  }
  Installed system{std::nullopt, Origin::SystemBinary, "/usr/bin/notes", std::nullopt};
  EXPECT_EQ(install::managed_elsewhere(p, system).error(),
            "Orvik Notes was installed outside the launcher. Update or remove it the way it was installed.");
  // The same origin passes for this product, so the rule looks at the product as well as at the
  // origin.
  EXPECT_TRUE(install::managed_elsewhere(install_support::product("ovtamsel"), system).ok());
  Installed bundle{std::nullopt, Origin::Bundle, "/A/N.app", std::nullopt};
  EXPECT_TRUE(install::managed_elsewhere(p, bundle).ok());
}

TEST(InstallEngine, StartUpRecoversSwapsInEveryApplicationFolder) {
  FakeMac mac;
  fs::path tools = mac.dir() / "Tools";
  // The first two folders follow from the roots. The third is an arbitrary one that the roots
  // don't mention.
  std::vector<fs::path> folders{mac.applications(), mac.home() / "Applications", tools};
  for (const auto& folder : folders) {
    // Rebuilds what an interrupted swap leaves behind: target names the bundle and old holds the
    // copy that was moved aside. Nothing stands at the final place, so recovery has to move old
    // back there.
    test_support::write_file(folder / ".ovlauncher-backup-abcdef" / "target", kApp);
    install_support::write_app(folder / ".ovlauncher-backup-abcdef" / "old", notes("1.0.0"));
  }
  kelvane_launcher_native::manifest::Manifest m;
  Record r;
  // This record is the one hint that leads to the Tools folder; without it recovery would have no
  // reason to look there.
  r.path = tools / kApp;
  m.apps["ovnotes"] = r;
  // One recovered swap for each of the three folders.
  EXPECT_EQ(install::recover_interrupted_swaps(m, mac.paths()).size(), 3u);
  for (const auto& folder : folders) {
    EXPECT_EQ(install_support::read_marker(folder / kApp), "1.0.0") << folder;
  }
}

// ---- uninstall and launch ----

Record installed_record(FakeMac& mac, const std::string& version, Image& image) {
  // Starts from the local image, so no server or client is needed. The asset still matters,
  // because its digest names the installer in the rollback store. A failed install marks the test
  // as failed and gives back an empty record.
  auto r = install::install_verified_inner(
      install_support::product("ovnotes"), release_of(version, image.asset), image.asset,
      PackageKind::Dmg, image.path, std::nullopt, std::nullopt, mac.paths(), {}, false);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : Record{};
}

TEST(Uninstall, RecordedAppGoesToTheTrashWithItsRollbackStore) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto b = make_image(mac.dir(), "Notes-1.1.0.dmg", {notes("1.1.0")});
  // This install is there to be replaced: it gives the rollback store an earlier version, so the
  // uninstall has more than the current installer to clear away.
  installed_record(mac, "1.0.0", a);
  Record record = installed_record(mac, "1.1.0", b);
  Installed installed{std::nullopt, Origin::Managed, record.path.string(), std::nullopt};
  std::vector<JobPhase> phases;
  auto s = install::uninstall(install_support::product("ovnotes"), installed, record, mac.paths(),
                              [&](const JobPhase& p) { phases.push_back(p); });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(phases, std::vector<JobPhase>{phase::Removing{}});
  EXPECT_FALSE(fs::exists(record.path));
  // The marker shows that the current copy was moved to the Trash, not the one from the first
  // install.
  EXPECT_EQ(install_support::read_marker(mac.trash() / kApp), "1.1.0");
  EXPECT_FALSE(fs::exists(mac.paths().data / "rollback" / "ovnotes"));
}

// No Trash takes the app: the uninstall fails before anything is removed,
// the rollback store included.
TEST(Uninstall, AppThatNoTrashTakesStaysWithItsRollbackStore) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  Record record = installed_record(mac, "1.0.0", a);
  // A plain file stands where the Trash folder would have to be, so no folder can be made there
  // and the move fails.
  test_support::write_file(mac.home() / ".local/share/Trash", "not a folder");
  Installed installed{std::nullopt, Origin::Managed, record.path.string(), std::nullopt};
  auto s = install::uninstall(install_support::product("ovnotes"), installed, record, mac.paths(), {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("couldn't move " + record.path.string() + " to the Trash (", 0), 0u) << s.error();
  // The app must still be in place and readable; the checks below then look for both the history
  // and the stored installer.
  EXPECT_EQ(install_support::read_marker(record.path), "1.0.0");
  EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "ovnotes" / "history.json"));
  EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "ovnotes" / (*a.asset.sha256 + ".dmg")));
}

TEST(Uninstall, BundleIdentityMustMatchBeforeAnythingIsRemoved) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  Record record = installed_record(mac, "1.0.0", a);
  AppSpec other = notes("1.0.0");
  other.bundle_id = "com.example.replaced";
  // The replacement stands at the recorded path under the same folder name. Only the identifier in
  // its Info.plist gives the change away, so a check of the path alone would let it through.
  fs::remove_all(record.path);
  install_support::write_app(record.path, other);
  Installed installed{std::nullopt, Origin::Managed, record.path.string(), std::nullopt};
  auto s = install::uninstall(install_support::product("ovnotes"), installed, record, mac.paths(), {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "The installed bundle identity does not match");
  EXPECT_TRUE(fs::exists(record.path));
  EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "ovnotes" / "history.json"));
  EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "ovnotes" / (*a.asset.sha256 + ".dmg")));
}

TEST(Uninstall, MissingInstallersAndExtraFilesInTheStore) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  Record record = installed_record(mac, "1.0.0", a);
  fs::path folder = mac.paths().data / "rollback" / "ovnotes";
  // An installer that is already gone must not make the uninstall fail.
  fs::remove(folder / (*a.asset.sha256 + ".dmg"));
  // A file the launcher didn't write has to survive, so the store can't simply be deleted as a
  // whole folder. The folder stays because this file is in it.
  test_support::write_file(folder / "keep.txt", "mine");
  Installed installed{std::nullopt, Origin::Managed, record.path.string(), std::nullopt};
  ASSERT_TRUE(install::uninstall(install_support::product("ovnotes"), installed, record, mac.paths(), {}).ok());
  EXPECT_FALSE(fs::exists(folder / "history.json"));
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
}

// Without a record the origin decides. The cases in the table are refusals that must leave the app
// in place; the bundle at the end is not running and is moved to the Trash.
TEST(Uninstall, OriginRulesOutsideRecords) {
  FakeMac mac;
  const auto& p = install_support::product("ovnotes");
  install_support::write_app(mac.applications() / kApp, notes("1.0.0"));
  std::string path = (mac.applications() / kApp).string();
  struct Case {
    Origin origin;
    bool running;
    std::string error;
  };
  // Two cases are marked as running and must give the running text. The others are turned down for
  // their origin although nothing is running.
  std::vector<Case> cases = {
      {Origin::Flatpak, false, "Flatpak can't be removed from here"},
      {Origin::DebianPackage, false, "Debian package can't be removed from here"},
      {Origin::AppImage, false, "AppImage can't be removed from here"},
      {Origin::WindowsInstaller, true, "Orvik Notes is running. Quit it, then try again."},
      {Origin::SystemBinary, false,
       "Orvik Notes was installed outside the launcher. Update or remove it the way it was installed."},
      {Origin::Bundle, true, "Orvik Notes is running. Quit it, then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A new scratch Mac for each case, because set_running adds to a list and one case would
    // otherwise reach into the next.
    FakeMac inner;
    install_support::write_app(inner.applications() / kApp, notes("1.0.0"));
    std::string at = (inner.applications() / kApp).string();
    if (c.running) inner.set_running(at);
    Installed installed{std::nullopt, c.origin, at, std::nullopt};
    auto s = install::uninstall(open_catalog(), p, installed, std::nullopt, inner.paths(), {});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_TRUE(fs::exists(at));
  }
  // The outer mac has had nothing marked as running, so the same origin that was refused in the
  // table now succeeds.
  Installed bundle{std::nullopt, Origin::Bundle, path, std::nullopt};
  ASSERT_TRUE(install::uninstall(open_catalog(), p, bundle, std::nullopt, mac.paths(), {}).ok());
  EXPECT_TRUE(fs::exists(mac.trash() / kApp));
}

TEST(Uninstall, TamselWithoutRecordIsTrashedEvenWhileRunning) {
  FakeMac mac;
  fs::path app = mac.applications() / "Tamsel.app";
  install_support::write_app(app, AppSpec{"Tamsel.app", std::string(kelvane_build::tamsel_bundle_id)});
  // This is the point of the test: a bundle of the other product in this state is refused above,
  // but this product must still be removed.
  mac.set_running(app.string());
  Installed installed{std::nullopt, Origin::Bundle, app.string(), std::nullopt};
  ASSERT_TRUE(install::uninstall(install_support::product("ovtamsel"), installed, std::nullopt,
                                 mac.paths(), {}).ok());
  EXPECT_TRUE(fs::exists(mac.trash() / "Tamsel.app"));
}

// Detached starts: wait until the fake tool has written its line.
std::vector<std::string> wait_for_calls(FakeMac& mac, const std::string& tool, std::size_t n) {
  // Looks again every 10 milliseconds for at most 60 seconds and returns once n lines are there.
  // After the deadline it returns what it has, so the caller's size check fails instead of the
  // test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto calls = mac.calls_of(tool);
    if (calls.size() >= n) return calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return mac.calls_of(tool);
}

TEST(Launch, RecordedAppsOpenWithArgumentsAndRevealShowsThem) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  Record record = installed_record(mac, "1.0.0", a);
  kelvane_launcher_native::manifest::Manifest m;
  m.apps["ovnotes"] = record;
  // launch is given no record, so the manifest has to be on disk for it. launch_product further
  // down gets the record as an argument.
  ASSERT_TRUE(m.save(mac.paths().data / "installed.json").ok());
  // The install has logged calls too. Starting from an empty log leaves only the launches to
  // count.
  mac.clear_calls();
  // The found path differs from the recorded one on purpose, so the expected call shows that the
  // record wins.
  Installed found{std::nullopt, Origin::Bundle, "/elsewhere/Orvik Notes.app", std::nullopt};
  ASSERT_TRUE(install::launch(install_support::product("ovnotes"), found, mac.paths()).ok());
  auto calls = wait_for_calls(mac, "open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], joined({"open", record.path.string()}));

  // "a b" must arrive as one argument. The log separates arguments by tabs, so a split at the
  // space would show.
  ASSERT_TRUE(install::launch_product(install_support::product("ovnotes"), record, {"--fresh", "a b"}, mac.paths()).ok());
  // The log isn't cleared between the steps, so the counts go up from one to two to three and the
  // newest call is the last entry.
  calls = wait_for_calls(mac, "open", 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], joined({"open", record.path.string(), "--args", "--fresh", "a b"}));

  ASSERT_TRUE(kelvane_launcher_native::process::reveal(record.path.string(), mac.paths().tools).ok());
  calls = wait_for_calls(mac, "open", 3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], joined({"open", "-R", record.path.string()}));

  // The record still names the path, so the answer has to come from looking at the disk.
  fs::remove_all(record.path);
  EXPECT_EQ(install::launch_product(install_support::product("ovnotes"), record, {}, mac.paths()).error(),
            "Orvik Notes is no longer installed");
}

TEST(Launch, OriginRulesWithoutARecord) {
  FakeMac mac;
  const auto& p = install_support::product("ovnotes");
  Installed bundle{std::nullopt, Origin::Bundle, "/Applications/Orvik Notes.app", std::nullopt};
  // The bundle lies outside the scratch folder. It is passed to the fake open as it is, so nothing
  // outside is started.
  ASSERT_TRUE(install::launch(p, bundle, mac.paths()).ok());  // no record: the found bundle opens
  auto calls = wait_for_calls(mac, "open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], joined({"open", "/Applications/Orvik Notes.app"}));

  // An upper-case extension is no bundle: it must exist and runs as a program.
  fs::path program = mac.dir() / "Notes.APP";
  Installed odd{std::nullopt, Origin::AppImage, program.string(), std::nullopt};
  // Nothing has been written at this path yet, so the launch has to report the missing program.
  EXPECT_EQ(install::launch(p, odd, mac.paths()).error(),
            "Orvik Notes isn't where it was installed (" + program.string() + ")");
  // The script writes a file as proof that it ran, because a program started directly leaves no
  // line in the tool log.
  test_support::write_file(program, "#!/bin/sh\necho ran >\"" + (mac.dir() / "ran").string() + "\"\n");
  // A script without execute permission couldn't be started as a program.
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(install::launch(p, odd, mac.paths()).ok());
  // The start is detached, so launch may return before the script has run. The wait ends with the
  // file or after 60 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(mac.dir() / "ran") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(mac.dir() / "ran"));
  // Still the one call from the bundle above, which shows that the program was started without
  // open.
  EXPECT_EQ(mac.calls_of("open").size(), 1u);

  test_support::ScopedEnv fail("FAKE_OPEN_FAIL", "1");
  // A copy again, so the missing tool doesn't get into mac's own paths. Both open entries are
  // changed, so the test doesn't depend on which of them launch uses.
  auto paths = mac.paths();
  paths.tools.open = (mac.dir() / "no-such-open").string();
  paths.tools.open_app = paths.tools.open;
  auto s = install::launch(p, bundle, paths);
  ASSERT_FALSE(s.ok());
  // Only the beginning is compared, because the reason in the brackets comes from the failed start
  // and may differ between systems.
  EXPECT_EQ(s.error().rfind("Couldn't open Orvik Notes: couldn't start it (", 0), 0u) << s.error();
}

}  // namespace
