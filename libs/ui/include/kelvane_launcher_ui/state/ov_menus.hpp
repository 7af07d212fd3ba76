#pragma once
// What the branded menu bar and toolbar decide, apart from their drawing:
// the choices of the Language submenu, the label of "Update all", when the
// Tools and Help items are enabled.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app {
class LauncherUi;
}

namespace kelvane_launcher_ui::ov_shell::menus {

inline constexpr float ITEM_HEIGHT = 28.0f;
// The refresh shortcut as the File menu shows it (never translated).
inline constexpr std::string_view REFRESH_SHORTCUT = "Ctrl+R";
// The launcher's own product page slug.
inline constexpr std::string_view LAUNCHER_SLUG = "ovlauncher";

// One entry of View > Language: the language's own name and its code.
struct LanguageChoice {
  std::string label;  // never translated
  std::string code;
  bool operator==(const LanguageChoice&) const = default;
};
// English and Arabic first, under their own names; then every other
// language of the table.
std::vector<LanguageChoice> language_choices(i18n::lang::Lang in_use);

// "Update all ({count})" in `lang`.
std::string update_all_label(i18n::lang::Lang lang, std::size_t count);

// "Copy machine report" needs the backend's machine report.
bool copy_report_enabled(const app::LauncherUi& ui);
// The app whose release notes "Release notes of the selected app" opens:
// the one in the details drawer, when it is listed and has a found release.
std::optional<std::string> release_notes_app(const app::LauncherUi& ui);

}  // namespace kelvane_launcher_ui::ov_shell::menus
