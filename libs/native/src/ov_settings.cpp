/*
 * Checks, creates, lists and sizes the folder that holds downloaded installers. Creating and
 * listing both begin by walking the folder's path for links, and a refusal there ends the work
 * with a message. The listing yields plain file records, which the size sum then adds up.
 * Filesystem failures in these steps come back as error values.
 */
#include "kelvane_launcher_native/ov_settings.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace kelvane_launcher_native::ov_settings {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

Status validate_folder(const fs::path& folder) {
  fs::path p = folder;
  while (true) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    // A missing path may set ec too, but it passes, since the folder and its parents may not exist
    // yet.
    if (ec && st.type() != fs::file_type::not_found) {
      return fail("Could not inspect the download cache ({}).", ec.message());
    }
    if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::directory) {
      return fail("The download cache must be a real directory, not a link.");
    }
    // The root is its own parent, and a relative path such as a/b ends at a; both stop the walk.
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  return kelvane_base::ok();
}

Status prepare_folder(const fs::path& folder) {
  if (auto s = validate_folder(folder); !s.ok()) return s;
  std::error_code ec;
  // create_directories uses 0777 before the process's creation mask.
  fs::create_directories(folder, ec);
  if (ec) return fail("Could not create the download cache ({}).", ec.message());
  // Folders that were missing in the first check exist by now and need the same test for links.
  return validate_folder(folder);
}

Result<std::vector<CacheFile>> cache_files(const fs::path& folder) {
  if (auto s = validate_folder(folder); !s.ok()) return s.error_value();
  std::vector<CacheFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return fail("Could not read the download cache ({}).", ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("Could not inspect a cache file ({}).", ec.message());
    fs::file_status st = it->symlink_status(ec);
    if (ec) return fail("Could not inspect a cache file ({}).", ec.message());
    if (st.type() != fs::file_type::regular) continue;
    std::uintmax_t size = it->file_size(ec);
    if (ec) return fail("Could not inspect a cache file ({}).", ec.message());
    out.push_back({it->path(), static_cast<std::uint64_t>(size)});
  }
  // A failed increment makes the iterator equal to the end, so the loop stops and the error is
  // seen here.
  if (ec) return fail("Could not inspect a cache file ({}).", ec.message());
  return out;
}

void remove_installer(bool keep, const fs::path& file) {
  if (keep) return;
  ::unlink(file.c_str());  // a link itself, never its target; never a folder
}

std::uint64_t total_size(const std::vector<CacheFile>& files) {
  std::uint64_t total = 0;
  for (const auto& f : files) {
    // Testing before adding avoids wrapping: with a total of max - 5 and a size of 10, the result
    // is max instead of 4.
    if (total > std::numeric_limits<std::uint64_t>::max() - f.size) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    total += f.size;
  }
  return total;
}

}  // namespace kelvane_launcher_native::ov_settings
