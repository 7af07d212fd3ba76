/*
 * Draws two pieces for app views: a button that opens a product's page, and a line of version
 * text. The version line is cut at its separator into labels of their own, set in a row that
 * starts from the reading side of the language.
 */
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"

#include <string>

namespace kelvane_launcher_ui::ov_shell {

namespace bidi = ov_dialogs::bidi;
namespace tr = i18n::translate;

toolkit::Response product_link(toolkit::Ui& ui, i18n::lang::Lang lang, std::string_view key) {
  const auto code = lang.code();
  auto r = bidi::button(ui, tr::t(lang, "Product page"), right_to_left(code), bidi::BidiButtonStyle::Standard, 0, 28);
  if (r.clicked) ui.ctx().open_url(product_page(key, code));
  return r;
}

void version_label(toolkit::Ui& ui, i18n::lang::Lang lang, std::string_view text) {
  // A failed lookup of an app that is not installed has no version to name.
  if (text.empty()) return;
  const bool rtl = right_to_left(lang.code());
  const toolkit::FontId font{std::string(toolkit::PROPORTIONAL), 12.5f};
  auto body = [&](toolkit::Ui& row) {
    std::string_view rest = text;
    bool first = true;
    // Text without the separator makes one piece: find gives npos, substr then takes the whole
    // rest, and the loop ends after that label. Otherwise a dot goes before each later piece, so
    // three pieces get two dots.
    while (true) {
      const auto cut = rest.find(VERSION_SEPARATOR);
      const auto piece = rest.substr(0, cut);
      if (!first) row.text(toolkit::TextBlock::plain("·", font, row.visuals().text_color()));
      first = false;
      bidi::label(row, piece, rtl, font, bidi::LabelTone::Weak, rtl ? toolkit::Align::End : toolkit::Align::Start);
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + VERSION_SEPARATOR.size());
    }
  };
  if (rtl)
    ui.right_to_left(body);
  else
    ui.horizontal(body);
}

}  // namespace kelvane_launcher_ui::ov_shell
