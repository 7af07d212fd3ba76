/*
 * Draws two panels of the launcher window: a summary of this computer with a button that copies
 * the full report, and an about section whose button opens the about window. Both work out the
 * reading direction once from the language and pass it to small helpers, which put each label or
 * button at the reading start.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"

#include <functional>

namespace kelvane_launcher_ui::app {

namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;

namespace {

// The text direction and the alignment always change together; reading_direction sets both, so a
// label can't be given one without the other.
struct Direction {
  bool rtl;
  toolkit::Align align;
};

Direction reading_direction(i18n::lang::Lang lang) {
  const bool rtl = lang.code() == "ar";
  return {rtl, rtl ? toolkit::Align::End : toolkit::Align::Start};
}

// Items of a top-down region start at its left edge; right to left they
// must start at the right one, so each goes into a row laid out from there.
toolkit::Response at_start(toolkit::Ui& ui, const Direction& dir,
                           const std::function<toolkit::Response(toolkit::Ui&)>& item) {
  if (!dir.rtl) return item(ui);
  // The item's response is carried out of the row through this local, which is how button learns
  // of a click in either direction.
  toolkit::Response response;
  ui.right_to_left([&](toolkit::Ui& row) { response = item(row); });
  return response;
}

void text(toolkit::Ui& ui, std::string_view text, const Direction& dir, toolkit::TextStyle style,
          bidi::LabelTone tone) {
  const auto font = ui.ctx().text_style(style);
  at_start(ui, dir, [&](toolkit::Ui& at) { return bidi::label(at, text, dir.rtl, font, tone, dir.align); });
}

bool button(toolkit::Ui& ui, std::string_view label, const Direction& dir, float min_width, float min_height) {
  return at_start(ui, dir, [&](toolkit::Ui& at) {
           return bidi::button(at, label, dir.rtl, bidi::BidiButtonStyle::Standard, min_width, min_height);
         }).clicked;
}

}  // namespace

void LauncherUi::computer_panel(toolkit::Ui& ui) const {
  const Direction dir = reading_direction(language);
  using toolkit::TextStyle;
  ui.add_space(14);
  text(ui, tr::t(language, "This computer"), dir, TextStyle::Body, bidi::LabelTone::Strong);
  // The rows and the copy button both read the report, so neither is drawn until there is one.
  if (!machine) {
    text(ui, tr::t(language, "Detecting this computer…"), dir, TextStyle::Body, bidi::LabelTone::Weak);
    return;
  }
  // Built anew every frame so a newer report shows at once.
  for (const auto& [label, value] : machine->summary(language.code())) {
    ui.vertical([&](toolkit::Ui& block) {
      text(block, label, dir, TextStyle::Small, bidi::LabelTone::Weak);
      text(block, value, dir, TextStyle::Body, bidi::LabelTone::Normal);
    });
    ui.add_space(4);
  }
  if (button(ui, tr::t(language, "Copy report"), dir, 130, 34)) {
    // If the report can't be serialized, the clipboard keeps what it held. The local name hides
    // the text helper inside this statement.
    if (auto text = machine->serialize(); text.ok()) ui.ctx().copy_text(std::move(*text));
  }
}

void LauncherUi::about_panel(toolkit::Ui& ui) {
  const Direction dir = reading_direction(language);
  ui.add_space(14);
  text(ui, tr::t(language, "About"), dir, toolkit::TextStyle::Body, bidi::LabelTone::Strong);
  if (button(ui, tr::t(language, "About Orvik Launcher"), dir, 0, 28)) open_about(ui.ctx());
}

}  // namespace kelvane_launcher_ui::app
