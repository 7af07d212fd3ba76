#pragma once
// The small badges under an app's name on its card and branded list row, and
// the timer that marks an app seen after it has been on screen for a second.
#include "kelvane_launcher_core/repository.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::ov_shell::badges {

enum class BadgeKind : std::uint8_t { New, Repository, NoLongerListed, Unsupported };

struct Badge {
  BadgeKind kind = BadgeKind::New;
  std::string text;  // English for the fixed texts, as configured for a repository name
  bool operator==(const Badge&) const = default;
};

// The badges of one app, top to bottom.
std::vector<Badge> catalog_badges(bool is_new,
                                  const std::optional<kelvane_launcher_core::repository::RepositoryProduct>& product,
                                  const std::vector<kelvane_launcher_core::repository::RepositoryConfig>& repositories,
                                  std::string_view lang_code);

// Seen marking runs only on the rows that list every app (all, new, a
// category), with nothing over the list, and for an app at least partly on
// screen.
bool markable(std::string_view selected_navigation, bool dialog_open, bool details_open, bool on_screen);

inline constexpr double SEEN_AFTER = 1.0;
// A longer gap between two sightings starts the second again.
inline constexpr double SEEN_GAP = 0.25;
inline constexpr double SEEN_REPAINT = 0.1;

struct SeenStep {
  bool mark_seen = false;  // the app has now been on screen for a second
  bool repaint = false;    // still counting: repaint within SEEN_REPAINT
};

// One sighting (or absence) of the app at input time `now`.
SeenStep seen_timer_step(SeenTimers& timers, const std::string& seen_key, double now, bool markable, bool is_new);

}  // namespace kelvane_launcher_ui::ov_shell::badges
