#include "kelvane_launcher_ui/state/dialog.hpp"

#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"

#include "kelvane_base/text.hpp"

namespace kelvane_launcher_ui::app {

namespace cmd = core::protocol::command;

namespace {

// One function per intent, and the visit below calls them through a generic
// lambda: an intent without its function here does not compile.
cmd::Uninstall command(const intent::Uninstall& i) { return {i.id}; }
cmd::UpdateLauncher command(const intent::UpdateLauncher&) { return {}; }
// The fields keep what was typed; the backend gets it trimmed.
cmd::AddRepository command(const intent::VerifyRepository& i) {
  return {std::string(kelvane_base::text::trim(i.url)), std::string(kelvane_base::text::trim(i.public_key))};
}
cmd::DownloadCache command(const intent::DownloadCache& i) { return {i.action}; }

}  // namespace

core::protocol::Command command_of(const DialogIntent& intent) {
  return std::visit([](const auto& i) -> core::protocol::Command { return command(i); }, intent);
}

void act_on(LauncherUi& ui, const std::vector<DialogIntent>& intents) {
  Asked asked;
  for (const DialogIntent& i : intents) asked.push_back(command_of(i));
  send_asked(ui, std::move(asked));
}

}  // namespace kelvane_launcher_ui::app
