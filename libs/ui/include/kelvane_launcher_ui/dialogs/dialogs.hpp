#pragma once
// The window's modal dialogs: the host that shows the one open dialog (or,
// without one, the first unacknowledged alert) in the shared frame and
// closes it, the title row dialog bodies start with, and the bodies of the
// release-notes, uninstall and launcher-update dialogs. The settings and
// about bodies belong to their own modules and reach the host as hooks.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/status.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The title row of a dialog body: an optional 40-point icon, the title as a
// 22-point heading and, when not empty, the subtitle as a HUD line.
void title(toolkit::Ui& ui, const std::optional<widgets::Icon>& icon, std::string_view title,
           std::string_view subtitle);

// ---- release notes ----

// "Released {date}" for a release with a publication time.
std::optional<std::string> notes_subtitle(const core::release::Release& release);
// The release whose notes the dialog shows: the app's found latest release.
const core::release::Release* notes_release(const LauncherUi& ui, std::string_view app_id);
// The generic and branded bodies; `area` is the window's content area.
bool notes_dialog(LauncherUi& ui, toolkit::Ui& body, std::string_view app_id, toolkit::Vec2 area);
bool ov_notes_dialog(LauncherUi& ui, toolkit::Ui& body, const model::AppEntry* entry, toolkit::Vec2 area);

// ---- uninstall ----

// The sentence that says how the removal happens (English).
std::string_view uninstall_sentence(const std::optional<core::status::Installed>& installed);
bool uninstall_dialog(LauncherUi& ui, toolkit::Ui& body, std::string_view app_id);

// ---- launcher update ----

bool launcher_update_dialog(LauncherUi& ui, toolkit::Ui& body, const core::release::Release& release);

}  // namespace kelvane_launcher_ui::app
