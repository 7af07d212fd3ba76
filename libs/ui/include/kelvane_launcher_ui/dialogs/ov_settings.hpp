#pragma once
// The Settings dialog of the branded catalog: language, theme, motion,
// update checks, the download cache, the repositories, About and this
// computer.
#include "kelvane_launcher_ui/state/app.hpp"

namespace kelvane_launcher_ui::app {

// The dialog's body; true when "Done" was clicked.
bool ov_settings_dialog(LauncherUi& ui, toolkit::Ui& body);

}  // namespace kelvane_launcher_ui::app
