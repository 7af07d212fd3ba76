/*
 * Draws the dialog that offers a newer launcher release and reports the answer to its host. Clicks
 * are collected in a DialogAnswer: close asks the host to shut the dialog, and an intent asks for
 * the update itself, which isn't started here. Where the launcher can't update itself, the main
 * button opens the download in the browser instead.
 */
#include "kelvane_launcher_ui/dialogs/launcher_update.hpp"

#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/views/banners.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = core::catalog::provider;

DialogAnswer launcher_update_dialog(const LauncherUi& ui, tk::Ui& body, const core::release::Release& release) {
  const theme::Palette p = theme::palette(body.ctx());
  title(body, ui.language, widgets::launcher_icon(),
        tr::fmt(tr::t(ui.language, "Orvik Launcher {version} is available."), {{"version", release.version_label()}}),
        "");
  wrapped(body, ui.language,
          tr::t(ui.language, "A new version is available. Would you like to relaunch with the updated version?"),
          p.text_muted);
  body.add_space(14);
  DialogAnswer answer;
  // A short name for the field in the answer, so what the lambdas set is what gets returned.
  bool& close = answer.close;
  reading_row(body, ui.language, widgets::BUTTON_HEIGHT, [&](tk::Ui& row) {
    // Following the link leaves close alone, so the user can read the notes and then still choose.
    centred_link(row, tr::t(ui.language, "What's new"), release.html_url);
    // Laid out from the right: the main button comes first in the code and stands outermost, with
    // Later inside it.
    row.right_to_left([&](tk::Ui& buttons) {
      if (ui.capabilities.can_self_update) {
        const tk::Response r =
            widgets::button(buttons, tr::t(ui.language, "Update and restart"), widgets::ButtonKind::Primary, 0);
        buttons.on_hover_text(r, tr::t(ui.language, "Downloads the new version, replaces this one and opens it again"));
        if (r.clicked) {
          answer.intents.emplace_back(std::in_place_type<intent::UpdateLauncher>);
          close = true;
        }
      } else if (widgets::button(buttons, tr::t(ui.language, "Download"), widgets::ButtonKind::Primary, 0).clicked) {
        buttons.ctx().open_url(launcher_download_url(release, ui.platform, provider::current().launcher.key));
        close = true;
      }
      if (widgets::button(buttons, tr::t(ui.language, "Later"), widgets::ButtonKind::Secondary, 80).clicked)
        close = true;
    });
  });
  return answer;
}

}  // namespace kelvane_launcher_ui::app
