/*
 * Draws the release notes of one app in two forms, a generic and a branded one, from the latest
 * release that was found for it. Both look the release up again on each frame and return true once
 * the dialog should close. The notes scroll in a box sized from the window, while the title and
 * the buttons stay outside it and in view.
 */
#include "kelvane_launcher_ui/dialogs/notes.hpp"

#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/views/views.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/notes_view.hpp"

#include <functional>
#include <variant>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace lr = core::protocol::latest_release;

namespace {

// Null both while there is no answer yet and when the answer is something other than a found
// release. The pointer leads into the entry, so it must not outlive it.
const lr::Found* found_latest(const model::AppEntry& entry) {
  return entry.latest ? std::get_if<lr::Found>(&*entry.latest) : nullptr;
}

}  // namespace

std::optional<std::string> notes_subtitle(i18n::lang::Lang lang, const core::release::Release& release) {
  if (!release.published_at) return std::nullopt;
  const std::string date = views::date_text(lang, *release.published_at);
  return tr::fmt(tr::t(lang, "Released {date}"), {{"date", date}});
}

// An unknown app and an app without a found release both give null. The host uses the same test to
// close the generic dialog before drawing it.
const core::release::Release* notes_release(const LauncherUi& ui, std::string_view app_id) {
  const model::AppEntry* entry = ui.entry(app_id);
  if (!entry) return nullptr;
  const lr::Found* found = found_latest(*entry);
  return found ? &found->release : nullptr;
}

bool notes_dialog(LauncherUi& ui, tk::Ui& body, std::string_view app_id, tk::Vec2 area) {
  const core::release::Release* release = notes_release(ui, app_id);
  if (!release) return true;
  // The entry exists here: notes_release gives a release only after finding it.
  const model::AppEntry& entry = *ui.entry(app_id);
  const std::string heading = std::string(entry.product->name) + " " + release->version_label();
  title(body, ui.language, app_icon(app_id), heading, notes_subtitle(ui.language, *release).value_or(""));
  // A share of the window and not of the dialog: a window 800 high allows the notes 480.
  tk::scroll_area(body, "notes", 0.6f * area.y, [&](tk::Ui& inner) {
    // Empty notes get an explanation in their place, and the link below still leads to the release
    // page.
    if (!release->notes.empty())
      notes::show(inner, release->notes, views::notes_texts(ui.language));
    else
      wrapped(inner, ui.language,
              tr::t(ui.language,
                    "These notes weren't fetched (GitHub's request limit was reached). They're on the release page."),
              inner.visuals().text_color());
  });
  body.add_space(12);
  bool close = false;
  reading_row(body, ui.language, widgets::BUTTON_HEIGHT, [&](tk::Ui& row) {
    centred_link(row, tr::t(ui.language, "Open on GitHub"), release->html_url);
    row.right_to_left([&](tk::Ui& buttons) {
      close = widgets::button(buttons, tr::t(ui.language, "Close"), widgets::ButtonKind::Secondary, 90).clicked;
    });
  });
  return close;
}

bool ov_notes_dialog(LauncherUi& ui, tk::Ui& body, const model::AppEntry* entry, tk::Vec2 area) {
  (void)ui;
  const bool rtl = rtl_layout(ui.language);
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  const tk::FontId font = body.ctx().text_style(tk::TextStyle::Body);
  // Labels and buttons keep to the right edge in Arabic.
  auto line = [&](const std::function<void(tk::Ui&)>& draw) {
    if (rtl)
      body.right_to_left(draw);
    else
      draw(body);
  };
  // A missing entry or release skips the heading, notes and product link but not the Close button,
  // so the dialog can still be left.
  const lr::Found* found = entry ? found_latest(*entry) : nullptr;
  if (found) {
    const std::string heading =
        std::string(entry->product->name) + " " + ov_shell::release_label(*entry->product, found->release);
    line([&](tk::Ui& u) {
      ov_dialogs::bidi::label(u, heading, rtl, font, ov_dialogs::bidi::LabelTone::Normal, align);
    });
    tk::scroll_area(body, "ov-notes", 0.6f * area.y, [&](tk::Ui& inner) {
      // Built once per frame outside draw, which borrows it and runs before it goes out of scope.
      const std::string notes = ov_shell::localized_notes(ui.language, found->release.notes);
      auto draw = [&](tk::Ui& u) {
        ov_dialogs::bidi::label(u, notes, rtl, font, ov_dialogs::bidi::LabelTone::Normal, align);
      };
      if (rtl)
        inner.right_to_left(draw);
      else
        draw(inner);
    });
    line([&](tk::Ui& u) { ov_shell::product_link(u, ui.language, entry->key()); });
  }
  bool close = false;
  line([&](tk::Ui& u) {
    close = ov_dialogs::bidi::button(u, tr::t(ui.language, "Close"), rtl, ov_dialogs::bidi::BidiButtonStyle::Standard,
                                     0, 28)
                .clicked;
  });
  return close;
}

}  // namespace kelvane_launcher_ui::app
