/*
 * Follows a Tamsel installer from a signed index and catalog on a test site to the release
 * offered, the install verdicts and the planned download. refresh() and store() set one release
 * held by the module, and latest(), fit(), authorize() and selected_asset() answer from it without
 * being handed it. Tests of those answers must therefore put a release in place first. The second
 * fixture adds app bundles in temporary Applications folders, whose version decides whether an
 * offered installer is still wanted.
 */
#include "kelvane_launcher_native/ov_tamsel.hpp"

#include <gtest/gtest.h>

#include "install_support.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/process.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace tamsel = kelvane_launcher_native::ov_tamsel;
namespace kt = kelvane_native_testing;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;
using ov_launcher_feed::Error;
using ov_launcher_feed::Trust;
using ov_launcher_feed::tamsel::TamselInstaller;
using ov_launcher_feed::tamsel::TamselRelease;
using signed_site::now;
using signed_site::Site;

// Compared with the first half of a reason pair, which holds the English text; the second half
// holds the Arabic.
const std::string CATALOG_REASON_EN =
    "Tamsel installer catalog signature is missing. Its signed update version does not authenticate the installer.";

kelvane_launcher_core::catalog::provider::CatalogApp row() {
  kelvane_launcher_core::catalog::provider::CatalogApp app{};
  app.key = "ovtamsel";
  app.name = "Tamsel";
  return app;
}

// Builds a release without site or signatures: trust is set to Verified directly, and the validity
// runs from ten seconds ago to an hour ahead. The kind doubles as the file extension, so "dmg" and
// "3.1.0" give the file name tamsel-3.1.0.dmg. The digest is in capitals on purpose, since
// AssetNeedsAPlainFileName expects the asset to carry it in small letters.
TamselRelease release_with(std::string kind, std::string version, bool catalog_signed = true) {
  TamselRelease r;
  TamselInstaller i;
  i.product = "ovtamsel";
  i.platform = "macos-aarch64";
  i.version = version;
  i.kind = kind;
  i.url = "https://vendor.example/files/tamsel-" + version + "." + kind;
  i.size = 3'000'000;
  i.sha256 = std::string(64, 'A');
  r.installer = i;
  r.version = version;
  r.created = now() - 10;
  r.expires = now() + 3600;
  r.catalog_signed = catalog_signed;
  r.trust = Trust::Verified;
  return r;
}

class Tamsel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // working site.
    ASSERT_TRUE(env.ok());
    // Derived from the key that publish() signs with, so refresh() accepts the site unless a test
    // passes other keys.
    keys = {key.key_id(), key.public_b64()};
  }
  // Publishes one disk image, tamsel-3.1.0.dmg, signed with the fixture's key. With sign_catalog
  // false only the catalog goes without its signature; the index keeps its own, so refresh() still
  // succeeds.
  kt::SignedSite::TamselUrls publish(bool sign_catalog = true, std::int64_t expires_in = 3600) {
    kt::TamselInstallerSpec spec;
    spec.platform = "macos-x64";
    spec.kind = "dmg";
    spec.file = "tamsel-3.1.0.dmg";
    return env.site().publish_tamsel({spec}, kt::signer(key), now() - 10, now() + expires_in, sign_catalog);
  }
  Site env;
  kt::P256Key key = kt::P256Key::generate();
  tamsel::Keys keys;
};

TEST_F(Tamsel, RefreshVerifiesIndexAndCatalog) {
  auto urls = publish();
  auto refreshed = tamsel::refresh(env.http(), urls.index, urls.catalog, keys);
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  // refresh() reports only success or failure; the release it accepted is read back from the
  // module.
  auto r = tamsel::current();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->catalog_signed);
  auto latest = tamsel::latest(row());
  auto* found = std::get_if<lr::Found>(&latest);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->release.name, "Tamsel 3.1.0");
  EXPECT_EQ(found->release.tag, "3.1.0");
  // The notes are one JSON text with both languages and both versions, compared as a string, so
  // the order of the keys and the spacing count too.
  EXPECT_EQ(found->release.notes,
            R"({"ar":"للمثبّت إصدار موثّق مستقل. ويتحقق Tamsel أيضًا من تحديثات مكوّناته الموقّعة.",)"
            R"("en":"The installer has its own authenticated version. Tamsel also checks its signed component updates.",)"
            R"("installer_version":"3.1.0","signed_update_version":"3.1.0"})");
  ASSERT_EQ(found->release.assets.size(), 1u);
  Asset a = found->release.assets[0];
  EXPECT_EQ(a.name, "tamsel-3.1.0.dmg");
  EXPECT_TRUE(tamsel::matches_asset(a));
  // An empty Fit means that nothing stands against installing.
  EXPECT_EQ(tamsel::fit(), tamsel::Fit{});
  EXPECT_TRUE(tamsel::authorize(a, env.dir()).ok());
  fs::path file = env.dir() / "dl" / a.name;
  fs::create_directories(file.parent_path());
  // Stands in for the download: the very bytes the catalog describes, under the name the asset
  // gives.
  fs::copy_file(env.site().root() / "tamsel/files/tamsel-3.1.0.dmg", file);
  EXPECT_EQ(install_support::sha256sum(file), *a.sha256);
  // Each verdict also from what one read of the file found, as the install hands it over.
  auto read_of = [](const fs::path& f) {
    return ov_launcher_feed::ArtifactDigest{fs::file_size(f), install_support::sha256sum(f)};
  };
  EXPECT_TRUE(tamsel::verify_download(a, file, {}).ok());
  EXPECT_TRUE(tamsel::verify_download(a, read_of(file), {}).ok());
  // Only the last letter's case differs from what was published. The length has to stay the same,
  // or the size check would answer before the digest is compared.
  test_support::write_file(file, "tamsel installeR");
  EXPECT_EQ(tamsel::verify_download(a, file, {}).error(), Error(Error::DigestMismatch).to_string());
  EXPECT_EQ(tamsel::verify_download(a, read_of(file), {}).error(), Error(Error::DigestMismatch).to_string());
  // Wrong in both size and digest; the size message is expected, so size is checked first.
  test_support::write_file(file, "short");
  EXPECT_EQ(tamsel::verify_download(a, file, {}).error(), "Tamsel installer size mismatch");
  EXPECT_EQ(tamsel::verify_download(a, read_of(file), {}).error(), "Tamsel installer size mismatch");
  fs::remove(file);
  // With the file gone there is nothing to measure, so only the form that takes a path can be
  // asked.
  EXPECT_EQ(tamsel::verify_download(a, file, {}).error(), "Cannot inspect Tamsel installer");
  Asset upper = a;
  // The cast matters because toupper is undefined for negative char values. The result is the same
  // digest in capitals, which authorize() refuses: it wants the asset exactly as the release
  // states it, not merely an equal hash.
  for (auto& c : *upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(tamsel::authorize(upper, env.dir()).error(), "Tamsel download not authorized");
  Asset unchecked = a;
  // An asset without a digest cannot be tied to the release, even if name, size and address all
  // agree.
  unchecked.sha256.reset();
  EXPECT_FALSE(tamsel::matches_asset(unchecked));
}

TEST_F(Tamsel, MissingCatalogSignatureListsButNeverInstalls) {
  auto urls = publish(false);
  // A missing catalog signature does not fail the refresh. The release is kept and listed, and the
  // refusal comes later from fit(), authorize() and selected_asset().
  ASSERT_TRUE(tamsel::refresh(env.http(), urls.index, urls.catalog, keys).ok());
  ASSERT_TRUE(tamsel::current().has_value());
  EXPECT_FALSE(tamsel::current()->catalog_signed);
  auto latest = tamsel::latest(row());
  ASSERT_TRUE(std::holds_alternative<lr::Found>(latest));
  Asset a = std::get<lr::Found>(latest).release.assets.at(0);
  EXPECT_EQ(tamsel::fit().reasons.at(0).first, CATALOG_REASON_EN);
  EXPECT_TRUE(tamsel::fit().blocked);
  EXPECT_EQ(tamsel::authorize(a, env.dir()).error(),
            "Tamsel installer catalog signature is missing; installation and rollback authorization "
            "require authenticated installer bytes.");
  tamsel::store(release_with("dmg", "3.1.0", false));
  // The roots name a folder that was never created, so no installed version can be the reason that
  // nothing is selected; the unsigned catalog is.
  EXPECT_FALSE(tamsel::selected_asset(std::get<lr::Found>(tamsel::latest(row())).release, {env.dir() / "none", {}}));
}

TEST_F(Tamsel, FetchFailures) {
  auto urls = publish();
  auto wrong = kt::P256Key::generate();
  // Each case spoils one input and leaves the others good, so the error can come from one cause
  // only. The plain http address is refused as invalid rather than unavailable, which shows that
  // the address is judged before anything is fetched.
  struct Case {
    std::string name;
    std::string index, catalog;
    tamsel::Keys keys;
    std::string error;
  } cases[] = {
      {"plain http", "http://127.0.0.1:1/i.json", urls.catalog, keys, "Invalid Tamsel source URL"},
      {"no index", env.site().url("tamsel/none.json"), urls.catalog, keys, "Tamsel index unavailable"},
      {"no catalog", urls.index, env.site().url("tamsel/none.json"), keys, "Tamsel catalog unavailable"},
      {"wrong key", urls.index, urls.catalog, {wrong.key_id(), wrong.public_b64()},
       Error(Error::BadSignature).to_string()},
  };
  for (const auto& c : cases) {
    // A good release goes in before each case, so an empty current() afterwards proves that the
    // failed refresh dropped it. Without this the check would also pass if nothing had ever been
    // stored.
    tamsel::store(release_with("dmg", "1.0.0"));
    auto r = tamsel::refresh(env.http(), c.index, c.catalog, c.keys);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_FALSE(tamsel::current().has_value()) << c.name;
    EXPECT_EQ(tamsel::latest(row()), kelvane_launcher_core::protocol::LatestRelease(lr::NotPublished{}));
  }
  // Comes after the loop because it changes the site: the "no catalog" and "wrong key" cases need
  // the index signature in place.
  env.site().remove("tamsel/index.json.sig");
  EXPECT_EQ(tamsel::refresh(env.http(), urls.index, urls.catalog, keys).error(), Error(Error::Unsigned).to_string());
}

TEST_F(Tamsel, OtherInstallerKindsAreListedButBlocked) {
  for (auto kind : {"exe", "msi"}) {
    // The catalog counts as signed here, so the format is the only obstacle, and comparing the
    // whole Fit shows that no second reason is given.
    tamsel::store(release_with(kind, "3.1.0"));
    ASSERT_TRUE(std::holds_alternative<lr::Found>(tamsel::latest(row()))) << kind;
    EXPECT_EQ(tamsel::fit(), (tamsel::Fit{true,
                                          {{"This Tamsel installer format is unsupported on this platform.",
                                            "صيغة مثبّت Tamsel هذه غير مدعومة على هذه المنصة."}}}))
        << kind;
  }
}

// The channel gate and queries send the Tamsel product down its own road.
TEST_F(Tamsel, ChannelGateHandsTamselInstallersOver) {
  // Unsigned on purpose: the refusal it causes is worded for Tamsel alone, so seeing it come out
  // of ov_channel proves that the call was handed over.
  auto r = release_with("dmg", "3.1.0", false);
  tamsel::store(r);
  Asset a = *tamsel::asset(r);
  const std::string refused =
      "Tamsel installer catalog signature is missing; installation and rollback authorization "
      "require authenticated installer bytes.";
  EXPECT_EQ(kelvane_launcher_native::ov_channel::authorize(a, env.dir()).error(), refused);
  // x.dmg is never created. Getting the signature refusal rather than "Cannot inspect Tamsel
  // installer" shows that the release is judged before the file is looked at.
  EXPECT_EQ(kelvane_launcher_native::ov_channel::verify_download(a, env.dir() / "x.dmg", {}).error(), refused);
  EXPECT_EQ(kelvane_launcher_native::ov_channel::latest(row()), tamsel::latest(row()));
  auto fit = kelvane_launcher_native::ov_channel::fit("ovtamsel");
  EXPECT_TRUE(fit.blocked);
  EXPECT_EQ(fit.reasons.at(0).first, CATALOG_REASON_EN);
}

TEST_F(Tamsel, ExpiredReleaseFailsLatestAndBlocksFit) {
  auto r = release_with("dmg", "2.0.0");
  // The end of the validity is not part of it: a release whose expiry equals the current second
  // already counts as expired.
  r.expires = now();
  tamsel::store(r);
  Error expired(Error::Expired);
  EXPECT_EQ(tamsel::latest(row()), kelvane_launcher_core::protocol::LatestRelease(lr::Failed{expired.to_string()}));
  EXPECT_EQ(tamsel::fit(), (tamsel::Fit{true, {{std::string(expired.message("en")), std::string(expired.message("ar"))}}}));
  // An expired release can still be turned into an asset; the expiry is enforced by authorize(),
  // so a caller must not take an asset as permission.
  auto a = tamsel::asset(r);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(tamsel::authorize(*a, env.dir()).error(), expired.to_string());
}

TEST_F(Tamsel, AssetNeedsAPlainFileName) {
  auto r = release_with("dmg", "2.0.0");
  ASSERT_TRUE(tamsel::asset(r).has_value());
  EXPECT_EQ(*tamsel::asset(r)->sha256, std::string(64, 'a'));
  // An address that ends in a slash leaves no file name, and a percent escape in the name is
  // refused as well rather than decoded.
  r.installer->url = "https://vendor.example/files/";
  EXPECT_FALSE(tamsel::asset(r).has_value());
  r.installer->url = "https://vendor.example/files/a%20b.dmg";
  EXPECT_FALSE(tamsel::asset(r).has_value());
  // The stored release still has the address with the escape, so it yields no asset to compare
  // with, and even a well-formed asset is turned down.
  tamsel::store(r);
  Asset any{"x.dmg", 1, "https://vendor.example/files/x.dmg", std::string(64, 'a')};
  EXPECT_EQ(tamsel::authorize(any, env.dir()).error(), "Tamsel download not authorized");
  r.installer.reset();
  EXPECT_FALSE(tamsel::asset(r).has_value());
  EXPECT_EQ(tamsel::installer_package("dmg"), PackageKind::Dmg);
  // The kind is matched exactly: "DMG" in capitals is as unknown as "pkg".
  for (auto kind : {"exe", "msi", "DMG", "pkg"}) EXPECT_EQ(tamsel::installer_package(kind), std::nullopt) << kind;
}

TEST_F(Tamsel, PlatformIdentifiers) {
  using ov_machine::model::Arch;
  using ov_machine::model::Os;
  // An empty id stands for a system or processor without a Tamsel build, such as 32-bit Linux;
  // callers have to handle its absence.
  struct Case {
    Os os;
    Arch arch;
    std::optional<std::string> id;
  } cases[] = {{Os::Macos, Arch::Arm64, "macos-arm64"}, {Os::Macos, Arch::X64, "macos-x64"},
               {Os::Linux, Arch::X64, "linux-x64"},     {Os::Windows, Arch::Arm64, "windows-arm64"},
               {Os::Linux, Arch::X86, std::nullopt},    {Os::Other, Arch::X64, std::nullopt}};
  for (const auto& c : cases) {
    ov_machine::model::Profile p;
    p.os = c.os;
    p.native_arch = c.arch;
    EXPECT_EQ(tamsel::platform_identifier(p), c.id);
  }
}

// The app is looked for where the disk-image installer may have put it, and
// its version read with "defaults" (a fake of ours here).
class TamselApp : public ::testing::Test {
 protected:
  void SetUp() override {
    roots.tools.defaults = (fs::path(KELVANE_TEST_FIXTURES) / "tamsel" / "defaults").string();
    roots.system = dir / "Applications";
    roots.home = dir / "home" / "Applications";
    Site::reset();
  }
  void TearDown() override {
    Site::reset();
  }
  // Writes a bundle under the folder name that detect() looks for. Only the version varies, and
  // the folder may be the system's or the user's.
  void install(const fs::path& folder, const std::string& version) {
    install_support::AppSpec spec;
    spec.folder = "Wrenfold Tamsel.app";
    spec.bundle_id = "com.example.tamsel";
    spec.version = version;
    install_support::write_app(folder / spec.folder, spec);
  }
  test_support::TempDir dir;
  kelvane_launcher_native::detect::Roots roots;
};

TEST_F(TamselApp, FoundInEitherApplicationsFolder) {
  EXPECT_FALSE(tamsel::detect(roots).has_value());
  install(*roots.home, "3.0.0");
  auto found = tamsel::detect(roots);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, (*roots.home / "Wrenfold Tamsel.app").string());
  EXPECT_EQ(found->version, kelvane_launcher_core::version::parse("3.0.0"));
  EXPECT_EQ(found->package, std::string(kelvane_build::tamsel_bundle_id));
  // With a copy only in the home folder, that folder is also the one to install into.
  EXPECT_EQ(tamsel::install_folder(roots), *roots.home);
  // Both folders now hold a copy. The system one, which is also the newer, is reported.
  install(roots.system, "3.2.0");
  EXPECT_EQ(tamsel::detect(roots)->version, kelvane_launcher_core::version::parse("3.2.0"));
}

// Without a fake: the "defaults" that this build runs (on a system other
// than macOS our stand-in) reads the version however the property list lays
// out its lines, and a bundle that states none is found without a version.
TEST_F(TamselApp, VersionIsReadByTheBuildsOwnDefaultsTool) {
  // Default tool paths replace the fake that SetUp put in.
  roots.tools = kelvane_launcher_native::process::ToolPaths{};
  const fs::path app = roots.system / "Wrenfold Tamsel.app";
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  // The second body puts CFBundleVersion 9.9.9 first, so a reader that took the first string it
  // met would answer 9.9.9 instead of 3.2.1. The third has only that key, which must not be used
  // in place of the missing short version.
  struct Case {
    std::string body;
    std::optional<std::string> version;
  } cases[] = {
      {"  <key>CFBundleShortVersionString</key><string>3.1.0</string>\n", "3.1.0"},
      {"\t<key>CFBundleVersion</key>\n\t<string>9.9.9</string>\n"
       "\t<key>CFBundleShortVersionString</key>\n\t<string>3.2.1</string>\n",
       "3.2.1"},
      {"  <key>CFBundleVersion</key><string>3.0.0</string>\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove_all(roots.system);
    fs::create_directories(app / "Contents");
    test_support::write_file(app / "Contents" / "Info.plist", head + c.body + "</dict>\n</plist>\n");
    auto found = tamsel::detect(roots);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, c.version ? kelvane_launcher_core::version::parse(*c.version) : std::nullopt);
  }
  fs::remove_all(roots.system);
  // Also reads a bundle written by install(), so the helper's property list is known to suit the
  // real tool and not just the fake.
  install(roots.system, "3.1.0");
  EXPECT_EQ(tamsel::detect(roots)->version, kelvane_launcher_core::version::parse("3.1.0"));
}

TEST_F(TamselApp, SelectedAssetOnlyForANewerInstaller) {
  auto r = release_with("dmg", "3.1.0");
  tamsel::store(r);
  Asset a = *tamsel::asset(r);
  // A release as the caller would hold it, with the same asset as the stored one; selected_asset()
  // needs the two to agree.
  Release offered;
  offered.assets = {a};
  // Only an older installed version or none at all lets the installer through. An equal version, a
  // newer one and one that cannot be parsed all keep it back, so an app of unknown version is not
  // replaced.
  struct Case {
    std::optional<std::string> installed;
    bool selected;
  } cases[] = {{std::nullopt, true}, {"3.0.0", true}, {"3.1.0", false}, {"4.0.0", false}, {"unreadable", false}};
  for (const auto& c : cases) {
    // Clears the previous case's bundle, without which the case with nothing installed would find
    // one.
    fs::remove_all(roots.system);
    if (c.installed) install(roots.system, *c.installed);
    auto chosen = tamsel::selected_asset(offered, roots);
    EXPECT_EQ(chosen.has_value(), c.selected) << c.installed.value_or("none");
    if (chosen) {
      EXPECT_EQ(chosen->second, PackageKind::Dmg);
    }
  }
  fs::remove_all(roots.system);
  EXPECT_FALSE(tamsel::selected_asset(Release{}, roots).has_value());
  // The module now holds an exe while the offer is still the disk image, so nothing may be
  // selected.
  tamsel::store(release_with("exe", "3.1.0"));
  EXPECT_FALSE(tamsel::selected_asset(offered, roots).has_value());
}

// The backend plans a Tamsel download with the detection roots and tools it
// is configured with, as it detects every other app: an installed Tamsel of
// the offered version is found there, not in the system's folders, and is
// not downloaded again.
TEST_F(TamselApp, TheBackendPlansWithItsConfiguredDetectionRootsAndTools) {
  namespace backend = kelvane_launcher_native::backend;
  const auto* product = kelvane_launcher_core::catalog::provider::current().find_product("ovtamsel");
  ASSERT_NE(product, nullptr);
  auto r = release_with("dmg", "3.1.0");
  tamsel::store(r);
  Release offered;
  offered.tag = "3.1.0";
  offered.assets = {*tamsel::asset(r)};

  backend::Config config;
  kelvane_launcher_native::paths::Paths folders;
  folders.data = dir / "data";
  folders.cache = dir / "cache";
  config.paths = folders;
  config.no_http = true;
  config.warm_profile = false;
  config.detect_roots = roots;
  config.tools = roots.tools;  // "defaults" reads the installed version
  const kelvane_launcher_core::platform::Platform mac{kelvane_launcher_core::platform::Os::MacOs,
                                                      kelvane_launcher_core::platform::Arch::X64};
  // Fixed, so that the plan does not depend on the machine the test runs on.
  config.platform = mac;
  backend::NativeBackend native([] {}, config);
  // Puts the offer straight into the backend's shared state, where planned_download() looks it up
  // by product key; no command or fetch is involved.
  native.shared()->releases.with([&](auto& releases) { releases["ovtamsel"] = offered; });

  const struct {
    std::optional<std::string> installed;
    bool planned;
  } cases[] = {{std::nullopt, true}, {"3.0.0", true}, {"3.1.0", false}};
  for (const auto& c : cases) {
    fs::remove_all(roots.system);
    if (c.installed) install(roots.system, *c.installed);
    auto plan = backend::planned_download(*product, *native.shared(), folders, mac, native.options());
    EXPECT_EQ(plan.has_value(), c.planned) << c.installed.value_or("none");
    if (plan) {
      // The file name comes from the installer's address, and the folder from the configured
      // cache.
      EXPECT_EQ(plan->destination, folders.cache / "downloads" / "tamsel-3.1.0.dmg");
    }
  }
}

}  // namespace
