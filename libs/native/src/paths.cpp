/*
 * Works out where the launcher keeps its data, cache and temporary files, and writes files there.
 * A portable marker beside the executable takes precedence over the per-user folders, whose base
 * is HOME or, failing that, the user database. The temporary root is a separate choice that
 * callers must ask for. File writes go through the stored-file layer, whose failures are turned
 * into messages here, and time is read through a replaceable clock.
 */
#include "kelvane_launcher_native/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "kelvane_base/stored_file.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace kelvane_launcher_native::paths {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {


std::optional<fs::path> home_from_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest, hence the fixed starting size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small. It doubles until the entry fits or it reaches 1 MiB:
  // from 16384 that takes six doublings, and the last size is still tried.
  while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
  return fs::path(found->pw_dir);
}

}  // namespace

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home);
  return home_from_database();
}

Result<fs::path> executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // This call is meant to fail: with no room given, it stores the needed size, terminator
  // included, in size.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return fail("the executable path is unknown");
  // Drops the terminator and anything after it, which would otherwise become part of the path.
  buf.resize(std::strlen(buf.c_str()));
  return fs::path(buf);
#else
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return p;
#endif
}

std::optional<fs::path> portable_root_for(const fs::path& executable) {
  if (!executable.has_parent_path() || executable.parent_path() == executable) return std::nullopt;
  fs::path folder = executable.parent_path();
  struct stat st{};
  // stat follows links, so a link to a regular file also counts as the marker, but a folder of
  // that name does not.
  if (::stat((folder / "portable.txt").c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // With /opt/app/portable.txt present, /opt/app/launcher gets /opt/app/OvLauncherData.
  return folder / "OvLauncherData";
}

std::optional<fs::path> portable_root() {
  auto exe = executable_path();
  // An unknown executable path counts as not portable, so create falls back to the per-user
  // folders.
  if (!exe.ok()) return std::nullopt;
  return portable_root_for(*exe);
}

Result<Paths> Paths::create() {
  if (auto root = portable_root()) return Paths{*root / "data", *root / "cache", false, {}, {}};
  auto home = home_folder();
  if (!home) return fail("no per-user data folder on this system");
  fs::path data = *home / "Library/Application Support" / "OvLauncher";
  home = home_folder();
  if (!home) return fail("no per-user cache folder on this system");
  fs::path cache = *home / "Library/Caches" / "OvLauncher";
  return Paths{std::move(data), std::move(cache), false, {}, {}};
}

fs::path temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return fs::path(tmp);
#if defined(__APPLE__)
  char buf[PATH_MAX];
  // confstr returns the length it needs, terminator included, or 0 on failure; a length above the
  // buffer size means the text was cut short.
  size_t n = confstr(_CS_DARWIN_USER_TEMP_DIR, buf, sizeof buf);
  if (n > 0 && n <= sizeof buf) return fs::path(buf);
#endif
  return fs::path("/tmp");
}

namespace {

// A folder of our own in a temporary folder that every user can write to:
// made with owner-only access, or, when the name is already taken and not
// ours alone (another user's, a link, open to others), a fresh one beside it.
// Files in a folder another user controls could be read, swapped or removed.
fs::path private_folder(const fs::path& shared, const std::string& name) {
  const fs::path wanted = shared / name;
  // mkdir fails if the name exists in any form, so success proves that the folder is new and was
  // made by this process.
  if (::mkdir(wanted.c_str(), 0700) == 0) return wanted;
  struct stat st {};
  // lstat looks at a link itself, so a link fails the folder test even if it leads to a folder of
  // ours. The mask finds rights of group and others: mode 0700 leaves 0 and is accepted, 0750
  // leaves 050 and is not.
  if (errno == EEXIST && ::lstat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return wanted;
  std::string templ = (shared / (name + "-XXXXXX")).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) != nullptr) return fs::path(buf.data());
  return wanted;
}

}  // namespace

fs::path temporary_root() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return fs::path(tmp) / "ovlauncher";
#if defined(__APPLE__)
  // The system's per-user temporary folder belongs to this user alone.
  return temp_folder() / "ovlauncher";
#else
  return private_folder(temp_folder(), "ovlauncher-" + std::to_string(::geteuid()));
#endif
}

Paths Paths::temporary() {
  // Called once for both folders, because temporary_root may make a fresh folder on each call and
  // would then split data from cache.
  fs::path root = temporary_root();
  return Paths{root / "data", root / "cache", false, {}, {}};
}

fs::path Paths::screenshot(std::string_view id, std::string_view name) const {
  return cache / "screenshots" / fs::path(std::string(id)) / (std::string(name) + ".jpg");
}

fs::path Paths::downloads() const { return cache / "downloads"; }

fs::path staging_path(const fs::path& target) { return kelvane_base::stored_file::staging_path(target); }

Status write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes) {
  return write_atomic(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status write_atomic(const fs::path& target, std::string_view bytes) {
  namespace sf = kelvane_base::stored_file;
  // An empty result means success; otherwise it tells which step failed, on which path and why.
  auto failed = sf::write(target, bytes);
  if (!failed) return kelvane_base::ok();
  switch (failed->step) {
    case sf::Step::NoFolder: return fail("no parent folder");
    case sf::Step::CreateFolder: return fail("couldn't create {} ({})", failed->path.string(), failed->cause);
    case sf::Step::Create:
    case sf::Step::Write: return fail("couldn't write {} ({})", failed->path.string(), failed->cause);
    // Leaves the switch for the return below, so the function ends in a return on every path
    // without a default case.
    case sf::Step::Replace: break;
  }
  return fail("couldn't replace {} ({})", failed->path.string(), failed->cause);
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  // Times before 1970 become 0, so the result is never negative; later ones lose their fraction,
  // as 1.9 seconds gives 1.
  if (since.count() < 0) return 0;
  return duration_cast<seconds>(since).count();
}

std::int64_t now() { return unix_seconds(std::chrono::system_clock::now()); }
// An empty clock means the system's time; a given one replaces it, so callers can fix the moment
// at which expiry is judged.
std::int64_t now(const Clock& clock) { return clock ? clock() : now(); }

}  // namespace kelvane_launcher_native::paths
