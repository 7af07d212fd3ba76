#pragma once
// Keys of the navigation panel's new-app marking.
#include <set>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::ov_shell::navigation {

// "{repository id}:{app id}" for a repository product, "orvik:{app id}"
// otherwise: an app listed by a second repository under the same id counts
// as new again.
std::string seen_key(std::string_view app_id);

// The first run of the branded shell: every product of the active catalog
// counts as seen and the marking begins, so that only apps that appear later
// are new. Nothing once it has begun.
void begin_marking(std::set<std::string>& seen_apps, bool& seen_initialized);

}  // namespace kelvane_launcher_ui::ov_shell::navigation
