#pragma once
// Bookkeeping shared between the toolkit's own source files.
#include "kelvane_launcher_ui/toolkit.hpp"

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

// The item that has the keyboard navigation's focus, seen in this frame:
// scroll areas bring it into view when the focus moves onto it.
struct NavItem {
  std::uint64_t frame = 0;
  std::uint64_t serial = 0;  // counts the notes, so an area sees whether its body made one
  std::uint32_t imgui_id = 0;
  Rect rect;
};
NavItem& nav_item(Context& ctx);
// Notes the ImGui item just added when it has the navigation focus.
void note_nav_item(Context& ctx, const Rect& rect);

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

// A row's text laid out in the button style, unwrapped.
Galley button_text(Ui& ui, std::string_view text, Color32 color);

}  // namespace kelvane_launcher_ui::toolkit::detail
