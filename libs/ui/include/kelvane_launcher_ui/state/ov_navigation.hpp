#pragma once
// The navigation panel's state: its rows, the rows and apps worked out for
// one state of the window, the keys of a frame, and the keys of the new-app
// marking. The panel draws from these; the window state holds them.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/model.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::ov_shell::navigation {

struct NavigationRow {
  std::string id;
  std::string label;  // translated
  std::string icon;   // one symbol, or empty
  std::size_t count = 0;
  bool flag = false;  // draw the attention dot
  bool operator==(const NavigationRow&) const = default;
};

// The rows and every row's apps, worked out for one state of the window and
// kept while that state lasts: each frame asks for them twice (the panel and
// the list), and with a long catalog every answer goes through every app for
// every row. The state is all the answers read: the catalog in force, the
// language, the search text, the apps with their statuses, and the hidden
// and seen apps.
struct NavigationMemo {
  const kelvane_launcher_core::catalog::provider::Catalog* catalog = nullptr;
  std::uint64_t replacements = 0;
  std::string language;
  std::string search;
  std::vector<const kelvane_launcher_core::catalog::provider::CatalogApp*> products;
  std::vector<model::Status> statuses;
  std::set<std::string> hidden;
  std::set<std::string> seen_apps;
  bool seen_initialized = false;
  bool filled = false;
  // The frame that last checked all of the above (0: none).
  std::uint64_t checked_in = 0;

  std::vector<NavigationRow> rows;
  // For each row, its apps' keys in card order.
  std::vector<std::vector<std::string>> apps;
};

// The keys of this frame that the panel reads; the window's key handling
// fills it (presses are consumed by the panel).
struct NavigationKeys {
  bool control_f = false;
  bool down = false;
  bool up = false;
  bool search_focused = false;
};

// "{repository id}:{app id}" for a repository product, "orvik:{app id}"
// otherwise: an app listed by a second repository under the same id counts
// as new again.
std::string seen_key(std::string_view app_id);

// The first run of the branded shell: every product of the active catalog
// counts as seen and the marking begins, so that only apps that appear later
// are new. Nothing once it has begun.
void begin_marking(std::set<std::string>& seen_apps, bool& seen_initialized);

}  // namespace kelvane_launcher_ui::ov_shell::navigation

namespace kelvane_launcher_ui::ov_shell::badges {

// When each new app on screen was first and last seen there, in input-clock
// seconds, by its seen key.
struct SeenTimes {
  double first = 0.0;
  double last = 0.0;
};
using SeenTimers = std::map<std::string, SeenTimes>;

}  // namespace kelvane_launcher_ui::ov_shell::badges
