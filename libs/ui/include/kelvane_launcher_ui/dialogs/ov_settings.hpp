#pragma once
// The Settings dialog of the branded catalog: language, theme, motion,
// update checks, the download cache, the repositories, About and this
// computer.
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/state/app.hpp"

namespace kelvane_launcher_ui::app {

// The dialog's body; it closes when "Done" was clicked. It asks for a
// download-cache report when it has none or the last is five seconds old.
DialogAnswer ov_settings_dialog(LauncherUi& ui, toolkit::Ui& body);

}  // namespace kelvane_launcher_ui::app
