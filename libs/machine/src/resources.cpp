// Memory, cores, install-volume space and processor features: the facts
// detection learns without running any tool.
#include "ov_machine/detect.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ov_machine {

namespace {

constexpr std::string_view kRamUnavailable = "RAM probe unavailable";
constexpr std::string_view kCoresIncomplete = "CPU core count probe incomplete";
constexpr std::string_view kVolumeUnresolved =
    "Install volume could not be resolved; disk check skipped";
constexpr std::string_view kFreeSpaceUnavailable =
    "Install volume free space unavailable; disk check skipped";

enum class Canon { Ok, Missing, Failed };

Canon canonical(const std::string& path, std::string& out) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real) {
    out = real.get();
    return Canon::Ok;
  }
  return errno == ENOENT ? Canon::Missing : Canon::Failed;
}

// The path without its last component; nothing for the root.
std::optional<std::string> parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

// The existing real path that an install path lands on: a destination still
// to be created is measured on the volume of its nearest existing ancestor.
std::optional<std::string> resolve_install_path(const std::string& install_path,
                                                const system_info::SystemInfo& system) {
  std::string candidate;
  if (!install_path.empty() && install_path.front() == '/') {
    candidate = install_path;
  } else {
    auto cwd = system.current_dir();
    if (!cwd) return std::nullopt;
    candidate = (std::filesystem::path(*cwd) / install_path).string();
  }
  while (true) {
    std::string real;
    switch (canonical(candidate, real)) {
      case Canon::Ok:
        return real;
      case Canon::Failed:
        return std::nullopt;
      case Canon::Missing: {
        auto parent = parent_of(candidate);
        if (!parent) return std::nullopt;
        candidate = std::move(*parent);
        break;
      }
    }
  }
}

// Compared component by component: /Volumes/Ext does not hold /Volumes/External.
bool holds(const std::string& mount, const std::string& path) {
  if (mount == "/") return !path.empty() && path.front() == '/';
  if (path.size() < mount.size() || path.compare(0, mount.size(), mount) != 0) return false;
  return path.size() == mount.size() || path[mount.size()] == '/';
}

std::size_t components(const std::string& canonical_path) {
  std::size_t n = 1;  // the root
  std::size_t i = 0;
  while (i < canonical_path.size()) {
    while (i < canonical_path.size() && canonical_path[i] == '/') ++i;
    if (i >= canonical_path.size()) break;
    ++n;
    while (i < canonical_path.size() && canonical_path[i] != '/') ++i;
  }
  return n;
}

std::vector<std::string> detect_features() {
  std::vector<std::string> out;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return out;
  const bool sse42 = ecx & (1u << 20);
  const bool fma = ecx & (1u << 12);
  const bool osxsave = ecx & (1u << 27);
  const bool avx_cpu = ecx & (1u << 28);

  // The wide registers count only when the system saves them across switches.
  bool os_avx = false;
  bool os_avx512 = false;
  if (osxsave) {
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    os_avx = (xcr0_lo & 0x6u) == 0x6u;
    os_avx512 = os_avx && (xcr0_lo & 0xE0u) == 0xE0u;
  }
  bool avx2 = false;
  bool avx512f = false;
  unsigned max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf >= 7) {
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    __cpuid_count(7, 0, a7, b7, c7, d7);
    avx2 = b7 & (1u << 5);
    avx512f = b7 & (1u << 16);
  }
  if (sse42) out.emplace_back("sse4.2");
  if (avx_cpu && os_avx) out.emplace_back("avx");
  if (avx2 && os_avx) out.emplace_back("avx2");
  if (fma && os_avx) out.emplace_back("fma");
  if (avx512f && os_avx512) out.emplace_back("avx512f");
#endif
  return out;
}

}  // namespace

std::vector<std::string> process_features() {
  // The processor does not change while the process runs.
  static const std::vector<std::string>& features = *new std::vector<std::string>(detect_features());
  return features;
}

void resources(model::Profile& profile, const std::filesystem::path& install_path) {
  resources(profile, install_path, system_info::native());
}

void resources(model::Profile& profile, const std::filesystem::path& install_path,
               const system_info::SystemInfo& system) {
  const std::uint64_t memory = system.total_memory_bytes();
  profile.ram_mb = memory != 0 ? std::optional<std::uint64_t>(memory >> 20) : std::nullopt;

  const auto physical = system.physical_cores();
  profile.cpu.physical_cores =
      physical && *physical != 0 ? std::optional<std::uint64_t>(*physical) : std::nullopt;
  const std::size_t logical = system.logical_processors();
  profile.cpu.logical_cores =
      logical != 0 ? std::optional<std::uint64_t>(logical) : std::nullopt;

  if (!profile.ram_mb) profile.notes.emplace_back(kRamUnavailable);
  if (!profile.cpu.physical_cores || !profile.cpu.logical_cores)
    profile.notes.emplace_back(kCoresIncomplete);

  profile.disk_free_mb.reset();
  const auto resolved = resolve_install_path(install_path.string(), system);
  if (!resolved) {
    profile.notes.emplace_back(kVolumeUnresolved);
    return;
  }

  // Where the system can measure the volume of the path itself (statfs on a
  // Mac), that is the volume an install lands on; otherwise the deepest
  // mounted disk that holds the path stands for it.
  if (auto here = system.available_at(*resolved)) {
    profile.disk_free_mb = *here >> 20;
    return;
  }
  std::optional<std::uint64_t> available;
  std::size_t best = 0;
  for (const auto& disk : system.disks()) {
    std::string mount;
    if (canonical(disk.mount_point, mount) != Canon::Ok) continue;
    if (!holds(mount, *resolved)) continue;
    const std::size_t n = components(mount);
    // `>=`: of two equally deep mounts the later one is on top.
    if (!available || n >= best) {
      best = n;
      available = disk.available_bytes;
    }
  }
  if (!available) {
    profile.notes.emplace_back(kFreeSpaceUnavailable);
    return;
  }
  profile.disk_free_mb = *available >> 20;
}

}  // namespace ov_machine
