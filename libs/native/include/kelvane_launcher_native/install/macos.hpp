#pragma once
// Installing one macOS app from a disk image that is already on disk, and
// moving an installed app to the Trash.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_native::install {

namespace fs = std::filesystem;

using Roots = paths::InstallRoots;
// The user's home folder by the roots the paths carry.
std::optional<fs::path> home_folder(const paths::Paths& paths);
// The folders apps are installed into: the system's Applications folder and
// the user's. An app is only ever placed directly in one of them, whatever a
// record says; a recorded app elsewhere counts as moved.
std::vector<fs::path> install_folders(const paths::Paths& paths);
bool in_install_folder(const fs::path& app, const paths::Paths& paths);

// The waits between attach attempts: 1, 2, 4 and 8 times this. Tests shorten it.
void set_attach_wait_unit(std::chrono::milliseconds unit);

// The eight arguments of the attach command, mount folder before image.
kelvane_base::Result<std::vector<std::string>> dmg_attach_arguments(const fs::path& image,
                                                                    const fs::path& mount);
// "-dr" "com.apple.quarantine" path, only for an absolute staged ".partial" path.
kelvane_base::Result<std::vector<std::string>> quarantine_arguments(const fs::path& staged);
// Moves the staged copy onto the destination; an existing app waits in a
// backup folder beside it until the new one is in place.
kelvane_base::Status swap_into_place(const fs::path& staged, const fs::path& destination);

// The points at which crash tests stop the process: 1 the backup folder of a
// swap exists, 2 the old app is in it, 3 the new app is in place, 4 a step of
// the engine (install, update, rollback, uninstall) is done and its caller
// writes "installed.json" next, 5 an uninstalled app is in the Trash and its
// rollback store is still there, 6 a read of an installer (its check, or its
// copy into the rollback store) is past its first chunk, 7 an install job has
// written "installed.json" and its mark is still there. Only tests set the hook.
void set_step_hook(std::function<void(int step)> hook);
void reached_step(int step);

// Folders that an interrupted swap may have left a backup in: the system and
// the user's "Applications" folders, and the parents of recorded apps. For
// each ".ovlauncher-backup-*" folder there, an app moved aside but never
// replaced is put back; a finished swap's leftover backup is removed.
// Returns a line per repair, for the log.
std::vector<std::string> recover_swaps(const fs::path& folder);

}  // namespace kelvane_launcher_native::install

namespace kelvane_launcher_native::install::macos {

using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::status::Installed;

// One attach at a time: held by the thread that attaches a disk image,
// across all its retries, and by the start-up detach of images an earlier
// run left attached. Timed, so that a job waiting for it still ends at its
// Pause or Cancel. Unlike a mutex it may be let go by another thread than
// the one that took it: the start-up detach takes it while the backend is
// built, before any command can start an install, and the worker that
// detaches lets it go.
class DiskImageLock {
 public:
  void lock();
  bool try_lock();
  bool try_lock_for(std::chrono::milliseconds wait);
  void unlock();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
};
DiskImageLock& DISK_IMAGES();

struct AppExpectation {
  std::optional<std::string> team;
  std::optional<kelvane_launcher_core::version::Version> version;
  // The job's stop: the tools it runs and the flush of the copy end at its
  // Pause or Cancel, before anything is put in the app's place.
  const http::Stop* stop = nullptr;
};

// Told the app's final path once it is known and before anything is put
// near it; an error stops the install there.
using BeforePlacing = std::function<kelvane_base::Status(const fs::path& app)>;

// The path of the installed app, or an error text for the user.
kelvane_base::Result<fs::path> install_dmg(const CatalogApp& product, const fs::path& image,
                                           const std::optional<Installed>& installed,
                                           const paths::Paths& paths,
                                           const AppExpectation& expect,
                                           const BeforePlacing& before_placing = {});
// The same, deciding the mode by the given catalog instead of the active one.
kelvane_base::Result<fs::path> install_dmg(const Catalog& catalog, const CatalogApp& product,
                                           const fs::path& image,
                                           const std::optional<Installed>& installed,
                                           const paths::Paths& paths,
                                           const AppExpectation& expect,
                                           const BeforePlacing& before_placing = {});

// How long the detach that cleans up after a job's stop may take, both its
// tries together, from the moment it sees the stop. The backend's quit limit
// leaves room for it.
inline constexpr std::chrono::milliseconds DETACH_AFTER_STOP{1500};
// Detaches the image at `mount` (a plain try, then a forced one). With the
// job's stop, once that is set the tries are bounded by DETACH_AFTER_STOP.
void detach(const fs::path& mount, const process::ToolPaths& tools, const http::Stop* stop = nullptr);
// The same, both tries ended (their tool killed) as soon as `give_up` says so.
void detach(const fs::path& mount, const process::ToolPaths& tools, const std::function<bool()>& give_up);
// The code-signature check; false also when the job's stop ended it early.
bool signed_by(const fs::path& app, const std::string& team, const process::ToolPaths& tools,
               const http::Stop* stop = nullptr);
// Moves the app into the Trash of the paths' roots (another file system's
// app is copied there first, then removed). When no Trash takes it, fails
// and leaves the app where it is: nothing is ever deleted instead.
kelvane_base::Status move_to_trash(const fs::path& app, const paths::Paths& paths);
// The Trash folder itself: "~/.Trash", or the freedesktop one (its "files"
// and "info" folders inside); none without a home folder.
std::optional<fs::path> trash_folder(const paths::Paths& paths);

}  // namespace kelvane_launcher_native::install::macos
