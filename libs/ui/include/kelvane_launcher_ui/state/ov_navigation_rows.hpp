#pragma once
// The branded side panel's rows and the decisions behind them, as plain
// data and functions: categories, card order, the panel's width range, which
// row the arrow keys select, and where separators go. The window state keeps
// the rows worked out for it; the members that draw the panel build on these.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::ov_shell::navigation {

inline constexpr std::string_view ALL = "all";
inline constexpr std::string_view INSTALLED = "installed";
inline constexpr std::string_view UPDATES = "updates";
inline constexpr std::string_view NEW = "new";
inline constexpr std::string_view HIDDEN = "hidden";
inline constexpr std::string_view CATEGORY_PREFIX = "category:";

// Apps that are not repository products sort after every repository product.
inline constexpr std::int32_t UNORDERED = 2'147'483'647;

inline constexpr float MIN_WIDTH = 180.0f;
inline constexpr float MAX_WIDTH = 360.0f;
inline constexpr float ROW_HEIGHT = 30.0f;
inline constexpr float HEADING_SIZE = 20.0f;

// Fixed identifiers of the panel and its widgets.
inline constexpr std::string_view PANEL_ID = "ov-navigation-panel";
inline constexpr std::uint32_t SEARCH_FIELD_ID = 0x6f76'6e73;  // "ovns"
inline constexpr std::uint32_t ROWS_SCROLL_ID = 0x6f76'6e72;   // "ovnr"

struct Category {
  std::string key;
  std::string label;
  bool operator==(const Category&) const = default;
};

// A repository product's English category (label in Arabic for Arabic
// languages); any other product's family and its translation into `lang`.
Category category(i18n::lang::Lang lang, std::string_view app_key, std::string_view family);

struct CardPlace {
  std::int32_t order = UNORDERED;
  std::size_t catalog_index = 0;
  std::string key;
};
// Sorted stably by (order, catalog index).
std::vector<std::string> ordered_card_ids(std::vector<CardPlace> places);

// What places an app in the rows: hidden apps are only under "hidden", the
// others under "all", their category's row, "new" while they are new, and
// "installed" and "updates" by their status.
struct Membership {
  bool hidden = false;
  bool is_new = false;
  model::Status status = model::Status::Checking;
  std::string category;  // the category key
};
bool in_row(const Membership& app, std::string_view row);

// The width the panel opens with, from the stored one.
float opening_width(std::uint16_t stored);
// The width to store after the panel was drawn: rounded half away from
// zero, then kept in range.
std::uint16_t stored_width(float drawn);

// The row the arrow keys select: one row down per frame with a down press
// (down wins over up), clamped to the first and last rows; nothing when no
// arrow was pressed or the keys belong to something else now.
std::optional<std::string> arrow_selection(const std::vector<NavigationRow>& rows, std::string_view selected,
                                           bool down, bool up);

// Separators go before the fifth row and before the "hidden" row.
bool separator_before(const std::vector<NavigationRow>& rows, std::size_t index);

}  // namespace kelvane_launcher_ui::ov_shell::navigation
