#pragma once
// Which apps the generic list shows, and in which order: the filter, the
// user's hidden apps, the search text and the chosen sort, worked out anew
// from the window state in every frame, so any change shows at once.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app {

class LauncherUi;

// The place of a status when the list is sorted by status: apps that want
// the user's attention first, apps that cannot be had here last.
int status_rank(model::Status status);

// The search text as the list matches it: Unicode white space trimmed at
// both ends, fully lower-cased.
std::string list_query(std::string_view search);

// The Hidden filter with nothing hidden would leave an empty list with no
// way back from it; it becomes All. True when the settings changed.
bool correct_hidden_filter(settings::Settings& settings);

// The keys of the listed apps, in display order. `statuses[i]` is the status
// of `entries[i]`. The keys point into the catalog rows of the entries.
std::vector<std::string_view> visible_keys(std::span<const model::AppEntry> entries,
                                           std::span<const model::Status> statuses,
                                           const settings::Settings& settings, std::string_view search);

// The generic list of the window: its entries with their statuses, its
// settings and its search text. The hidden-filter correction is the
// caller's, ahead of this.
std::vector<std::string_view> visible_ids(const LauncherUi& ui);

}  // namespace kelvane_launcher_ui::app
