#pragma once
// Platforms, installer formats and the asset naming rule
// {prefix}-{version}-{os}-{arch}{suffix} by which the launcher picks the one
// file of a release to install.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/release.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_launcher_core::platform {

enum class Os : std::uint8_t { Windows = 0, MacOs = 1, Linux = 2, FreeBsd = 3 };
enum class Arch : std::uint8_t { X64 = 0, X86 = 1, Arm64 = 2, RiscV = 3 };

struct Platform {
  Os os = Os::MacOs;
  Arch arch = Arch::X64;

  // "macOS" on every macOS platform, else "{os} {arch}" ("Windows ARM64").
  std::string label() const;

  bool operator==(const Platform&) const = default;
};

// The system and processor this program was compiled for (not a probe of
// the computer it runs on).
Platform current();

enum class PackageKind : std::uint8_t {
  Msi = 0,
  PortableZip = 1,
  Dmg = 2,
  AppImage = 3,
  Deb = 4,
  Rpm = 5,
  Flatpak = 6,
  TarGz = 7,
};

inline constexpr PackageKind all_package_kinds[] = {
    PackageKind::Msi, PackageKind::PortableZip, PackageKind::Dmg,     PackageKind::AppImage,
    PackageKind::Deb, PackageKind::Rpm,         PackageKind::Flatpak, PackageKind::TarGz};

std::string_view label(PackageKind kind);   // "Disk image (.dmg)"
std::string_view name(PackageKind kind);    // "Dmg": the JSON and settings form
std::string_view suffix(PackageKind kind);  // ".dmg", "-portable.zip", ...
std::optional<PackageKind> package_kind_from_name(std::string_view name);  // exact

// JSON string of the variant name. Reading fails with
// "unknown variant `{name}`, expected one of `Msi`, ..." or a type error
// expecting "variant identifier".
kelvane_base::json::OrderedJson to_json(PackageKind kind);
kelvane_base::Result<PackageKind> package_kind_from_json(const kelvane_base::json::Json& value);

struct AssetName {
  std::string prefix;    // the product prefix that matched
  std::string version;   // as written, not normalised
  std::string platform;  // "{os}-{arch}", e.g. "macos-arm64"
  PackageKind kind = PackageKind::Dmg;

  bool operator==(const AssetName&) const = default;
};

std::optional<AssetName> parse_asset_name(std::string_view file_name,
                                          std::span<const std::string> prefixes);

// Platform tokens an asset must carry to run on `platform`, most preferred
// first. On a Mac a universal build comes first, then builds for the
// computer's own architecture, then the other's (which would only run
// translated, or not at all on an Intel Mac).
std::vector<std::string_view> platform_tokens(const Platform& platform);

struct PickedAsset {
  const release::Asset* asset = nullptr;  // points into the release passed in
  PackageKind kind = PackageKind::Dmg;
};

// The asset to install: preferred kinds outrank platform tokens, which
// outrank the order of the release's assets. None when nothing fits.
std::optional<PickedAsset> pick_asset(const release::Release& release,
                                      std::span<const std::string> prefixes,
                                      const Platform& platform,
                                      std::span<const PackageKind> kinds);

}  // namespace kelvane_launcher_core::platform
