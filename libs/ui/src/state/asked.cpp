#include "kelvane_launcher_ui/state/asked.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/model.hpp"

#include <variant>

namespace kelvane_launcher_ui::app {

namespace cmd = core::protocol::command;
namespace tr = i18n::translate;

void send_asked(LauncherUi& ui, Asked asked) {
  for (core::protocol::Command& command : asked) {
    if (const auto* install = std::get_if<cmd::InstallOrUpdate>(&command)) {
      const model::AppEntry* current = ui.entry(install->id);
      if (current && model::build_blocked(*current)) continue;
    }
    if (const auto* launch = std::get_if<cmd::Launch>(&command)) {
      // A started app takes a moment to show, and a failed start is heard
      // of only later: the press is answered at once.
      const model::AppEntry* current = ui.entry(launch->id);
      const std::string name = current ? std::string(current->product->name) : launch->id;
      ui.toast(tr::fmt(tr::t(ui.language, "Opening {name}…"), {{"name", name}}), false);
    }
    if (const auto* cache = std::get_if<cmd::DownloadCache>(&command);
        cache && cache->action == core::protocol::CacheAction::Open)
      ++ui.cache_opens_asked;
    ui.backend->send(std::move(command));
  }
}

}  // namespace kelvane_launcher_ui::app
