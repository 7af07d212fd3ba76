#pragma once
// The one rule that picks the window's language from the settings' code.
// `LauncherUi` resolves it once per frame into its state.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <string_view>

namespace kelvane_launcher_ui::app {

// The language the settings ask for: their choice, else the detected system
// language (computed on this thread when the probe has not delivered yet).
i18n::lang::Lang requested_language(std::string_view setting);

// The language the window shows for the settings' code: the requested one,
// except that a Chinese or Japanese row whose font this computer lacks
// gives English. `has_cjk_font` answers for such a row.
i18n::lang::Lang window_language(std::string_view setting, bool (*has_cjk_font)(i18n::lang::Lang));
// window_language with this computer's fonts.
i18n::lang::Lang window_language(std::string_view setting);

}  // namespace kelvane_launcher_ui::app
