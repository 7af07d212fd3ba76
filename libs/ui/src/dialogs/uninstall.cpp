/*
 * Builds the confirmation shown before an app is uninstalled. The dialog looks the app up by id,
 * words its promise after the way the app was installed, and offers a confirming button and a
 * cancelling one. Nothing is removed here: the answer carries an uninstall intent for the caller
 * to act on, and a flag that closes the dialog.
 */
#include "kelvane_launcher_ui/dialogs/uninstall.hpp"

#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;

std::string_view uninstall_sentence(const std::optional<core::status::Installed>& installed) {
  using core::status::Origin;
  // Origins without a sentence of their own break out to the general one at the end, as does an
  // app with no install record. The result is the untranslated English text, which the dialog
  // passes to the translator.
  if (installed) switch (installed->origin) {
      case Origin::Bundle: return "The app will be moved to the Trash. Your documents and settings stay.";
      case Origin::WindowsInstaller:
        return "Windows will remove it like any installed program. Your documents and settings stay.";
      case Origin::DebianPackage:
      case Origin::RpmPackage:
      case Origin::ArchPackage:
        return "Your system's package manager will remove it, and may ask for your password. Your documents and "
               "settings stay.";
      case Origin::Managed:
      case Origin::Flatpak:
      case Origin::AppImage:
      case Origin::SystemBinary: break;
    }
  return "The app will be removed. Your documents and settings stay.";
}

DialogAnswer uninstall_dialog(const LauncherUi& ui, tk::Ui& body, std::string_view app_id) {
  const model::AppEntry* entry = ui.entry(app_id);
  // An id with no entry closes the dialog and asks for nothing.
  if (!entry) return {true, {}};
  const theme::Palette p = theme::palette(body.ctx());
  title(body, ui.language, app_icon(app_id),
        tr::fmt(tr::t(ui.language, "Uninstall {name}?"), {{"name", entry->product->name}}), "");
  wrapped(body, ui.language, tr::t(ui.language, uninstall_sentence(entry->installed)), p.text_muted);
  body.add_space(20);
  DialogAnswer answer;
  // The confirming button keeps to the right edge in every language.
  body.right_to_left([&](tk::Ui& row) {
    // Added first in a right-to-left row, so Cancel lands to its left.
    const tk::Response confirm = widgets::button(row, tr::t(ui.language, "Uninstall"), widgets::ButtonKind::Danger, 110);
    // Enter confirms as soon as the dialog shows: the ring is on this button.
    tk::focus::start_here(row, confirm);
    if (confirm.clicked) {
      answer.intents.push_back(intent::Uninstall{std::string(app_id)});
      answer.close = true;
    }
    if (widgets::button(row, tr::t(ui.language, "Cancel"), widgets::ButtonKind::Secondary, 90).clicked)
      answer.close = true;
  });
  return answer;
}

}  // namespace kelvane_launcher_ui::app
