/*
 * Runs installs, rollbacks and artifact checks against a FakeMac or a temporary folder, then
 * compares what is left on disk with what the calls returned. In the store tests an image from
 * make_image goes through install_version, which places the app, keeps a copy of the installer
 * named by its digest and updates history.json. The helpers then read three separate witnesses:
 * the marker inside the app, the tags in the history and the digests of the kept files. The order
 * of installs matters, because a new version moves the current entry to previous and so decides
 * what a rollback returns to. The placement tests at the end mostly call the lower steps directly,
 * so their refusals can be seen without a stored history.
 */
#include "kelvane_launcher_native/install/rollback.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "bad_files.hpp"
#include "install_support.hpp"
#include "kelvane_launcher_native/install.hpp"

namespace {

namespace fs = std::filesystem;
namespace install = kelvane_launcher_native::install;
using install_support::AppSpec;
using install_support::FakeMac;
using install_support::Image;
using install_support::make_image;
using install_support::release_of;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::protocol::JobPhase;

// The folder name of the app as it is placed under applications(). The refusal for a running app
// shows this name without ".app", so a change here must also be made in the expected message of
// that test.
const std::string kApp = "Orvik Notes.app";

// The marker is set to the version, so reading it back from the placed app shows which image's
// contents are really on disk, whatever the history says.
AppSpec notes(const std::string& version) {
  AppSpec s;
  s.folder = kApp;
  s.bundle_id = install_support::bundle_id("ovnotes");
  s.version = version;
  s.marker = version;
  return s;
}

// Needs an asset that carries a digest, since the optional is read unchecked. The result is
// compared with names of kept files, which use lower-case digits, so the digest must be lower case
// too.
std::string digest_of(const Image& i) { return *i.asset.sha256; }

// Installs an image on the verified road and returns the record.
kelvane_launcher_native::manifest::Record install_version(FakeMac& mac, const Image& image,
                                                          const std::string& version) {
  // Collects what the progress callback reports. A verified install must report Installing exactly
  // once, and a missing or repeated report fails the comparison below.
  std::vector<JobPhase> phases;
  auto r = install::install_verified_inner(
      install_support::product("ovnotes"), release_of(version, image.asset), image.asset,
      PackageKind::Dmg, image.path, std::nullopt, std::nullopt, mac.paths(),
      [&](const JobPhase& p) { phases.push_back(p); }, false);
  // EXPECT is used because a fatal ASSERT needs a function that returns void. A failed install is
  // therefore recorded, an empty Record is returned and the calling test carries on. The
  // conditional keeps error() from being called on a success.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  EXPECT_EQ(phases, std::vector<JobPhase>{kelvane_launcher_core::protocol::job_phase::Installing{}});
  return r.ok() ? *r : kelvane_launcher_native::manifest::Record{};
}

// Returns the digests of the kept installers by cutting each file name to its first 64 characters,
// which drops the extension. Other leftovers except history.json would show up in the set as well,
// so comparing whole sets also catches stray files. The folder must exist, because
// directory_iterator throws otherwise; call this after an install.
std::set<std::string> retained(FakeMac& mac) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(mac.paths().data / "rollback" / "ovnotes")) {
    std::string n = e.path().filename().string();
    if (n != "history.json") out.insert(n.substr(0, 64));
  }
  return out;
}

// Gives an empty string both when the history can't be loaded and when it has no current entry.
// Either way a comparison such as "v1.2.0/v1.1.0" fails instead of reading an absent value.
std::string current_tag(FakeMac& mac) {
  auto h = install::load_history("ovnotes", mac.paths().data);
  return h.ok() && h->current ? h->current->release.tag : "";
}
std::string previous_tag(FakeMac& mac) {
  auto h = install::load_history("ovnotes", mac.paths().data);
  return h.ok() && h->previous ? h->previous->release.tag : "";
}

// The name is the lower-cased digest plus the extension. Extensions keep their case, so "DMG"
// stays "DMG", except that tar.gz is matched in any case and written in lower case. An empty
// extension is accepted, as in "Notes.", while 13 letters, a hyphen, no dot at all or nothing
// before the dot are refused. The digest must be exactly 64 hex digits.
TEST(RollbackStore, RetainedNamesFollowDigestAndExtension) {
  test_support::TempDir dir;
  const std::string lower(64, 'a');
  const std::string upper(64, 'A');
  struct Case {
    std::string name;
    std::optional<std::string> digest;
    std::string expected;  // file name, or the error
  };
  std::vector<Case> cases = {
      {"Notes-1.0.dmg", lower, lower + ".dmg"},
      {"Notes-1.0.TAR.GZ", lower, lower + ".tar.gz"},
      {"Notes-1.0.Tar.Gz", lower, lower + ".tar.gz"},
      {"Notes-1.0.DMG", lower, lower + ".DMG"},
      {"Notes-1.0.dmg", upper, lower + ".dmg"},
      {"Notes.", lower, lower + "."},
      {"Notes.abcdefghijklm", lower, "Unsupported artifact filename"},
      {".dmg", lower, "Unsupported artifact filename"},
      {"Notes", lower, "Unsupported artifact filename"},
      {"Notes.d-g", lower, "Unsupported artifact filename"},
      {"Notes.dmg", std::nullopt, "Missing valid SHA-256"},
      {"Notes.dmg", std::string(63, 'a'), "Missing valid SHA-256"},
      {"Notes.dmg", std::string(63, 'a') + "g", "Missing valid SHA-256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelvane_launcher_core::release::Asset a{c.name, 1, "u", c.digest};
    auto p = install::retained_path("ovnotes", dir.path(), a);
    // One field serves both outcomes. If a case that should fail succeeds, its path is compared
    // with one ending in the error text and the test still fails; the reverse holds too.
    if (p.ok()) {
      EXPECT_EQ(*p, dir / "rollback" / "ovnotes" / c.expected);
    } else {
      EXPECT_EQ(p.error(), c.expected);
    }
  }
}

TEST(RollbackStore, ProductIdentifiersAreChecked) {
  test_support::TempDir dir;
  // The longest accepted identifier has 128 characters, so 129 is refused and 128 passes below.
  // The identifier becomes a folder name, and "../x" would lead out of the rollback folder.
  for (const std::string& id : {std::string(), std::string(129, 'a'), std::string("a.b"),
                               std::string("../x")}) {
    EXPECT_EQ(install::history_dir(id, dir.path()).error(), "Unsafe product identifier");
  }
  EXPECT_TRUE(install::history_dir(std::string(128, 'a'), dir.path()).ok());
}

// Reading never creates: a check asks every product, and a folder per
// product would pile up for apps never installed.
TEST(RollbackStore, ReadingAProductNeverInstalledCreatesNothing) {
  test_support::TempDir dir;
  EXPECT_FALSE(install::rollback_available(install_support::product("ovnotes"), dir.path()));
  auto history = install::load_history("ovnotes", dir.path());
  ASSERT_TRUE(history.ok()) << history.error();
  // A missing history is a normal state and loads as an empty ProductHistory, not as an error.
  EXPECT_EQ(*history, install::ProductHistory{});
  kelvane_launcher_core::release::Asset asset;
  asset.name = "Notes.dmg";
  asset.sha256 = std::string(64, 'a');
  EXPECT_TRUE(install::retained_path("ovnotes", dir.path(), asset).ok());
  // Checked last so that it covers the three calls above together, including retained_path, which
  // works out a path without making its folder.
  EXPECT_FALSE(fs::exists(dir / "rollback"));
}

TEST(RollbackStore, BadHistoryFilesFailWithoutThrowingAndStayInPlace) {
  test_support::TempDir dir;
  auto good = install::render_history(install::ProductHistory{});
  ASSERT_TRUE(good.ok());
  // Parsing the rendered text first shows that the content is acceptable, so a refusal in the loop
  // comes from the shape the file is given.
  ASSERT_TRUE(install::parse_history(*good).ok());
  fs::path file = dir / "rollback" / "ovnotes" / "history.json";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(file, shape, *good);
    // A failed ASSERT inside the lambda leaves only the lambda, so the loop goes on to the next
    // shape. still_there comes last, after both readers have had their chance to change the file.
    bad_files::check(shape, dir.path(), [&] {
      auto loaded = install::load_history("ovnotes", dir.path());
      ASSERT_FALSE(loaded.ok());
      EXPECT_FALSE(loaded.error().empty());
      EXPECT_FALSE(install::rollback_available(install_support::product("ovnotes"), dir.path()));
      EXPECT_TRUE(bad_files::still_there(file, shape, *good));
    });
  }
}

TEST(RollbackStore, HistoryFileFormatAndOwnerOnlyPermissions) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto record = install_version(mac, a, "1.0.0");
  fs::path file = mac.paths().data / "rollback" / "ovnotes" / "history.json";
  std::string text = test_support::read_file(file);
  // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
  // with" test. Together with the next checks it pins the two-space indent, the key order and the
  // absence of a final newline.
  EXPECT_EQ(text.rfind("{\n  \"current\": {\n    \"release\": {\n      \"tag\": \"v1.0.0\",\n", 0),
            0u);
  EXPECT_NE(text.find("\n  \"previous\": null\n}"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  auto h = install::parse_history(text);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->current->record, record);
  EXPECT_EQ(h->current->asset, a.asset);
  // Both the history and the kept installer must be readable and writable by the owner alone. The
  // mask 0777 removes the file type bits from st_mode before the comparison.
  for (const fs::path& p : {file, mac.paths().data / "rollback" / "ovnotes" /
                                      (digest_of(a) + ".dmg")}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  // After a single install previous is null, so a rollback has nothing to return to and must say
  // so.
  auto back = install::rollback(install_support::product("ovnotes"), mac.paths(), {});
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), "No previous verified revision is available");
}

TEST(RollbackStore, UnreadableOrUnsafeHistoriesStopBeforeAnythingIsPlaced) {
  FakeMac mac;
  fs::path folder = mac.paths().data / "rollback" / "ovnotes";
  fs::create_directories(folder);
  auto image = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error_prefix;
  };
  // The link points to a file that doesn't exist, yet it must not pass for a missing history,
  // which would count as a fresh product. The large file has 1,048,577 bytes, one more than 1 MiB.
  // The repeated key is refused even though both values are equal.
  std::vector<Case> cases = {
      {"link", [&] { fs::create_symlink(mac.dir() / "elsewhere.json", folder / "history.json"); },
       "Unsafe rollback metadata"},
      {"too large",
       [&] { test_support::write_file(folder / "history.json", std::string(1'048'577, ' ')); },
       "Unsafe rollback metadata"},
      {"not json", [&] { test_support::write_file(folder / "history.json", "{\n  nope"); },
       "Could not read rollback metadata ("},
      {"wrong type", [&] { test_support::write_file(folder / "history.json", "[1]"); },
       "Could not read rollback metadata (invalid type: sequence, expected struct ProductHistory at line 1 column 3)"},
      {"repeated key",
       [&] { test_support::write_file(folder / "history.json", R"({"current":null,"current":null})"); },
       "Could not read rollback metadata (duplicate field `current`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case first: create_symlink fails on an existing name, and a write could
    // follow a link left behind. remove takes away the link itself, not its target, and does
    // nothing in the first round.
    fs::remove(folder / "history.json");
    c.make();
    auto r = install::install_verified_inner(
        install_support::product("ovnotes"), release_of("1.0.0", image.asset), image.asset,
        PackageKind::Dmg, image.path, std::nullopt, std::nullopt, mac.paths(), {}, false);
    ASSERT_FALSE(r.ok());
    // Only the start is compared, because the parser may add details such as a position after it.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(mac.applications() / kApp));
  }
}

// Updates rotate the history; two rollbacks in a row return to the start;
// an update after a rollback drops the installer that is no longer needed.
TEST(RollbackStore, UpdatesAndRollbacksThereAndBack) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto b = make_image(mac.dir(), "Notes-1.1.0.dmg", {notes("1.1.0")});
  auto c = make_image(mac.dir(), "Notes-1.2.0.dmg", {notes("1.2.0")});
  auto d = make_image(mac.dir(), "Notes-1.3.0.dmg", {notes("1.3.0")});
  const auto& product = install_support::product("ovnotes");
  fs::path app = mac.applications() / kApp;

  install_version(mac, a, "1.0.0");
  EXPECT_EQ(retained(mac), (std::set<std::string>{digest_of(a)}));
  install_version(mac, b, "1.1.0");
  EXPECT_EQ(retained(mac), (std::set<std::string>{digest_of(a), digest_of(b)}));
  // The history has room for two entries. With 1.2.0 current and 1.1.0 previous, nothing refers to
  // the 1.0.0 installer any more, so its kept copy is removed.
  install_version(mac, c, "1.2.0");
  EXPECT_EQ(retained(mac), (std::set<std::string>{digest_of(b), digest_of(c)}));
  EXPECT_EQ(current_tag(mac) + "/" + previous_tag(mac), "v1.2.0/v1.1.0");
  EXPECT_TRUE(install::rollback_available(product, mac.paths().data));

  std::vector<JobPhase> phases;
  auto back = install::rollback(product, mac.paths(), [&](const JobPhase& p) { phases.push_back(p); });
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->version, "1.1.0");
  EXPECT_EQ(back->path, app);
  EXPECT_EQ(install_support::read_marker(app), "1.1.0");
  // A rollback swaps the two entries instead of dropping the newer one. That is why the next
  // rollback goes forward to 1.2.0, and why both installers must stay on disk.
  EXPECT_EQ(current_tag(mac) + "/" + previous_tag(mac), "v1.1.0/v1.2.0");
  EXPECT_EQ(phases, std::vector<JobPhase>{kelvane_launcher_core::protocol::job_phase::Installing{}});

  auto forth = install::rollback(product, mac.paths(), {});
  ASSERT_TRUE(forth.ok()) << forth.error();
  EXPECT_EQ(install_support::read_marker(app), "1.2.0");
  EXPECT_EQ(current_tag(mac) + "/" + previous_tag(mac), "v1.2.0/v1.1.0");
  EXPECT_EQ(retained(mac), (std::set<std::string>{digest_of(b), digest_of(c)}));

  ASSERT_TRUE(install::rollback(product, mac.paths(), {}).ok());  // back to 1.1.0 / 1.2.0
  // The history stands at 1.1.0/1.2.0 here. The update moves 1.1.0, the version actually in use,
  // to previous; 1.2.0 is then in neither entry and its installer goes.
  install_version(mac, d, "1.3.0");
  EXPECT_EQ(current_tag(mac) + "/" + previous_tag(mac), "v1.3.0/v1.1.0");
  EXPECT_EQ(retained(mac), (std::set<std::string>{digest_of(b), digest_of(d)}));
  EXPECT_EQ(install_support::read_marker(app), "1.3.0");
}

TEST(RollbackStore, TheSameInstallerAgainKeepsPreviousAndReusesTheFile) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto b = make_image(mac.dir(), "Notes-1.1.0.dmg", {notes("1.1.0")});
  install_version(mac, a, "1.0.0");
  install_version(mac, b, "1.1.0");
  fs::path kept = mac.paths().data / "rollback" / "ovnotes" / (digest_of(b) + ".dmg");
  struct stat before {};
  ASSERT_EQ(::stat(kept.c_str(), &before), 0);
  // Installing the current version again must not shift the history. If it did, previous would
  // become 1.1.0 as well and the way back to 1.0.0 would be lost.
  install_version(mac, b, "1.1.0");
  struct stat after {};
  ASSERT_EQ(::stat(kept.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // verified and reused, not copied
  EXPECT_EQ(current_tag(mac) + "/" + previous_tag(mac), "v1.1.0/v1.0.0");
}

TEST(RollbackStore, AlteredRetainedInstallersAreRefused) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto b = make_image(mac.dir(), "Notes-1.1.0.dmg", {notes("1.1.0")});
  install_version(mac, a, "1.0.0");
  install_version(mac, b, "1.1.0");
  fs::path kept_a = mac.paths().data / "rollback" / "ovnotes" / (digest_of(a) + ".dmg");
  std::string bytes = test_support::read_file(kept_a);
  // Flips one bit and leaves the length alone, so the size check still passes and the digest check
  // has to catch the change. The image must be longer than 100 bytes.
  bytes[100] ^= 1;
  test_support::write_file(kept_a, bytes);
  auto history_before = test_support::read_file(mac.paths().data / "rollback" / "ovnotes" / "history.json");
  auto r = install::rollback(install_support::product("ovnotes"), mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Artifact SHA-256 mismatch; installation refused");
  EXPECT_EQ(install_support::read_marker(mac.applications() / kApp), "1.1.0");
  // A refused rollback must leave the history byte for byte as it was, so that it still agrees
  // with the 1.1.0 app on disk.
  EXPECT_EQ(test_support::read_file(mac.paths().data / "rollback" / "ovnotes" / "history.json"),
            history_before);
  // The same damaged file stops every new install of that asset.
  auto again = install::install_verified_inner(
      install_support::product("ovnotes"), release_of("1.0.0", a.asset), a.asset,
      PackageKind::Dmg, a.path, std::nullopt, std::nullopt, mac.paths(), {}, false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Artifact SHA-256 mismatch; installation refused");
}

TEST(RollbackStore, RollbackWhileTheAppRunsIsRefused) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto b = make_image(mac.dir(), "Notes-1.1.0.dmg", {notes("1.1.0")});
  install_version(mac, a, "1.0.0");
  install_version(mac, b, "1.1.0");
  // Set after both installs, so that the running app can affect only the rollback.
  mac.set_running((mac.applications() / kApp).string());
  auto r = install::rollback(install_support::product("ovnotes"), mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Orvik Notes is running. Quit it, then try again.");
  EXPECT_EQ(install_support::read_marker(mac.applications() / kApp), "1.1.0");
}

TEST(RollbackStore, PruningTouchesOnlyUnneededRetainedInstallers) {
  FakeMac mac;
  fs::path folder = mac.paths().data / "rollback" / "ovnotes";
  fs::create_directories(folder);
  // Upper-case digits on purpose: the stale file is still recognised as a kept installer and
  // removed. The other entries each miss one condition. Two have names that aren't digests, while
  // the folder and the link have fitting names but aren't regular files.
  const std::string hex_upper(64, 'B');
  test_support::write_file(folder / (hex_upper + ".dmg"), "stale");
  test_support::write_file(folder / ".tmpAbC123", "temp");
  test_support::write_file(folder / "notes.txt", "other");
  fs::create_directories(folder / (std::string(64, 'c') + ".dmg"));
  fs::create_symlink(folder / "notes.txt", folder / (std::string(64, 'd') + ".dmg"));
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  install_version(mac, a, "1.0.0");
  EXPECT_FALSE(fs::exists(folder / (hex_upper + ".dmg")));
  EXPECT_TRUE(fs::exists(folder / ".tmpAbC123"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(folder / (std::string(64, 'c') + ".dmg")));
  // is_symlink looks at the link itself, whereas exists would follow it to notes.txt.
  EXPECT_TRUE(fs::is_symlink(folder / (std::string(64, 'd') + ".dmg")));
}

TEST(Placement, ArtifactChecks) {
  test_support::TempDir dir;
  test_support::write_file(dir / "file.dmg", "hello installer");
  std::string digest = install_support::sha256sum(dir / "file.dmg");
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and char may be signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  fs::create_symlink(dir / "file.dmg", dir / "link.dmg");
  struct Case {
    const char* name;
    kelvane_launcher_core::release::Asset asset;
    fs::path file;
    std::string error;
  };
  // The checks run in an order that the cases make visible. "hello installer" has 15 bytes, so a
  // stated size of 16 fails on size, while the wrong digest is reported only once the size fits.
  // The size 0 case names a file that doesn't exist and still gets the metadata error, so the
  // asset is judged before the file is opened.
  std::vector<Case> cases = {
      {"exact", {"file.dmg", 15, "u", digest}, dir / "file.dmg", ""},
      {"upper-case digest", {"file.dmg", 15, "u", upper}, dir / "file.dmg", ""},
      {"63 characters", {"file.dmg", 15, "u", digest.substr(1)}, dir / "file.dmg", "Missing valid SHA-256"},
      {"65 characters", {"file.dmg", 15, "u", digest + "a"}, dir / "file.dmg", "Missing valid SHA-256"},
      {"size 0", {"file.dmg", 0, "u", digest}, dir / "nothing", "Missing artifact size or unsafe filename"},
      {"unsafe name", {"../file.dmg", 15, "u", digest}, dir / "file.dmg", "Missing artifact size or unsafe filename"},
      {"link", {"file.dmg", 15, "u", digest}, dir / "link.dmg", "Artifact size mismatch or unsafe file; installation refused"},
      {"size differs", {"file.dmg", 16, "u", digest}, dir / "file.dmg", "Artifact size mismatch or unsafe file; installation refused"},
      {"digest differs", {"file.dmg", 15, "u", std::string(64, '0')}, dir / "file.dmg", "Artifact SHA-256 mismatch; installation refused"},
      {"missing file", {"file.dmg", 15, "u", digest}, dir / "gone.dmg", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = install::verify_product_artifact(c.asset, c.file);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

// A FIFO or a link put where the installer or its kept copy belongs, as
// after the download was checked: every reader opens the file before it
// judges it, so none waits on the FIFO or reads through the link; the job
// is refused, nothing is placed and what was put there stays.
TEST(Placement, AFifoOrALinkSwappedInForAnInstallerIsRefusedWithoutWaiting) {
  const std::string unsafe = "Artifact size mismatch or unsafe file; installation refused";
  enum class Where { Download, KeptCopy };
  enum class Thing { Fifo, Link };
  for (Where where : {Where::Download, Where::KeptCopy}) {
    for (Thing thing : {Thing::Fifo, Thing::Link}) {
      SCOPED_TRACE(std::string(where == Where::Download ? "download " : "kept copy ") +
                   (thing == Thing::Fifo ? "fifo" : "link"));
      FakeMac mac;
      auto image = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
      // Gives the place of the kept copy before any install has made one, so something else can be
      // put there first.
      auto kept = install::retained_path("ovnotes", mac.paths().data, image.asset);
      ASSERT_TRUE(kept.ok());
      fs::path download = mac.dir() / "download.dmg";
      // Works on a copy because the download may be removed below, while image.path must stay
      // whole as the target of the link.
      fs::copy_file(image.path, download);
      fs::path swapped = where == Where::Download ? download : *kept;
      // For the kept copy the folder doesn't exist yet, and the removal that follows finds
      // nothing. For the download it clears the name, since mkfifo and create_symlink both fail on
      // an existing one.
      fs::create_directories(swapped.parent_path());
      fs::remove(swapped);
      if (thing == Thing::Fifo) {
        ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
      } else {
        fs::create_symlink(image.path, swapped);  // the right bytes, by a link
      }
      // Opening a FIFO for reading can block until a writer appears, so the install runs on its
      // own thread and the wait has a limit. launch::async matters: a deferred task would not
      // start until get(), and wait_for would never report it ready.
      auto job = std::async(std::launch::async, [&] {
        return install::install_verified_inner(install_support::product("ovnotes"), release_of("1.0.0", image.asset),
                                               image.asset, PackageKind::Dmg, download, std::nullopt, std::nullopt,
                                               mac.paths(), {}, false);
      });
      if (job.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // A reader waits on the FIFO: a writer lets it go, so the test ends.
        int fd = ::open(swapped.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once when no reader is there, instead of hanging the
        // test. If it succeeds, closing the descriptor gives the waiting reader an end of file,
        // and get() can return.
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "the install waited on what was swapped in";
      }
      auto r = job.get();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), unsafe);
      // symlink_status doesn't follow links, so it shows whether the swapped-in object itself is
      // still there.
      EXPECT_EQ(fs::symlink_status(swapped).type(),
                thing == Thing::Fifo ? fs::file_type::fifo : fs::file_type::symlink);
      EXPECT_FALSE(fs::exists(mac.applications() / kApp));
      // No hdiutil call means the refusal came before any attempt to mount the image.
      EXPECT_TRUE(mac.calls_of("hdiutil").empty());
    }
  }
}

TEST(Placement, OnlyDiskImagesArePlacedAndRootsNeedAHome) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  // The kind passed in decides, not the file: this is a real disk image, but TarGz is refused
  // before a single outside command is run.
  auto r = install::place_product(install_support::product("ovnotes"), release_of("1.0.0", a.asset),
                                  a.asset, PackageKind::TarGz, a.path, std::nullopt, mac.paths());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Tarball (.tar.gz) isn't supported on this system");
  EXPECT_TRUE(mac.calls().empty());
  auto roots = install::ProductRoots::current(mac.paths());
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(roots->apps, mac.home() / "Library/Application Support/orvik/apps");
  EXPECT_EQ(roots->applications, mac.home() / "Library/Application Support/applications");
  // Working out the roots creates no folders.
  EXPECT_FALSE(fs::exists(roots->apps));
  auto homeless = mac.paths();
  // Changes a copy of the paths, so the FakeMac keeps its home. Nothing has been installed here,
  // yet rollback reports the missing folder and not the missing previous revision, so the roots
  // are settled before the history is consulted.
  homeless.install_roots.home.reset();
  EXPECT_EQ(install::ProductRoots::current(homeless).error(), "No per-user application data folder");
  EXPECT_EQ(install::rollback(install_support::product("ovnotes"), homeless, {}).error(),
            "No per-user application data folder");
}

TEST(Placement, RecordDescribesThePlacedApp) {
  FakeMac mac;
  auto a = make_image(mac.dir(), "Notes-1.0.0.dmg", {notes("1.0.0")});
  auto release = release_of("1.0.0", a.asset);
  release.version.reset();  // the label falls back to the tag
  // Taken before the call, so installed_at can be equal or later but not earlier.
  std::int64_t before = kelvane_launcher_native::paths::now();
  auto r = install::place_product(install_support::product("ovnotes"), release, a.asset,
                                  PackageKind::Dmg, a.path, std::nullopt, mac.paths());
  ASSERT_TRUE(r.ok()) << r.error();
  // The tag is used as it stands, with its "v". When the release has a version, the record holds
  // that instead, such as "1.1.0".
  EXPECT_EQ(r->version, "v1.0.0");
  EXPECT_EQ(r->kind, PackageKind::Dmg);
  EXPECT_EQ(r->path, mac.applications() / kApp);
  EXPECT_GE(r->installed_at, before);
  EXPECT_TRUE(r->files.empty());
  EXPECT_FALSE(r->needs_root);
}

}  // namespace
