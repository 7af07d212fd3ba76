#pragma once
// The decisions of the window's frame that need no pixels: whether running work keeps it repainting, the edge or
// corner a pointer would resize a drawn window from, and the fixed sizes and
// identifiers of the frame's regions. `LauncherUi::ui` draws from these.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvane_launcher_ui::model {
struct AppEntry;
}

namespace kelvane_launcher_ui::app {

inline constexpr float TITLE_BAR_HEIGHT = 48.0f;
inline constexpr float FOOTER_HEIGHT = 34.0f;
// While a job or a check runs, the window wakes this often.
inline constexpr double BUSY_REPAINT_SECONDS = 0.05;
// The host's reduce-motion preference is asked at most this often.
inline constexpr double MOTION_POLL_SECONDS = 1.0;

// A resize edge reaches this far into the window; a corner reaches
// RESIZE_CORNER along one edge and RESIZE_EDGE along the other.
inline constexpr float RESIZE_EDGE = 5.0f;
inline constexpr float RESIZE_CORNER = 15.0f;

// Fixed identifiers of the frame's regions.
inline constexpr std::string_view TITLE_BAR_PANEL_ID = "frame-title-bar";
inline constexpr std::string_view BANNER_PANEL_ID = "frame-unsigned-banner";
inline constexpr std::string_view MENU_BAR_PANEL_ID = "frame-menu-bar";
inline constexpr std::string_view TOOLBAR_PANEL_ID = "frame-toolbar";
inline constexpr std::string_view FOOTER_PANEL_ID = "frame-footer";
inline constexpr std::uint32_t CENTRAL_SCROLL_ID = 0x6672'6c73;  // "frls"

// A job runs for an app, or an update check runs.
bool busy(std::span<const model::AppEntry> entries, bool checking);

// The edge or corner a press at `pointer` resizes the window from, when
// the pointer lies in `content` (its edges included) near an edge.
std::optional<toolkit::ResizeDirection> resize_direction(const toolkit::Rect& content, toolkit::Vec2 pointer);
// The pointer shape shown over that edge.
toolkit::Cursor resize_cursor(toolkit::ResizeDirection direction);

}  // namespace kelvane_launcher_ui::app
