/*
 * Installs an app from a disk image so that an interruption at any step of the exchange can be put
 * right later. The image is attached to a private mount folder, the app is copied under a hidden
 * ".partial" name beside its destination, and the copy is checked and flushed before renames put
 * it in place. The old app waits in a backup folder with a note of its name, which the recovery
 * pass reads to restore the app or finish the clean-up. Attaching is serialized by a process-wide
 * lock, and the job's stop is checked between the long steps.
 */
#include "kelvane_launcher_native/install/macos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "install/in_use.hpp"
#include "install/installer_file.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/process.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install::macos";
constexpr std::string_view kBackupPrefix = ".ovlauncher-backup-";
// Names the app a backup folder belongs to, so an interrupted swap can be
// finished or undone by whoever comes next.
constexpr const char* kBackupTarget = "target";
// The note holds one file name.
constexpr std::uint64_t kMaxBackupNote = 4096;

// Allocated once and not destroyed, so a thread still running while the process exits can lock it.
std::mutex& hook_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::function<void(int)>& hook_cell() {
  static std::function<void(int)> h;
  return h;
}
// The base pause between attach tries, in milliseconds. It is atomic because a setter may run
// while a worker reads it.
std::atomic<long long>& wait_unit_ms() {
  static std::atomic<long long> ms{1000};
  return ms;
}

bool utf8(const fs::path& p) { return kelvane_base::text::is_valid_utf8(p.string()); }

// Accepts a single path component. Empty names, "." and ".." are refused because joined to a
// folder they would name that folder or its parent.
bool normal_name(const fs::path& name) {
  std::string s = name.string();
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

std::string sys_error(int err) { return std::generic_category().message(err); }

}  // namespace

// With system_home set, the home folder is looked up at each call; otherwise the configured value
// is used, which may be empty. Callers must handle the empty case.
std::optional<fs::path> home_folder(const paths::Paths& paths) {
  const Roots& r = paths.install_roots;
  if (r.system_home) return paths::home_folder();
  return r.home;
}
// The configured applications folder comes first and the one in the home folder second, when a
// home is known. Neither is checked for existence.
std::vector<fs::path> install_folders(const paths::Paths& paths) {
  std::vector<fs::path> folders{paths.install_roots.applications};
  if (auto home = home_folder(paths)) folders.push_back(*home / "Applications");
  return folders;
}

// Compares names without looking at the disk, so links are not resolved. The app must be a direct
// child: "/Applications/Foo.app" passes, while "/Applications/sub/Foo.app" does not, and
// "/Applications/../tmp/Foo.app" becomes "/tmp/Foo.app" and is refused.
bool in_install_folder(const fs::path& app, const paths::Paths& paths) {
  auto plain = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    // Normalizing keeps a trailing slash, which leaves an empty last component. Taking the parent
    // drops it, so "/Applications/" and "/Applications" compare equal.
    return n.has_filename() ? n : n.parent_path();
  };
  fs::path name = plain(app);
  if (!name.is_absolute() || !normal_name(name.filename())) return false;
  for (const auto& folder : install_folders(paths)) {
    if (plain(folder) == name.parent_path()) return true;
  }
  return false;
}

void set_step_hook(std::function<void(int step)> hook) {
  std::lock_guard l(hook_lock());
  hook_cell() = std::move(hook);
}
void reached_step(int step) {
  std::function<void(int)> hook;
  {
    // The hook is copied under the lock and called after its release. A hook that calls
    // set_step_hook would otherwise lock the same mutex twice and hang.
    std::lock_guard l(hook_lock());
    hook = hook_cell();
  }
  if (hook) hook(step);
}
void set_attach_wait_unit(std::chrono::milliseconds unit) { wait_unit_ms() = unit.count(); }
long long wait_unit_ms_value() { return wait_unit_ms().load(); }

// Builds the arguments for hdiutil. Naming the mount point means the later copy and detach know
// the folder without reading the tool's output.
Result<std::vector<std::string>> dmg_attach_arguments(const fs::path& image, const fs::path& mount) {
  if (!utf8(image)) return fail("Invalid disk image path");
  if (!utf8(mount)) return fail("Invalid mount path");
  return std::vector<std::string>{"attach",      "-nobrowse",   "-readonly",   "-noautoopen",
                                  "-noverify",   "-mountpoint", mount.string(), image.string()};
}

Result<std::vector<std::string>> quarantine_arguments(const fs::path& staged) {
  std::string s = staged.string();
  if (!utf8(staged)) return fail("Invalid app bundle path");
  fs::path name = staged.filename();
  std::string n = name.string();
  // Accepts an absolute path whose last part looks like copy_app's staging name, such as
  // "/Applications/.Foo.app.partial". The attribute is removed recursively, so a wrong path here
  // would change a whole tree.
  bool ok = !s.empty() && s[0] == '/' && normal_name(name) && name.extension() == ".partial" &&
            !name.stem().empty() && n.rfind('.') > 0;
  if (!ok) return fail("Quarantine may only be cleared on the staged verified app bundle");
  return std::vector<std::string>{"-dr", "com.apple.quarantine", s};
}

std::vector<std::string> recover_swaps_named(const fs::path& folder,
                                             const std::optional<std::string>& only);

std::vector<std::string> recover_swaps(const fs::path& folder) {
  return recover_swaps_named(folder, std::nullopt);
}

// `only` limits the repair to one app's backups: an install must not touch
// the swap another product's job may be doing in the same folder.
std::vector<std::string> recover_swaps_named(const fs::path& folder,
                                             const std::optional<std::string>& only) {
  std::vector<std::string> done;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return done;
  // The backups are collected before any is touched, because removing entries during a directory
  // walk leaves it open what the walk will still return.
  std::vector<fs::path> backups;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // The length is the prefix plus the six characters mkdtemp fills in. The type is read without
    // following links, so a link with a matching name is passed over.
    if (name.size() != kBackupPrefix.size() + 6 || name.rfind(kBackupPrefix, 0) != 0) continue;
    if (it->symlink_status(ec).type() != fs::file_type::directory) continue;
    backups.push_back(it->path());
  }
  for (const auto& backup : backups) {
    fs::path old = backup / "old";
    // Only a definite "not found" counts as absent. If the status cannot be read, the backup is
    // not taken for an empty one and deleted.
    bool has_old = fs::symlink_status(old, ec).type() != fs::file_type::not_found;
    std::string target;
    // An unreadable note names nothing: the backup then stays for a person.
    if (auto note = kelvane_base::stored_file::read(backup / kBackupTarget, kMaxBackupNote); note.read())
      target = std::move(note.bytes);
    // A backup without a readable note has an empty target here, so a pass limited to one app
    // leaves it alone.
    if (only && target != *only) continue;
    if (!has_old) {
      // The app was never moved aside, or was already put back. Without a
      // note only the start-up pass, which runs before any job, removes it.
      fs::remove_all(backup, ec);
      done.push_back("removed the empty backup folder " + backup.string());
      continue;
    }
    // Only a note that names an app bundle is ours; a note cut short by a
    // crash would put the old app back under the wrong name.
    if (!normal_name(target) || fs::path(target).extension() != ".app" || fs::path(target).stem().empty())
      continue;
    fs::path destination = folder / target;
    // A missing destination means the swap ended after the old app was moved aside and before the
    // new one arrived, so the old one goes back. If something is there, the new app made it and
    // the old copy can go.
    if (fs::symlink_status(destination, ec).type() == fs::file_type::not_found) {
      fs::rename(old, destination, ec);
      if (ec) {
        kelvane_base::log::error(kTarget, "couldn't restore {} from {} ({})", destination.string(),
                                 old.string(), ec.message());
        // The backup and its note stay where they are, so a later pass can try the restore again.
        continue;
      }
      done.push_back("restored " + destination.string() + " from an interrupted update");
    } else {
      done.push_back("finished an interrupted update of " + destination.string());
    }
    fs::remove_all(old, ec);
    fs::remove_all(backup, ec);
  }
  for (const auto& line : done) kelvane_base::log::warn(kTarget, "{}", line);
  return done;
}

// Exchanges the staged app for the installed one by renames. Steps 1, 2 and 3 mark the note
// written, the old app moved aside and the new app in place; after a kill at any of them,
// recover_swaps_named can tell from the disk what is left to do.
Status swap_into_place(const fs::path& staged, const fs::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) {
    // Leftovers of the same app are settled first. This may put an old copy back at the
    // destination, so the status below has to be read afterwards.
    recover_swaps_named(destination.parent_path(), destination.filename().string());
  }
  fs::file_status existing = fs::symlink_status(destination, ec);
  if (ec || existing.type() == fs::file_type::not_found) {
    fs::rename(staged, destination, ec);
    if (ec) return fail("couldn't put the new copy in place ({})", ec.message());
    return kelvane_base::ok();
  }
  fs::path parent = destination.parent_path();
  if (parent.empty()) return fail("the installed app has no parent folder");
  if (parent.is_relative()) {
    parent = fs::absolute(parent, ec);
    if (ec) return fail("couldn't create a backup folder in {} ({})", parent.string(), ec.message());
  }
  // mkdtemp replaces the six X characters in the string itself, so tmpl holds the real name
  // afterwards. Making the folder beside the app lets the renames stay on one file system, where
  // they need no copying.
  std::string tmpl = (parent / std::string(kBackupPrefix).append("XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return fail("couldn't create a backup folder in {} ({})", parent.string(), sys_error(errno));
  }
  fs::path backup = tmpl;
  // The note is what start-up reads to put the old copy back after a kill,
  // so it is on the disk before the old copy moves.
  if (kelvane_base::stored_file::write(backup / kBackupTarget, destination.filename().string())) {
    fs::remove_all(backup, ec);
    return fail("couldn't create a backup folder in {} (couldn't write its note)", parent.string());
  }
  reached_step(1);
  fs::path old = backup / "old";
  fs::rename(destination, old, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove_all(backup, ignore);
    return fail("couldn't move the old copy aside ({})", ec.message());
  }
  reached_step(2);
  fs::rename(staged, destination, ec);
  if (!ec) {
    reached_step(3);
    // The note goes last, so an interrupted clean-up can still be finished.
    fs::remove_all(old, ec);
    fs::remove_all(backup, ec);
    return kelvane_base::ok();
  }
  // The message is saved before the clean-up below reuses ec, so the caller is told why the
  // placing failed and not how the clean-up went.
  std::string place_error = ec.message();
  std::error_code restore;
  fs::rename(old, destination, restore);
  if (!restore) {
    fs::remove_all(backup, ec);
    return fail("couldn't put the new copy in place ({})", place_error);
  }
  // The backup folder is kept here because it holds the old copy. Its note is still inside, so a
  // later recovery pass can try to restore it.
  return fail("couldn't put the new copy in place ({}); couldn't restore the old copy ({}); it was "
              "kept at {}",
              place_error, restore.message(), old.string());
}

}  // namespace kelvane_launcher_native::install

namespace kelvane_launcher_native::install::macos {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_launcher_core::status::Origin;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install::macos";

bool utf8(const fs::path& p) { return kelvane_base::text::is_valid_utf8(p.string()); }

std::uint64_t nanos_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool is_link(const fs::directory_entry& e) {
  std::error_code ec;
  return e.symlink_status(ec).type() == fs::file_type::symlink;  // unreadable: no link
}

// A probe file proves that a new app can be created in the folder.
bool writable(const fs::path& folder) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kChars[rd() % 62];
    fs::path probe = folder / name;
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    // Only a name that is already taken is worth another try. Other errors, such as a missing
    // folder or no permission, answer the question at once.
    if (errno != EEXIST) return false;
  }
  return false;
}

// The three numbers must be equal, but an app may leave out the pre-release part. "1.2.3" passes
// where "1.2.3-beta.1" is expected; the reverse does not.
bool version_matches(const kelvane_launcher_core::version::Version& app,
                     const kelvane_launcher_core::version::Version& expected) {
  if (app.major != expected.major || app.minor != expected.minor || app.patch != expected.patch) {
    return false;
  }
  return app.pre.empty() || app.pre == expected.pre;
}

// EINVAL and EROFS mean that this object or file system does not support the flush, so they do not
// fail the install.
bool flush_fd(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Flushes every file and folder of a copied app to the disk, deepest first,
// so that once the copy is moved into place and recorded a power cut cannot
// leave the record naming an empty or partial app. Ends at the job's stop.
Status flush_tree(const fs::path& root, const http::Stop* stop) {
  if (auto s = installer_file::stopped(stop)) return *s;
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail("couldn't flush {} ({})", root.string(), sys_error(errno));
  // closedir closes the descriptor it was given. The listing gets a duplicate, so dir stays open
  // for the lookups and for the folder's own flush at the end.
  DIR* listing = ::fdopendir(::dup(dir));
  if (listing == nullptr) {
    int err = errno;
    ::close(dir);
    return fail("couldn't flush {} ({})", root.string(), sys_error(err));
  }
  Status result = kelvane_base::ok();
  while (result.ok()) {
    // readdir returns null both at the end and on an error. Clearing errno first is what tells the
    // two apart.
    errno = 0;
    const dirent* e = ::readdir(listing);
    if (e == nullptr) {
      if (errno != 0) result = fail("couldn't flush {} ({})", root.string(), sys_error(errno));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = fail("couldn't flush {} ({})", (root / e->d_name).string(), sys_error(errno));
    } else if (S_ISDIR(st.st_mode)) {
      result = flush_tree(root / e->d_name, stop);
    } else if (S_ISREG(st.st_mode)) {
      if (auto s = installer_file::stopped(stop)) {
        result = *s;
        break;
      }
      // The open is relative to the folder already held and does not follow a link. O_NONBLOCK
      // keeps it from waiting if the entry has become a pipe since it was examined.
      int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 || !flush_fd(fd)) {
        result = fail("couldn't flush {} ({})", (root / e->d_name).string(), sys_error(errno));
      }
      if (fd >= 0) ::close(fd);
    }
    // A link's target is a name, written with the folder that holds it.
  }
  ::closedir(listing);
  // The folder is flushed after its contents, and only if all of them succeeded.
  if (result.ok() && !flush_fd(dir)) result = fail("couldn't flush {} ({})", root.string(), sys_error(errno));
  ::close(dir);
  return result;
}

// Detaches the image on whichever return path the copy takes. It keeps a reference to the tools
// and the stop pointer, so both must outlive it.
struct MountGuard {
  fs::path mount;
  const process::ToolPaths& tools;
  const http::Stop* stop;
  ~MountGuard() {
    detach(mount, tools, stop);
    std::error_code ec;
    fs::remove(mount, ec);  // only when empty
  }
};

Result<fs::path> find_app(const Catalog& catalog, const CatalogApp& product, const fs::path& mount) {
  // Here the name is fixed by the catalog and nothing is looked up. A missing app is noticed when
  // copy_app reads the bundle.
  if (!catalog.branded) return mount / (std::string(product.name) + ".app");
  std::error_code ec;
  fs::directory_iterator it(mount, ec);
  if (ec) return fail("{}", ec.message());
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Disk images often carry a link to the Applications folder, and a link is not an app to copy.
    if (is_link(*it)) continue;
    fs::path name = it->path().filename();
    // A bare ".app" has no extension here; a hidden "Name.app" still counts.
    if (name.extension() != ".app" || name.stem().empty()) continue;
    if (detect::macos::read_bundle(catalog, product, it->path())) found.push_back(it->path());
  }
  // None and several are both refused: with two matching bundles there is no rule for which one to
  // install.
  if (found.size() != 1) {
    return fail("The disk image must contain one app with this product's bundle identifier");
  }
  return found.front();
}

Result<fs::path> destination_folder(const std::optional<Installed>& installed, const paths::Paths& paths) {
  // An update goes where its app is, when that is where installs go;
  // otherwise where a fresh install would go: a record may name any path.
  if (installed && (installed->origin == Origin::Managed || installed->origin == Origin::Bundle)) {
    fs::path recorded(installed->path);
    if (install::in_install_folder(recorded, paths)) return recorded.lexically_normal().parent_path();
  }
  fs::path system = paths.install_roots.applications;
  // The shared folder is preferred when a file can be created in it. Otherwise the app goes to the
  // Applications folder in the home, which is created if needed.
  if (writable(system)) return system;
  auto home = install::home_folder(paths);
  if (!home) return fail("no home folder");
  fs::path folder = *home / "Applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("couldn't create {} ({})", folder.string(), ec.message());
  return folder;
}

// Takes the app from the mounted image to its final path. The checks run on the staged copy, so a
// refusal leaves the installed app as it was.
Result<fs::path> copy_app(const Catalog& catalog, const CatalogApp& product, const fs::path& mount,
                          const std::optional<Installed>& installed, const paths::Paths& paths,
                          const AppExpectation& expect, const BeforePlacing& before_placing) {
  auto app = find_app(catalog, product, mount);
  if (!app.ok()) return app;
  fs::path name = app->filename();
  if (name.empty() || name == "." || name == ".." || !utf8(name)) {
    return fail("Invalid app bundle name");
  }
  if (!detect::macos::read_bundle(catalog, product, *app)) return fail("the disk image doesn't contain the app");

  auto folder = destination_folder(installed, paths);
  if (!folder.ok()) return folder;
  fs::path final_path = *folder / name;
  // "Foo.app" is staged as ".Foo.app.partial" in the destination folder itself. The last move is
  // then a rename within one folder, and the name has the form quarantine_arguments accepts.
  fs::path staged = *folder / std::string(".").append(name.string()).append(".partial");
  std::error_code ec;
  // An interrupted swap is settled before the destination is examined, so that a restored old copy
  // is seen by the check below.
  install::recover_swaps_named(*folder, name.string());

  // Only the product's own app may be replaced: an unrelated app that happens
  // to use the same folder name stays untouched.
  if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found) {
    bool recorded = installed &&
                    (installed->origin == Origin::Managed || installed->origin == Origin::Bundle) &&
                    fs::path(installed->path) == final_path;
    if (!recorded && !detect::macos::read_bundle(catalog, product, final_path)) {
      return fail("another app is already at {}, so it wasn't replaced", final_path.string());
    }
  }
  // The caller learns the final path and can still refuse here, before anything is copied.
  if (before_placing) {
    if (auto s = before_placing(final_path); !s.ok()) return s.error_value();
  }

  InUse staging(staged);
  // A partial copy from an earlier try is removed first, because ditto merges into a folder that
  // already exists.
  fs::remove_all(staged, ec);
  if (!utf8(*app) || !utf8(staged)) return fail("unusual characters in a path");

  const process::ToolPaths& tools = paths.tools;
  auto copied = process::run(tools.ditto,
                             {"--norsrc", "--noextattr", "--noacl", app->string(), staged.string()},
                             600s, installer_file::asks_to_stop(expect.stop));
  if (!copied.ok()) {
    if (auto s = installer_file::stopped(expect.stop)) {
      fs::remove_all(staged, ec);
      return *s;
    }
    return fail("couldn't copy the app: {}", copied.error());
  }

  // The staged copy is read, not the one in the image, because it is the copy that will be put in
  // place.
  auto copy = detect::macos::read_bundle(catalog, product, staged);
  if (!copy) {
    fs::remove_all(staged, ec);
    return fail("the copied app is incomplete");
  }
  // A check cut short by the job's stop says nothing about the signature.
  auto stopped_here = [&]() -> std::optional<kelvane_base::Error> {
    auto s = installer_file::stopped(expect.stop);
    if (s) fs::remove_all(staged, ec);
    return s;
  };
  if (expect.team && !signed_by(staged, *expect.team, paths.tools, expect.stop)) {
    if (auto s = stopped_here()) return *s;
    fs::remove_all(staged, ec);
    return fail("the app isn't signed by its developer, so it wasn't installed");
  }
  // A verified installer needs no signature check of its app; where the
  // tools are stand-ins, the log says that none could have been made.
  if (!expect.team && process::macos_tools_are_stand_ins()) {
    kelvane_base::log::info(kTarget,
                            "{}: the code signature of {} was not checked: this system has no code-signature "
                            "checker (the signed index and the download's digest vouch for it)",
                            product.name, final_path.string());
  }
  // When a version is expected, a bundle whose version cannot be read is refused as well.
  if (expect.version && !(copy->version && version_matches(*copy->version, *expect.version))) {
    fs::remove_all(staged, ec);
    return fail("the app inside isn't version {}, so it wasn't installed",
                kelvane_launcher_core::version::to_string(*expect.version));
  }
  if (catalog.branded) {
    // xattr fails when the attribute is absent, so a failure means there is nothing to clear. A
    // stop makes it fail too, which is why the stop is checked before the answer is used.
    const bool present = process::run(tools.xattr, {"-p", "com.apple.quarantine", staged.string()}, 30s,
                                      installer_file::asks_to_stop(expect.stop))
                             .ok();
    if (auto s = stopped_here()) return *s;
    if (present) {
      auto args = install::quarantine_arguments(staged);
      if (!args.ok()) return args.error_value();
      auto cleared = process::run(tools.xattr, *args, 60s, installer_file::asks_to_stop(expect.stop));
      if (auto s = stopped_here()) return *s;
      if (!cleared.ok()) {
        return fail("Could not clear quarantine on the verified app ({})", cleared.error());
      }
    }
  }
  // The flush has to come before the swap: the rename could otherwise reach the disk ahead of the
  // files it stands for.
  if (auto s = flush_tree(staged, expect.stop); !s.ok()) {
    fs::remove_all(staged, ec);
    return s.error_value();
  }
  if (auto s = install::swap_into_place(staged, final_path); !s.ok()) return s.error_value();
  // The new name, and the old copy's move aside, are entries of the folder.
  kelvane_base::stored_file::sync_folder(*folder);
  return final_path;
}

}  // namespace

// The mutex is held only while the flag is read or changed. The flag marks ownership, so a thread
// that already holds the lock would wait for itself if it called this again.
void DiskImageLock::lock() {
  std::unique_lock l(m_);
  cv_.wait(l, [&] { return !held_; });
  held_ = true;
}

bool DiskImageLock::try_lock() {
  std::lock_guard l(m_);
  if (held_) return false;
  held_ = true;
  return true;
}

// Gives up with false when the time runs out. install_dmg calls it in short slices so that it can
// look at its stop in between.
bool DiskImageLock::try_lock_for(std::chrono::milliseconds wait) {
  std::unique_lock l(m_);
  if (!cv_.wait_for(l, wait, [&] { return !held_; })) return false;
  held_ = true;
  return true;
}

void DiskImageLock::unlock() {
  {
    std::lock_guard l(m_);
    held_ = false;
  }
  // Notified after the mutex is released, so the woken waiter does not run straight into a held
  // mutex.
  cv_.notify_one();
}

// One lock for the whole process, not destroyed at exit, since a worker may still be using it
// then.
DiskImageLock& DISK_IMAGES() {
  static DiskImageLock& lock = *new DiskImageLock;
  return lock;
}

// Tries a normal detach first and a forced one if that fails. The result of the second is ignored,
// because callers are cleaning up and have nothing further to try.
void detach(const fs::path& mount, const process::ToolPaths& tools, const std::function<bool()>& give_up) {
  if (!utf8(mount)) return;
  std::error_code ec;
  if (!fs::is_directory(mount / ".", ec) || ec) return;
  const auto& hdiutil = tools.hdiutil;
  if (process::run(hdiutil, {"detach", mount.string(), "-quiet"}, 60s, give_up).ok()) return;
  // When time is already up, the forced try is not started.
  if (give_up && give_up()) return;
  (void)process::run(hdiutil, {"detach", mount.string(), "-force", "-quiet"}, 60s, give_up);
}

void detach(const fs::path& mount, const process::ToolPaths& tools, const http::Stop* stop) {
  // The clean-up of a stopped job still runs, but both tries end within
  // DETACH_AFTER_STOP of the moment the stop is first seen here: a quit
  // waits for its workers only so long, and start-up detaches what is left.
  std::function<bool()> out_of_time;
  if (stop != nullptr) {
    // The time is shared because copies of the function object must agree on when the stop was
    // first seen. A plain captured value would give each copy its own start.
    auto seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    out_of_time = [stop, seen] {
      if (stop->state() == http::Stop::kRunning) return false;
      const auto now = std::chrono::steady_clock::now();
      if (!*seen) *seen = now;
      return now - **seen >= DETACH_AFTER_STOP;
    };
  }
  detach(mount, tools, out_of_time);
}

// Answers true only for a check that ran to its end and passed. A stop also gives false, so
// callers have to ask the stop before blaming the signature.
bool signed_by(const fs::path& app, const std::string& team, const process::ToolPaths& tools,
               const http::Stop* stop) {
  if (!utf8(app) || team.empty()) return false;
  for (char c : team) {
    // The team is placed between quotes in the requirement, so only ASCII letters and digits are
    // accepted. A quote character inside it would end the string early.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  // The leading "=" tells codesign that the text is the requirement itself and not a file name. It
  // asks for a certificate chain from Apple whose leaf names this team.
  std::string requirement =
      "=anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
  auto checked = process::run(tools.codesign, {"--verify", "--deep", "-R", requirement, app.string()}, 120s,
                              installer_file::asks_to_stop(stop));
  if (installer_file::stopped(stop)) return false;
  // The log keeps the checker's own words: a refusal and a check that could
  // not be made read differently there, though both refuse the app.
  if (!checked.ok()) {
    kelvane_base::log::warn(kTarget, "code signature of {} not accepted: {}", app.string(),
                            checked.error());
  }
  return checked.ok();
}

Result<fs::path> install_dmg(const CatalogApp& product, const fs::path& image,
                             const std::optional<Installed>& installed, const paths::Paths& paths,
                             const AppExpectation& expect, const BeforePlacing& before_placing) {
  return install_dmg(kelvane_launcher_core::catalog::provider::current(), product, image,
                     installed, paths, expect, before_placing);
}

// Attaches the image, copies the app out and detaches again. Until the attach has succeeded, each
// exit removes the mount folder itself; afterwards MountGuard takes over.
Result<fs::path> install_dmg(const Catalog& catalog, const CatalogApp& product,
                             const fs::path& image, const std::optional<Installed>& installed,
                             const paths::Paths& paths, const AppExpectation& expect,
                             const BeforePlacing& before_placing) {
  // The process id and the time keep the folders of separate jobs apart, even for the same
  // product.
  fs::path mount = paths.cache / fmt::format("mount-{}-{}-{}", product.key, ::getpid(), nanos_now());
  InUse mounting(mount);
  std::error_code ec;
  fs::create_directories(mount, ec);
  if (ec) return fail("couldn't create a folder to open the disk image in ({})", ec.message());
  auto args = install::dmg_attach_arguments(image, mount);
  if (!args.ok()) {
    fs::remove(mount, ec);
    return fail("unusual characters in the cache folder's path");
  }

  const auto& hdiutil = paths.tools.hdiutil;
  {
    // Another install's attach, with its retries, can hold the lock for
    // minutes: waiting for it ends at this job's stop.
    std::unique_lock<DiskImageLock> lock(DISK_IMAGES(), std::defer_lock);
    while (!lock.try_lock_for(50ms)) {
      if (auto s = installer_file::stopped(expect.stop)) {
        fs::remove(mount, ec);
        return *s;
      }
    }
    std::string last_error;
    bool attached = false;
    // Up to five tries. The pause doubles from the base unit: with 1000 ms it is 1, 2, 4 and 8
    // seconds, and the fifth failure ends the loop without a pause.
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto r = process::run(hdiutil, *args, 300s, installer_file::asks_to_stop(expect.stop));
      if (r.ok()) {
        attached = true;
        break;
      }
      if (auto s = installer_file::stopped(expect.stop)) {
        // The lock is released before the detach, which can take a while, so another install need
        // not wait for this clean-up. The ended attach may still have mounted the image, hence the
        // detach.
        lock.unlock();
        detach(mount, paths.tools, expect.stop);
        fs::remove(mount, ec);
        return *s;
      }
      last_error = r.error();
      kelvane_base::log::warn(kTarget, "{}: attaching the disk image failed (try {}): {}",
                              product.name, attempt + 1, last_error);
      if (attempt == 4) break;
      // A failed try may leave the image partly attached, so the mount folder is freed before the
      // next one.
      detach(mount, paths.tools, expect.stop);
      // The pause before the next try ends at the job's stop too.
      auto until = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(install::wait_unit_ms_value() << attempt);
      while (std::chrono::steady_clock::now() < until && !installer_file::stopped(expect.stop)) {
        // The shorter of 50 ms and the time left is used, so the last sleep does not run past the
        // deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            50ms, until - std::chrono::steady_clock::now()));
      }
    }
    // The lock covers attaching only. Copies from images that are already mounted can run side by
    // side.
    lock.unlock();
    if (!attached) {
      fs::remove(mount, ec);
      return fail("couldn't open the disk image: {}", last_error);
    }
  }
  MountGuard guard{mount, paths.tools, expect.stop};
  if (auto s = installer_file::stopped(expect.stop)) return *s;
  return copy_app(catalog, product, mount, installed, paths, expect, before_placing);
}

}  // namespace kelvane_launcher_native::install::macos
