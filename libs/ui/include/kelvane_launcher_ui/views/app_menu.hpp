#pragma once
// An app's "…" menu: the secondary actions that do not deserve a button of
// their own (release notes, download again, open, reveal, reinstall, roll
// back, uninstall), the download formats when the launcher cannot install by
// itself, links to the app's pages, and hiding the app from the lists.
//
// `items` decides what the menu holds; `menu_body` draws those items into
// the open menu's region and acts on the chosen one; `menu` hangs it on the
// "…" button. The backend commands an item asks for are returned, not sent.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "kelvane_launcher_core/platform.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app_menu {

// Least width of the menu's region.
inline constexpr float MENU_MIN_WIDTH = 200.0f;

enum class Action : std::uint8_t {
  None,           // a separator
  ReleaseNotes,   // opens the release-notes dialog
  DownloadAgain,  // drops the kept download, then installs anew
  Open,
  Reveal,
  Reinstall,
  RollBack,
  Uninstall,  // opens the uninstall dialog
  OpenUrl,
  Hide,
  Unhide,
};

struct Item {
  Action action = Action::None;  // None: a separator
  std::string text;              // translated
  bool enabled = true;
  bool danger = false;  // drawn in the palette's danger colour
  std::string url;      // for OpenUrl
  bool separator() const { return action == Action::None; }
  bool operator==(const Item&) const = default;
};

// The English label of an installer format.
std::string_view kind_label(kelvane_launcher_core::platform::PackageKind kind);

// The menu's items, top to bottom, for the app in this state.
std::vector<Item> items(const app::LauncherUi& ui, const model::AppEntry& entry, model::Status status,
                        bool compact);

// Carries out one chosen item in the window (dialogs, links, hiding) and
// returns the commands it asks of the backend.
app::Asked choose(app::LauncherUi& ui, toolkit::Context& ctx, std::string_view key, const Item& item);

// Draws the items into the menu's region (at least MENU_MIN_WIDTH wide) and
// carries out the one clicked. Something when an item was chosen (the menu
// closes): the commands that item asks for.
std::optional<app::Asked> menu_body(app::LauncherUi& ui, toolkit::Ui& menu, const model::AppEntry& entry,
                                    model::Status status, bool compact);

// The "…" button with the menu attached, after an app's primary control;
// choosing an item closes the menu. The commands of the chosen item.
app::Asked menu(app::LauncherUi& ui, toolkit::Ui& area, const model::AppEntry& entry, model::Status status,
                bool compact);

}  // namespace kelvane_launcher_ui::app_menu
