#pragma once
// The registry of the window's modal dialogs and the host that draws them.
// A new dialog is a case of `Dialog` (state/dialog.hpp) and a file of its
// own here; the registry's visit in dialogs.cpp does not compile until the
// case has its entry there (modal identity, size and body).
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::app {

// Width of a dialog's content column and the greatest height of its content.
struct DialogSize {
  float width = 0;
  std::optional<float> max_height;
  bool operator==(const DialogSize&) const = default;
};
// `area` is the window's content area.
DialogSize dialog_size(const Dialog& dialog, bool branded, toolkit::Vec2 area);
DialogSize alert_size(toolkit::Vec2 area);

// The GUI identity of a dialog's modal window: its kind's label and second text.
std::string modal_identity(const Dialog& dialog);

// The shared frame of every dialog and of the alert popup, in the palette's colours.
toolkit::ModalFrame dialog_frame(const theme::Palette& palette);

// Draws the open dialog, or the first unacknowledged alert when none is
// open, once per frame, and over it the Add repository dialog while that
// dialog's state is open. Closes the dialog when its body asks, on a click on the
// backdrop, or on Escape without modifiers while it is the topmost modal
// and no popup is open (the press is taken). An acknowledged alert's
// identifier goes into the settings' dismissed_notices. Answers what the
// user asked of the backend in this frame, for `act_on` to send.
[[nodiscard]] std::vector<DialogIntent> dialogs(LauncherUi& ui, toolkit::Context& ctx, const Host& host);

}  // namespace kelvane_launcher_ui::app
