#pragma once
// The offer of a newer release of the launcher itself.
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/release.hpp"

namespace kelvane_launcher_ui::app {

DialogAnswer launcher_update_dialog(const LauncherUi& ui, toolkit::Ui& body, const core::release::Release& release);

}  // namespace kelvane_launcher_ui::app
