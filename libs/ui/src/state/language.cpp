/*
 * Resolves the language setting in two steps: the requested language comes from the setting or
 * else the system, and the window's language is that one unless it needs a CJK font that is not
 * there, when English is used.
 */
#include "kelvane_launcher_ui/state/language.hpp"

#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

namespace kelvane_launcher_ui::app {

using i18n::lang::Lang;

Lang requested_language(std::string_view setting) {
  if (auto lang = Lang::from_code(setting)) return *lang;
  return i18n::detect::system();
}

Lang window_language(std::string_view setting, bool (*has_cjk_font)(Lang)) {
  const Lang lang = requested_language(setting);
  if (lang->cjk && !has_cjk_font(lang)) return Lang::english();
  return lang;
}

Lang window_language(std::string_view setting) {
  return window_language(setting, [](Lang lang) { return theme::cjk_font(lang).has_value(); });
}

}  // namespace kelvane_launcher_ui::app
