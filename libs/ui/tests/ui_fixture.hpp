#pragma once
// A headless window with the launcher's theme and fonts installed.
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

#ifdef KELVANE_UI_SOURCES
// The window's C++ sources (file name and text), for tests that check what
// the code writes in its literals.
inline std::vector<std::pair<std::string, std::string>> window_sources() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KELVANE_UI_SOURCES)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    out.emplace_back(entry.path().filename().string(), text.str());
  }
  return out;
}

// The names quoted (\"…\") in a hint that scripts/run.sh keeps in a
// variable (`NAME="…"`), which it prints after publishing a demo release;
// empty when there is no such line.
inline std::vector<std::string> demo_hint_names(const std::string& variable, std::string* line = nullptr) {
  std::ifstream in(std::string(KELVANE_UI_SOURCES) + "/../../../scripts/run.sh");
  std::vector<std::string> names;
  for (std::string text; std::getline(in, text);) {
    if (text.rfind(variable + "=\"", 0) != 0) continue;
    if (line) *line = text;
    for (auto open = text.find("\\\""); open != std::string::npos; open = text.find("\\\"", open)) {
      const auto close = text.find("\\\"", open + 2);
      if (close == std::string::npos) break;
      names.push_back(text.substr(open + 2, close - open - 2));
      open = close + 2;
    }
  }
  return names;
}
#endif

// The characters of the last frame's texts that the font each was drawn with
// has no glyph for (they showed as the font's "?"), as "text: U+XXXX". Asked
// before the next frame, while the fonts drawn with still exist.
inline std::vector<std::string> unrenderable(const tk::Context& ctx) {
  std::vector<std::string> out;
  for (const auto& t : ctx.drawn_texts()) {
    for (std::size_t i = 0; i < t.text.size();) {
      const std::size_t before = i;
      const char32_t c = kelvane_base::text::next_char(t.text, i);
      if (i == before) break;
      if (c == U'\n') continue;
      if (!t.font || c > 0xFFFF || !t.font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
        out.push_back(fmt::format("{}: U+{:04X}", t.text, static_cast<std::uint32_t>(c)));
    }
  }
  return out;
}

// Sizes as "family size", for messages.
inline std::vector<std::string> named(const std::set<tk::FontId>& sizes) {
  std::vector<std::string> out;
  for (const auto& id : sizes) out.push_back(fmt::format("{} {:g}", id.family, id.size));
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
