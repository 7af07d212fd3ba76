#pragma once
// Which language the window runs in, decided from the settings before a
// frame is drawn.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <string_view>

namespace kelvane_launcher_ui::app {

// The language the window shows for the settings' code: its row, else the
// system's; a Chinese or Japanese row whose font this computer lacks gives
// English. `has_cjk_font` answers for such a row.
i18n::lang::Lang frame_language(std::string_view setting, bool (*has_cjk_font)(i18n::lang::Lang));
// frame_language with the system's fonts.
i18n::lang::Lang frame_language(std::string_view setting);

}  // namespace kelvane_launcher_ui::app
