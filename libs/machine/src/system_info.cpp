/*
 * Reads basic facts from the operating system: memory size, processor counts, mounted disks with
 * their available space, and the current directory. LinuxSystemInfo uses sysconf, /proc and /sys,
 * while MacosSystemInfo runs the sysctl tool and asks the file system calls; native hands out the
 * one that fits the platform. A failed reading comes back as 0, an empty optional or a missing
 * disk entry, so callers have to treat 0 as unknown.
 */
#include "ov_machine/system_info.hpp"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/statvfs.h>
#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/vfs.h>
#endif
#include <unistd.h>
#include <utility>

#include <dirent.h>

namespace ov_machine::system_info {

namespace {

// Files under /proc and /sys are small, but nothing read from outside is
// trusted for its size.
constexpr std::size_t kMaxProcFile = 4 * 1024 * 1024;

// Reads in chunks until the end, because files under /proc usually report a size of 0 and cannot
// be measured beforehand. A file over the limit gives nullopt rather than a cut-off text.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buf[8192];
  // The loop may run past the limit by up to one chunk. That is how a file of exactly the limit,
  // which is accepted, is told from a longer one.
  while (in && out.size() <= kMaxProcFile) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and sets the fail state; gcount still gives the bytes
    // that arrived.
    out.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  if (out.size() > kMaxProcFile) return std::nullopt;
  return out;
}

std::optional<long> read_number_file(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  try {
    // stol ignores the newline after the digits, so "3\n" gives 3. It throws when there are no
    // digits or the value does not fit, and both become nullopt.
    return std::stol(*text);
  } catch (...) {
    return std::nullopt;
  }
}

// Mount tables write a space as \040, which decodes as 0 + 4 * 8 + 0 = 32. A backslash without
// three octal digits after it is copied unchanged.
std::string decode_octal_escapes(std::string_view s) {
  const auto is_oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && is_oct(s[i + 1]) && is_oct(s[i + 2]) &&
        is_oct(s[i + 3])) {
      out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) |
                                      (s[i + 3] - '0')));
      // Together with the loop's own increment this steps over all four characters of the escape.
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Multiplies in 128 bits and caps the result, so an enormous volume reads as the largest value
// instead of wrapping to a small one.
std::uint64_t available_bytes(std::uint64_t blocks, std::uint64_t block_size) {
  const unsigned __int128 avail = static_cast<unsigned __int128>(blocks) * block_size;
  return avail > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(avail);
}

std::optional<std::string> working_dir() {
  std::string buf(4096, '\0');
  while (true) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      // Linux marks a directory that is no longer reachable this way.
      if (buf.empty() || buf[0] != '/') return std::nullopt;
      return buf;
    }
    // ERANGE means the buffer was too small, so it is doubled and tried again. The last attempt is
    // made with 2 MiB; any other error ends the search at once.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::vector<std::string> mount_points_from_mountinfo(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options ...
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount;
    if (!(fields >> id >> parent >> dev >> root >> mount)) continue;
    // Decoding has to follow the split into fields: an escaped space decoded earlier would cut the
    // mount point in two.
    out.push_back(decode_octal_escapes(mount));
  }
  return out;
}

std::uint64_t LinuxSystemInfo::total_memory_bytes() const {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, which would turn into a huge number if it were cast before this
  // test.
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::size_t LinuxSystemInfo::logical_processors() const {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Hardware threads of one core share the same pair, and the set counts it once: two packages with
// cores 0 to 3 give 8, however many threads each core has.
std::optional<std::uint32_t> LinuxSystemInfo::physical_cores() const {
  // A core is one (package, core) pair of the online processors' topology.
  DIR* dir = ::opendir("/sys/devices/system/cpu");
  if (dir == nullptr) return std::nullopt;
  std::set<std::pair<long, long>> cores;
  bool failed = false;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) continue;
    // Keeps cpu0 or cpu12 and drops neighbours such as cpufreq and cpuidle.
    if (name.find_first_not_of("0123456789", 3) != std::string::npos) continue;
    const std::string base = "/sys/devices/system/cpu/" + name;
    // A missing online file counts as online, because processors that cannot be switched off often
    // have none.
    if (auto online = read_number_file(base + "/online"); online && *online == 0) continue;
    auto package = read_number_file(base + "/topology/physical_package_id");
    auto core = read_number_file(base + "/topology/core_id");
    if (!package || !core) {
      // One unreadable processor does not spoil the count; the result is empty only if no pair
      // could be read at all.
      failed = true;
      continue;
    }
    cores.emplace(*package, *core);
  }
  ::closedir(dir);
  if (failed && cores.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(cores.size());
}

std::vector<Disk> LinuxSystemInfo::disks() const {
  std::vector<Disk> out;
  auto text = read_small_file("/proc/self/mountinfo");
  if (!text) return out;
  for (auto& mount : mount_points_from_mountinfo(*text)) {
    struct statvfs st {};
    // A mount point that cannot be queried, for instance for lack of permission, is left out and
    // the rest are still listed.
    if (::statvfs(mount.c_str(), &st) != 0) continue;
    const unsigned __int128 avail =
        static_cast<unsigned __int128>(st.f_bavail) * static_cast<unsigned __int128>(st.f_frsize);
    const std::uint64_t capped = avail > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(avail);
    out.push_back(Disk{std::move(mount), capped});
  }
  return out;
}

std::optional<std::string> LinuxSystemInfo::current_dir() const { return working_dir(); }

MacosSystemInfo::MacosSystemInfo(std::string sysctl, command::Limits limits)
    : sysctl_(std::move(sysctl)), limits_(limits) {}

std::optional<std::uint64_t> MacosSystemInfo::number(const char* name) const {
  // A failed probe is reported by the caller's own note ("RAM probe
  // unavailable", ...); the runner's note would only repeat it.
  std::vector<std::string> notes;
  // With -n sysctl prints the bare value without its name, which is the form parse_sysctl_number
  // expects.
  auto out = command::capture(sysctl_, {"-n", name}, notes, limits_);
  if (!out) return std::nullopt;
  return parse_sysctl_number(*out);
}

std::uint64_t MacosSystemInfo::total_memory_bytes() const { return number("hw.memsize").value_or(0); }

std::size_t MacosSystemInfo::logical_processors() const {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::optional<std::uint32_t> MacosSystemInfo::physical_cores() const {
  auto n = number("hw.physicalcpu");
  // A count too large for 32 bits is refused instead of being cut down to a wrong number.
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::vector<Disk> MacosSystemInfo::disks() const {
  std::vector<Disk> out;
#if defined(__APPLE__)
  struct statfs* mounts = nullptr;
  // The array belongs to the system library and must not be freed. MNT_NOWAIT takes the figures
  // already known, so an unresponsive network volume does not hold up the call.
  const int n = ::getmntinfo(&mounts, MNT_NOWAIT);
  for (int i = 0; i < n; ++i) {
    out.push_back(Disk{mounts[i].f_mntonname, available_bytes(mounts[i].f_bavail, mounts[i].f_bsize)});
  }
#endif
  return out;
}

std::optional<std::string> MacosSystemInfo::current_dir() const { return working_dir(); }

// Reports on the file system that contains path, which therefore has to exist.
std::optional<std::uint64_t> MacosSystemInfo::available_at(const std::string& path) const {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
  return available_bytes(static_cast<std::uint64_t>(st.f_bavail), static_cast<std::uint64_t>(st.f_bsize));
}

// Accepts digits with at most one newline after them, so "8\n" gives 8 while "-1", "8 " and empty
// text give nullopt. Twenty digits is the length of the largest 64-bit value.
std::optional<std::uint64_t> parse_sysctl_number(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product could already wrap. With a limit of 255 and v = 25,
    // digit 5 passes since 250 / 10 = 25, and digit 6 fails since 249 / 10 = 24.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

const SystemInfo& native() {
#if defined(__APPLE__)
  // Created on the first call and never deleted, so the reference stays valid even while other
  // static objects are being destroyed at exit.
  static const MacosSystemInfo& info = *new MacosSystemInfo;
#else
  static const LinuxSystemInfo& info = *new LinuxSystemInfo;
#endif
  return info;
}

}  // namespace ov_machine::system_info
