#pragma once
// The window's modal dialogs: the host that shows the one open dialog (or,
// without one, the first unacknowledged alert) in the shared frame and
// closes it. The settings and about bodies reach the host as hooks.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <functional>
#include <optional>
#include <string>

namespace kelvane_launcher_ui::app {

// A body draws into the dialog and answers true to close it.
using DialogBody = std::function<bool(LauncherUi&, toolkit::Ui&)>;

// Bodies that other modules supply. An absent body draws nothing; the
// dialog still closes by the backdrop and Escape.
struct DialogContents {
  DialogBody ov_settings;  // settings, branded catalog
  DialogBody settings;     // settings, any other catalog
  DialogBody about;
};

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
// open, once per frame. Closes the dialog when its body asks, on a click on
// the backdrop, or on Escape without modifiers while it is the topmost
// modal and no popup is open (the press is taken). An acknowledged alert's
// identifier goes into the settings' dismissed_notices.
void dialogs(LauncherUi& ui, toolkit::Context& ctx, const DialogContents& contents = {});

}  // namespace kelvane_launcher_ui::app
