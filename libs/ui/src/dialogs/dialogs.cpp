#include "kelvane_launcher_ui/dialogs/dialogs.hpp"

#include "kelvane_launcher_ui/dialogs/alerts.hpp"
#include "kelvane_launcher_ui/views/banners.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/notes_view.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <variant>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = core::catalog::provider;
namespace lr = core::protocol::latest_release;
using core::platform::PackageKind;

namespace {

constexpr float ICON_SIZE = 40.0f;
constexpr float TITLE_SIZE = 22.0f;
constexpr float TITLE_GAP = 4.0f;
constexpr float TITLE_BELOW = 14.0f;
constexpr float DIALOG_INSET = 80.0f;  // the window's width (or height) less the dialog's

float inset(float extent) { return extent - DIALOG_INSET; }
float inset_clamped(float extent, float most) { return std::clamp(inset(extent), 0.0f, most); }

std::string_view lang_code() { return tr::current().code(); }
bool rtl_layout() { return ov_shell::right_to_left(lang_code()); }

std::optional<widgets::Icon> app_icon(std::string_view id) {
  const provider::Icon* icon = provider::current().find_icon(id);
  if (!icon) return std::nullopt;
  return widgets::Icon{icon->uri, icon->bytes};
}

const lr::Found* found_latest(const model::AppEntry& entry) {
  return entry.latest ? std::get_if<lr::Found>(&*entry.latest) : nullptr;
}

// A row in the direction the interface reads; items in it are vertically
// centred on `height` by the callers that need it.
void reading_row(tk::Ui& ui, float height, const std::function<void(tk::Ui&)>& body) {
  ui.allocate_ui({ui.available().x, height}, rtl_layout() ? tk::Direction::RightToLeft : tk::Direction::LeftToRight,
                 body);
}

// A HUD link centred in a row of button height.
void centred_link(tk::Ui& row, std::string_view label, std::string_view url) {
  const tk::Galley g = widgets::hud_galley(row.ctx(), std::string(label) + " \u2197", tk::TRANSPARENT);
  row.allocate_ui({g.size.x, widgets::BUTTON_HEIGHT}, tk::Direction::TopDown, [&](tk::Ui& cell) {
    cell.add_space(std::max(0.0f, (widgets::BUTTON_HEIGHT - g.size.y) / 2));
    widgets::hud_link(cell, label, url);
  });
}

// A wrapped text in the body style that reads from the right in Arabic.
void wrapped(tk::Ui& ui, std::string_view text, tk::Color32 color) {
  const bool rtl = rtl_layout();
  auto block = tk::TextBlock::plain(std::string(text), ui.ctx().text_style(tk::TextStyle::Body), color);
  block.wrap = true;
  block.rtl = rtl;
  if (rtl)
    ui.right_to_left([&](tk::Ui& r) { r.text(block); });
  else
    ui.text(block);
}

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

void title(tk::Ui& ui, const std::optional<widgets::Icon>& icon, std::string_view title, std::string_view subtitle) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const bool rtl = ui.direction() == tk::Direction::RightToLeft || rtl_layout();
  const float width = std::max(0.0f, ui.available().x);
  const float icon_w = icon ? ICON_SIZE : 0.0f;
  const float text_w = std::max(10.0f, width - icon_w - TITLE_GAP);

  auto head_block = widgets::heading(title, p.text_strong, TITLE_SIZE);
  head_block.wrap = true;
  head_block.max_width = text_w;
  head_block.rtl = rtl;
  const tk::Galley head = ctx.layout(head_block);
  std::optional<tk::Galley> sub;
  if (!subtitle.empty()) sub = widgets::hud_galley(ctx, subtitle, p.text_faint);
  const float column_h = head.size.y + (sub ? TITLE_GAP + sub->size.y : 0.0f);
  const float row_h = std::max(icon_w, column_h);
  const tk::Response row = ui.allocate_exact({width, row_h}, tk::Sense::Hover);
  const tk::Rect& rr = row.rect;
  tk::Painter painter = ui.painter();

  if (icon) {
    const float x = rtl ? rr.max.x - ICON_SIZE : rr.min.x;
    const tk::Rect at = tk::Rect::from_min_size({x, rr.min.y + (row_h - ICON_SIZE) / 2}, {ICON_SIZE, ICON_SIZE});
    widgets::paint_icon(ui, at, *icon);
    ctx.describe({tk::Role::Image, std::string(icon->uri), true, false, at});
  }
  // The text column starts after the icon and its gap, from the reading side.
  const float start = rtl ? rr.max.x - icon_w - TITLE_GAP : rr.min.x + icon_w + TITLE_GAP;
  float y = rr.min.y + (row_h - column_h) / 2;
  auto place = [&](const tk::Galley& g, std::string_view text) {
    const tk::Vec2 at{rtl ? start - g.size.x : start, y};
    painter.galley(at, g);
    ctx.describe({tk::Role::Label, std::string(text), true, false, tk::Rect::from_min_size(at, g.size)});
    y += g.size.y + TITLE_GAP;
  };
  place(head, title);
  if (sub) place(*sub, subtitle);
  ui.add_space(TITLE_BELOW);
}

// ---- release notes ----

std::optional<std::string> notes_subtitle(const core::release::Release& release) {
  if (!release.published_at) return std::nullopt;
  const std::string date = views::date_text(*release.published_at);
  return tr::fmt(tr::t("Released {date}"), {{"date", date}});
}

const core::release::Release* notes_release(const LauncherUi& ui, std::string_view app_id) {
  const model::AppEntry* entry = ui.entry(app_id);
  if (!entry) return nullptr;
  const lr::Found* found = found_latest(*entry);
  return found ? &found->release : nullptr;
}

bool notes_dialog(LauncherUi& ui, tk::Ui& body, std::string_view app_id, tk::Vec2 area) {
  const core::release::Release* release = notes_release(ui, app_id);
  if (!release) return true;
  const model::AppEntry& entry = *ui.entry(app_id);
  const std::string heading = std::string(entry.product->name) + " " + release->version_label();
  title(body, app_icon(app_id), heading, notes_subtitle(*release).value_or(""));
  tk::scroll_area(body, "notes", 0.6f * area.y, [&](tk::Ui& inner) {
    if (!release->notes.empty())
      notes::show(inner, release->notes);
    else
      wrapped(inner,
              tr::t("These notes weren't fetched (GitHub's request limit was reached). They're on the release page."),
              inner.visuals().text_color());
  });
  body.add_space(12);
  bool close = false;
  reading_row(body, widgets::BUTTON_HEIGHT, [&](tk::Ui& row) {
    centred_link(row, tr::t("Open on GitHub"), release->html_url);
    row.right_to_left([&](tk::Ui& buttons) {
      close = widgets::button(buttons, tr::t("Close"), widgets::ButtonKind::Secondary, 90).clicked;
    });
  });
  return close;
}

bool ov_notes_dialog(LauncherUi& ui, tk::Ui& body, const model::AppEntry* entry, tk::Vec2 area) {
  (void)ui;
  const bool rtl = rtl_layout();
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  const tk::FontId font = body.ctx().text_style(tk::TextStyle::Body);
  // Labels and buttons keep to the right edge in Arabic.
  auto line = [&](const std::function<void(tk::Ui&)>& draw) {
    if (rtl)
      body.right_to_left(draw);
    else
      draw(body);
  };
  const lr::Found* found = entry ? found_latest(*entry) : nullptr;
  if (found) {
    const std::string heading =
        std::string(entry->product->name) + " " + ov_shell::release_label(*entry->product, found->release);
    line([&](tk::Ui& u) {
      ov_dialogs::bidi::label(u, heading, rtl, font, ov_dialogs::bidi::LabelTone::Normal, align);
    });
    tk::scroll_area(body, "ov-notes", 0.6f * area.y, [&](tk::Ui& inner) {
      const std::string notes = ov_shell::localized_notes(found->release.notes);
      auto draw = [&](tk::Ui& u) {
        ov_dialogs::bidi::label(u, notes, rtl, font, ov_dialogs::bidi::LabelTone::Normal, align);
      };
      if (rtl)
        inner.right_to_left(draw);
      else
        draw(inner);
    });
    line([&](tk::Ui& u) { ov_shell::product_link(u, entry->key()); });
  }
  bool close = false;
  line([&](tk::Ui& u) {
    close = ov_dialogs::bidi::button(u, tr::t("Close"), rtl, ov_dialogs::bidi::BidiButtonStyle::Standard, 0, 28)
                .clicked;
  });
  return close;
}

// ---- uninstall ----

std::string_view uninstall_sentence(const std::optional<core::status::Installed>& installed) {
  using core::status::Origin;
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

bool uninstall_dialog(LauncherUi& ui, tk::Ui& body, std::string_view app_id) {
  const model::AppEntry* entry = ui.entry(app_id);
  if (!entry) return true;
  const theme::Palette p = theme::palette(body.ctx());
  title(body, app_icon(app_id), tr::fmt(tr::t("Uninstall {name}?"), {{"name", entry->product->name}}), "");
  wrapped(body, tr::t(uninstall_sentence(entry->installed)), p.text_muted);
  body.add_space(20);
  bool close = false;
  // The confirming button keeps to the right edge in every language.
  body.right_to_left([&](tk::Ui& row) {
    if (widgets::button(row, tr::t("Uninstall"), widgets::ButtonKind::Danger, 110).clicked) {
      ui.backend->send(core::protocol::command::Uninstall{std::string(app_id)});
      close = true;
    }
    if (widgets::button(row, tr::t("Cancel"), widgets::ButtonKind::Secondary, 90).clicked) close = true;
  });
  return close;
}

// ---- launcher update ----

bool launcher_update_dialog(LauncherUi& ui, tk::Ui& body, const core::release::Release& release) {
  const theme::Palette p = theme::palette(body.ctx());
  title(body, widgets::launcher_icon(),
        tr::fmt(tr::t("Orvik Launcher {version} is available."), {{"version", release.version_label()}}), "");
  wrapped(body, tr::t("A new version is available. Would you like to relaunch with the updated version?"),
          p.text_muted);
  body.add_space(14);
  bool close = false;
  reading_row(body, widgets::BUTTON_HEIGHT, [&](tk::Ui& row) {
    centred_link(row, tr::t("What's new"), release.html_url);
    row.right_to_left([&](tk::Ui& buttons) {
      if (ui.capabilities.can_self_update) {
        const tk::Response r = widgets::button(buttons, tr::t("Update and restart"), widgets::ButtonKind::Primary, 0);
        buttons.on_hover_text(r, tr::t("Downloads the new version, replaces this one and opens it again"));
        if (r.clicked) {
          ui.backend->send(core::protocol::command::UpdateLauncher{});
          close = true;
        }
      } else if (widgets::button(buttons, tr::t("Download"), widgets::ButtonKind::Primary, 0).clicked) {
        buttons.ctx().open_url(launcher_download_url(release, ui.platform, provider::current().launcher.key));
        close = true;
      }
      if (widgets::button(buttons, tr::t("Later"), widgets::ButtonKind::Secondary, 80).clicked) close = true;
    });
  });
  return close;
}

}  // namespace kelvane_launcher_ui::app
