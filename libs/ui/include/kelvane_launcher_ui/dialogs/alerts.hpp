#pragma once
// The feed's alerts, shown one at a time in a modal window until the user
// acknowledges each; an acknowledged alert is remembered in the settings and
// never shown again. The dialog host draws it only while no dialog is open.
#include "kelvane_launcher_ui/state/app.hpp"

namespace kelvane_launcher_ui::app {

// The first alert, in list order, not yet acknowledged; nullptr when none.
const core::feed::Notice* current_alert(const LauncherUi& ui);
// Shows that alert with the dialogs' frame; true when it was acknowledged in
// this frame (its identifier is then in the settings' dismissed_notices).
// Neither Escape nor a click beside it removes it.
bool alert_popup(LauncherUi& ui, toolkit::Context& ctx);

}  // namespace kelvane_launcher_ui::app
