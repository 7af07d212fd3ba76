#pragma once
// Bookkeeping shared between the toolkit's own source files.
#include "kelvane_launcher_ui/toolkit.hpp"

namespace kelvane_launcher_ui::toolkit::detail {

// A menu popup of the toolkit was open in this frame or the last.
bool menu_open_lately(Context& ctx);

// The width of a row that fills the menu this region draws into (at least
// `natural`, which the menu learns for its next frame); `natural` outside menus.
float menu_row_width(Ui& ui, float natural);

// A row's text laid out in the button style, unwrapped.
Galley button_text(Ui& ui, std::string_view text, Color32 color);

}  // namespace kelvane_launcher_ui::toolkit::detail
