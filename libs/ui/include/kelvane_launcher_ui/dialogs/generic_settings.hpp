#pragma once
// The settings dialog of a catalog without the branded flag: language,
// update checks, the Linux package format, running in the background,
// community links and appearance. The package choice is decided here; the
// dialog itself is `generic_settings_dialog`.
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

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
std::string package_label(i18n::lang::Lang lang, std::optional<PackageKind> kind);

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

// Where the dialog's two footer buttons go: side by side (34 points high),
// or, when the launcher installs apps and "Quit" and "Done" do not fit next
// to each other, each on a line of its own.
struct GenericSettingsFooter {
  bool stacked = false;
  float height = 34;
};
GenericSettingsFooter generic_settings_footer(float quit_width, float done_width, float available, float spacing_x,
                                              float spacing_y, bool can_install);

// The most the scrolling rows may take of a window `window_height` high, so
// that the title row, the footer and the 24 points above it stay inside the
// dialog (which is at most the window's height less 80).
float generic_settings_scroll_height(float window_height, float title_height, float footer_height,
                                     float spacing_y);

// The dialog's body; true when "Done" was clicked in this frame.
bool generic_settings_dialog(LauncherUi& ui, toolkit::Ui& body, const Host& host);

}  // namespace kelvane_launcher_ui::app
