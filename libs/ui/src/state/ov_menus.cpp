/*
 * Supplies menus with the language list, the label for updating everything and the conditions for
 * two items that depend on the launcher's state.
 */
#include "kelvane_launcher_ui/state/ov_menus.hpp"

#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"

#include <variant>

namespace kelvane_launcher_ui::ov_shell::menus {

namespace tr = i18n::translate;
namespace lr = kelvane_launcher_core::protocol::latest_release;

// English and Arabic lead the list under their own names, and the loop passes over both so that
// neither appears twice.
std::vector<LanguageChoice> language_choices(i18n::lang::Lang in_use) {
  std::vector<LanguageChoice> out = {{"English", "en"}, {"العربية", "ar"}};
  // The menu offers every language as the Settings dialog does, so the
  // "more languages" the menus promise are a click away from either.
  for (const auto& row : i18n::lang::LANGUAGES) {
    if (row.code == "en" || row.code == "ar") continue;
    out.push_back({settings::Settings::language_label(row.code, in_use), std::string(row.code)});
  }
  return out;
}

std::string update_all_label(i18n::lang::Lang lang, std::size_t count) {
  return tr::fmt(tr::t(lang, "Update all ({count})"), {{"count", std::to_string(count)}});
}

// True once a machine report has been read; a later unreadable report keeps the earlier
// description and so does not turn this off.
bool copy_report_enabled(const app::LauncherUi& ui) { return ui.machine.has_value(); }

// Gives the id of the app whose details are open, provided its lookup found a release. Closed
// details, an unknown id and a failed or unpublished lookup all give nothing.
std::optional<std::string> release_notes_app(const app::LauncherUi& ui) {
  if (!ui.details) return std::nullopt;
  const model::AppEntry* entry = ui.entry(*ui.details);
  if (!entry || !entry->latest || !std::holds_alternative<lr::Found>(*entry->latest)) return std::nullopt;
  return *ui.details;
}

}  // namespace kelvane_launcher_ui::ov_shell::menus
