/*
 * Maps release file names to package kinds and platforms, and picks the download that suits a
 * machine. A file name first loses its kind suffix, then a known product prefix, and the remainder
 * is split from the right into architecture, system and version. pick_asset does this for each
 * asset of a release, then searches the results by the caller's order of kinds and by the token
 * order from platform_tokens. Names, suffixes and labels come from one constant table, which the
 * JSON conversion uses too.
 */
#include "kelvane_launcher_core/platform.hpp"

#include "kelvane_launcher_core/version.hpp"

#include "json_describe.hpp"

#include <array>

namespace kelvane_launcher_core::platform {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;

namespace {

struct KindInfo {
  std::string_view name;
  std::string_view suffix;
  std::string_view label;
};

// Row order must equal the numeric order of the PackageKind enumerators, because info() uses the
// enum value as the row index. A new kind needs its row here and an entry in suffix_order, or
// parse_asset_name will not recognise its files.
constexpr std::array<KindInfo, 8> kinds_table{{
    {"Msi", ".msi", "Installer (.msi)"},
    {"PortableZip", "-portable.zip", "Portable (.zip)"},
    {"Dmg", ".dmg", "Disk image (.dmg)"},
    {"AppImage", ".AppImage", "AppImage"},
    {"Deb", ".deb", "Debian package (.deb)"},
    {"Rpm", ".rpm", "RPM package (.rpm)"},
    {"Flatpak", ".flatpak", "Flatpak bundle"},
    {"TarGz", ".tar.gz", "Tarball (.tar.gz)"},
}};

// at() throws std::out_of_range for a value past the table instead of reading beyond it.
const KindInfo& info(PackageKind kind) { return kinds_table.at(static_cast<std::size_t>(kind)); }

// ".tar.gz" before the single extensions; "-portable.zip" first so that a
// plain ".zip" never names a kind.
constexpr std::array<PackageKind, 8> suffix_order{
    PackageKind::PortableZip, PackageKind::TarGz, PackageKind::Msi, PackageKind::Dmg,
    PackageKind::AppImage,    PackageKind::Deb,   PackageKind::Rpm, PackageKind::Flatpak};

std::string_view os_name(Os os) {
  switch (os) {
    case Os::Windows: return "Windows";
    case Os::MacOs: return "macOS";
    case Os::Linux: return "Linux";
    case Os::FreeBsd: return "FreeBSD";
  }
  // Reached when the value matches no case above, for example after a cast from a stray integer.
  return "unknown";
}

std::string_view arch_name(Arch arch) {
  switch (arch) {
    case Arch::X64: return "x64";
    case Arch::X86: return "x86";
    case Arch::Arm64: return "ARM64";
    case Arch::RiscV: return "RISC-V";
  }
  return "unknown";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The architecture is left out on macOS alone: an ARM Mac gives "macOS", while an ARM Windows
// machine gives "Windows ARM64".
std::string Platform::label() const {
  if (os == Os::MacOs) return "macOS";
  return std::string(os_name(os)) + " " + std::string(arch_name(arch));
}

// The answer is fixed when the program is compiled, not probed at run time. An x64 build that runs
// translated on an ARM machine therefore still reports X64, and pick_asset chooses for that.
Platform current() {
  Platform p;
#if defined(__APPLE__)
  p.os = Os::MacOs;
#elif defined(_WIN32)
  p.os = Os::Windows;
#elif defined(__FreeBSD__)
  p.os = Os::FreeBsd;
#elif defined(__linux__)
  p.os = Os::Linux;
#else
#error "unsupported operating system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  p.arch = Arch::X64;
#elif defined(__i386__) || defined(_M_IX86)
  p.arch = Arch::X86;
#elif defined(__aarch64__) || defined(_M_ARM64)
  p.arch = Arch::Arm64;
#elif defined(__riscv)
  p.arch = Arch::RiscV;
#else
#error "unsupported processor architecture"
#endif
  return p;
}

std::string_view label(PackageKind kind) { return info(kind).label; }
std::string_view name(PackageKind kind) { return info(kind).name; }
std::string_view suffix(PackageKind kind) { return info(kind).suffix; }

// The comparison is exact, so "Msi" is found and "msi" is not.
std::optional<PackageKind> package_kind_from_name(std::string_view text) {
  for (PackageKind k : all_package_kinds) {
    if (info(k).name == text) return k;
  }
  return std::nullopt;
}

OrderedJson to_json(PackageKind kind) { return OrderedJson(std::string(name(kind))); }

Result<PackageKind> package_kind_from_json(const Json& value) {
  if (!value.is_string()) {
    return fail("invalid type: {}, expected variant identifier", detail::describe_json(value));
  }
  const auto& text = value.get_ref<const std::string&>();
  if (auto k = package_kind_from_name(text)) return *k;
  std::string expected = "one of ";
  // The list in the message is built from the table and so follows its order: "one of `Msi`,
  // `PortableZip`, ...".
  for (std::size_t i = 0; i < kinds_table.size(); ++i) {
    if (i) expected += ", ";
    expected += fmt::format("`{}`", kinds_table[i].name);
  }
  return fail("unknown variant `{}`, expected {}", text, expected);
}

std::optional<AssetName> parse_asset_name(std::string_view file_name, std::span<const std::string> prefixes) {
  if (file_name.size() < 4) return std::nullopt;
  std::optional<PackageKind> kind;
  for (PackageKind k : suffix_order) {
    std::string_view sfx = suffix(k);
    // The portable suffix is 13 characters long, so a name of 12 or fewer cannot carry it.
    if (k == PackageKind::PortableZip && file_name.size() <= 12) continue;
    if (file_name.ends_with(sfx)) {
      kind = k;
      break;
    }
  }
  if (!kind) return std::nullopt;
  std::string_view stem = file_name.substr(0, file_name.size() - suffix(*kind).size());

  for (const std::string& prefix : prefixes) {
    // The hyphen after the prefix is required, so the prefix "Foo" does not claim
    // "Foobar-1.0.0-linux-x86_64". The size test comes first and keeps the index into stem within
    // range.
    if (stem.size() <= prefix.size() || !stem.starts_with(prefix) || stem[prefix.size()] != '-') continue;
    std::string_view rest = stem.substr(prefix.size() + 1);
    std::size_t last = rest.rfind('-');
    // Without two hyphens there is no room for version, system and architecture, and the whole
    // parse ends here, later prefixes included. The test for 0 also keeps last - 1 below from
    // wrapping around.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    std::size_t second = rest.rfind('-', last - 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view arch = rest.substr(last + 1);
    std::string_view os = rest.substr(second + 1, last - second - 1);
    // Splitting from the right lets the version hold hyphens of its own. "1.2.0-windows-x64" has
    // last = 13 and second = 5, which gives "1.2.0", "windows" and "x64"; "1.2.0-rc-linux-x86_64"
    // gives the version "1.2.0-rc".
    std::string_view ver = rest.substr(0, second);
    // "Foo-Pro-1.0.0-..." under the prefix "Foo" leaves "Pro-1.0.0": not a
    // version, so a longer prefix later in the list gets its turn.
    if (ver.empty() || !is_digit(ver[0]) || !version::parse(ver)) continue;
    AssetName n;
    n.prefix = prefix;
    n.version = std::string(ver);
    n.platform = std::string(os) + "-" + std::string(arch);
    n.kind = *kind;
    return n;
  }
  return std::nullopt;
}

// The order of the tokens is the order of preference, and pick_asset relies on it: the machine's
// own architecture stands before those it can run by other means. An empty list means no asset
// will be offered. The views point at string literals, so they stay valid after the return.
std::vector<std::string_view> platform_tokens(const Platform& platform) {
  switch (platform.os) {
    case Os::Windows:
      switch (platform.arch) {
        case Arch::X64: return {"windows-x64", "windows-x86"};
        case Arch::X86: return {"windows-x86"};
        case Arch::Arm64: return {"windows-arm64", "windows-x64", "windows-x86"};
        case Arch::RiscV: return {};
      }
      break;
    case Os::MacOs:
      // An Intel Mac cannot run an ARM-only build at all, so those are no
      // candidates there; an ARM Mac runs Intel builds only translated and
      // prefers its own.
      if (platform.arch == Arch::X64 || platform.arch == Arch::X86) {
        return {"macos-universal", "macos-x86_64"};
      }
      return {"macos-universal", "macos-aarch64", "macos-arm64", "macos-x86_64"};
    case Os::Linux:
      switch (platform.arch) {
        case Arch::X64: return {"linux-x86_64"};
        case Arch::X86: return {};
        case Arch::Arm64: return {"linux-aarch64"};
        case Arch::RiscV: return {"linux-riscv64"};
      }
      break;
    case Os::FreeBsd:
      if (platform.arch == Arch::X64) return {"freebsd-x86_64"};
      return {};
  }
  return {};
}

// The kind outweighs the architecture because it is the outer loop. On ARM64 Windows with the
// kinds Msi, PortableZip, a windows-x64 installer is chosen before a windows-arm64 portable
// archive. If two assets share kind and token, the earlier one in the release wins.
std::optional<PickedAsset> pick_asset(const release::Release& release, std::span<const std::string> prefixes,
                                      const Platform& platform, std::span<const PackageKind> kinds) {
  // These are pointers into release.assets, and the chosen one is handed on in the result, so the
  // release must stay alive and its asset list unchanged while the result is in use.
  std::vector<std::pair<const release::Asset*, AssetName>> named;
  for (const release::Asset& a : release.assets) {
    if (auto n = parse_asset_name(a.name, prefixes)) named.emplace_back(&a, std::move(*n));
  }
  if (named.empty()) return std::nullopt;
  auto tokens = platform_tokens(platform);
  for (PackageKind kind : kinds) {
    for (std::string_view token : tokens) {
      for (const auto& [asset, n] : named) {
        if (n.kind == kind && n.platform == token) return PickedAsset{asset, kind};
      }
    }
  }
  return std::nullopt;
}

}  // namespace kelvane_launcher_core::platform
