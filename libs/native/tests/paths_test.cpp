/*
 * Checks where the launcher keeps its data and how it replaces files there: the portable marker,
 * the per-user and temporary folders, staging names, atomic writes and the clock. ScopedEnv sets
 * HOME or TMPDIR for one test at a time. The two tests with an empty TMPDIR work on the same fixed
 * folder in /tmp, named after the user's number, so they clear it before and after and must not
 * run at the same time.
 */
#include "kelvane_core_testing/other_user.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "test_support.hpp"

namespace paths = kelvane_launcher_native::paths;
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

TEST(PortableRoot, EmptyRegularFileSelectsThePortableLayout) {
  TempDir dir;
  // The marker counts by being there; its content, here none, does not matter.
  test_support::write_file(dir / "portable.txt", "");
  // Takes the path of the program, which need not exist, and looks for the marker beside it.
  auto root = paths::portable_root_for(dir / "kelvane-launcher");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, dir.path() / "OvLauncherData");
}

TEST(PortableRoot, OnlyARegularFileOrALinkToOneCounts) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each case can carry its
    // own setup.
    void (*make)(const fs::path& dir);
    bool portable;
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, false},
      {"folder", [](const fs::path& d) { fs::create_directory(d / "portable.txt"); }, false},
      {"dangling link",
       [](const fs::path& d) { fs::create_symlink(d / "missing", d / "portable.txt"); }, false},
      {"link to file",
       [](const fs::path& d) {
         test_support::write_file(d / "real.txt", "x");
         fs::create_symlink(d / "real.txt", d / "portable.txt");
       },
       true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since they all create the same portable.txt.
    TempDir dir;
    c.make(dir.path());
    EXPECT_EQ(paths::portable_root_for(dir / "app").has_value(), c.portable) << c.name;
  }
}

TEST(PathsCreate, PerUserFoldersUnderHome) {
  // The test binary has no portable.txt beside it.
  ScopedEnv home("HOME", "/Users/someone");
  auto p = paths::Paths::create();
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->data, fs::path("/Users/someone/Library/Application Support/OvLauncher"));
  EXPECT_EQ(p->cache, fs::path("/Users/someone/Library/Caches/OvLauncher"));
  EXPECT_FALSE(p->keep_installers);
}

TEST(PathsCreate, EmptyHomeFallsBackToTheUserDatabase) {
  ScopedEnv home("HOME", "");
  auto p = paths::Paths::create();
  // Asked under the same empty HOME, so both calls have to take the fallback.
  auto h = paths::home_folder();
  // The build machine's user has a database entry; compare with it.
  ASSERT_TRUE(h.has_value());
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->data, *h / "Library/Application Support/OvLauncher");
  // Without this, the comparison above would also pass if both sides had started from an empty
  // home.
  EXPECT_NE(*h, fs::path(""));
}

TEST(PathsTemporary, UsesTmpdir) {
  ScopedEnv tmp("TMPDIR", "/var/tmp/x");
  auto p = paths::Paths::temporary();
  EXPECT_EQ(p.data, fs::path("/var/tmp/x/ovlauncher/data"));
  EXPECT_EQ(p.cache, fs::path("/var/tmp/x/ovlauncher/cache"));
}

TEST(PathsTemporary, WithoutTmpdirAFolderOfThisUserAlone) {
  ScopedEnv tmp("TMPDIR", "");
  const fs::path expected = fs::path("/tmp") / ("ovlauncher-" + std::to_string(::geteuid()));
  std::error_code ec;
  // Removes what an earlier run may have left, so the mode checked below is the one given on
  // creation.
  fs::remove_all(expected, ec);
  auto p = paths::Paths::temporary();
  EXPECT_EQ(p.data, expected / "data");
  struct stat st {};
  // lstat does not follow links, so a link at this place could not pass for the folder it points
  // to.
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Made once, then found again.
  EXPECT_EQ(paths::Paths::temporary().data, expected / "data");
  fs::remove_all(expected, ec);
}

TEST(PathsTemporary, AFolderOthersCanReachIsNotUsed) {
  ScopedEnv tmp("TMPDIR", "");
  const fs::path taken = fs::path("/tmp") / ("ovlauncher-" + std::to_string(::geteuid()));
  std::error_code ec;
  fs::remove_all(taken, ec);
  // Open to everyone, as a folder planted by another user would be; when
  // running as root it is also given away to another user.
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  ::chmod(taken.c_str(), 0777);
  // The mode given to mkdir is cut by the umask, for example 0777 to 0755 under 022, so the chmod
  // above is what really opens the folder. Run as root, the folder would still belong to the
  // caller, hence the change of owner.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  }
  auto p = paths::Paths::temporary();
  const fs::path root = p.data.parent_path();
  EXPECT_NE(root, taken);
  // The replacement keeps the expected name and adds a dash and an ending, for example
  // ovlauncher-1000-something for user 1000.
  EXPECT_TRUE(root.filename().string().starts_with(taken.filename().string() + "-")) << root;
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(taken, ec);
  // Must go as well, or each run would leave one more folder in /tmp.
  fs::remove_all(root, ec);
}

TEST(PathsScreenshot, ComponentsInOrder) {
  paths::Paths p{"/d", "/c", false};
  EXPECT_EQ(p.screenshot("app-id", "2"), fs::path("/c/screenshots/app-id/2.jpg"));
}

TEST(StagingPath, ReplacesOnlyTheLastExtension) {
  // A leading dot does not start an extension, so .hidden gains .tmp instead of being replaced by
  // it, and a.tar.gz loses only its .gz.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/installed.json", "/x/installed.tmp"},
      {"/x/feed-throttle.json", "/x/feed-throttle.tmp"},
      {"/x/self-update.txt", "/x/self-update.tmp"},
      {"/x/notes", "/x/notes.tmp"},
      {"/x/.hidden", "/x/.hidden.tmp"},
      {"/x/a.tar.gz", "/x/a.tar.tmp"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(paths::staging_path(in), fs::path(out)) << in;
}

TEST(WriteAtomic, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  TempDir dir;
  fs::path target = dir / "cache/deeper/feed.json";
  auto r = paths::write_atomic(target, std::string_view("{\"a\":1}"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test_support::read_file(target), "{\"a\":1}");
  std::vector<std::string> names;
  // Lists the folder to show that no staging file stays beside the target after a successful
  // write.
  for (auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"feed.json"});
}

TEST(WriteAtomic, ReplacesExistingContentWhole) {
  TempDir dir;
  fs::path target = dir / "installed.json";
  // Much longer than the new text, so writing over it in place without cutting it would leave old
  // bytes at the end.
  test_support::write_file(target, std::string(10000, 'o'));
  ASSERT_TRUE(paths::write_atomic(target, std::string_view("new")).ok());
  EXPECT_EQ(test_support::read_file(target), "new");
}

TEST(WriteAtomic, ReadOnlyFolderNamesTheStagingFile) {
  TempDir dir;
  fs::create_directory(dir / "ro");
  test_support::write_file(dir / "ro/state.json", "old");
  // Root is not held back by folder permissions, so the write has to be tried as an ordinary user,
  // who must first be able to reach the folder.
  kelvane_testing::hand_over(dir.path());
  EXPECT_TRUE(kelvane_testing::as_unprivileged_user([&] {
    // Reading and entering stay allowed, but no file can be created, so the write fails at its
    // staging file.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto r = paths::write_atomic(dir / "ro/state.json", std::string_view("new"));
    // Restored before the checks, because a failed ASSERT leaves the lambda at once and the folder
    // could then not be cleaned up.
    fs::permissions(dir / "ro", fs::perms::owner_all);
    ASSERT_FALSE(r.ok());
    // "couldn't write <dir>/ro/state.json.<six letters or digits>.tmp (<cause>)"
    const std::string start = "couldn't write " + (dir / "ro/state.json.").string();
    EXPECT_EQ(r.error().rfind(start, 0), 0u) << r.error();
    // Finding ".tmp (" exactly six characters on pins the length of the random part.
    EXPECT_EQ(r.error().find(".tmp (", start.size()), start.size() + 6) << r.error();
    EXPECT_EQ(test_support::read_file(dir / "ro/state.json"), "old");
  }));
}

TEST(WriteAtomic, FolderInTheWayOfTheTargetKeepsIt) {
  TempDir dir;
  fs::create_directories(dir / "state.json/inner");
  auto r = paths::write_atomic(dir / "state.json", std::string_view("new"));
  ASSERT_FALSE(r.ok());
  // The staging file could be written here; it is the last step, putting it in place, that fails,
  // and the message says so.
  EXPECT_EQ(r.error().rfind("couldn't replace " + (dir / "state.json").string() + " (", 0), 0u)
      << r.error();
  EXPECT_TRUE(fs::is_directory(dir / "state.json/inner"));
  // A failed write takes its staging file away.
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomic, NoParentFolder) {
  EXPECT_EQ(paths::write_atomic("", std::string_view("x")).error(), "no parent folder");
  // std::filesystem gives "/" as the parent of "/", so looking for an empty parent alone would
  // miss this case.
  EXPECT_EQ(paths::write_atomic("/", std::string_view("x")).error(), "no parent folder");
}

TEST(Clock, BeforeEpochIsZeroAndAgreesWithTheSystem) {
  using namespace std::chrono;
  // Times before 1970 are raised to zero, and fractions are dropped, not rounded: 1999 ms gives 1.
  EXPECT_EQ(paths::unix_seconds(system_clock::time_point(seconds(-5))), 0);
  EXPECT_EQ(paths::unix_seconds(system_clock::time_point(milliseconds(1999))), 1);
  // time() reads a coarser clock that can trail the system clock by a tick
  // at a second's edge, so the bounds come from the system clock itself.
  auto seconds_now = [] { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); };
  auto before = seconds_now();
  auto n = paths::now();
  auto after = seconds_now();
  EXPECT_GE(n, before);
  EXPECT_LE(n, after);
}
