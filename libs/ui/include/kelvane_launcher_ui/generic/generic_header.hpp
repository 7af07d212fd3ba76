#pragma once
// The header and filter toolbar of a catalog without the branded flag: the
// logo and subtitle, the Grid/Table switch, the check and settings buttons,
// then the filter cells with their counts, "Update all", the search field
// and the sort choice. What they show and do is decided here without
// pixels; `LauncherUi::header` and `LauncherUi::filter_toolbar` paint it.
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::app {
class LauncherUi;
}

namespace kelvane_launcher_ui::generic {

inline constexpr float LOGO_HEIGHT = 14.0f;
inline constexpr float LOGO_MARGIN = 40.0f;
inline constexpr float DRAG_ONLY_GAP = 72.0f;
inline constexpr float SEARCH_WIDTH = 200.0f;
inline constexpr float SEARCH_MIN_HEIGHT = 34.0f;
inline constexpr float SORT_WIDTH = 140.0f;

// Visible apps with an update: not hidden, status UpdateAvailable.
std::size_t pending_updates(const app::LauncherUi& ui);

// The filter cells in order, with their translated labels, hints and
// counts (filter and hidden rules only, not the search). A backend that
// cannot install keeps only All of the first four; Hidden Apps shows only
// while something is hidden.
std::vector<widgets::Cell<settings::Filter>> filter_cells(const app::LauncherUi& ui, const theme::Palette& palette);

// "Update 1 app" or "Update all ({count})", translated.
std::string update_all_label(i18n::lang::Lang lang, std::size_t count);

// The apps "Update all" starts, in catalog order: not hidden, with an
// update, no job running.
std::vector<std::string> update_all_keys(const app::LauncherUi& ui);

// The sort drop-down's choice: the key, newest first for the version and
// date keys, A to Z otherwise, also when it was already chosen.
void choose_sort(settings::Settings& settings, settings::SortKey key);

}  // namespace kelvane_launcher_ui::generic
