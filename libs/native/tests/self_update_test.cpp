/*
 * These tests pin down how the self-update code recognises the running install, works out its
 * version and tells whether an update has just happened. Each test that needs files builds them in
 * its own temporary directory and mostly calls functions that take the paths and the catalog as
 * arguments, so the machine's real install stays out of the result. The version tests also set or
 * clear environment variables first, since those can override the lookup.
 */
#include "kelvane_launcher_native/self_update.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "bad_files.hpp"
#include "test_support.hpp"

namespace su = kelvane_launcher_native::self_update;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace version = kelvane_launcher_core::version;
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

// Works on a copy, so flipping the flag for one test leaves the shared ORVIK catalog unchanged for
// the others.
provider::Catalog catalog(bool branded) {
  provider::Catalog c = provider::orvik::ORVIK;
  c.branded = branded;
  return c;
}

std::string launcher_id() { return provider::orvik::ORVIK.bundle_id(provider::orvik::ORVIK.launcher.key); }

// With an empty `short_version` both version keys are left out, which is enough for tests that
// look only at the bundle id.
void write_info(const fs::path& bundle, const std::string& id, const std::string& short_version = "") {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
  if (!short_version.empty()) {
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(short_version.c_str()));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string(short_version.c_str()));
  }
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(dict, &xml, &len);
  // The text is copied by its length before the buffer is released. The dictionary owns the nodes
  // put into it, so the single plist_free below releases them too.
  test_support::write_file(bundle / "Contents/Info.plist", std::string(xml, len));
  free(xml);
  plist_free(dict);
}

std::string v(const version::Version& x) { return version::to_string(x); }

}  // namespace

TEST(SelfUpdateInstall, FormsAndLabels) {
  su::Install i = su::AppBundle{"/Applications/Orvik Launcher.app"};
  EXPECT_EQ(su::kind_of(i), su::PackageKind::Dmg);
  EXPECT_EQ(su::label_of(i), "Disk image (.dmg)");
  EXPECT_EQ(su::path_of(i), fs::path("/Applications/Orvik Launcher.app"));
  EXPECT_EQ(su::label_of(su::Install{su::Portable{"/x"}}), "Portable (.zip)");
  // A Package carries its own kind, while an AppBundle gets Dmg from its form alone.
  EXPECT_EQ(su::kind_of(su::Install{su::Package{"/x", su::PackageKind::Rpm}}), su::PackageKind::Rpm);
}

TEST(SelfUpdateCurrent, NearestBundleDecides) {
  TempDir dir;
  fs::path outer = dir / "Outer.app";
  // Inner.app lies inside Outer.app and has a foreign id. The search must stop there with no
  // result instead of climbing on to the outer bundle, whose id would match.
  fs::path inner = outer / "Contents/Helpers/Inner.app";
  write_info(outer, launcher_id());
  write_info(inner, "com.someone.else");
  EXPECT_EQ(su::current_for(inner / "Contents/MacOS/launcher", catalog(false)), std::nullopt);
  EXPECT_EQ(su::current_for(outer / "Contents/MacOS/launcher", catalog(false)),
            std::optional<su::Install>(su::AppBundle{outer}));
  EXPECT_EQ(su::current_for(dir / "bin/launcher", catalog(false)), std::nullopt);
  // Both names get the matching id, so only the name can cause the refusal: ".app" has nothing
  // before the suffix, and "Thing.APP" has it in capitals.
  for (const char* odd : {".app", "Thing.APP"}) {
    write_info(dir / odd, launcher_id());
    EXPECT_EQ(su::current_for(dir / odd / "Contents/MacOS/launcher", catalog(false)), std::nullopt) << odd;
  }
  EXPECT_EQ(su::current(), std::nullopt);  // the test binary lives in no bundle
}

TEST(SelfUpdateVersion, PretendOverrideAndModes) {
  TempDir dir;
  ScopedEnv appimage("APPIMAGE", std::nullopt);
  {
    // A pretended version wins in both modes, and its missing third part becomes zero: "9.9" is
    // reported as 9.9.0.
    ScopedEnv pretend("KELVANE_LAUNCHER_PRETEND_VERSION", "9.9");
    EXPECT_EQ(v(su::current_version_for(catalog(false), std::nullopt, std::nullopt)), "9.9.0");
    EXPECT_EQ(v(su::current_version_for(catalog(true), std::nullopt, std::nullopt)), "9.9.0");
  }
  // Text that does not parse must be ignored, so it stays set while the checks below expect the
  // ordinary answers.
  ScopedEnv pretend("KELVANE_LAUNCHER_PRETEND_VERSION", "not a version");
  fs::path bundle = dir / "Orvik Launcher.app";
  write_info(bundle, launcher_id(), "0.5.2");
  fs::path exe = bundle / "Contents/MacOS/launcher";
  // The unbranded catalog ignores the bundle's 0.5.2 and gives the built-in 0.4.1; the branded one
  // reads the bundle.
  EXPECT_EQ(v(su::current_version_for(catalog(false), exe, std::nullopt)), "0.4.1");
  EXPECT_EQ(v(su::current_version_for(catalog(true), exe, std::nullopt)), "0.5.2");
  // Neither a bundle nor an installed record exists for these paths, which leaves the branded
  // fallback.
  EXPECT_EQ(v(su::current_version_for(catalog(true), dir / "bin/launcher", dir / "data")), "0.4.103");
  // current_version() takes no paths, so HOME is pointed at a directory that does not exist, to
  // keep the real user's files out of the answer.
  ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_EQ(v(su::current_version()), provider::current().branded ? "0.4.103" : "0.4.1");
}

TEST(SelfUpdateVersion, SignedModeFallsBackToTheRecord) {
  TempDir dir;
  ScopedEnv pretend("KELVANE_LAUNCHER_PRETEND_VERSION", std::nullopt);
  fs::path image = dir / "Orvik-Launcher.AppImage";
  // The image's content holds no version, so 0.6.0 below can come only from the record.
  test_support::write_file(image, "binary");
  kelvane_launcher_native::manifest::Manifest m;
  kelvane_launcher_native::manifest::Record r;
  r.path = image;
  r.version = "0.6.0";
  m.apps[std::string(provider::orvik::ORVIK.launcher.key)] = r;
  ASSERT_TRUE(m.save(dir / "data/installed.json").ok());
  {
    // The executable path matches no record here; APPIMAGE has to supply the path that does.
    ScopedEnv appimage("APPIMAGE", image.string());
    EXPECT_EQ(v(su::current_version_for(catalog(true), dir / "elsewhere/launcher", dir / "data")), "0.6.0");
  }
  {
    ScopedEnv appimage("APPIMAGE", std::nullopt);
    EXPECT_EQ(v(su::current_version_for(catalog(true), image, dir / "data")), "0.6.0");
    // A record for another path must not be borrowed: the file says 0.6.0, yet this executable
    // gets the fallback.
    EXPECT_EQ(v(su::current_version_for(catalog(true), dir / "other", dir / "data")), "0.4.103");
  }
}

// Only the install engine keeps an unreadable "installed.json" aside; asking
// which version runs leaves whatever is there where it is.
TEST(SelfUpdateVersion, BadInstalledRecordsGiveTheFallbackAndStayInPlace) {
  TempDir dir;
  ScopedEnv pretend("KELVANE_LAUNCHER_PRETEND_VERSION", std::nullopt);
  ScopedEnv appimage("APPIMAGE", std::nullopt);
  fs::path image = dir / "Orvik-Launcher.AppImage";
  test_support::write_file(image, "binary");
  kelvane_launcher_native::manifest::Manifest m;
  kelvane_launcher_native::manifest::Record r;
  r.path = image;
  r.version = "0.6.0";
  m.apps[std::string(provider::orvik::ORVIK.launcher.key)] = r;
  // This text names the very image asked about below, so if it were read the answer would be
  // 0.6.0, not the fallback.
  const std::string good = *m.render();
  fs::path file = dir / "data/installed.json";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(file, shape, good);
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_EQ(v(su::current_version_for(catalog(true), image, dir / "data")), "0.4.103");
      EXPECT_TRUE(bad_files::still_there(file, shape, good));
      // Exactly one entry may remain in the directory, which rules out a renamed or backup copy
      // beside the record.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1);
    });
  }
}

TEST(JustUpdated, BadRecordFilesSayNo) {
  TempDir dir;
  kelvane_launcher_core::release::Release release;
  release.tag = "v0.5.0";
  const std::int64_t now = 1'800'000'000;
  // The tag matches and the time is ten seconds old, so readable text would give true; a false
  // result must come from the bad file.
  const std::string good = "v0.5.0\n" + std::to_string(now - 10) + "\n";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(dir / "self-update.txt", shape, good);
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_FALSE(su::just_updated_to(dir.path(), release, now));
      EXPECT_TRUE(bad_files::still_there(dir / "self-update.txt", shape, good));
    });
  }
}

TEST(JustUpdated, RecordFileRules) {
  TempDir dir;
  kelvane_launcher_core::release::Release release;
  release.tag = "v0.5.0";
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::string text;
    bool recent;
  };
  // The first line must equal the release tag exactly, so "0.5.0" without the "v" fails. The
  // second is a time in seconds that must be less than 86400 old: an age of 86399 passes and 86400
  // does not, while a time in the future passes. Windows line ends, a plus sign and a missing
  // final newline are accepted, but a leading space is refused even though 1800000000 equals
  // `now`.
  const Case cases[] = {
      {"v0.5.0\n" + std::to_string(now - 86399) + "\n", true},
      {"v0.5.0\n" + std::to_string(now - 86400) + "\n", false},
      {"v0.5.0\r\n" + std::to_string(now - 10) + "\r\n", true},
      {"v0.5.0\n" + std::to_string(now + 5000) + "\n", true},
      {"v0.5.0\n+" + std::to_string(now - 10), true},
      {"v0.5.0\n\n", false},
      {"v0.5.0\nsoon\n", false},
      {"v0.5.0\n 1800000000\n", false},
      {"v0.5.0\n", false},
      {"0.5.0\n" + std::to_string(now) + "\n", false},
      {"v0.5.0\n-5\n", false},
  };
  for (const auto& c : cases) {
    test_support::write_file(dir / "self-update.txt", c.text);
    EXPECT_EQ(su::just_updated_to(dir.path(), release, now), c.recent) << c.text;
  }
  // A directory that does not exist counts as no recent update, not as an error.
  EXPECT_FALSE(su::just_updated_to(dir / "missing", release, now));
}
