#pragma once
// The label and the button that nearly every text of the window goes
// through: laid out by the bidirectional layout, so Arabic, Latin words and
// digits appear in the right order.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <string>
#include <string_view>

namespace ov_dialogs::bidi {

enum class LabelTone { Normal, Strong, Weak };
enum class BidiButtonStyle { Standard, Accent };

namespace tk = kelvane_launcher_ui::toolkit;

tk::Response label(tk::Ui& ui, std::string_view text, bool rtl, const tk::FontId& font, LabelTone tone,
                   tk::Align align);
tk::Response button(tk::Ui& ui, std::string_view text, bool rtl, BidiButtonStyle style, float min_width,
                    float min_height);

// The text as a text field paints it, glyph by glyph from the left: runs in
// visual order, right-to-left runs joined and reversed. A field's hint is
// painted as given, so a right-to-left hint is handed over in this form.
std::string field_display_text(std::string_view text, bool rtl);

// The colours of an Accent button.
inline constexpr tk::Color32 ACCENT_REST{2, 132, 199, 255};
inline constexpr tk::Color32 ACCENT_HOVER{14, 154, 223, 255};
inline constexpr tk::Color32 ACCENT_PRESSED{2, 112, 169, 217};

}  // namespace ov_dialogs::bidi
