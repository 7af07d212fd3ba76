/*
 * Shows the feed's alerts one at a time in a modal window until each is acknowledged.
 * current_alert picks the first alert whose id is not in the dismissed set, and alert_popup draws
 * it and adds its id to that set on "OK", so the next call moves on to the following alert.
 */
#include "kelvane_launcher_ui/dialogs/alerts.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/dialogs/dialogs.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;

namespace {

constexpr float ALERT_TITLE_SIZE = 18.0f;

tk::TextBlock wrapped_block(std::string_view text, tk::FontId font, tk::Color32 color, bool rtl) {
  auto block = tk::TextBlock::plain(std::string(text), std::move(font), color);
  block.wrap = true;
  block.rtl = rtl;
  return block;
}

}  // namespace

// With alerts a, b and c and only a dismissed, this gives b. The result is null when none is left,
// and otherwise points into ui.alerts, so it must not be kept past a change to that list.
const core::feed::Notice* current_alert(const LauncherUi& ui) {
  const auto& dismissed = ui.settings.dismissed_notices;
  auto it = std::find_if(ui.alerts.begin(), ui.alerts.end(),
                         [&](const core::feed::Notice& n) { return !dismissed.contains(n.id); });
  return it == ui.alerts.end() ? nullptr : &*it;
}

// Answers true only in the frame where "OK" is clicked; false means either that no alert is
// waiting or that one is still open.
bool alert_popup(LauncherUi& ui, tk::Context& ctx) {
  const core::feed::Notice* shown = current_alert(ui);
  if (!shown) return false;
  // A copy, so that nothing the frame does to the list can pull it away.
  const core::feed::Notice alert = *shown;
  const theme::Palette p = theme::palette(ctx);
  const tk::Vec2 area = tk::screen_size(ctx);
  const bool rtl = ov_shell::right_to_left(ui.language.code());
  bool acknowledged = false;
  // Only "OK" removes an alert: the backdrop and Escape are left alone.
  tk::modal(ctx, alert.id, dialog_frame(p), alert_size(area).width, std::nullopt, [&](tk::Ui& body) {
    // Title and description are the feed's own words, shown untranslated.
    body.text(wrapped_block(alert.title, {"semibold", ALERT_TITLE_SIZE}, p.text_strong, false));
    body.add_space(6);
    // Half the screen's height, 400 on a screen 800 high, so that a long text scrolls and leaves
    // room for the buttons below it.
    tk::scroll_area(body, "alert", 0.5f * area.y, [&](tk::Ui& inner) {
      inner.text(wrapped_block(alert.body, ctx.text_style(tk::TextStyle::Body), p.text_muted, false));
    });
    body.add_space(14);
    body.allocate_ui(
        {body.available().x, widgets::BUTTON_HEIGHT}, rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight,
        [&](tk::Ui& row) {
          // Filled from the right in every language: "OK" comes first at the edge, with "Open
          // link" to its left.
          row.right_to_left([&](tk::Ui& buttons) {
            if (widgets::button(buttons, tr::t(ui.language, "OK"), widgets::ButtonKind::Primary, 90).clicked)
              acknowledged = true;
            // The link is optional, and opening it leaves the alert up, since acknowledged is not
            // set.
            if (alert.link) {
              const tk::Response open =
                  widgets::button(buttons, tr::t(ui.language, "Open link"), widgets::ButtonKind::Secondary, 110);
              buttons.on_hover_text(open, *alert.link);
              if (open.clicked) ctx.open_url(*alert.link);
            }
          });
        });
  });
  // Done after the modal is drawn. Dismissal goes by id, so alerts sharing an id disappear
  // together.
  if (acknowledged) ui.settings.dismissed_notices.insert(alert.id);
  return acknowledged;
}

}  // namespace kelvane_launcher_ui::app
