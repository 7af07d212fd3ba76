#pragma once
// What the launcher knows of a product on this computer, and the one status
// the window shows for it.
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_core::status {

enum class Origin : std::uint8_t {
  Managed = 0,  // recorded in the installed-products manifest
  Bundle = 1,   // an app bundle found on disk
  WindowsInstaller = 2,
  DebianPackage = 3,
  RpmPackage = 4,
  ArchPackage = 5,
  Flatpak = 6,
  AppImage = 7,
  SystemBinary = 8,
};

// The name messages use for an origin ("Flatpak"); none for Managed and Bundle.
std::optional<std::string_view> label(Origin origin);

// The package kind an update of such a copy keeps. None for Managed (the
// manifest's record decides) and ArchPackage (the user's preferences apply).
std::optional<platform::PackageKind> kept_kind(Origin origin);

struct Installed {
  std::optional<version::Version> version;  // none when unreadable
  Origin origin = Origin::Managed;
  std::string path;
  std::optional<std::string> package;  // system package name, package-manager copies only

  bool operator==(const Installed&) const = default;
};

enum class ProductStatus : std::uint8_t {
  Checking = 0,
  Available = 1,
  UpToDate = 2,
  UpdateAvailable = 3,
  Installed = 4,
  NotAvailableHere = 5,
  ComingSoon = 6,
  // Not installed, and no answer about it has arrived: its lookup failed.
  // Nothing is known of it, so nothing is said of its fit for this computer.
  Unchecked = 7,
};

enum class LatestKind : std::uint8_t { Unknown = 0, Failed = 1, NotOffered = 2, Found = 3 };

struct LatestState {
  LatestKind kind = LatestKind::Unknown;
  bool has_download = false;                  // meaningful with Found
  const version::Version* version = nullptr;  // meaningful with Found; null when unparsed
};

// Pure and cheap: called for every visible product every frame.
ProductStatus status(const Installed* installed, const LatestState& latest);

}  // namespace kelvane_launcher_core::status
