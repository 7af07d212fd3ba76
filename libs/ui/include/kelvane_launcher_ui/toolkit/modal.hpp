#pragma once
// Modal windows of the toolkit: a window-sized layer above everything drawn
// so far, with a dimmed backdrop and one framed box centred in it; plus the
// scroll area that long dialog contents live in, and key presses that one
// part of a frame can take so that later parts no longer see them.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace kelvane_launcher_ui::toolkit {

// How the box and its backdrop look.
struct ModalFrame {
  Color32 fill;
  Stroke stroke;
  float rounding = 0;
  float inner_margin = 24;
  Shadow shadow;
  Color32 backdrop{0, 0, 0, 100};
  bool operator==(const ModalFrame&) const = default;
};

struct ModalResponse {
  Rect rect;  // the box, margins included
  // Pressed and released on the dimmed area outside the box.
  bool backdrop_clicked = false;
  // No other modal window was shown above this one in the last frame.
  bool topmost = true;
};

// Shows the modal window `identity` for this frame: the body lays out a
// column `width` points wide; content taller than `max_height`, or than the
// window leaves room for, scrolls (its bar in the box's right margin).
// The box takes the height its content had in the last frame, so a change
// of height settles after one repaint (which is asked for). The window is
// gone in the first frame that does not show it.
ModalResponse modal(Context& ctx, std::string_view identity, const ModalFrame& frame, float width,
                    std::optional<float> max_height, const std::function<void(Ui&)>& body);

// A vertically scrolling area as wide as the region's available width and
// as tall as its content, but at most `max_height`; the mouse wheel scrolls it.
void scroll_area(Ui& ui, std::string_view identity, float max_height, const std::function<void(Ui&)>& body);

// The size of the window's content area in this frame.
Vec2 screen_size(const Context& ctx);

// The key went down in this frame and no earlier part of the frame took it.
bool key_pressed(Context& ctx, Key::Code key);
// key_pressed, and from now on in this frame the press belongs to the caller.
bool take_key(Context& ctx, Key::Code key);
// A modifier key (Control, Shift, Alt or the system key) is held.
bool modifiers_held(const Context& ctx);
// A popup of the toolkit (a menu or a combo box's list) is open, or was
// when the frame's modal windows were shown last frame (the toolkit itself
// closes a popup on Escape before the frame runs).
bool popup_open(Context& ctx);

}  // namespace kelvane_launcher_ui::toolkit
