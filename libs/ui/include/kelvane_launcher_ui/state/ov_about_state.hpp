#pragma once
// The About dialog's page and opening time, kept in the window state.
#include <cstdint>

namespace kelvane_launcher_ui::ov_about {

enum class Page : std::uint8_t { About = 0, Licences = 1 };

struct AboutState {
  double opened_at = 0.0;  // input-clock seconds; the logo animation runs from it
  Page page = Page::About;
  bool operator==(const AboutState&) const = default;
};

}  // namespace kelvane_launcher_ui::ov_about
