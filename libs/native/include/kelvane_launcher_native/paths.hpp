#pragma once
// Where the launcher keeps its files, how it writes them, and its one clock.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane_launcher_native::paths {

namespace fs = std::filesystem;

// The folders apps are installed to. The real values are the system's;
// tests point them into scratch folders.
struct InstallRoots {
  fs::path applications = "/Applications";
  bool system_home = true;       // the user's home folder as the system reports it
  std::optional<fs::path> home;  // used instead when system_home is false
  // The Trash an uninstalled app goes to: the macOS one ("~/.Trash"), or on
  // other systems the desktop's (the freedesktop layout in
  // "$XDG_DATA_HOME/Trash"). Tests try both.
  enum class Trash { MacOs, FreeDesktop };
#ifdef __APPLE__
  Trash trash = Trash::MacOs;
#else
  Trash trash = Trash::FreeDesktop;
#endif
};

struct Paths {
  fs::path data;
  fs::path cache;
  // A job that installs sets this on its own copy; false in every value made here.
  bool keep_installers = false;
  // These two travel with the folders to every step, so that what a backend
  // was made with is what its jobs, detection and start-up repairs use.
  InstallRoots install_roots{};
  process::ToolPaths tools{};

  // Portable layout beside the executable, else the per-user folders. No side effect.
  static kelvane_base::Result<Paths> create();
  // The layout the backend falls back to when create() fails.
  static Paths temporary();

  // cache/screenshots/{id}/{name}.jpg
  fs::path screenshot(std::string_view id, std::string_view name) const;
  // cache/downloads: the download cache, installers kept or partly fetched.
  fs::path downloads() const;
};

// The executable's folder joined with "OvLauncherData" when a regular file
// "portable.txt" (links followed) lies beside the running executable.
std::optional<fs::path> portable_root();
// The same decision for a given executable path (the running one above).
std::optional<fs::path> portable_root_for(const fs::path& executable);

// The running executable as the system reports it (not resolved further).
kelvane_base::Result<fs::path> executable_path();

// "HOME" when set and not empty, else the user database's entry for this user.
std::optional<fs::path> home_folder();

// The system's temporary folder: "TMPDIR", else the per-user one, else "/tmp".
fs::path temp_folder();

// The folder the temporary layout lives in: "ovlauncher" in TMPDIR, else
// a folder of this user alone in the shared temporary folder.
fs::path temporary_root();

// The one staging name earlier writes used beside the target: its last
// extension replaced by "tmp". A leftover there goes with the next write.
fs::path staging_path(const fs::path& target);

// The stored-file writer (kelvane_base::stored_file::write) in the words of
// the backend's state files: the target is either the old or the complete
// new content, also after a power loss, and a failed write leaves no
// staging file behind.
kelvane_base::Status write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes);
kelvane_base::Status write_atomic(const fs::path& target, std::string_view bytes);

// Whole Unix seconds, 0 before 1970, saturating at the largest signed 64-bit value.
std::int64_t now();
// What every trust decision reads the time from. The backend is made with
// one and hands it down; empty means the system clock.
using Clock = std::function<std::int64_t()>;
std::int64_t now(const Clock& clock);
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);

}  // namespace kelvane_launcher_native::paths
