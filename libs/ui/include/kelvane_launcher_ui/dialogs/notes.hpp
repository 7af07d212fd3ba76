#pragma once
// The release notes of an app: its found latest release's notes, in the
// generic look or the branded one.
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/release.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::app {

// "Released {date}" for a release with a publication time.
std::optional<std::string> notes_subtitle(i18n::lang::Lang lang, const core::release::Release& release);
// The release whose notes the dialog shows: the app's found latest release.
const core::release::Release* notes_release(const LauncherUi& ui, std::string_view app_id);
// The generic and branded bodies; `area` is the window's content area.
bool notes_dialog(LauncherUi& ui, toolkit::Ui& body, std::string_view app_id, toolkit::Vec2 area);
bool ov_notes_dialog(LauncherUi& ui, toolkit::Ui& body, const model::AppEntry* entry, toolkit::Vec2 area);

}  // namespace kelvane_launcher_ui::app
