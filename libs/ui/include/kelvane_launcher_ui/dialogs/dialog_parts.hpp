#pragma once
// What the bodies of the window's own dialogs share: the title row they
// start with, and texts, rows and links laid out in the interface's reading
// direction.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/dialog.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app {

// What a dialog body answers in a frame: whether the user closed it, and
// what they asked of the backend (the window's logic sends it).
struct DialogAnswer {
  bool close = false;
  std::vector<DialogIntent> intents;
};

// The title row of a dialog body: an optional 40-point icon, the title as a
// 22-point heading and, when not empty, the subtitle as a HUD line.
void title(toolkit::Ui& ui, i18n::lang::Lang lang, const std::optional<widgets::Icon>& icon, std::string_view title,
           std::string_view subtitle);

// Whether a window in `lang` reads from the right.
bool rtl_layout(i18n::lang::Lang lang);
// The catalog icon of an app, if it has one.
std::optional<widgets::Icon> app_icon(std::string_view id);
// A row in the direction the interface reads; items in it are vertically
// centred on `height` by the callers that need it.
void reading_row(toolkit::Ui& ui, i18n::lang::Lang lang, float height, const std::function<void(toolkit::Ui&)>& body);
// A HUD link centred in a row of button height.
void centred_link(toolkit::Ui& row, std::string_view label, std::string_view url);
// A wrapped text in the body style that reads from the right in Arabic.
void wrapped(toolkit::Ui& ui, i18n::lang::Lang lang, std::string_view text, toolkit::Color32 color);

}  // namespace kelvane_launcher_ui::app
