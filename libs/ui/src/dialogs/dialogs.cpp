#include "kelvane_launcher_ui/dialogs/dialogs.hpp"

#include "kelvane_launcher_ui/dialogs/alerts.hpp"
#include "kelvane_launcher_ui/dialogs/generic_settings.hpp"
#include "kelvane_launcher_ui/dialogs/launcher_update.hpp"
#include "kelvane_launcher_ui/dialogs/notes.hpp"
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"
#include "kelvane_launcher_ui/dialogs/ov_repository.hpp"
#include "kelvane_launcher_ui/dialogs/ov_settings.hpp"
#include "kelvane_launcher_ui/dialogs/uninstall.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <functional>
#include <variant>
#include <vector>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace provider = core::catalog::provider;

namespace {

constexpr float DIALOG_INSET = 80.0f;  // the window's width (or height) less the dialog's

float inset(float extent) { return extent - DIALOG_INSET; }
float inset_clamped(float extent, float most) { return std::clamp(inset(extent), 0.0f, most); }

std::string identity(std::string_view kind, std::string_view second) {
  std::string s(kind);
  s.push_back('\x1f');
  s.append(second);
  return s;
}

// One lambda per case and no catch-all: std::visit over a set of these does
// not compile while a case of the variant has no lambda.
template <class... Case>
struct Cases : Case... {
  using Case::operator()...;
};
template <class... Case>
Cases(Case...) -> Cases<Case...>;

// What the host needs of one open dialog.
struct Entry {
  std::string identity;  // the modal window's GUI identity
  DialogSize size;
  // True when what the dialog is about is gone: it then closes unseen.
  std::function<bool(const LauncherUi&)> gone;
  std::function<DialogAnswer(LauncherUi&, tk::Ui&, const Host&)> body;
};

// The registry of the dialogs that `Dialog` holds, one case each.
Entry entry(const Dialog& dialog, bool branded, tk::Vec2 area) {
  const std::optional<float> tall = std::max(0.0f, inset(area.y));
  return std::visit(
      Cases{
          [&](const dialog::Notes& d) -> Entry {
            return {identity("notes", d.id),
                    {branded ? inset_clamped(area.x, 560) : std::min(inset(area.x), 560.0f), std::nullopt},
                    // The branded body shows its own empty state instead.
                    [id = d.id, branded](const LauncherUi& ui) { return !branded && !notes_release(ui, id); },
                    [id = d.id, branded, area](LauncherUi& ui, tk::Ui& body, const Host&) {
                      return DialogAnswer{branded ? ov_notes_dialog(ui, body, ui.entry(id), area)
                                                  : notes_dialog(ui, body, id, area),
                                          {}};
                    }};
          },
          [&](const dialog::Uninstall& d) -> Entry {
            return {identity("uninstall", d.id),
                    {420, std::nullopt},
                    [id = d.id](const LauncherUi& ui) { return ui.entry(id) == nullptr; },
                    [id = d.id](LauncherUi& ui, tk::Ui& body, const Host&) { return uninstall_dialog(ui, body, id); }};
          },
          [&](const dialog::Settings&) -> Entry {
            return {identity("settings", ""),
                    {inset_clamped(area.x, branded ? 560.0f : 520.0f), tall},
                    {},
                    [branded](LauncherUi& ui, tk::Ui& body, const Host& host) {
                      return branded ? ov_settings_dialog(ui, body)
                                     : DialogAnswer{generic_settings_dialog(ui, body, host), {}};
                    }};
          },
          [&](const dialog::About&) -> Entry {
            return {identity("orvik-about", ""),
                    {inset_clamped(area.x, 580), tall},
                    {},
                    [](LauncherUi& ui, tk::Ui& body, const Host&) {
                      return DialogAnswer{ov_about::ov_about_dialog(ui, body), {}};
                    }};
          },
          [&](const dialog::LauncherUpdate& d) -> Entry {
            return {identity("launcher-update", d.release.tag),
                    {std::min(inset(area.x), 480.0f), std::nullopt},
                    {},
                    [release = d.release](LauncherUi& ui, tk::Ui& body, const Host&) {
                      return launcher_update_dialog(ui, body, release);
                    }};
          },
      },
      dialog);
}

// The open dialog in the shared frame. It closes when its body asks, on a
// click on the backdrop, or on Escape while it is the topmost modal.
std::vector<DialogIntent> open_dialog(LauncherUi& ui, tk::Context& ctx, const Host& host) {
  // A copy: the body may open another dialog or change the window state.
  const Dialog shown = *ui.dialog;
  const tk::Vec2 area = tk::screen_size(ctx);
  const Entry e = entry(shown, provider::current().branded, area);
  auto close = [&] {
    if (ui.dialog && *ui.dialog == shown) ui.dialog.reset();
  };
  if (e.gone && e.gone(ui)) {
    close();
    return {};
  }
  DialogAnswer answer;
  const tk::ModalResponse r =
      tk::modal(ctx, e.identity, dialog_frame(theme::palette(ctx)), e.size.width, e.size.max_height,
                [&](tk::Ui& body) { answer = e.body(ui, body, host); });
  if (answer.close || r.backdrop_clicked ||
      (r.topmost && !tk::popup_open(ctx) && !tk::modifiers_held(ctx) && tk::take_key(ctx, tk::Key::Escape)))
    close();
  return std::move(answer.intents);
}

}  // namespace

DialogSize dialog_size(const Dialog& dialog, bool branded, tk::Vec2 area) {
  return entry(dialog, branded, area).size;
}

DialogSize alert_size(tk::Vec2 area) { return {std::min(inset(area.x), 440.0f), std::nullopt}; }

std::string modal_identity(const Dialog& dialog) { return entry(dialog, false, {}).identity; }

tk::ModalFrame dialog_frame(const theme::Palette& palette) {
  tk::ModalFrame f;
  f.fill = palette.bg;
  f.stroke = {1.0f, palette.line_strong};
  f.rounding = 0;
  f.inner_margin = 24;
  f.shadow = {{0, 8}, 24, 0, {0, 0, 0, static_cast<std::uint8_t>(palette.dark ? 140 : 36)}};
  f.backdrop = {0, 0, 0, 100};
  return f;
}

std::vector<DialogIntent> dialogs(LauncherUi& ui, tk::Context& ctx, const Host& host) {
  // The bottom layer: the open dialog, which opening another replaces, or,
  // while none is open, the first unacknowledged alert.
  std::vector<DialogIntent> asked;
  if (ui.dialog)
    asked = open_dialog(ui, ctx, host);
  else
    alert_popup(ui, ctx);

  // Stacked over that layer, because it must not replace what it lies on:
  // the Add repository dialog opens from the branded Settings dialog, which
  // stays in view under it and is there again, as the user left it, once it
  // closes. It is drawn whatever lies under it, so that an open one never
  // goes without its buttons.
  for (DialogIntent& i : add_repository_dialog(ui, ctx)) asked.push_back(std::move(i));
  return asked;
}

}  // namespace kelvane_launcher_ui::app
