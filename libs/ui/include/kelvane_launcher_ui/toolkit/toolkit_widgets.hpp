#pragma once
// The toolkit's window layout and standard controls: panels cut from the
// window's edges, scroll areas, a single-line text field, menus with
// submenus and check items, check boxes, drop-downs, selectable labels,
// keyboard shortcuts and animated booleans. Like the rest of the toolkit,
// everything here is drawn anew each frame; what must last across frames
// lives in the context's memory under the caller's fixed ids.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::toolkit {

// ---- keyboard ------------------------------------------------------------

// Presses of the letter key (A to Z, either case) made with the Control key
// held in this frame, taken from the input: later callers in the same frame
// see none. The Command (Super) key does not count; Shift and Alt are
// ignored, so Control+Shift+R counts as Control+R.
int take_shortcut(Context& ctx, char letter);

// ---- panels --------------------------------------------------------------

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Margin&) const = default;
};

struct PanelFrame {
  std::optional<Color32> fill;  // nothing: the style's panel fill
  Margin inner_margin{8, 8, 2, 2};
  bool separator = true;  // the style's separator line on the panel's inner edge
  bool operator==(const PanelFrame&) const = default;
};

enum class Side { Left, Right };

// Cuts panels from the edges of a rectangle (the window's content area) in
// the order they are added; each takes its space from what the earlier ones
// left, and the central area takes the rest.
class PanelLayout {
 public:
  explicit PanelLayout(Ui& root);

  // A panel along the top (bottom) edge, `height` points high, or as high as
  // its content when nothing is given. Returns the panel's rectangle.
  Rect top(std::string_view id, std::optional<float> height, const PanelFrame& frame,
           const std::function<void(Ui&)>& body);
  Rect bottom(std::string_view id, std::optional<float> height, const PanelFrame& frame,
              const std::function<void(Ui&)>& body);
  // A panel along a side edge. It opens at `width` clamped to the range; a
  // resizable one can be dragged by its inner edge, and the width it has
  // after this frame's drag (clamped) is returned.
  float side(std::string_view id, Side side, float width, float min_width, float max_width, bool resizable,
             const PanelFrame& frame, const std::function<void(Ui&)>& body);
  // Everything that is left.
  Rect central(const PanelFrame& frame, const std::function<void(Ui&)>& body);

  Rect remaining() const { return remaining_; }

 private:
  Ui* root_;
  Rect remaining_;
};

// ---- scroll areas --------------------------------------------------------

struct ScrollOptions {
  bool vertical = true;
  bool horizontal = false;
  // Shrink to the content's size in that direction (else fill what is available).
  bool shrink_width = true;
  bool shrink_height = true;
  std::optional<float> max_height;
  // The vertical bar lies this many points right of the area, in room the
  // caller keeps free (a dialog's margin), so that the content keeps the
  // area's whole width whether it scrolls or not.
  std::optional<float> bar_beside;
};

// A scroll area under a fixed id, so that its offset survives frames and
// layout changes around it. The mouse wheel scrolls it while the pointer is
// over it; a scroll bar shows while its content is larger.
void scroll_area(Ui& ui, std::uint32_t id, const ScrollOptions& options, const std::function<void(Ui&)>& body);

// ---- text field ----------------------------------------------------------

struct TextFieldOptions {
  std::string hint;         // shown while the text is empty, as given (display order)
  std::string description;  // the accessible name in logical order; empty: the hint
  float width = 0;          // 0: all the available width
  bool rtl = false;         // text and hint start at the right edge
  // Gives the field the keyboard with all its text selected, so that what
  // is typed next replaces it (as tabbing into a field does).
  bool request_focus = false;
  // Escape empties the field as it gives up the keyboard (a search field);
  // otherwise the text stays.
  bool escape_clears = false;
  std::optional<FontId> font;  // nothing: the body text style
};

struct TextFieldResponse {
  Response response;
  bool changed = false;  // the text was edited in this frame
  bool lost_focus = false;  // the keyboard left it in this frame
  bool submitted = false;   // it lost the keyboard to Enter
};

// A single-line text field bound to `text`: caret, typing (any script, from
// the window system's character input), selection, Backspace, Delete, Home,
// End, copy and paste. A requested focus moves the keyboard to it.
TextFieldResponse text_field(Ui& ui, std::uint32_t id, std::string& text, const TextFieldOptions& options);
// The field with this id had the keyboard focus at the end of the last frame
// (or has it now).
bool text_field_focused(Context& ctx, std::uint32_t id);

// ---- menus ---------------------------------------------------------------

// A row of menu buttons, left to right in every language.
void menu_bar(Ui& ui, const std::function<void(Ui&)>& body);
// A button of the menu bar that opens its menu as a popup; the body draws
// the menu's entries while it is open. True while open.
bool menu_button(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body);
// How a menu's rows read. Every row fills the menu's width; its text starts
// at the leading edge (the right one for right-to-left text) and a shortcut
// sits at the trailing edge.
struct MenuLook {
  bool rtl = false;
  float min_height = 0;  // 0: as high as the text needs
};

// Inside a menu: a button that opens its own popup beside the menu.
bool submenu_button(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body,
                    const MenuLook& look = {});
// Inside a menu: a plain entry, with its keyboard shortcut's name (weak
// text at the trailing edge) when `shortcut` is not empty. Clicked (pointer
// or keyboard), it closes the whole menu and answers true; a disabled one is
// dimmed and ignores clicks.
bool menu_entry(Ui& ui, std::string_view text, bool enabled = true, std::string_view shortcut = {},
                const MenuLook& look = {});
// Inside a menu: a check entry bound to `value`; a click toggles it and
// closes the whole menu. True when toggled.
bool menu_check(Ui& ui, std::string_view text, bool& value, const MenuLook& look = {});
// Inside a menu: a row the caller drew itself joins the menu's keyboard
// handling (Up and Down highlight it, Enter or Space choose it, and `row`
// then answers clicked). True while it is highlighted.
bool menu_keys(Ui& ui, Response& row);
// Closes the menu this region is drawn in, with its parent menus.
void close_menus(Ui& ui);
// The horizontal separator line of the style, across the region.
void separator(Ui& ui);

// ---- controls ------------------------------------------------------------

// A check box with its label; a click toggles `value`. A box drawn without
// text still needs a name for the accessibility list: `description`.
Response checkbox(Ui& ui, bool& value, std::string_view text, std::string_view description = {});
// A label that can be selected (highlighted when `selected`); clicked tells a click.
Response selectable_label(Ui& ui, bool selected, std::string_view text);
// A drop-down showing `selected_text`; while open, the body lists the choices
// (selectable labels) and a click on one closes it. True while open.
// The width a drop-down takes to show `text` whole.
float combo_box_width(Ui& ui, std::string_view text);
bool combo_box(Ui& ui, std::uint32_t id, std::string_view selected_text, float width,
               const std::function<void(Ui&)>& body);

// ---- animation -----------------------------------------------------------

// 0 for false, 1 for true, moving between them over the style's animation
// time (at once when that time is 0, as under reduced motion); repaints are
// asked for while it moves.
float animate_bool(Context& ctx, std::uint32_t id, bool value);
float animate_bool_with_time(Context& ctx, std::uint32_t id, bool value, float seconds);

}  // namespace kelvane_launcher_ui::toolkit
