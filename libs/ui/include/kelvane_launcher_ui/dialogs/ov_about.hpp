#pragma once
// The About dialog: its logo animation, its licences page and its body. The
// page it shows lives in the window state (`DialogState::about`).
#include "kelvane_launcher_ui/state/ov_about_state.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::ov_about {

inline constexpr std::string_view LAUNCHER_VERSION = "0.4.1";
inline constexpr float LOGO_PANEL_HEIGHT = 150.0f;
// The repaint interval of the moving logo.
inline constexpr double LOGO_REPAINT_SECONDS = 0.016;

// Seconds since the dialog opened; 0 for a clock reading that is not a
// finite number, and never below 0.
double animation_time(double now, double opened_at);

// Where the logo drawing stands at animation time t.
struct LogoProgress {
  std::array<float, 4> outline{};  // traced share of each tile's outline
  std::array<float, 4> fill{};     // eased share of each tile's fill
  float fade = 0;                  // lattice, baseline and sweep fade-in
  float angle = 0;                 // lattice turn, radians
  float sweep = 0;                 // the sweep's place along the baseline, 0..1
  bool operator==(const LogoProgress&) const = default;
};
// Under reduced motion the drawing is complete and still.
LogoProgress logo_progress(double t, bool reduced_motion);

// The host part of a web-site address ("https://host/path" gives "host").
std::string website_host(std::string_view website);

// One section of the licences page: the heading (translated when marked),
// then the text, shown as stored.
struct LicenceSection {
  std::string_view heading;
  bool translated_heading = false;
  std::string_view text;
};
std::span<const LicenceSection> licence_sections();

}  // namespace kelvane_launcher_ui::ov_about

namespace kelvane_launcher_ui::app {
class LauncherUi;
}

namespace kelvane_launcher_ui::toolkit {
class Ui;
}

namespace kelvane_launcher_ui::ov_about {

// The About dialog's body: true when "Close" was clicked.
bool ov_about_dialog(app::LauncherUi& ui, toolkit::Ui& body);

}  // namespace kelvane_launcher_ui::ov_about
