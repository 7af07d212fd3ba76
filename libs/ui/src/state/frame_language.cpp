/*
 * Picks the language to draw in: the one the setting names, else the system's, with English
 * standing in for a CJK language that has no font.
 */
#include "kelvane_launcher_ui/state/frame_language.hpp"

#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <optional>

namespace kelvane_launcher_ui::app {

using i18n::lang::Lang;

// The font test is a parameter and is called only for CJK languages.
i18n::lang::Lang frame_language(std::string_view setting, bool (*has_cjk_font)(Lang)) {
  std::optional<Lang> lang = Lang::from_code(setting);
  if (!lang) lang = i18n::detect::system();
  if ((*lang)->cjk && !has_cjk_font(*lang)) return Lang::english();
  return *lang;
}

i18n::lang::Lang frame_language(std::string_view setting) {
  return frame_language(setting, [](Lang lang) { return theme::cjk_font(lang).has_value(); });
}

}  // namespace kelvane_launcher_ui::app
