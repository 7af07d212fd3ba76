#pragma once
// The machine profile (what this computer is, as the launcher sees it) and the
// types of build selection (what a build needs, which build was picked, why).
// Plain values: they own their texts and lists and are copied whole.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov_machine::model {

using kelvane_base::Result;

// ---------------------------------------------------------------- profile

enum class Os : std::uint8_t { Windows = 0, Macos = 1, Linux = 2, Other = 3 };
enum class Arch : std::uint8_t { X64 = 0, Arm64 = 1, X86 = 2, Other = 3 };
enum class PackageFamily : std::uint8_t { Deb = 0, Rpm = 1, Other = 2 };
enum class LibcKind : std::uint8_t { Glibc = 0, Musl = 1 };
// None: there is no graphical session (an absent session means unknown).
enum class Session : std::uint8_t { Wayland = 0, X11 = 1, None = 2 };

struct Libc {
  LibcKind kind = LibcKind::Glibc;
  std::optional<std::string> version;
  bool operator==(const Libc&) const = default;
};

struct Cpu {
  std::optional<std::string> brand;
  std::optional<std::uint64_t> physical_cores;
  std::optional<std::uint64_t> logical_cores;
  std::vector<std::string> features;
  bool operator==(const Cpu&) const = default;
};

struct Gpu {
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::uint64_t> vram_mb;
  bool operator==(const Gpu&) const = default;
};

struct Profile {
  Os os = Os::Other;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::uint32_t> windows_build;
  std::optional<std::uint32_t> windows_ubr;
  Arch native_arch = Arch::Other;
  Arch process_arch = Arch::Other;
  bool emulated = false;
  std::optional<bool> rosetta_installed;
  std::optional<std::string> distro_id;
  std::vector<std::string> id_like;
  PackageFamily package_family = PackageFamily::Other;
  std::optional<Libc> libc;
  std::optional<Session> session;
  Cpu cpu;
  std::optional<std::uint64_t> ram_mb;
  std::optional<std::uint64_t> disk_free_mb;
  std::vector<Gpu> gpus;
  std::vector<std::string> notes;

  bool operator==(const Profile&) const = default;

  // The machine report: one object, all 19 keys in declared order, absent
  // values as null, no white space outside strings.
  std::string to_compact_json() const;
  // The copyable report: the same content, two-space indentation, no final newline.
  std::string to_pretty_json() const;
  // The pretty form as the window's clipboard action asks for it.
  Result<std::string> serialize() const;
  // Reads either form back (also an array of the 19 values in key order).
  // Fails on anything but one well-formed profile; never yields a partial one.
  static Result<Profile> from_json(std::string_view text);
  static Result<Profile> from_json_value(const kelvane_base::json::Json& value);

  // Labelled lines for the "This computer" panel, English or Arabic by the
  // language code (defined with the summary module).
  std::vector<std::pair<std::string, std::string>> summary(std::string_view language) const;
};

// Never fails: anything not recognised is Arch::Other.
Arch parse_arch(std::string_view text);

std::string_view to_text(Os v);
std::string_view to_text(Arch v);
std::string_view to_text(PackageFamily v);
std::string_view to_text(LibcKind v);
std::string_view to_text(Session v);
// Exact (case-sensitive) readers of the JSON texts.
std::optional<Os> os_from_text(std::string_view t);
std::optional<Arch> arch_from_text(std::string_view t);
std::optional<PackageFamily> package_family_from_text(std::string_view t);
std::optional<LibcKind> libc_kind_from_text(std::string_view t);
std::optional<Session> session_from_text(std::string_view t);

// ---------------------------------------------------------------- selection

enum class GpuRequirement : std::uint8_t { None = 0, Recommended = 1, Required = 2 };

// Target of a signed build; not the core library's platform of the launcher itself.
enum class Platform : std::uint8_t {
  WindowsX64 = 0,
  WindowsArm64 = 1,
  MacosArm64 = 2,
  MacosX64 = 3,
  LinuxX64 = 4,
  LinuxArm64 = 5,
};

// Installer formats a signed build can come in (the core's kinds without Flatpak).
enum class Package : std::uint8_t {
  Msi = 0,
  PortableZip = 1,
  Dmg = 2,
  AppImage = 3,
  Deb = 4,
  Rpm = 5,
  TarGz = 6,
};

// The core's kind of the same name. The numbers part at TarGz (6 here, 7 as a
// kind, which has Flatpak before it), so a package becomes a kind only
// through this switch: it names every package, and a package added without a
// case here fails to compile.
constexpr kelvane_launcher_core::platform::PackageKind package_kind(Package package) {
  using Kind = kelvane_launcher_core::platform::PackageKind;
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
  switch (package) {
    case Package::Msi: return Kind::Msi;
    case Package::PortableZip: return Kind::PortableZip;
    case Package::Dmg: return Kind::Dmg;
    case Package::AppImage: return Kind::AppImage;
    case Package::Deb: return Kind::Deb;
    case Package::Rpm: return Kind::Rpm;
    case Package::TarGz: return Kind::TarGz;
  }
#pragma GCC diagnostic pop
  return Kind::Msi;  // not reached: every package has its case
}

// The packages are the kinds without Flatpak, in the kinds' order: a kind
// added to the core without a package here (or with one mapped out of order)
// fails this check.
static_assert([] {
  using Kind = kelvane_launcher_core::platform::PackageKind;
  constexpr Package packages[] = {Package::Msi, Package::PortableZip, Package::Dmg, Package::AppImage,
                                  Package::Deb, Package::Rpm,         Package::TarGz};
  std::size_t k = 0;
  for (Package p : packages) {
    while (kelvane_launcher_core::platform::all_package_kinds[k] == Kind::Flatpak) ++k;
    if (package_kind(p) != kelvane_launcher_core::platform::all_package_kinds[k++]) return false;
  }
  return k == std::size(kelvane_launcher_core::platform::all_package_kinds);
}());

struct MinOs {
  std::optional<std::uint32_t> windows_build;
  std::optional<std::string> macos;  // dotted version
  std::optional<std::string> glibc;  // dotted version
  bool operator==(const MinOs&) const = default;
};

struct Requirements {
  std::optional<MinOs> min_os;
  std::optional<std::uint64_t> ram_mb;
  std::optional<std::uint64_t> disk_mb;
  std::vector<std::string> cpu_features;
  std::optional<GpuRequirement> gpu;
  bool operator==(const Requirements&) const = default;

  // Reads the object (or array of values in declared order) form: every key
  // may be missing or null, except cpu_features which must be a list of texts
  // when given; unknown keys are skipped.
  static Result<Requirements> from_json_value(const kelvane_base::json::Json& value);
};

Result<MinOs> min_os_from_json_value(const kelvane_base::json::Json& value);

struct Offer {
  std::optional<Requirements> requirements;  // absent: the build demands nothing
  std::string url;                           // carried for the caller only
  Platform platform = Platform::WindowsX64;
  Package package = Package::Msi;
  bool operator==(const Offer&) const = default;
};

struct Reason {
  std::string code;
  std::string en;
  std::string ar;
  bool operator==(const Reason&) const = default;
};

struct Pick {
  std::size_t offer = 0;  // index in the list given to choose
  bool native = true;     // false when taken for the emulated candidate
  Platform platform = Platform::WindowsX64;
  Package package = Package::Msi;
  bool operator==(const Pick&) const = default;
};

struct Choice {
  enum class Kind : std::uint8_t { Compatible = 0, Warnings = 1, Blocked = 2 };
  Kind kind = Kind::Compatible;
  Pick pick;
  // Compatible: empty. Warnings: the warnings. Blocked: blockers, then warnings.
  std::vector<Reason> reasons;
  bool operator==(const Choice&) const = default;

  bool blocked() const { return kind == Kind::Blocked; }
};

std::string_view to_text(GpuRequirement v);
std::string_view to_text(Platform v);
std::string_view to_text(Package v);
std::optional<GpuRequirement> gpu_requirement_from_text(std::string_view t);
std::optional<Platform> platform_from_text(std::string_view t);

}  // namespace ov_machine::model
