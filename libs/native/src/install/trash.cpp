// Moving an uninstalled app to the user's Trash: the macOS one, or the
// desktop's (freedesktop layout) elsewhere. The user was told that the app
// goes to the Trash, so when no Trash takes it the app stays where it is.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "install/in_use.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/install/macos.hpp"

namespace kelvane_launcher_native::install::macos {

using kelvane_base::fail;
using kelvane_base::Status;
using Trash = paths::InstallRoots::Trash;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install";
// Names tried in the desktop's Trash before giving up: "Name.app",
// "Name 2.app", ...
constexpr int kMaxNames = 1000;

std::string sys_error(int err) { return std::generic_category().message(err); }

// A whole copy of the app appears at `target` in one rename, so a kill
// leaves either the app alone or the app and a whole copy, never half of
// one. Only then is the original removed.
Status copy_across(const fs::path& app, const fs::path& target, bool& in_trash) {
  std::string tmpl = (target.parent_path() / ".ovlauncher-trash-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return fail("{}", sys_error(errno));
  fs::path staging = tmpl;
  InUse holding(staging);
  fs::path copy = staging / "app";
  std::error_code ec;
  fs::copy(app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::rename(copy, target, ec);
  std::error_code ignore;
  if (ec) {
    fs::remove_all(staging, ignore);
    return fail("{}", ec.message());
  }
  fs::remove(staging, ignore);
  in_trash = true;
  fs::remove_all(app, ec);
  if (ec) return fail("a copy is in the Trash, but {} couldn't be removed ({})", app.string(), ec.message());
  return kelvane_base::ok();
}

// `in_trash`: a whole copy reached the Trash (the original may still be
// there when its removal failed).
Status move_into(const fs::path& app, const fs::path& target, bool& in_trash) {
  if (::rename(app.c_str(), target.c_str()) == 0) {
    in_trash = true;
    return kelvane_base::ok();
  }
  int err = errno;
  if (err != EXDEV) return fail("{}", sys_error(err));
  return copy_across(app, target, in_trash);
}

Status into_mac_trash(const fs::path& app, const fs::path& trash, bool& in_trash) {
  std::string name = app.filename().string();
  fs::path target = trash / name;
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    target = trash / (kelvane_base::text::to_valid_utf8(name) + " " + std::to_string(paths::now()));
  }
  // The system keeps this folder; one that is missing is no Trash to use.
  if (fs::symlink_status(trash, ec).type() != fs::file_type::directory) {
    return fail("{} isn't there", trash.string());
  }
  return move_into(app, target, in_trash);
}

// Every byte but letters, digits, "-", ".", "_", "~" and "/" as %XX, as the
// desktop's Trash layout wants "Path" in a .trashinfo.
std::string escaped_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string local_time_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

Status make_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::directory) return kelvane_base::ok();
    return fail("{} isn't a folder", folder.string());
  }
  return fail("couldn't create {} ({})", folder.string(), sys_error(errno));
}

// "Name.app", then "Name 2.app", "Name 3.app", ...
std::string nth_name(const fs::path& name, int n) {
  if (n == 1) return name.string();
  std::string stem = name.stem().string();
  std::string ext = name.extension().string();
  if (stem.empty()) return name.string() + " " + std::to_string(n);
  return stem + " " + std::to_string(n) + ext;
}

// The info file is made first, exclusively, so that its name is this
// item's; the app moves in after it. A kill in between leaves only an info
// file without an item, which desktops ignore.
Status into_desktop_trash(const fs::path& app, const fs::path& trash, bool& in_trash) {
  std::error_code ec;
  if (trash.has_parent_path()) fs::create_directories(trash.parent_path(), ec);
  for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
    if (auto s = make_folder(folder); !s.ok()) return s;
  }
  fs::path original = fs::absolute(app, ec);
  if (ec) return fail("{}", ec.message());
  const std::string text = "[Trash Info]\nPath=" + escaped_path(original.string()) +
                           "\nDeletionDate=" + local_time_now() + "\n";
  for (int n = 1; n <= kMaxNames; ++n) {
    std::string name = nth_name(app.filename(), n);
    fs::path info = trash / "info" / (name + ".trashinfo");
    fs::path target = trash / "files" / name;
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail("couldn't create {} ({})", info.string(), sys_error(errno));
    }
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      return fail("couldn't write {} ({})", info.string(), sys_error(err));
    }
    auto moved = move_into(app, target, in_trash);
    if (!in_trash) ::unlink(info.c_str());
    return moved;
  }
  return fail("too many items named {} in the Trash", kelvane_base::text::to_valid_utf8(app.filename().string()));
}

}  // namespace

std::optional<fs::path> trash_folder(const paths::Paths& paths) {
  const auto& roots = paths.install_roots;
  auto home = install::home_folder(paths);
  if (roots.trash == Trash::MacOs) {
    if (!home) return std::nullopt;
    return *home / ".Trash";
  }
  if (roots.system_home) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') return fs::path(data_home) / "Trash";
  }
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Trash";
}

Status move_to_trash(const fs::path& app, const paths::Paths& paths) {
  auto trash = trash_folder(paths);
  if (!trash) return fail("no home folder");
  std::string n = app.filename().string();
  if (n.empty() || n == "." || n == "..") return fail("not an app");
  bool in_trash = false;
  auto moved = paths.install_roots.trash == Trash::MacOs ? into_mac_trash(app, *trash, in_trash)
                                                         : into_desktop_trash(app, *trash, in_trash);
  // A copy in the Trash whose original couldn't be removed says so itself.
  if (!moved.ok() && in_trash) return moved;
  if (!moved.ok()) {
    kelvane_base::log::warn(kTarget, "{} not moved to the Trash: {}", app.string(), moved.error());
    return fail("couldn't move {} to the Trash ({}), so it was left where it is", app.string(),
                moved.error());
  }
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_native::install::macos
