#pragma once
// The settings dialog of a catalog without the branded flag: language,
// update checks, the Linux package format, running in the background,
// community links and appearance. The package choice is decided here; the
// dialog itself is `generic_settings_dialog`.
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_ui/toolkit.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::generic {

using PackageKind = kelvane_launcher_core::platform::PackageKind;

// The entries of "Install new apps as", in order; nothing is the system's
// own package format.
inline constexpr std::array<std::optional<PackageKind>, 6> PACKAGE_CHOICES = {
    std::nullopt, PackageKind::Deb, PackageKind::Rpm, PackageKind::Flatpak, PackageKind::AppImage, PackageKind::TarGz};

// The translated label of a package kind, or of the system package.
std::string package_label(std::optional<PackageKind> kind);

// The kind the combo box shows: the first preferred one, if any.
std::optional<PackageKind> shown_package(const std::vector<PackageKind>& preferred);

// The stored list after the user picked `choice`: empty for the system
// package, else that kind alone. Only a pick changes the list: drawing the
// dialog leaves a longer stored list as it is.
std::vector<PackageKind> picked_packages(std::optional<PackageKind> choice);

}  // namespace kelvane_launcher_ui::generic

namespace kelvane_launcher_ui::app {

class LauncherUi;
class Host;

// The dialog's body; true when "Done" was clicked in this frame.
bool generic_settings_dialog(LauncherUi& ui, toolkit::Ui& body, const Host& host);

}  // namespace kelvane_launcher_ui::app
