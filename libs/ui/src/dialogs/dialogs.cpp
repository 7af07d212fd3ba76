#include "kelvane_launcher_ui/dialogs/dialogs.hpp"

#include "kelvane_launcher_ui/dialogs/alerts.hpp"
#include "kelvane_launcher_ui/dialogs/launcher_update.hpp"
#include "kelvane_launcher_ui/dialogs/notes.hpp"
#include "kelvane_launcher_ui/dialogs/uninstall.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <variant>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace provider = core::catalog::provider;

namespace {

constexpr float DIALOG_INSET = 80.0f;  // the window's width (or height) less the dialog's

float inset(float extent) { return extent - DIALOG_INSET; }
float inset_clamped(float extent, float most) { return std::clamp(inset(extent), 0.0f, most); }

bool subject_gone(const LauncherUi& ui, const Dialog& dialog, bool branded) {
  if (const auto* notes = std::get_if<dialog::Notes>(&dialog)) return !branded && !notes_release(ui, notes->id);
  if (const auto* uninstall = std::get_if<dialog::Uninstall>(&dialog)) return ui.entry(uninstall->id) == nullptr;
  return false;
}

bool run_body(LauncherUi& ui, tk::Ui& body, const Dialog& shown, const DialogContents& contents, tk::Vec2 area,
              bool branded) {
  auto hook = [&](const DialogBody& fn) { return fn ? fn(ui, body) : false; };
  return std::visit(
      [&](const auto& d) -> bool {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, dialog::Notes>) {
          return branded ? ov_notes_dialog(ui, body, ui.entry(d.id), area) : notes_dialog(ui, body, d.id, area);
        } else if constexpr (std::is_same_v<T, dialog::Uninstall>) {
          return uninstall_dialog(ui, body, d.id);
        } else if constexpr (std::is_same_v<T, dialog::Settings>) {
          return hook(branded ? contents.ov_settings : contents.settings);
        } else if constexpr (std::is_same_v<T, dialog::About>) {
          return hook(contents.about);
        } else {
          return launcher_update_dialog(ui, body, d.release);
        }
      },
      shown);
}

}  // namespace

DialogSize dialog_size(const Dialog& dialog, bool branded, tk::Vec2 area) {
  const std::optional<float> tall = std::max(0.0f, inset(area.y));
  return std::visit(
      [&](const auto& d) -> DialogSize {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, dialog::Notes>)
          return {branded ? inset_clamped(area.x, 560) : std::min(inset(area.x), 560.0f), std::nullopt};
        else if constexpr (std::is_same_v<T, dialog::Uninstall>)
          return {420, std::nullopt};
        else if constexpr (std::is_same_v<T, dialog::Settings>)
          return {inset_clamped(area.x, branded ? 560.0f : 520.0f), tall};
        else if constexpr (std::is_same_v<T, dialog::About>)
          return {inset_clamped(area.x, 580), tall};
        else
          return {std::min(inset(area.x), 480.0f), std::nullopt};
      },
      dialog);
}

DialogSize alert_size(tk::Vec2 area) { return {std::min(inset(area.x), 440.0f), std::nullopt}; }

std::string modal_identity(const Dialog& dialog) {
  auto join = [](std::string_view kind, std::string_view second) {
    std::string s(kind);
    s.push_back('\x1f');
    s.append(second);
    return s;
  };
  return std::visit(
      [&](const auto& d) -> std::string {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, dialog::Notes>)
          return join("notes", d.id);
        else if constexpr (std::is_same_v<T, dialog::Uninstall>)
          return join("uninstall", d.id);
        else if constexpr (std::is_same_v<T, dialog::Settings>)
          return join("settings", "");
        else if constexpr (std::is_same_v<T, dialog::About>)
          return join("orvik-about", "");
        else
          return join("launcher-update", d.release.tag);
      },
      dialog);
}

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

void dialogs(LauncherUi& ui, tk::Context& ctx, const DialogContents& contents) {
  if (!ui.dialog) {
    alert_popup(ui, ctx);
    return;
  }
  // A copy: the body may open another dialog or change the window state.
  const Dialog shown = *ui.dialog;
  const bool branded = provider::current().branded;
  const tk::Vec2 area = tk::screen_size(ctx);
  auto close = [&] {
    if (ui.dialog && *ui.dialog == shown) ui.dialog.reset();
  };
  if (subject_gone(ui, shown, branded)) {
    close();
    return;
  }
  const DialogSize size = dialog_size(shown, branded, area);
  bool asked = false;
  const tk::ModalResponse r =
      tk::modal(ctx, modal_identity(shown), dialog_frame(theme::palette(ctx)), size.width, size.max_height,
                [&](tk::Ui& body) { asked = run_body(ui, body, shown, contents, area, branded); });
  if (asked || r.backdrop_clicked ||
      (r.topmost && !tk::popup_open(ctx) && !tk::modifiers_held(ctx) && tk::take_key(ctx, tk::Key::Escape)))
    close();
}

}  // namespace kelvane_launcher_ui::app
