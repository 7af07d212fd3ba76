#pragma once
// The Add repository dialog: an address and a key, checked by the backend,
// then the verified repository to confirm. Its state is kept in the window
// state (`DialogState::add_repository`).
#include "kelvane_launcher_ui/state/app.hpp"

#include <vector>

namespace kelvane_launcher_ui::app {

// Draws the dialog while its state is open; only its own buttons close it.
// Answers the verification the user asked for.
std::vector<DialogIntent> add_repository_dialog(LauncherUi& ui, toolkit::Context& ctx);

}  // namespace kelvane_launcher_ui::app
