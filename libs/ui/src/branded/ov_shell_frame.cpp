/*
 * Draws the launcher's title bar, menu bar and toolbar and acts on what is clicked in them.
 * ov_shell takes the refresh shortcut, then lays out the menu strip, filled by ov_menus, and after
 * it the toolbar. Clicks end in one of a few ways: check_now, a command passed to send_asked, a
 * new value in dialog, or a direct write to settings. ov_update_ids alone decides which apps
 * "update all" covers, so the button's state, its count and the commands sent follow the same
 * rules.
 */
#include "kelvane_launcher_ui/state/ov_menus.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "ov_dialogs/bidi.hpp"
#include "kelvane_launcher_ui/widgets/chrome.hpp"
#include "kelvane_launcher_ui/views/frame.hpp"
#include "kelvane_launcher_ui/views/views.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "ov_dialogs/bidi.hpp"

#include <algorithm>
#include <functional>
#include <variant>

namespace kelvane_launcher_ui::ov_shell::menus {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;

namespace {

// How the menus' rows read: at least 28 points high, right to left in Arabic.
tk::MenuLook menu_look(i18n::lang::Lang lang) {
  tk::MenuLook look;
  look.rtl = right_to_left(lang.code());
  look.min_height = ITEM_HEIGHT;
  return look;
}

// A menu's item: the text translated into `lang` in a row as wide as the
// menu, with its shortcut's name at the trailing edge when it has one. A
// click (or Enter on it) closes the menus and answers true; a disabled item is
// dimmed and ignores clicks.
bool menu_item(tk::Ui& menu, i18n::lang::Lang lang, std::string_view english, bool enabled = true,
               std::string_view shortcut = {}) {
  return tk::menu_entry(menu, tr::t(lang, english), enabled, shortcut, menu_look(lang));
}

}  // namespace

}  // namespace kelvane_launcher_ui::ov_shell::menus

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace menus = ov_shell::menus;
namespace provider = kelvane_launcher_core::catalog::provider;
using settings::ThemeChoice;
using settings::ViewMode;

namespace {

constexpr float TITLE_SIZE = 18.0f;
// Room before the name; it equals the title size in value only, and either can change alone.
constexpr float TITLE_INSET = 18.0f;

}  // namespace

// The name is measured first, because its cell is given exactly the text's width and the space
// above it depends on the text's height. A bar with less room than TITLE_BAR_HEIGHT is still laid
// out at that height.
void LauncherUi::ov_title_bar(tk::Ui& bar, TitleBar kind) {
  tk::Context& ctx = bar.ctx();
  const float height = std::max(bar.available().y, TITLE_BAR_HEIGHT);
  const tk::FontId font{std::string(tk::PROPORTIONAL), TITLE_SIZE};
  const std::string_view name = provider::current().launcher.name;
  // Must use the same font as the label below, or the cell would not fit the name. The colour has
  // no bearing on the size.
  const tk::Vec2 text = ctx.layout(tk::TextBlock::plain(std::string(name), font, tk::WHITE)).size;

  bar.add_space(TITLE_INSET);
  bar.allocate_ui({text.x, height}, tk::Direction::TopDown, [&](tk::Ui& cell) {
                    // Centres the name: in a bar 40 high, a text 22 high gets 9 above it. A text
                    // taller than the bar would give a negative space, so that is held at 0.
                    cell.add_space(std::max(0.0f, (height - text.y) / 2));
                    // The launcher's name is its own and never translated.
                    bidi::label(cell, name, false, font, bidi::LabelTone::Strong, tk::Align::Start);
                  });
  bar.right_to_left([&](tk::Ui& end) {
    // Only a custom title bar draws its own window buttons, starting from the right edge whatever
    // the language.
    if (kind == TitleBar::Custom) widgets::window_buttons(end, TITLE_BAR_HEIGHT, views::window_button_labels(language));
  });
}

// Gives the keys of the apps that "update all" may start now, in the order of entries. Of three
// apps with an update, one hidden and one with a job running, only the third is returned.
std::vector<std::string> LauncherUi::ov_update_ids() const {
  std::vector<std::string> keys;
  // An empty answer here also disables the toolbar's button.
  if (!capabilities.can_install) return keys;
  // Every app's status, worked out for the navigation once per frame.
  const std::vector<model::Status>& statuses = navigation().statuses;
  // statuses is read with the index of entries, so the two must have the same order and length.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::AppEntry& e = entries[i];
    if (statuses[i] != model::Status::UpdateAvailable) continue;
    if (settings.hidden.contains(std::string(e.key()))) continue;
    // Skips apps already being worked on, those whose download is ready, and those whose build is
    // blocked.
    if (e.job || e.download_ready || model::build_blocked(e)) continue;
    // An update that only the Tamsel app can install is not ours to start.
    if (ov_shell::tamsel_open_to_update(e)) continue;
    keys.emplace_back(e.key());
  }
  return keys;
}

// Works the list out anew instead of taking the toolbar's, and sends one command per app in a
// single batch. The loop keeps the returned vector alive, so its keys can be moved into the
// commands.
void LauncherUi::ov_update_all() {
  Asked asked;
  for (std::string& key : ov_update_ids()) asked.emplace_back(core::protocol::command::InstallOrUpdate{std::move(key)});
  send_asked(*this, std::move(asked));
}

void LauncherUi::ov_shell(tk::Context& ctx, tk::PanelLayout& layout, const Host& host) {
  // Every press of this frame is taken; however many, one check runs.
  if (tk::take_shortcut(ctx, 'R') > 0) check_now();

  layout.top(MENU_BAR_PANEL_ID, std::nullopt, tk::PanelFrame{}, [&](tk::Ui& strip) {
    tk::menu_bar(strip, [&](tk::Ui& bar) { ov_menus(bar, host); });
  });

  layout.top(TOOLBAR_PANEL_ID, std::nullopt, tk::PanelFrame{}, [&](tk::Ui& strip) {
    const bool rtl = ov_shell::right_to_left(language.code());
    // The row is a child that takes no room in the strip by itself; strip.take at the end hands
    // over its size, so it has to come after the last button.
    tk::Ui row = strip.child(rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight, true);
    if (bidi::button(row, tr::t(language, "Refresh"), rtl, bidi::BidiButtonStyle::Standard, 0, menus::ITEM_HEIGHT)
            .clicked)
      check_now();

    // Worked out once for this toolbar, so that the enabled state and the number in the label
    // agree.
    const std::vector<std::string> updates = ov_update_ids();
    bool update_all = false;
    row.add_enabled_scope(!updates.empty(), [&](tk::Ui& scope) {
      update_all = bidi::button(scope, menus::update_all_label(language, updates.size()), rtl,
                                bidi::BidiButtonStyle::Standard, 0, menus::ITEM_HEIGHT)
                       .clicked;
    });
    // The click is carried out of the scope in update_all and acted on only once the button is
    // drawn.
    if (update_all && !updates.empty()) ov_update_all();

    const tk::Response gear =
        bidi::button(row, "\u2699", rtl, bidi::BidiButtonStyle::Standard, 0, menus::ITEM_HEIGHT);
    // The button shows only a gear sign, so the translated word is given both as hover text and as
    // its description.
    const std::string_view hint = tr::t(language, "Settings");
    row.on_hover_text(gear, hint);
    ctx.describe({tk::Role::Button, std::string(hint), true, false, gear.rect});
    if (gear.clicked) dialog = dialog::Settings{};
    strip.take(row);
  });
}

void LauncherUi::ov_menus(tk::Ui& bar, const Host& host) {
  tk::Context& ctx = bar.ctx();

  tk::menu_button(bar, tr::t(language, "File"), [&](tk::Ui& menu) {
    // The shortcut is only shown here; the key press itself is taken in ov_shell, which also works
    // while the menu is closed.
    if (menus::menu_item(menu, language, "Refresh catalog", true, menus::REFRESH_SHORTCUT)) check_now();
    if (menus::menu_item(menu, language, "Open downloads folder"))
      send_asked(*this, {core::protocol::command::DownloadCache{core::protocol::CacheAction::Open}});
    tk::separator(menu);
    if (menus::menu_item(menu, language, "Quit")) host.quit();
  });

  tk::menu_button(bar, tr::t(language, "View"), [&](tk::Ui& menu) {
    // One look serves the submenus and the check below; menu_item makes its own for each row.
    const tk::MenuLook look = menus::menu_look(language);
    tk::submenu_button(
        menu, tr::t(language, "Language"),
        [&](tk::Ui& sub) {
          for (const menus::LanguageChoice& choice : menus::language_choices(language)) {
            // Each language's name reads in its own direction, whatever the
            // window's.
            tk::MenuLook own = look;
            // In an English window the Arabic name still reads right to left, and an English name
            // reads left to right in an Arabic one.
            own.rtl = bidi::first_strong_rtl(choice.label);
            // Choices in this menu only write to settings; no command is sent.
            if (tk::menu_entry(sub, choice.label, true, {}, own)) settings.language = choice.code;
          }
        },
        look);
    tk::submenu_button(
        menu, tr::t(language, "Theme"),
        [&](tk::Ui& sub) {
          if (menus::menu_item(sub, language, "System")) settings.theme = ThemeChoice::System;
          if (menus::menu_item(sub, language, "Light")) settings.theme = ThemeChoice::Light;
          if (menus::menu_item(sub, language, "Dark")) settings.theme = ThemeChoice::Dark;
        },
        look);
    tk::submenu_button(
        menu, tr::t(language, "Layout"),
        [&](tk::Ui& sub) {
          if (menus::menu_item(sub, language, "Grid")) settings.view = ViewMode::Grid;
          // The entry called "List" selects the Table view mode.
          if (menus::menu_item(sub, language, "List")) settings.view = ViewMode::Table;
        },
        look);
    tk::separator(menu);
    tk::menu_check(menu, tr::t(language, "Navigation pane"), settings.orvik.navigation_visible, look);
  });

  tk::menu_button(bar, tr::t(language, "Tools"), [&](tk::Ui& menu) {
    // The computer panel lives in the settings dialog.
    if (menus::menu_item(menu, language, "This computer…")) dialog = dialog::Settings{};
    // A disabled item ignores clicks, so copy_report_enabled is what stands between this menu and
    // the use of machine below.
    if (menus::menu_item(menu, language, "Copy machine report", menus::copy_report_enabled(*this))) {
      // A report that cannot be written copies nothing.
      if (auto text = machine->serialize(); text.ok()) ctx.copy_text(std::move(*text));
    }
  });

  tk::menu_button(bar, tr::t(language, "Help"), [&](tk::Ui& menu) {
    if (menus::menu_item(menu, language, "Orvik Launcher product page"))
      ctx.open_url(ov_shell::product_page(menus::LAUNCHER_SLUG, language.code()));
    // Empty when there is no app to show notes for. The item is then disabled and cannot answer
    // true, which is what makes reading *notes below valid.
    const std::optional<std::string> notes = menus::release_notes_app(*this);
    if (menus::menu_item(menu, language, "Release notes of the selected app", notes.has_value()))
      dialog = dialog::Notes{*notes};
    // Runs the same check as the refresh entries, not one for the launcher alone.
    if (menus::menu_item(menu, language, "Check for Orvik Launcher updates")) check_now();
    if (menus::menu_item(menu, language, "About Orvik Launcher")) open_about(ctx);
  });
}

}  // namespace kelvane_launcher_ui::app
