#pragma once
// What can sit where one of our stored files belongs: a folder, a FIFO that
// nobody writes (a blocking open would never return), a file this user may
// not read, a file cut short and an empty one. Every reader of a stored file
// runs over all five and must take its unreadable-file path without throwing,
// hanging or destroying what it found; a file that was there but could not
// be read is left as it was, never moved, removed or written over.
#include "kelvane_core_testing/other_user.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace bad_files {

namespace fs = std::filesystem;

enum class Shape { Folder, Fifo, Unreadable, Truncated, Empty };

inline constexpr Shape kShapes[] = {Shape::Folder, Shape::Fifo, Shape::Unreadable, Shape::Truncated,
                                    Shape::Empty};

inline const char* name(Shape s) {
  switch (s) {
    case Shape::Folder: return "folder";
    case Shape::Fifo: return "fifo";
    case Shape::Unreadable: return "unreadable";
    case Shape::Truncated: return "truncated";
    case Shape::Empty: return "empty";
  }
  return "?";
}

// Runs `checks` over what the caller placed: the file this user may not
// read in a child process as an ordinary user when this process is root
// (who reads every file whatever its permissions say), with `tree` handed
// to that user first; every other shape here and now. The checks must not
// need threads this process started (a child has none of them).
inline void check(Shape shape, const fs::path& tree, const std::function<void()>& checks) {
  if (shape != Shape::Unreadable || ::geteuid() != 0) {
    checks();
    return;
  }
  kelvane_testing::hand_over(tree);
  EXPECT_TRUE(kelvane_testing::as_unprivileged_user(checks)) << "as an ordinary user";
}

inline void clear(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

inline void write_inside(const fs::path& folder) { std::ofstream(folder / "keep") << "keep"; }

// Puts `shape` at `path`; `good` is a valid file of the reader, of which the
// truncated case keeps the first half and the unreadable case keeps all.
inline void place(const fs::path& path, Shape shape, std::string_view good) {
  clear(path);
  fs::create_directories(path.parent_path());
  auto write = [&](std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  switch (shape) {
    case Shape::Folder:
      fs::create_directory(path);
      // Something inside, so that a reader that deleted it would be seen.
      write_inside(path);
      break;
    case Shape::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case Shape::Unreadable:
      write(good);
      fs::permissions(path, fs::perms::none);
      break;
    case Shape::Truncated:
      ASSERT_GT(good.size(), 1u);
      write(good.substr(0, good.size() / 2));
      break;
    case Shape::Empty:
      write("");
      break;
  }
}

// The file type `shape` stands for, to find it again where it was left or
// where a reader moved it.
inline fs::file_type type_of(Shape shape) {
  switch (shape) {
    case Shape::Folder: return fs::file_type::directory;
    case Shape::Fifo: return fs::file_type::fifo;
    default: return fs::file_type::regular;
  }
}

// Whether what place() put at `path` is still there, whole.
inline bool still_there(const fs::path& path, Shape shape, std::string_view good) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != type_of(shape)) return false;
  switch (shape) {
    case Shape::Folder: return fs::exists(path / "keep", ec);
    case Shape::Fifo: return true;
    case Shape::Unreadable: return fs::file_size(path, ec) == good.size();
    case Shape::Truncated: return fs::file_size(path, ec) == good.size() / 2;
    case Shape::Empty: return fs::file_size(path, ec) == 0;
  }
  return false;
}

}  // namespace bad_files
