/*
 * Runs the disk-image installer, the folder swap and the move to the Trash against temporary
 * folders and a FakeMac that records each tool command line. An install case builds an image from
 * AppSpecs, calls install_dmg, then compares three things: the result, the folders left behind and
 * the recorded calls. Passing a Catalog first runs the open mode, which picks the app by folder
 * name; leaving it out runs the signed mode, which picks it by bundle identifier. Tool failures
 * are set through FAKE_ environment variables, so a ScopedEnv has to stay alive across the call it
 * affects. The swap cases share one on-disk layout: a backup folder whose "target" file names the
 * app and whose "old" entry holds the copy moved aside.
 */
#include "kelvane_launcher_native/install/macos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>

#include "bad_files.hpp"
#include "install_support.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace install = kelvane_launcher_native::install;
namespace macos = kelvane_launcher_native::install::macos;
using install_support::AppSpec;
using install_support::FakeMac;
using install_support::joined;
using install_support::make_image;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::status::Installed;
using kelvane_launcher_core::status::Origin;

const std::string kApp = "Orvik Notes.app";

// The bundle identifier comes from the same "ovnotes" key that the tests pass to product(), so an
// unchanged spec matches the product; a test then alters just the field it is about. The marker is
// what read_marker returns after an install, which is how an old copy is told from a new one.
AppSpec notes(std::string version = "2.1.0", std::string marker = "build") {
  AppSpec s;
  s.folder = kApp;
  s.bundle_id = install_support::bundle_id("ovnotes");
  s.version = std::move(version);
  s.marker = std::move(marker);
  return s;
}

// Works on a copy, so the shared ORVIK catalog keeps its value for other tests. Clearing branded
// is the one difference, and it is what the open-mode cases rest on.
Catalog open_catalog() {
  Catalog c = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
  c.branded = false;
  return c;
}

// Cuts each recorded call down to the tool and its first argument: "hdiutil\tdetach\t/m\t-quiet"
// becomes "hdiutil\tdetach". A call with just two words has no second tab, so substr gets npos and
// keeps it whole. With no tab at all, npos + 1 wraps to 0, the search finds nothing again, and the
// word is kept whole too.
std::vector<std::string> verbs(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    auto first = c.find('\t');
    auto second = c.find('\t', first + 1);
    out.push_back(c.substr(0, second));
  }
  return out;
}

// Pins the full sequence of a plain signed-mode install: attach, copy to the staged name, ask for
// quarantine, detach. An added, dropped or reordered tool call fails here.
TEST(DiskImage, InstallsAFreshAppWithTheExactCommandLines) {
  FakeMac mac;
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  fs::path final_path = mac.applications() / kApp;
  EXPECT_EQ(*r, final_path);
  EXPECT_EQ(install_support::read_marker(final_path), "build");
  auto calls = mac.calls();
  // Has to be an ASSERT, because the lines below index calls[0] to calls[3].
  ASSERT_EQ(calls.size(), 4u);
  ASSERT_EQ(calls[0].substr(0, calls[0].find("-mountpoint")),
            "hdiutil\tattach\t-nobrowse\t-readonly\t-noautoopen\t-noverify\t");
  // The mount folder's name differs from run to run, so it is read out of the attach call and
  // reused in the expected lines. 12 is the length of "-mountpoint" (11) plus its tab; the value
  // then runs up to the next tab.
  std::string mount = calls[0].substr(calls[0].find("-mountpoint\t") + 12);
  mount = mount.substr(0, mount.find('\t'));
  EXPECT_EQ(fs::path(mount).parent_path(), mac.paths().cache);
  // rfind with position 0 can match only at the start, so this is a prefix test. The process id is
  // part of the prefix; what follows the last dash is left open.
  EXPECT_EQ(fs::path(mount).filename().string().rfind("mount-ovnotes-" + std::to_string(getpid()) + "-", 0), 0u);
  EXPECT_EQ(calls[0], joined({"hdiutil", "attach", "-nobrowse", "-readonly", "-noautoopen",
                              "-noverify", "-mountpoint", mount, image.path.string()}));
  fs::path staged = mac.applications() / ("." + kApp + ".partial");
  EXPECT_EQ(calls[1], joined({"ditto", "--norsrc", "--noextattr", "--noacl",
                              (fs::path(mount) / kApp).string(), staged.string()}));
  // This call just asks whether the attribute is there. The spec sets no quarantine, so no "-dr"
  // call follows and the total stays at four.
  EXPECT_EQ(calls[2], joined({"xattr", "-p", "com.apple.quarantine", staged.string()}));
  EXPECT_EQ(calls[3], joined({"hdiutil", "detach", mount, "-quiet"}));
  EXPECT_TRUE(mac.mounts().empty());
  EXPECT_FALSE(fs::exists(staged));
}

// Both cases make five attach calls. With 4 failures the fifth attach succeeds; with 5 the
// installer gives up after the fifth and reports the tool's own text.
TEST(DiskImage, AttachIsRetriedFiveTimesWithDetachesBetween) {
  struct Case {
    int failures;
    bool installs;
  };
  for (Case c : {Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.failures);
    FakeMac mac;
    // How many attach calls the fake fails before one works. The value holds until the end of this
    // loop pass, so the install below runs under it.
    test_support::ScopedEnv fail("FAKE_HDIUTIL_ATTACH_FAIL", std::to_string(c.failures));
    test_support::ScopedEnv text("FAKE_HDIUTIL_ATTACH_ERROR", "hdiutil: attach failed - Resource busy");
    auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
    auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                                mac.paths(), {});
    auto attaches = mac.calls_of("hdiutil\tattach");
    EXPECT_EQ(attaches.size(), static_cast<std::size_t>(c.installs ? c.failures + 1 : 5));
    std::vector<std::string> expected;
    // Only the first four failures are followed by detaches, so both cases expect 4 rounds of
    // three calls plus one last attach, 13 entries in all.
    for (int i = 0; i < std::min(c.failures, 4); ++i) {
      expected.insert(expected.end(),
                      {"hdiutil\tattach", "hdiutil\tdetach", "hdiutil\tdetach"});  // plain, forced
    }
    expected.push_back("hdiutil\tattach");
    auto got = verbs(mac.calls_of("hdiutil"));
    // A successful install also detaches at its end, which makes 14 entries against the 13
    // expected, so the extra one is cut. The min keeps a list that is too short from being padded
    // with empty strings, which would blur the failure message.
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected);
    if (c.installs) {
      ASSERT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "couldn't open the disk image: hdiutil: attach failed - Resource busy");
      EXPECT_EQ(mac.calls_of("hdiutil").size(), 5u + 8u);  // no detach after the fifth
    }
    EXPECT_TRUE(mac.mounts().empty());
  }
}

// Another install's attach holds the disk-image lock, retries included, for
// as long as minutes: a job waiting behind it ends at its own Cancel, having
// run nothing and left no mount folder.
TEST(DiskImage, AJobWaitingForAnotherInstallsAttachEndsAtItsCancel) {
  FakeMac mac;
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  // The expectation holds a pointer to this object, so it has to outlive the background job.
  kelvane_launcher_native::http::Stop stop;
  macos::AppExpectation expect;
  expect.stop = &stop;
  auto install = [&] {
    return macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt, mac.paths(), expect);
  };
  // Taking the lock here plays the part of the other install. It must be held before the job
  // starts, or the job could attach at once.
  std::unique_lock attaching(macos::DISK_IMAGES());
  // A future from std::async blocks in its destructor until the job ends, and it is destroyed
  // before the lock declared above it. Leaving the test early with the lock still held would
  // therefore never return.
  auto waiting = std::async(std::launch::async, install);
  // An EXPECT rather than an ASSERT, so that a failure here still goes on to the cancel and the
  // unlock.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "the job waits for the lock";
  stop.request_cancel();
  // The outcome is stored instead of asserted on the spot, since the lock has to be released
  // before any ASSERT may leave the function.
  const bool ended = waiting.wait_for(20s) == std::future_status::ready;
  attaching.unlock();  // a job that missed its Cancel ends now, instead of hanging the test
  ASSERT_TRUE(ended) << "the job still waits for the lock after its Cancel";
  const auto r = waiting.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_TRUE(mac.calls_of("hdiutil").empty());
  // With an error_code, a cache folder that doesn't exist gives an empty iteration instead of an
  // exception, and that counts as no mount folder left.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mac.paths().cache, ec))
    EXPECT_NE(e.path().filename().string().rfind("mount-", 0), 0u) << e.path();
  EXPECT_FALSE(fs::exists(mac.applications() / kApp));

  // With the lock free the next attempt installs.
  stop = {};
  expect.stop = &stop;
  const auto again = install();
  EXPECT_TRUE(again.ok()) << again.error();
}

// The signed mode counts the matching apps among the direct entries of the image and goes on only
// when the count is one. None and two give the same message, so the cases differ in their contents
// and not in the expected text.
TEST(DiskImage, SignedModeNeedsExactlyOneMatchingAppAtTheTop) {
  const std::string refused =
      "The disk image must contain one app with this product's bundle identifier";
  AppSpec other = notes();
  other.folder = "Other.app";
  other.bundle_id = "com.example.other";
  AppSpec second = notes();
  second.folder = "Notes Copy.app";
  // Same identifier and folder name as the good app, but reached through a symbolic link, which
  // doesn't count as an app.
  AppSpec link = notes();
  link.symlink = true;
  AppSpec upper = notes();
  upper.folder = "Orvik Notes.APP";
  AppSpec nested = notes();
  nested.folder = "Sub/Orvik Notes.app";
  AppSpec dot = notes();
  dot.folder = ".app";
  // std::filesystem sees no extension in ".app", as the leading dot starts the name, but does see
  // ".app" in ".Orvik Notes.app". A leading dot alone is thus no reason to refuse.
  AppSpec hidden = notes();
  hidden.folder = ".Orvik Notes.app";
  struct Case {
    const char* name;
    std::vector<AppSpec> apps;
    bool ok;
  };
  std::vector<Case> cases = {
      {"one matching beside a foreign app", {notes(), other}, true},
      {"two matching apps", {notes(), second}, false},
      {"only a symbolic link", {link}, false},
      {"upper-case extension", {upper}, false},
      {"inside a sub-folder", {nested}, false},
      {"nothing before the dot", {dot}, false},
      {"a hidden name with something before the dot", {hidden}, true},
      {"only a foreign app", {other}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac;
    auto image = make_image(mac.dir(), "Notes.dmg", c.apps);
    auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                                mac.paths(), {});
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
    // The error is read only when there is one; an unexpected success has already been reported by
    // the line above.
    if (!c.ok && !r.ok()) {
      EXPECT_EQ(r.error(), refused);
    }
    EXPECT_TRUE(mac.mounts().empty());
    // The image has to be attached before its contents can be judged, so a refusal must release it
    // just as a success does.
    EXPECT_FALSE(mac.calls_of("hdiutil\tdetach").empty());
  }
}

// The bundle identifier and version are right and only the folder name differs. The signed mode
// would count such an app, as its "Notes Copy.app" case shows; the open mode looks for the
// product's folder name and finds nothing.
TEST(DiskImage, OpenModeTakesTheAppNamedAfterTheProduct) {
  FakeMac mac;
  AppSpec renamed = notes();
  renamed.folder = "Notes.app";
  auto image = make_image(mac.dir(), "Notes.dmg", {renamed});
  auto r = macos::install_dmg(open_catalog(), install_support::product("ovnotes"), image.path,
                              std::nullopt, mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the disk image doesn't contain the app");
}

// An app version without a pre-release part passes for any expected version with the same numbers:
// 2.1.0 satisfies both 2.1.0-beta.2 and 2.1.0+7. An app that states its own pre-release is held to
// it, so beta.1 fails against beta.2, and 2.1.1 fails against 2.1.0 on the numbers.
TEST(DiskImage, OpenModeChecksTeamAndVersionAndNeverTouchesQuarantine) {
  using kelvane_launcher_core::version::parse;
  struct Case {
    std::string app_version;
    std::optional<std::string> app_team;
    std::string expected_version;
    std::string error;  // empty: installs
  };
  const std::string team = "ORVIK12345";
  std::vector<Case> cases = {
      {"2.1.0", team, "2.1.0-beta.2", ""},
      {"2.1.0", team, "2.1.0+7", ""},
      {"2.1.0-beta.1", team, "2.1.0-beta.2",
       "the app inside isn't version 2.1.0-beta.2, so it wasn't installed"},
      {"2.1.1", team, "2.1.0", "the app inside isn't version 2.1.0, so it wasn't installed"},
      {"2.1.0", std::nullopt, "2.1.0", "the app isn't signed by its developer, so it wasn't installed"},
      {"2.1.0", "OTHER00000", "2.1.0", "the app isn't signed by its developer, so it wasn't installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_version + " vs " + c.expected_version);
    FakeMac mac;
    AppSpec spec = notes(c.app_version);
    spec.team = c.app_team;
    // Set in each case, so that the kept attribute and the empty xattr list below show that the
    // open mode left it alone, not that there was nothing to clear.
    spec.quarantine = true;
    auto image = make_image(mac.dir(), "Notes.dmg", {spec});
    // Fills just the team and the version; the stop pointer keeps its default, so these installs
    // can't be cancelled.
    macos::AppExpectation expect{team, parse(c.expected_version)};
    auto r = macos::install_dmg(open_catalog(), install_support::product("ovnotes"), image.path,
                                std::nullopt, mac.paths(), expect);
    fs::path staged = mac.applications() / ("." + kApp + ".partial");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(fs::exists(*r / ".fake-quarantine"));  // only the signed mode clears it
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(fs::exists(mac.applications() / kApp));
    }
    // Holds for both outcomes: a success moves the staged copy to its final name, and a refusal
    // removes it.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(mac.calls_of("xattr").empty());
    // One codesign call is expected even in the cases refused for their version. It names the
    // staged path, so the check is made before the app reaches its final place. The "=" in front
    // of the requirement tells codesign that the text itself follows and not a file name.
    auto codesign = mac.calls_of("codesign");
    ASSERT_EQ(codesign.size(), 1u);
    EXPECT_EQ(codesign[0], joined({"codesign", "--verify", "--deep", "-R",
                                   "=anchor apple generic and certificate leaf[subject.OU] = "
                                   "\"ORVIK12345\"",
                                   staged.string()}));
  }
}

// The probe with "-p" comes first, and only because it finds the attribute does the recursive
// removal with "-dr" follow. Both name the staged path, so the app appears in the applications
// folder with the attribute already gone.
TEST(DiskImage, SignedModeClearsQuarantineOnTheStagedCopyOnly) {
  FakeMac mac;
  AppSpec spec = notes();
  spec.quarantine = true;
  auto image = make_image(mac.dir(), "Notes.dmg", {spec});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(*r / ".fake-quarantine"));
  fs::path staged = mac.applications() / ("." + kApp + ".partial");
  EXPECT_EQ(mac.calls_of("xattr"),
            (std::vector<std::string>{
                joined({"xattr", "-p", "com.apple.quarantine", staged.string()}),
                joined({"xattr", "-dr", "com.apple.quarantine", staged.string()})}));
  EXPECT_TRUE(mac.calls_of("codesign").empty());
}

// Clearing comes before the app is put in place, so a failure there leaves no app at the final
// path. The tool's text is passed on inside the parentheses.
TEST(DiskImage, QuarantineRemovalFailureStopsTheInstall) {
  FakeMac mac;
  AppSpec spec = notes();
  spec.quarantine = true;
  auto image = make_image(mac.dir(), "Notes.dmg", {spec});
  test_support::ScopedEnv fail("FAKE_XATTR_FAIL", "1");
  test_support::ScopedEnv text("FAKE_XATTR_ERROR", "xattr: Operation not permitted");
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Could not clear quarantine on the verified app (xattr: Operation not permitted)");
  EXPECT_FALSE(fs::exists(mac.applications() / kApp));
}

// An update replaces the app where it is when that is an applications
// folder; an app anywhere else is left alone and the update is installed
// where a fresh install goes.
TEST(DiskImage, UpdatesInTheFolderThatHoldsTheInstalledAppOnlyInsideTheApplicationsFolders) {
  FakeMac mac;
  // The third case shows that being somewhere below an applications folder isn't enough: the app
  // has to sit directly in it to be replaced where it is.
  struct Case {
    fs::path folder;
    bool replaced_there;
  } cases[] = {{mac.home() / "Applications", true},
               {mac.dir() / "Tools", false},
               {mac.home() / "Applications" / "Sub", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // One FakeMac serves all three cases, so the apps left by the case before are removed first;
    // otherwise a stale copy could satisfy or disturb the checks.
    fs::remove_all(mac.applications() / kApp);
    fs::remove_all(c.folder / kApp);
    install_support::write_app(c.folder / kApp, notes("1.0.0", "old"));
    Installed installed{kelvane_launcher_core::version::parse("1.0.0"), Origin::Bundle,
                        (c.folder / kApp).string(), std::nullopt};
    auto image = make_image(mac.dir(), "Notes.dmg", {notes("2.1.0", "new")});
    auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, installed,
                                mac.paths(), {});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (c.replaced_there ? c.folder : mac.applications()) / kApp);
    EXPECT_EQ(install_support::read_marker(*r), "new");
    // Where the update went elsewhere, the old app must still hold its old content, so two copies
    // exist afterwards.
    EXPECT_EQ(install_support::read_marker(c.folder / kApp), c.replaced_there ? "new" : "old");
    for (const auto& e : fs::directory_iterator(c.folder)) {
      EXPECT_EQ(e.path().filename().string().find(".ovlauncher-backup-"), std::string::npos);
    }
  }
}

// The parent folder "missing" doesn't exist, so the system folder can't take the app and the one
// under the home folder is used.
TEST(DiskImage, FallsBackToTheHomeApplicationsFolder) {
  FakeMac mac;
  // No file can be made in the system folder there.
  mac.paths().install_roots.applications = mac.dir() / "missing" / "Applications";
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, mac.home() / "Applications" / kApp);

  // With the home folder unset too there is nowhere left to install, and the result is an error,
  // not a guess at another place.
  mac.paths().install_roots.home.reset();
  r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                         mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no home folder");
}

// ditto copies into a folder that already exists and keeps what is in it, so without clearing the
// staged folder first the stray file would end up inside the installed app.
TEST(DiskImage, RemovesAStagedCopyLeftByAnEarlierFailure) {
  FakeMac mac;
  fs::path staged = mac.applications() / ("." + kApp + ".partial");
  test_support::write_file(staged / "junk", "left over");
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(*r / "junk"));
}

// The failure comes after the attach, so the empty mount list shows that the image is released on
// this path as well.
TEST(DiskImage, CopyFailureNamesTheToolError) {
  FakeMac mac;
  test_support::ScopedEnv fail("FAKE_DITTO_FAIL", "1");
  test_support::ScopedEnv text("FAKE_DITTO_ERROR", "ditto: No space left on device");
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "couldn't copy the app: ditto: No space left on device");
  EXPECT_TRUE(mac.mounts().empty());
}

// An unrelated app that happens to use the same folder name is never replaced.
TEST(DiskImage, RefusesToReplaceAnUnrelatedAppOfTheSameName) {
  FakeMac mac;
  AppSpec stranger = notes("9.9.9", "stranger");
  // The identifier is what marks the app as unrelated; the folder name is the same as the
  // product's.
  stranger.bundle_id = "com.example.stranger";
  install_support::write_app(mac.applications() / kApp, stranger);
  auto image = make_image(mac.dir(), "Notes.dmg", {notes()});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "another app is already at " + (mac.applications() / kApp).string() +
                           ", so it wasn't replaced");
  EXPECT_EQ(install_support::read_marker(mac.applications() / kApp), "stranger");
  // The refusal comes before any copying, so no staged copy was ever made.
  EXPECT_TRUE(mac.calls_of("ditto").empty());

  // The recorded installation may be replaced even when its Info.plist is damaged.
  Installed recorded{std::nullopt, Origin::Managed, (mac.applications() / kApp).string(),
                     std::nullopt};
  // The app on disk still carries the stranger's identifier. The record naming this very path is
  // the only change from the first call, and it is enough to allow the replacement, even with no
  // version in it.
  r = macos::install_dmg(install_support::product("ovnotes"), image.path, recorded, mac.paths(),
                         {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(install_support::read_marker(*r), "build");
}

// The new copy is given first and the destination second. Both lie in the same folder, so each
// step can be a rename.
TEST(Swap, ReplacesAnExistingAppAndLeavesNoBackup) {
  test_support::TempDir dir;
  test_support::write_file(dir / "App.app" / "v", "old");
  test_support::write_file(dir / ".App.app.partial" / "v", "new");
  ASSERT_TRUE(install::swap_into_place(dir / ".App.app.partial", dir / "App.app").ok());
  EXPECT_EQ(test_support::read_file(dir / "App.app" / "v"), "new");
  // One entry left means that neither the staged name nor a backup folder remains beside App.app.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The new copy doesn't exist, so placing it fails with the system's "no such file" text. The old
// app must be back under its own name afterwards, with no backup folder left over.
TEST(Swap, FailedPlacementRestoresTheOldCopy) {
  test_support::TempDir dir;
  test_support::write_file(dir / "App.app" / "v", "old");
  auto s = install::swap_into_place(dir / ".missing.partial", dir / "App.app");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "couldn't put the new copy in place (No such file or directory)");
  EXPECT_EQ(test_support::read_file(dir / "App.app" / "v"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Swap, FreshDestinationIsARename) {
  test_support::TempDir dir;
  test_support::write_file(dir / ".App.app.partial" / "v", "new");
  ASSERT_TRUE(install::swap_into_place(dir / ".App.app.partial", dir / "App.app").ok());
  EXPECT_EQ(test_support::read_file(dir / "App.app" / "v"), "new");
}

// A process killed in the middle of a swap leaves a backup folder; whoever
// comes next puts the app back or finishes the swap.
TEST(Swap, InterruptedSwapsAreRecovered) {
  struct Case {
    const char* name;
    bool destination_exists;
    std::string expected;
  };
  // Whether the destination exists decides the case. If it is missing, the new copy never arrived
  // and "old" goes back under the name in "target"; if it is there, the swap had succeeded and
  // just the backup has to go.
  for (Case c : {Case{"old moved aside, new not yet in place", false, "old"},
                 Case{"new in place, backup not yet removed", true, "new"}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    fs::path backup = dir / ".ovlauncher-backup-Ab12Cd";
    test_support::write_file(backup / "target", "App.app");
    test_support::write_file(backup / "old" / "v", "old");
    if (c.destination_exists) test_support::write_file(dir / "App.app" / "v", "new");
    // Recovery returns one line for each backup folder it dealt with, so an empty result means
    // that it touched nothing.
    auto lines = install::recover_swaps(dir.path());
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(test_support::read_file(dir / "App.app" / "v"), c.expected);
    EXPECT_FALSE(fs::exists(backup));
  }
}

// Without a note there is no telling where "old" belongs. A note with a path in it is refused as
// well: joined to this folder, "../escape" would put the app outside it.
TEST(Swap, RecoveryLeavesForeignFoldersAlone) {
  test_support::TempDir dir;
  test_support::write_file(dir / ".ovlauncher-backup-zzzzzz" / "old" / "v", "x");  // no note
  test_support::write_file(dir / ".ovlauncher-backup-yyyyyy" / "target", "../escape");
  test_support::write_file(dir / ".ovlauncher-backup-yyyyyy" / "old" / "v", "x");
  EXPECT_TRUE(install::recover_swaps(dir.path()).empty());
  EXPECT_TRUE(fs::exists(dir / ".ovlauncher-backup-zzzzzz" / "old"));
  EXPECT_TRUE(fs::exists(dir / ".ovlauncher-backup-yyyyyy" / "old"));
}

// Puts something other than a plain, readable note at "target", one shape per pass, and expects
// recovery to leave the backup, the old app and the note as they are.
TEST(Swap, RecoveryLeavesBackupsWithBadNotesAlone) {
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    test_support::TempDir dir;
    fs::path backup = dir / ".ovlauncher-backup-Ab12Cd";
    test_support::write_file(backup / "old" / "v", "old");
    bad_files::place(backup / "target", shape, "App.app");
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_TRUE(install::recover_swaps(dir.path()).empty());
      EXPECT_EQ(test_support::read_file(backup / "old" / "v"), "old");
      EXPECT_TRUE(bad_files::still_there(backup / "target", shape, "App.app"));
      // The backup folder is the only entry, so no App.app was made from the name in the note.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    });
  }
}

// Without an "old" entry there is nothing to lose, so such a folder goes whether or not it has a
// note. That differs from a folder with "old" but no note, which is kept because it holds an app.
TEST(Swap, StartUpRemovesBackupFoldersThatNeverHeldTheApp) {
  test_support::TempDir dir;
  fs::create_directories(dir / ".ovlauncher-backup-aaaaaa");           // killed before its note
  test_support::write_file(dir / ".ovlauncher-backup-bbbbbb" / "target", "App.app");
  test_support::write_file(dir / "App.app" / "v", "kept");
  EXPECT_EQ(install::recover_swaps(dir.path()).size(), 2u);
  EXPECT_FALSE(fs::exists(dir / ".ovlauncher-backup-aaaaaa"));
  EXPECT_FALSE(fs::exists(dir / ".ovlauncher-backup-bbbbbb"));
  EXPECT_EQ(test_support::read_file(dir / "App.app" / "v"), "kept");
}

// At the start the app exists only inside the backup. Recovery puts version 1.0.0 back under its
// name, and the install then replaces it like any other earlier copy, which is why the marker ends
// as "new" and the backup is gone.
TEST(DiskImage, AnInstallRestoresAnAppLostInAnInterruptedSwapFirst) {
  FakeMac mac;
  fs::path backup = mac.applications() / ".ovlauncher-backup-Qw3rTy";
  test_support::write_file(backup / "target", kApp);
  install_support::write_app(backup / "old", notes("1.0.0", "old"));
  auto image = make_image(mac.dir(), "Notes.dmg", {notes("2.1.0", "new")});
  auto r = macos::install_dmg(install_support::product("ovnotes"), image.path, std::nullopt,
                              mac.paths(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(install_support::read_marker(*r), "new");
  EXPECT_FALSE(fs::exists(backup));
}

TEST(Arguments, AttachAndQuarantineArguments) {
  // The list starts after the tool's name, and the image path comes last, behind the mount folder.
  auto a = install::dmg_attach_arguments("/c/N.dmg", "/c/mount-x");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (std::vector<std::string>{"attach", "-nobrowse", "-readonly", "-noautoopen",
                                          "-noverify", "-mountpoint", "/c/mount-x", "/c/N.dmg"}));
  // The bytes 0xFF and 0xFE can't occur in UTF-8, so these paths can't be passed on as text. Each
  // argument has its own message.
  EXPECT_EQ(install::dmg_attach_arguments(std::string("/c/\xff.dmg"), "/m").error(),
            "Invalid disk image path");
  EXPECT_EQ(install::dmg_attach_arguments("/c/a.dmg", std::string("/m/\xfe")).error(),
            "Invalid mount path");

  const std::string refused = "Quarantine may only be cleared on the staged verified app bundle";
  struct Case {
    std::string path;
    std::string error;
  };
  // The accepted form is an absolute path whose last part is a dot, a bundle name and
  // ".app.partial". The final app, a bare ".partial" and a trailing slash all fall outside it. The
  // last case has no leading dot either but gets the encoding message, so the encoding is checked
  // first.
  for (const Case& c : std::vector<Case>{{"/A/.N.app.partial", ""},
                                         {"A/.N.app.partial", refused},
                                         {"/A/N.app", refused},
                                         {"/A/.partial", refused},
                                         {"/A/.N.app.partial/", refused},
                                         {std::string("/A/\xff.partial"), "Invalid app bundle path"}}) {
    SCOPED_TRACE(c.path);
    auto q = install::quarantine_arguments(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(q.ok());
      EXPECT_EQ(*q, (std::vector<std::string>{"-dr", "com.apple.quarantine", c.path}));
    } else {
      ASSERT_FALSE(q.ok());
      EXPECT_EQ(q.error(), c.error);
    }
  }
}

// The identifier is placed between quotes in codesign's requirement text, where a quote of its own
// would end the string early. A false result alone could also come from a failed codesign run, so
// the call list has to be empty too.
TEST(Signature, OddTeamIdentifiersRunNothing) {
  FakeMac mac;
  for (const char* team : {"", "ORVIK 1234", "ORVIK\"1234", "ÖRVIK12345"}) {
    EXPECT_FALSE(macos::signed_by(mac.dir() / "X.app", team, mac.paths().tools));
  }
  EXPECT_TRUE(mac.calls_of("codesign").empty());
}

using TrashKind = kelvane_launcher_native::paths::InstallRoots::Trash;

// The local time as date(1) writes it.
std::string local_time() {
  // Asks the system's date tool, so the expected value doesn't depend on the code under test. The
  // format has a fixed width of 19 characters, which lets two times be compared as plain text.
  std::string out = install_support::shell("date +%Y-%m-%dT%H:%M:%S");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}


TEST(Trash, MacOsMovesAppsAndUsesATimeSuffixWhenTheNameIsTaken) {
  FakeMac mac;
  mac.paths().install_roots.trash = TrashKind::MacOs;
  install_support::write_app(mac.applications() / kApp, notes("1.0.0", "first"));
  ASSERT_TRUE(macos::move_to_trash(mac.applications() / kApp, mac.paths()).ok());
  EXPECT_EQ(install_support::read_marker(mac.trash() / kApp), "first");
  install_support::write_app(mac.applications() / kApp, notes("1.0.0", "second"));
  // The suffix is a now() value taken somewhere inside the call, so the clock is read on both
  // sides and each value in between is tried. With 100 before and 101 after, the names are "Orvik
  // Notes.app 100" and "Orvik Notes.app 101".
  std::int64_t before = kelvane_launcher_native::paths::now();
  ASSERT_TRUE(macos::move_to_trash(mac.applications() / kApp, mac.paths()).ok());
  std::int64_t after = kelvane_launcher_native::paths::now();
  bool found = false;
  for (std::int64_t t = before; t <= after; ++t) {
    fs::path p = mac.trash() / (kApp + " " + std::to_string(t));
    if (fs::exists(p)) found = install_support::read_marker(p) == "second";
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(fs::exists(mac.applications() / kApp));
}

// The desktop's Trash: the app in "files", and beside it in "info" the
// record a file manager restores it by, both under a name of their own.
TEST(Trash, DesktopTrashHoldsTheAppWithItsInfo) {
  FakeMac mac;
  // The paths and names below hold only for this kind of Trash, so a changed default in FakeMac
  // should stop the test here.
  ASSERT_EQ(mac.paths().install_roots.trash, TrashKind::FreeDesktop);
  fs::path folder = mac.dir() / "Mes Apps é";
  fs::path trash = mac.home() / ".local/share/Trash";
  // Path is percent-encoded while its slashes stay: a space becomes %20, and é, two bytes in
  // UTF-8, becomes %C3%A9. The temporary folder's own path is added as it is, so it must contain
  // nothing that needs encoding.
  std::string escaped = mac.dir().string() + "/Mes%20Apps%20%C3%A9/Orvik%20Notes.app";
  for (const char* marker : {"first", "second"}) {
    SCOPED_TRACE(marker);
    install_support::write_app(folder / kApp, notes("1.0.0", marker));
    std::string before = local_time();
    auto s = macos::move_to_trash(folder / kApp, mac.paths());
    std::string after = local_time();
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_FALSE(fs::exists(folder / kApp));
    // The second app finds the name taken and gets a number before the extension. Its info record
    // takes the same new name, since the two are matched by it.
    std::string name = std::string(marker) == "first" ? kApp : "Orvik Notes 2.app";
    EXPECT_EQ(install_support::read_marker(trash / "files" / name), marker);
    std::string info = test_support::read_file(trash / "info" / (name + ".trashinfo"));
    std::string head = "[Trash Info]\nPath=" + escaped + "\nDeletionDate=";
    ASSERT_EQ(info.substr(0, head.size()), head) << info;
    std::string date = info.substr(head.size());
    // 19 characters of date and time plus the closing line break.
    ASSERT_EQ(date.size(), 20u) << info;
    EXPECT_EQ(date.back(), '\n');
    date.pop_back();
    // Fixed-width times sort as text in the order of time, so the date has to lie between the two
    // readings taken around the move.
    EXPECT_LE(before, date);
    EXPECT_GE(after, date);
  }
  EXPECT_EQ(test_support::names_in(trash / "files"), (std::vector<std::string>{"Orvik Notes 2.app", kApp}));
  // The move creates the Trash folder itself, open to its owner alone. The mask drops the special
  // mode bits, leaving just the nine permission bits to compare.
  EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Trash, DesktopTrashFolderFollowsXdgDataHome) {
  test_support::TempDir dir;
  // Replaced before the Paths object is made, so the home folder is the temporary one whether it
  // is read now or later.
  test_support::ScopedEnv home("HOME", dir.path().string());
  kelvane_launcher_native::paths::Paths p;
  p.install_roots.trash = TrashKind::FreeDesktop;
  {
    test_support::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(macos::trash_folder(p), dir / "data" / "Trash");
  }
  // Unset, empty and relative values are treated alike: the XDG base directory rules accept only
  // an absolute path, so the default under the home folder applies.
  for (std::optional<std::string> unusable : {std::optional<std::string>(std::nullopt), std::optional<std::string>(""),
                                              std::optional<std::string>("relative/data")}) {
    test_support::ScopedEnv data("XDG_DATA_HOME", unusable);
    EXPECT_EQ(macos::trash_folder(p), dir.path() / ".local" / "share" / "Trash");
  }
  p.install_roots.trash = TrashKind::MacOs;
  EXPECT_EQ(macos::trash_folder(p), dir.path() / ".Trash");
}

// The user was told that the app goes to the Trash: when none takes it, the
// uninstall fails and the app stays whole where it was.
TEST(Trash, NoTrashThatTakesTheAppLeavesItInPlace) {
  struct Case {
    const char* name;
    TrashKind kind;
    std::function<void(FakeMac&)> spoil;
  };
  const Case cases[] = {
      {"macOS Trash missing", TrashKind::MacOs, [](FakeMac& m) { fs::remove_all(m.home() / ".Trash"); }},
      {"desktop Trash is a file", TrashKind::FreeDesktop,
       [](FakeMac& m) { test_support::write_file(m.home() / ".local/share/Trash", "x"); }},
      {"desktop Trash's files folder is a file", TrashKind::FreeDesktop,
       [](FakeMac& m) { test_support::write_file(m.home() / ".local/share/Trash/files", "x"); }},
      {"desktop Trash's info folder is a link", TrashKind::FreeDesktop, [](FakeMac& m) {
         // The link leads to a real folder, so following it would work. The refusal is therefore
         // about the link itself and not about a missing target.
         fs::create_directories(m.home() / ".local/share/Trash");
         fs::create_directory_symlink(m.dir(), m.home() / ".local/share/Trash/info");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac;
    mac.paths().install_roots.trash = c.kind;
    c.spoil(mac);
    install_support::write_app(mac.applications() / kApp, notes("1.0.0", "kept"));
    auto s = macos::move_to_trash(mac.applications() / kApp, mac.paths());
    ASSERT_FALSE(s.ok());
    // The reason inside the parentheses differs from case to case, so only the fixed text before
    // and after it is compared.
    std::string head = "couldn't move " + (mac.applications() / kApp).string() + " to the Trash (";
    EXPECT_EQ(s.error().substr(0, head.size()), head) << s.error();
    EXPECT_NE(s.error().find("), so it was left where it is"), std::string::npos) << s.error();
    EXPECT_EQ(install_support::read_marker(mac.applications() / kApp), "kept");
  }
}

// Another file system: the app is copied into the Trash whole and only then
// removed; when the copy fails, nothing of it stays behind but the app.
TEST(Trash, AcrossFileSystemsTheAppIsCopied) {
  struct stat shm{}, tmp{};
  FakeMac mac;
  // A rename can't cross file systems, and equal device numbers mean that both folders are on one.
  // The copying path would then not run at all, so the test is skipped instead of passing for
  // nothing.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(mac.dir().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // /dev/shm is shared by the whole machine, so the temporary folder's name is reused to keep test
  // runs apart.
  fs::path other = fs::path("/dev/shm") / (mac.dir().filename().string() + "-elsewhere");
  fs::create_directories(other);
  struct Cleanup {
    fs::path p;
    // Runs on every way out, including a failed ASSERT. The error_code form of remove_all reports
    // its failures there, so a cleanup problem isn't thrown out of the destructor.
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{other};
  fs::path trash = mac.home() / ".local/share/Trash";

  install_support::write_app(other / kApp, notes("1.0.0", "moved"));
  // A copy that followed links would leave a regular file or fail here; the is_symlink check below
  // needs the link to arrive as a link.
  fs::create_symlink("MacOS/binary", other / kApp / "Contents" / "link");
  auto s = macos::move_to_trash(other / kApp, mac.paths());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(fs::exists(other / kApp));
  EXPECT_EQ(install_support::read_marker(trash / "files" / kApp), "moved");
  EXPECT_TRUE(fs::is_symlink(trash / "files" / kApp / "Contents" / "link"));
  EXPECT_TRUE(fs::exists(trash / "info" / (kApp + ".trashinfo")));

  // A FIFO in the bundle cannot be copied.
  install_support::write_app(other / kApp, notes("1.0.0", "kept"));
  ASSERT_EQ(::mkfifo((other / kApp / "Contents" / "pipe").c_str(), 0600), 0);
  s = macos::move_to_trash(other / kApp, mac.paths());
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("so it was left where it is"), std::string::npos) << s.error();
  EXPECT_EQ(install_support::read_marker(other / kApp), "kept");
  // Only the app from the first move is listed, so the failed copy left neither a partial "Orvik
  // Notes 2.app" nor an info record for it.
  EXPECT_EQ(test_support::names_in(trash / "files"), std::vector<std::string>{kApp});
  EXPECT_EQ(test_support::names_in(trash / "info"), std::vector<std::string>{kApp + ".trashinfo"});
}

TEST(Trash, RefusesOddPathsAndAMissingHome) {
  FakeMac mac;
  install_support::write_app(mac.applications() / kApp, notes());
  // The root path has no last component, so there is no name to give it in the Trash. This is
  // checked while the home folder is still set, so the message can't come from that.
  EXPECT_EQ(macos::move_to_trash("/", mac.paths()).error(), "not an app");
  mac.paths().install_roots.home.reset();
  for (auto kind : {TrashKind::MacOs, TrashKind::FreeDesktop}) {
    mac.paths().install_roots.trash = kind;
    EXPECT_EQ(macos::move_to_trash(mac.applications() / kApp, mac.paths()).error(), "no home folder");
  }
  // Each refusal comes before the app is touched, so it is still in place after all three calls.
  EXPECT_TRUE(fs::exists(mac.applications() / kApp));
}

}  // namespace
