#pragma once
// What the user asked of the backend while the window was drawn. A view
// returns the commands its clicks ask for and sends nothing itself; the
// window's logic takes them here and decides, against the state of now,
// which reach the backend.
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/protocol.hpp"

#include <vector>

namespace kelvane_launcher_ui::app {

// The commands one piece of the frame asked for, in the order asked.
using Asked = std::vector<core::protocol::Command>;

// The one way the views' commands reach the backend, in order. An install
// or update looks its app up afresh: one whose build became blocked since
// its control was drawn sends nothing.
void send_asked(LauncherUi& ui, Asked asked);

}  // namespace kelvane_launcher_ui::app
