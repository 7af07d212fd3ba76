#pragma once
// Small pieces of the launcher's widget set: a segmented choice whose current
// cell is inverted, filled tags, outlined status badges, and the "…" button
// that opens an app's menu.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::widgets {

inline constexpr float CELL_HEIGHT = 34.0f;
inline constexpr float CELL_PADDING = 12.0f;     // before the label and after the last text
inline constexpr float CELL_COUNT_GAP = 8.0f;    // between label and count
inline constexpr float TAG_FONT_SIZE = 11.0f;
inline constexpr float TAG_LETTER_SPACING = 1.65f;
inline constexpr float BADGE_FONT_SIZE = 10.0f;
inline constexpr float BADGE_LETTER_SPACING = 1.0f;
inline constexpr float BADGE_HEIGHT = 20.0f;
inline constexpr float MORE_BUTTON_SIZE = 34.0f;
inline constexpr float MORE_GLYPH_SIZE = 15.0f;
inline constexpr float MENU_MIN_WIDTH = 200.0f;

// One choice of `cells`: `value` is a one-byte enumeration such as a theme
// choice or a list filter; texts are already translated.
template <class T>
struct Cell {
  T value{};
  std::string label;
  std::string hint;
  std::optional<std::uint64_t> count;
  std::optional<toolkit::Color32> count_color;
};

// The width of one cell with this label and count, as `cells` draws it.
float cell_width(toolkit::Context& ctx, std::string_view label, std::optional<std::uint64_t> count);

// The cells with their values as bytes; `cells` below is the typed form.
void cells_bytes(toolkit::Ui& ui, std::uint8_t& current, const std::vector<Cell<std::uint8_t>>& list);

// A row of touching cells read left to right in list order in either
// direction; a click makes a cell's value `current`.
template <class T>
void cells(toolkit::Ui& ui, T& current, const std::vector<Cell<T>>& list) {
  // The choices are small enumerations; their values fit one byte.
  std::vector<Cell<std::uint8_t>> bytes;
  bytes.reserve(list.size());
  for (const auto& c : list)
    bytes.push_back({static_cast<std::uint8_t>(c.value), c.label, c.hint, c.count, c.count_color});
  auto raw = static_cast<std::uint8_t>(current);
  cells_bytes(ui, raw, bytes);
  current = static_cast<T>(raw);
}

// The tag's text format: upper-cased "mono-bold" 11 with wide spacing.
toolkit::TextBlock tag_text(std::string_view text, toolkit::Color32 color);
// The badge's text format: upper-cased "mono" 10.
toolkit::TextBlock badge_text(std::string_view text, toolkit::Color32 color);

toolkit::Response tag(toolkit::Ui& ui, std::string_view text, toolkit::Color32 fill, toolkit::Color32 text_color);
// `hint`: the badge's hover text (shown under the whole text where the
// badge had to shorten it).
toolkit::Response badge(toolkit::Ui& ui, std::string_view text, toolkit::Color32 color, std::string_view hint = {});

// The "…" button; each click opens or closes the menu drawn by `contents`
// into a region at least 200 points wide. `contents` may close it with
// Ui::close_menu.
void more_menu(toolkit::Ui& ui, const std::function<void(toolkit::Ui&)>& contents);

}  // namespace kelvane_launcher_ui::widgets
