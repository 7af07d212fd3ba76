#pragma once
// The list orders the user can choose; persisted by variant name.
namespace kelvane_launcher_ui::settings {

enum class SortKey { Suite, Name, Status, Installed, Latest, Released };

}  // namespace kelvane_launcher_ui::settings
