#pragma once
// The confirmation before an app is uninstalled.
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/status.hpp"

#include <optional>
#include <string_view>

namespace kelvane_launcher_ui::app {

// The sentence that says how the removal happens (English).
std::string_view uninstall_sentence(const std::optional<core::status::Installed>& installed);
DialogAnswer uninstall_dialog(const LauncherUi& ui, toolkit::Ui& body, std::string_view app_id);

}  // namespace kelvane_launcher_ui::app
