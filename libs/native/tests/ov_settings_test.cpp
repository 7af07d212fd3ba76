/*
 * Exercises the download cache folder with real files in a temporary directory: checking and
 * creating the folder, listing it, adding up sizes and removing a finished installer. Checking,
 * creating and listing are held to one refusal text, so callers can show the same message
 * whichever step meets the bad path first. Tests that touch the disk make their own TempDir, so
 * they share no state and need no order.
 */
#include "kelvane_launcher_native/ov_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ov = kelvane_launcher_native::ov_settings;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kLinkError = "The download cache must be a real directory, not a link.";

TEST(DownloadCache, FolderBehindALinkIsRefusedAndNothingIsCreated) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::path folder = dir / "link" / "cache" / "downloads";
  for (auto op : {&ov::validate_folder, &ov::prepare_folder}) {
    auto s = op(folder);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), kLinkError);
  }
  auto list = ov::cache_files(folder);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), kLinkError);
  // Looks through the real path, because a folder created by way of the link would turn up here.
  EXPECT_FALSE(fs::exists(dir / "real" / "cache"));
}

TEST(DownloadCache, AFileOnTheWayIsRefused) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto s = ov::prepare_folder(dir / "file" / "downloads");
  ASSERT_FALSE(s.ok());
  // A regular file used as a parent folder gets the same text as a link does.
  EXPECT_EQ(s.error(), kLinkError);
}

TEST(DownloadCache, MissingFolderIsValidAndListsNothing) {
  TempDir dir;
  EXPECT_TRUE(ov::validate_folder(dir / "no" / "such").ok());
  auto list = ov::cache_files(dir / "no" / "such");
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

TEST(DownloadCache, PrepareTwiceCreatesOnce) {
  TempDir dir;
  fs::path folder = dir / "a" / "b" / "downloads";
  ASSERT_TRUE(ov::prepare_folder(folder).ok());
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_TRUE(ov::prepare_folder(folder).ok());
}

TEST(DownloadCache, ListsRegularFilesOnlyHiddenPartialsIncluded) {
  TempDir dir;
  fs::path folder = dir / "downloads";
  write_file(folder / "App-1.0.dmg", std::string(1000, 'a'));
  write_file(folder / ".App-2.0.dmg.part", std::string(37, 'b'));
  fs::create_directories(folder / "sub");
  write_file(folder / "sub" / "inner.dmg", "zzz");
  // Points at a file already listed; counting the link too would raise the total from 1037 to
  // 2037.
  fs::create_symlink(folder / "App-1.0.dmg", folder / "link.dmg");
  auto list = ov::cache_files(folder);
  ASSERT_TRUE(list.ok());
  std::map<std::string, std::uint64_t> got;
  // Keyed by name, so the test does not depend on the order of the listing.
  for (const auto& f : *list) got[f.path.filename().string()] = f.size;
  EXPECT_EQ(got, (std::map<std::string, std::uint64_t>{{"App-1.0.dmg", 1000},
                                                         {".App-2.0.dmg.part", 37}}));
  EXPECT_EQ(ov::total_size(*list), 1037u);
}

TEST(DownloadCache, TotalStopsAtTheLargestValue) {
  // A plain 64-bit sum would wrap round to 3 here; the total must stay at the maximum instead.
  std::vector<ov::CacheFile> files{{"a", std::numeric_limits<std::uint64_t>::max() - 1}, {"b", 5}};
  EXPECT_EQ(ov::total_size(files), std::numeric_limits<std::uint64_t>::max());
}

TEST(DownloadCache, RemoveInstallerHonoursKeepAndIgnoresMissingFiles) {
  TempDir dir;
  fs::path file = dir / "x.dmg";
  write_file(file, "x");
  ov::remove_installer(true, file);
  EXPECT_TRUE(fs::exists(file));
  ov::remove_installer(false, file);
  EXPECT_FALSE(fs::exists(file));
  ov::remove_installer(false, file);  // silent
  // A link is removed, its target stays.
  write_file(dir / "target.dmg", "t");
  fs::create_symlink(dir / "target.dmg", dir / "l.dmg");
  ov::remove_installer(false, dir / "l.dmg");
  // is_symlink looks at the link itself, while exists follows it.
  EXPECT_FALSE(fs::is_symlink(dir / "l.dmg"));
  EXPECT_TRUE(fs::exists(dir / "target.dmg"));
}

}  // namespace
