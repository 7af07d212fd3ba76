#include "kelvane_launcher_ui/state/asked.hpp"

#include "kelvane_launcher_ui/state/model.hpp"

#include <variant>

namespace kelvane_launcher_ui::app {

namespace cmd = core::protocol::command;

void send_asked(LauncherUi& ui, Asked asked) {
  for (core::protocol::Command& command : asked) {
    if (const auto* install = std::get_if<cmd::InstallOrUpdate>(&command)) {
      const model::AppEntry* current = ui.entry(install->id);
      if (current && model::build_blocked(*current)) continue;
    }
    ui.backend->send(std::move(command));
  }
}

}  // namespace kelvane_launcher_ui::app
