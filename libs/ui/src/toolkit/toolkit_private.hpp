#pragma once
// Bookkeeping shared between the toolkit's own source files.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

struct ImGuiWindow;

namespace kelvane_launcher_ui::toolkit::detail {

// A menu popup of the toolkit was open in this frame or the last.
bool menu_open_lately(Context& ctx);

// A foreground area that lies over the dialogs was drawn in this frame or the
// last: a dialog beneath it must not take the focus (and with it the press in
// progress) back from it.
bool over_dialogs_lately(Context& ctx);

// The width of a row that fills the menu this region draws into (at least
// `natural`, which the menu learns for its next frame); `natural` outside menus.
float menu_row_width(Ui& ui, float natural);

// The control that has the keyboard's shown focus, seen in this frame:
// scroll areas bring it into view when the focus moves onto it.
struct NavItem {
  std::uint64_t frame = 0;
  std::uint64_t serial = 0;  // counts the notes, so an area sees whether its body made one
  std::uint32_t id = 0;
  Rect rect;
};
NavItem& nav_item(Context& ctx);

// ---- the keyboard's focus (toolkit_focus.cpp) ----

// Moves the focus on this frame's Tab presses; call once the frame's key
// presses are known.
void focus_frame_start(Context& ctx);
// Draws the ring around the focused control, over what its window drew.
void focus_frame_end(Context& ctx);

struct FocusAnswer {
  bool shown = false;          // it has the focus, and the ring shows it
  bool activated = false;      // Enter or Space acted on it in this frame
  bool take_keyboard = false;  // a text field the focus moved onto: it edits now
};
// Registers the clickable control just drawn (`text_item`: the ImGui item of
// a text field) as a stop of the focus. A pointer click puts the focus there.
// A stop that is not `actionable` leaves Enter and Space alone.
FocusAnswer focus_stop(Context& ctx, std::uint32_t id, const Rect& rect, bool pointer_clicked,
                       std::uint32_t text_item = 0, bool actionable = true);
// Enter or Space acted on a control in this frame (a menu it opens starts
// with its first entry highlighted).
bool keyboard_activated_now(Context& ctx);
// Whether the accessibility node describes the focused control.
bool focus_marks(Context& ctx, const AccessNode& node);
// Keeps this frame's typed characters for the next frame (a field that takes
// the keyboard edits only from the frame after).
void carry_typed_text(Context& ctx);

// While alive, stops drawn belong to this region (a panel of the window):
// regions are visited in reading order.
class FocusRegion {
 public:
  FocusRegion(Context& ctx, const Rect& rect);
  ~FocusRegion();
  FocusRegion(const FocusRegion&) = delete;
  FocusRegion& operator=(const FocusRegion&) = delete;

 private:
  Context* ctx_;
};

// While alive, stops drawn belong to this layer (a dialog, the drawer): the
// topmost layer drawn in a frame keeps Tab among its own stops.
class FocusLayer {
 public:
  FocusLayer(Context& ctx, std::uint32_t id, const Rect& rect);
  ~FocusLayer();
  FocusLayer(const FocusLayer&) = delete;
  FocusLayer& operator=(const FocusLayer&) = delete;

 private:
  FocusRegion region_;
  Context* ctx_;
};

// Registers a row of the menu this region draws into with the menu's
// keyboard handling (Up and Down move a highlight, Enter or Space choose,
// Right opens a submenu): a chosen row answers clicked, by the keyboard.
// True while the row is highlighted. `opens` is set when Right asked the
// highlighted row to open its submenu. Outside menus: false.
bool menu_row_keys(Ui& ui, Response& row, bool* opens = nullptr);

// Menus and modal windows note themselves as they are drawn: they are what
// the user works in, and a foreground region (the toasts) drawn later in the
// frame puts them back in front of itself, in the order they were drawn, so
// that it never takes a click meant for an entry or a dialog's button.
void note_front_layer(Context& ctx, ImGuiWindow* window);
void raise_front_layers(Context& ctx);

// A tooltip with the text, drawn now: at the pointer, or with its corner at
// `at`. Its text is described as a label.
void draw_tooltip(Ui& ui, std::optional<Vec2> at, std::string_view text);

// A row's text laid out in the button style, unwrapped.
Galley button_text(Ui& ui, std::string_view text, Color32 color);

}  // namespace kelvane_launcher_ui::toolkit::detail
