/*
 * Maps where a product was installed from to a display label and a package kind, and combines the
 * installed copy with the latest-version lookup into one product status. The three functions are
 * pure and share no state. Only the status decision compares versions, through version::is_newer.
 */
#include "kelvane_launcher_core/status.hpp"

namespace kelvane_launcher_core::status {

using platform::PackageKind;

// Managed and Bundle have no label. The views returned for the others point at string literals, so
// they never dangle.
std::optional<std::string_view> label(Origin origin) {
  switch (origin) {
    case Origin::Managed:
    case Origin::Bundle: return std::nullopt;
    case Origin::WindowsInstaller: return "Windows Installer";
    case Origin::DebianPackage: return "Debian package";
    case Origin::RpmPackage: return "RPM package";
    case Origin::ArchPackage: return "Arch package (AUR)";
    case Origin::Flatpak: return "Flatpak";
    case Origin::AppImage: return "AppImage";
    case Origin::SystemBinary: return "System binary";
  }
  return std::nullopt;
}

// An Arch package has a label but no kind here, so a caller must handle nullopt for it as well as
// for Managed.
std::optional<PackageKind> kept_kind(Origin origin) {
  switch (origin) {
    case Origin::Managed: return std::nullopt;
    case Origin::Bundle: return PackageKind::Dmg;
    case Origin::WindowsInstaller: return PackageKind::Msi;
    case Origin::DebianPackage: return PackageKind::Deb;
    case Origin::RpmPackage: return PackageKind::Rpm;
    case Origin::ArchPackage: return std::nullopt;
    case Origin::Flatpak: return PackageKind::Flatpak;
    case Origin::AppImage: return PackageKind::AppImage;
    case Origin::SystemBinary: return PackageKind::TarGz;
  }
  return std::nullopt;
}

// A null `installed` means the product is not installed. An installed product never reports a
// failed or pending lookup; it stays plain Installed.
ProductStatus status(const Installed* installed, const LatestState& latest) {
  if (installed) {
    if (latest.kind != LatestKind::Found || !latest.version || !installed->version) {
      return ProductStatus::Installed;
    }
    // An installed 1.3.0 with 1.2.9 as the latest is UpToDate, since only a strictly newer version
    // is an update.
    return version::is_newer(*latest.version, *installed->version) ? ProductStatus::UpdateAvailable
                                                                    : ProductStatus::UpToDate;
  }
  switch (latest.kind) {
    case LatestKind::Unknown: return ProductStatus::Checking;
    case LatestKind::Failed: return ProductStatus::Unchecked;
    case LatestKind::NotOffered: return ProductStatus::ComingSoon;
    case LatestKind::Found:
      return latest.has_download ? ProductStatus::Available : ProductStatus::NotAvailableHere;
  }
  return ProductStatus::Checking;
}

}  // namespace kelvane_launcher_core::status
