#pragma once
// The generic table: one 62-point row per visible app with its name,
// status, installed and latest versions, release date and controls, under
// a header whose columns sort the list. Always left to right, Arabic too.
// The decisions live here as plain functions; `LauncherUi::table` paints.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::generic {

inline constexpr float TABLE_MARGIN = 16.0f;  // inside the frame, left and right
inline constexpr float HEADER_ROW_HEIGHT = 42.0f;
inline constexpr float BODY_ROW_HEIGHT = 62.0f;
inline constexpr float APP_MIN_WIDTH = 220.0f;
inline constexpr float TABLE_ICON_SIZE = 38.0f;
inline constexpr float ACTIONS_WIDTH = 204.0f;
inline constexpr std::string_view NO_VALUE = "\u2014";

struct Column {
  std::string_view header;  // English; empty for the actions column
  bool column_context = false;  // translated in the context "column"
  std::optional<settings::SortKey> key;
  float width = 0;  // 0: the App column, which takes what is left
};

inline constexpr std::array<Column, 6> COLUMNS{{
    {"App", false, settings::SortKey::Name, 0},
    {"Status", false, settings::SortKey::Status, 176},
    {"Installed", true, settings::SortKey::Installed, 84},
    {"Latest", true, settings::SortKey::Latest, 84},
    {"Released", true, settings::SortKey::Released, 104},
    {"", false, std::nullopt, 206},
}};

// The six column widths for a table whose frame is `available` points wide
// (margins included), with `spacing` between columns: the App column takes
// what the others leave, never less than 220, so a narrow list scrolls.
std::array<float, 6> column_widths(float available, float spacing);

// A click on a column header: the active column flips the direction; any
// other becomes the sort, newest first for the version and date columns.
void click_header(settings::Settings& settings, settings::SortKey key);

enum class Arrow : std::uint8_t { Up, Down };
// The header's arrow: always on the active column (down while descending),
// on another only while hovered, previewing its first click.
std::optional<Arrow> header_arrow(settings::SortKey column, const settings::Settings& settings, bool hovered);

// The Latest cell: the found release's version label, else a dash.
std::string latest_text(const model::AppEntry& entry);
// The Released cell's publication time, when the found release has one.
std::optional<std::int64_t> released_at(const model::AppEntry& entry);

}  // namespace kelvane_launcher_ui::generic
