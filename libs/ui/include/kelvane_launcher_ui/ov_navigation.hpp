#pragma once
// Keys of the navigation panel's new-app marking.
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::ov_shell::navigation {

// "{repository id}:{app id}" for a repository product, "orvik:{app id}"
// otherwise: an app listed by a second repository under the same id counts
// as new again.
std::string seen_key(std::string_view app_id);

}  // namespace kelvane_launcher_ui::ov_shell::navigation
