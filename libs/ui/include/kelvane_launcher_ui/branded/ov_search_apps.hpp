#pragma once
// The navigation panel's app search: every product of the active catalog is
// fed into the launcher's search index, and the ranked hits are narrowed to
// those that match the typed text directly, so a precise query shows only
// precise matches while a word typed on the wrong keyboard layout still
// finds its apps.
#include "ov_search/index.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::ov_shell {

// The keyword text of a built-in product (English words, then Arabic ones),
// or empty for a key without keywords.
std::string_view builtin_keywords(std::string_view key);

// One search entry per product of the active catalog, in catalog order.
std::vector<ov_search::Entry> search_entries();

// Whether any text of the entry contains the normalised query as a
// substring, or has, for every word of the query, a word that begins with it.
bool direct_search_match(const ov_search::Entry& entry, std::string_view normalised_query);

// The keys of the apps that match the text, in result order; every key in
// catalog order when the text is empty after normalisation.
std::vector<std::string> search_apps(std::string_view text);

}  // namespace kelvane_launcher_ui::ov_shell
