#pragma once
// The keyboard's focus: every clickable control of a frame is a stop that
// Tab and Shift+Tab move through in reading order, Enter and Space activate
// the focused one, and a ring shows where the focus is once the keyboard
// moved it. A dialog (or another layer that holds the focus) keeps Tab among
// its own controls while it is the topmost one.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane_launcher_ui::toolkit::focus {

// One stop as the frame drew it: its place, the region (a panel of the
// window, or a layer) it was drawn in, and the group (a card: 0 for none)
// it belongs to, with the group's place.
struct Stop {
  std::uint32_t id = 0;
  Rect rect;
  std::size_t region = 0;
  std::uint32_t group = 0;
  Rect group_rect;
};

// The order Tab visits the stops, as indexes into `stops` (given in the
// order they were drawn). Regions come in reading order (the one above
// first; side by side, the one at the reading start first); within a region
// the drawing order holds, except that stops (or whole groups) drawn one
// after another on one line read in the reading direction: a row laid out
// from its far end reads from its near end all the same, and a group's
// stops stay together.
std::vector<std::size_t> reading_order(std::span<const Stop> stops, std::span<const Rect> regions, bool rtl);

// While alive, the stops drawn belong to one group (a card): Tab visits them
// together, and the group takes its place among its neighbours on a line.
class Group {
 public:
  Group(Context& ctx, const Rect& rect);
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  Context* ctx_;
};

// The stop Tab (or Shift+Tab, `backwards`) moves to from `current` in an
// order of ids; from an id that is not in it, the first (the last).
std::optional<std::uint32_t> step(std::span<const std::uint32_t> order, std::uint32_t current, bool backwards);

// The reading direction of this frame's window (right to left for Arabic).
void set_right_to_left(Context& ctx, bool rtl);
bool right_to_left(const Context& ctx);

// The id of the control that has the focus (0: none), and whether it is
// shown: the keyboard moved it there, so a ring marks it.
std::uint32_t focused(const Context& ctx);
bool shown(const Context& ctx);

// A place the focus can stop at that acts on nothing itself (a badge whose
// tooltip explains it): true while it has the shown focus.
bool stop(Ui& ui, std::uint32_t id, const Rect& rect);
// The tooltip of a control that the keyboard focused, shown at once under
// it (the pointer's tooltip waits for the pointer to rest).
void tooltip_under(Ui& ui, const Rect& control, std::string_view text);

// Puts the focus on a control (as a shortcut that focuses a field does).
void give(Context& ctx, std::uint32_t id, bool show);

// Where the keyboard starts in a dialog: the control just drawn (the
// dialog's confirming button) takes the focus, shown, whenever the focus is
// on no control of the dialog (it has just opened, or its focused control is
// gone), so that Enter acts on it with the ring around it.
void start_here(Ui& ui, const Response& control);

// The keyboard moved a selection onto the control just drawn (the arrows in
// a list): the focus goes with it, shown, so that Enter acts on what is
// selected.
void move_here(Ui& ui, const Response& control);

// This frame drew nothing and took no key: its key presses and typed text
// go to the next frame instead of being lost.
void defer_input(Context& ctx);

}  // namespace kelvane_launcher_ui::toolkit::focus
