#pragma once
// What the details, the cards, the rows and the release notes draw alike.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <string_view>

namespace kelvane_launcher_ui::ov_shell {

// The "Product page" button; a click opens the page in `lang` in a new tab.
toolkit::Response product_link(toolkit::Ui& ui, i18n::lang::Lang lang, std::string_view key);
// The text as weak 12.5-point labels, cut at every " · ", laid out right to
// left in an Arabic window.
void version_label(toolkit::Ui& ui, i18n::lang::Lang lang, std::string_view text);

}  // namespace kelvane_launcher_ui::ov_shell
