#pragma once
// A headless window with the launcher's theme and fonts installed.
#include "kelvane_launcher_ui/harness.hpp"
#include "kelvane_launcher_ui/theme.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace ui_test {

namespace tk = kelvane_launcher_ui::toolkit;

inline void setup(tk::Context& ctx) {
  kelvane_launcher_ui::theme::apply(ctx, kelvane_launcher_ui::theme::ThemeChoice::Light);
  kelvane_launcher_ui::theme::install_fonts(ctx, std::nullopt);
}

// Texts drawn inside a rectangle, left to right.
inline std::vector<tk::DrawnText> texts_in(const tk::Context& ctx, const tk::Rect& r) {
  std::vector<tk::DrawnText> out;
  for (const auto& t : ctx.drawn_texts())
    if (t.pos.y >= r.min.y - 0.5f && t.pos.y < r.max.y && t.pos.x >= r.min.x - 0.5f && t.pos.x < r.max.x + 0.5f)
      out.push_back(t);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pos.x < b.pos.x; });
  return out;
}

inline bool has_presentation_forms(const std::string& s) {
  // U+FE70..U+FEFF are EF B9 B0 .. EF BB BF in UTF-8.
  for (std::size_t i = 0; i + 2 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xEF &&
        (static_cast<unsigned char>(s[i + 1]) == 0xB9 || static_cast<unsigned char>(s[i + 1]) == 0xBA ||
         static_cast<unsigned char>(s[i + 1]) == 0xBB))
      return true;
  return false;
}

}  // namespace ui_test
