#pragma once
// The About dialog's record in the toolkit's temporary memory.
#include <cstdint>

namespace kelvane_launcher_ui::ov_about {

enum class Page : std::uint8_t { About = 0, Licences = 1 };

struct AboutState {
  double opened_at = 0.0;  // input-clock seconds; the logo animation runs from it
  Page page = Page::About;
  bool operator==(const AboutState&) const = default;
};

inline constexpr std::uint32_t ABOUT_STATE_ID = 0x6f76'6162;  // "ovab"

}  // namespace kelvane_launcher_ui::ov_about
