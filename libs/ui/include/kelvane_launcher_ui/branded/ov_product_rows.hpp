#pragma once
// The branded list: one framed row per app with its icon, name, badges,
// version summary and status, the product-page button and the app's
// controls. What a row says is decided here; LauncherUi::ov_list draws it.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <string>

namespace kelvane_launcher_ui::ov_shell::rows {

inline constexpr float ROW_MARGIN = 14.0f;
inline constexpr float ICON_SIZE = 40.0f;
inline constexpr float TEXT_HEIGHT = 86.0f;
inline constexpr float TEXT_MIN_WIDTH = 180.0f;
// What the text block leaves of the row's width for the column after it.
inline constexpr float TEXT_RESERVE = 240.0f;
inline constexpr float ACTIONS_WIDTH = 200.0f;
inline constexpr float BUTTON_HEIGHT = 28.0f;

// The row's status line (translated): "Build blocked" for a blocked build,
// the Tamsel sentence for an update only Tamsel installs, else the entry's
// own status text.
std::string row_status(i18n::lang::Lang lang, const model::AppEntry& entry, model::Status status, bool can_install);

// The icon's size within 40 × 40 points for an image `scale` times as wide
// as it is high.
toolkit::Vec2 icon_size(float scale);

// The text block's width in a row with `available` points left.
float text_width(float available);

}  // namespace kelvane_launcher_ui::ov_shell::rows
