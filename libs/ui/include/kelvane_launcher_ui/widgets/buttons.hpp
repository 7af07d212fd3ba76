#pragma once
// The launcher's own buttons: upper-case bold monospaced labels with wide
// letter spacing, square corners, a hairline outline at rest and an
// inverted fill under the pointer; and square icon buttons drawn from shapes.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <string_view>

namespace kelvane_launcher_ui::widgets {

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Danger = 2 };
enum class Glyph : std::uint8_t { Pause = 0, Close = 1 };

inline constexpr float BUTTON_HEIGHT = 34.0f;
// Room left and right of a button's label.
inline constexpr float BUTTON_PADDING = 16.0f;
inline constexpr float BUTTON_FONT_SIZE = 11.0f;
inline constexpr float BUTTON_LETTER_SPACING = 1.32f;  // 0.12 em
inline constexpr float GLYPH_BUTTON_SIZE = 34.0f;

// All four premultiplied channels times f, rounded half up and kept in 0..255,
// so a faded colour stays premultiplied.
toolkit::Color32 fade(toolkit::Color32 c, float f);

// The label as a button draws it: upper-cased, "mono-bold" 11, one line,
// read from the right when `rtl`. The buttons below take the direction from
// the window's context.
toolkit::TextBlock button_text(std::string_view label, toolkit::Color32 color, bool rtl);

// `label` is already translated; `min_width` is the least width (0 for
// none; a width that is not a number is ignored).
toolkit::Response button(toolkit::Ui& ui, std::string_view label, ButtonKind kind, float min_width);
// The width `button` takes for the same label and least width.
float button_width(toolkit::Context& ctx, std::string_view label, float min_width);
// `hint` is the hover text and the accessible name.
toolkit::Response glyph_button(toolkit::Ui& ui, Glyph glyph, std::string_view hint);

}  // namespace kelvane_launcher_ui::widgets
