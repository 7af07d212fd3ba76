/*
 * Draws the panel about this computer and the panel about the launcher, and opens the About
 * dialog. Both panels read the current language's direction once, before drawing, and pass it to
 * their labels and buttons. The computer panel shows a waiting line until `machine` holds a
 * report. The about panel's button goes through open_about, which resets the dialog's kept record
 * and then sets `dialog`.
 */
#include "kelvane_launcher_ui/app.hpp"

#include "kelvane_launcher_ui/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/ov_about.hpp"

namespace kelvane_launcher_ui::app {

namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;

namespace {

struct Direction {
  bool rtl;
  toolkit::Align align;
};

// Arabic is the one language code read from the right here; the alignment follows from it, so the
// two fields always agree.
Direction reading_direction() {
  const bool rtl = tr::current().code() == "ar";
  return {rtl, rtl ? toolkit::Align::End : toolkit::Align::Start};
}

void heading(toolkit::Ui& ui, std::string_view text, const Direction& dir) {
  bidi::label(ui, text, dir.rtl, ui.ctx().text_style(toolkit::TextStyle::Body), bidi::LabelTone::Strong,
              dir.align);
}

}  // namespace

void LauncherUi::computer_panel(toolkit::Ui& ui) const {
  const Direction dir = reading_direction();
  const auto body = ui.ctx().text_style(toolkit::TextStyle::Body);
  const auto small = ui.ctx().text_style(toolkit::TextStyle::Small);
  ui.add_space(14);
  heading(ui, tr::t("This computer"), dir);
  // Without a report there is nothing to list or copy, so the early return also leaves out the
  // button.
  if (!machine) {
    bidi::label(ui, tr::t("Detecting this computer…"), dir.rtl, body, bidi::LabelTone::Weak, dir.align);
    return;
  }
  // Built anew every frame so a newer report shows at once.
  for (const auto& [label, value] : machine->summary(tr::current().code())) {
    ui.vertical([&](toolkit::Ui& block) {
      bidi::label(block, label, dir.rtl, small, bidi::LabelTone::Weak, dir.align);
      bidi::label(block, value, dir.rtl, body, bidi::LabelTone::Normal, dir.align);
    });
    ui.add_space(4);
  }
  if (bidi::button(ui, tr::t("Copy report"), dir.rtl, bidi::BidiButtonStyle::Standard, 130, 34).clicked) {
    // When the report cannot be serialized, the click copies nothing.
    if (auto text = machine->serialize(); text.ok()) ui.ctx().copy_text(std::move(*text));
  }
}

void LauncherUi::about_panel(toolkit::Ui& ui) {
  const Direction dir = reading_direction();
  ui.add_space(14);
  heading(ui, tr::t("About"), dir);
  if (bidi::button(ui, tr::t("About Orvik Launcher"), dir.rtl, bidi::BidiButtonStyle::Standard, 0, 28).clicked)
    open_about(ui.ctx());
}

void LauncherUi::open_about(toolkit::Context& ctx) {
  // A fresh record each time: the dialog starts on its first page and its
  // logo animation starts again.
  ctx.memory<ov_about::AboutState>(ov_about::ABOUT_STATE_ID) =
      ov_about::AboutState{ctx.input_time(), ov_about::Page::About};
  // `dialog` holds one value, so a dialog already open is replaced.
  dialog = dialog::About{};
}

}  // namespace kelvane_launcher_ui::app
