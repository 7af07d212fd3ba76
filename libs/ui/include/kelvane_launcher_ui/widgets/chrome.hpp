#pragma once
// Window behaviour for a title bar the window draws itself: the minimise,
// maximise/restore and close buttons, and the invisible area that moves the
// window when dragged and maximises or restores it on a double click.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvane_launcher_ui::widgets {

enum class WindowButton : std::uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };

inline constexpr float WINDOW_BUTTON_WIDTH = 46.0f;
// Left to the window's own resize border: the top of every button, the right
// of Close, and the left, top and right of the drag area take no pointer.
inline constexpr float WINDOW_EDGE = 5.0f;
inline constexpr toolkit::Color32 CLOSE_HOVER_FILL{196, 43, 28, 255};
inline constexpr toolkit::Color32 CLOSE_HOVER_GLYPH{255, 255, 255, 255};

// The English label (tooltip and accessible name before translation).
std::string_view window_button_label(WindowButton kind);
// The labels as the window shows them, indexed by WindowButton.
using WindowButtonLabels = std::array<std::string_view, 4>;

// One button at the area's next place, 46 × height, with its translated
// label; sends no command.
toolkit::Response window_button(toolkit::Ui& ui, WindowButton kind, float height, std::string_view label);
// Close, Maximize or Restore, Minimize and a separator, in this order; a
// clicked button's window command is sent at once.
void window_buttons(toolkit::Ui& ui, float height, const WindowButtonLabels& labels);
// Makes the area's whole region (less the edges) an invisible drag area that
// moves the window and toggles maximised on a double click. Call it before
// the bar's other widgets: those take the pointer where they overlap it.
void title_bar_drag(toolkit::Ui& ui);

}  // namespace kelvane_launcher_ui::widgets
