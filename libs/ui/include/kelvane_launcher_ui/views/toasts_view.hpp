#pragma once
// The toast queue on screen: a column in the bottom-right corner, above the
// footer, drawn over everything else. The oldest toast is on top; each
// disappears when its time is up or when it is clicked.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app {

inline constexpr float TOAST_COLUMN_WIDTH = 380.0f;
// The column's bottom-right corner lies this far from the window's.
inline constexpr float TOAST_RIGHT_INSET = 20.0f;
inline constexpr float TOAST_BOTTOM_INSET = 46.0f;  // the 34-point footer and 12 more
inline constexpr float TOAST_GAP = 6.0f;             // after every toast
inline constexpr float TOAST_MARGIN_X = 14.0f;
inline constexpr float TOAST_MARGIN_Y = 10.0f;
inline constexpr float TOAST_DOT = 6.0f;
// While toasts are shown the window wakes this often, so they go on time.
inline constexpr double TOAST_REPAINT_SECONDS = 0.25;
inline constexpr std::string_view TOAST_AREA_ID = "toasts";

// Drops every toast whose time has come (`expires_at` ≤ now), keeping the
// order of the others.
void expire_toasts(std::vector<Toast>& toasts, double now);

// The frames of toasts `heights` high, oldest first, stacked upwards from
// the anchor above the window's bottom-right corner, or its bottom-left one
// `from_left` (right to left, where the navigation panel takes the right).
std::vector<toolkit::Rect> toast_rects(const toolkit::Rect& window, std::span<const float> heights,
                                       bool from_left = false);

// A two-language message of the backend ("English text / Arabic text"):
// the Arabic half when the interface language's code begins with "ar",
// else the English half (which the catalog may still translate). Any other
// text is returned whole. The halves are told apart at the last " / "
// before the first Arabic letter, so an English half may hold " / " itself.
std::string_view bilingual_half(std::string_view text, std::string_view lang_code);

// Expires, draws, and removes a clicked toast (the last one clicked when
// several were). `window` is the root region of the window.
void draw_toasts(LauncherUi& ui, toolkit::Ui& window);

}  // namespace kelvane_launcher_ui::app
