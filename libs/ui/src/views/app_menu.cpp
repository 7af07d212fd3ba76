/*
 * Builds the popup menu for one app and carries out the entry the user picks. The menu function
 * opens the popup, menu_body gets the entries from items, measures and draws them, and hands the
 * clicked one to choose. That step either returns commands for the caller to pass on, or changes
 * the window's own state or opens a link and returns nothing to send. The entry list is made
 * afresh on each run of the popup body from the app's status, the launcher's capabilities and the
 * catalog's branding, so no entry outlives the frame that drew it.
 */
#include "kelvane_launcher_ui/views/app_menu.hpp"

#include "kelvane_launcher_ui/views/actions.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/widgets/widgets.hpp"

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace kelvane_launcher_ui::app_menu {

namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace tr = i18n::translate;
namespace cmd = core::protocol::command;
namespace tk = toolkit;
using core::platform::PackageKind;
using model::Status;

namespace {

constexpr float ITEM_HEIGHT = 26.0f;
constexpr float ITEM_PADDING = 8.0f;
constexpr float SEPARATOR_HEIGHT = 7.0f;

std::string t(i18n::lang::Lang lang, std::string_view english) { return std::string(tr::t(lang, english)); }

// Leaves url and danger at their defaults; callers that need them set them on the returned item.
Item item(Action action, std::string text, bool enabled = true) {
  Item i;
  i.action = action;
  i.text = std::move(text);
  i.enabled = enabled;
  return i;
}

Item link(i18n::lang::Lang lang, std::string_view english, std::string url) {
  Item i = item(Action::OpenUrl, t(lang, english));
  i.url = std::move(url);
  return i;
}

void separator(tk::Ui& menu, float width) {
  // Takes space that senses hovering but not clicks, and draws the line through its middle, 3.5
  // points below the top of the 7 point strip.
  tk::Response r = menu.allocate_exact({width, SEPARATOR_HEIGHT}, tk::Sense::Hover);
  const float y = r.rect.center().y;
  menu.painter().line({r.rect.min.x, y}, {r.rect.max.x, y}, {1.0f, theme::palette(menu.ctx()).line});
}

// One plain menu entry across the menu's width; true when clicked.
bool menu_item(tk::Ui& menu, const Item& it, float width, bool rtl) {
  tk::Context& ctx = menu.ctx();
  const theme::Palette p = theme::palette(ctx);
  bool clicked = false;
  menu.add_enabled_scope(it.enabled, [&](tk::Ui& row) {
    tk::Response r = row.allocate_exact({width, ITEM_HEIGHT}, tk::Sense::Click);
    // Up, Down and Enter reach the entries as they reach the toolkit's own.
    const bool highlighted = tk::menu_keys(row, r) && row.enabled();
    // A disabled entry gets neither the band nor the pointing hand, even with the pointer over it.
    const bool hovered = r.hovered && row.enabled();
    if (hovered || highlighted) row.painter().rect_filled(r.rect, 0, p.bg_sunken);
    if (hovered) ctx.set_cursor(tk::Cursor::PointingHand);
    tk::Color32 color = p.text;
    if (it.danger) color = p.danger;
    // A disabled entry is dimmed by its disabled scope.
    // Painted rather than laid out as a label of its own, so that nothing
    // over the entry competes with it for the pointer inside the popup.
    auto block = tk::TextBlock::plain(it.text, ctx.text_style(tk::TextStyle::Body), color);
    block.rtl = rtl;
    // Laid out before it is placed, because right-to-left text is positioned back from the right
    // edge by its own width. In a row 200 wide, text 60 wide starts at 200 - 8 - 60 = 132.
    const tk::Galley g = ctx.layout(block);
    const float x = rtl ? r.rect.max.x - ITEM_PADDING - g.size.x : r.rect.min.x + ITEM_PADDING;
    row.painter().galley({x, r.rect.center().y - g.size.y / 2}, g);
    // Painted text is no widget, so the entry's role, name and enabled state have to be described
    // by hand.
    ctx.describe({tk::Role::Button, it.text, row.enabled(), false, r.rect});
    // The result leaves the scope through the captured variable, and a disabled entry never
    // reports a click.
    clicked = r.clicked && row.enabled();
  });
  return clicked;
}

}  // namespace

// Returns the English text, which items passes to the translation as its key, so rewording a label
// here also means changing its translations. The empty result after the switch covers a value
// outside the listed kinds.
std::string_view kind_label(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi: return "Installer (.msi)";
    case PackageKind::PortableZip: return "Portable (.zip)";
    case PackageKind::Dmg: return "Disk image (.dmg)";
    case PackageKind::AppImage: return "AppImage";
    case PackageKind::Deb: return "Debian package (.deb)";
    case PackageKind::Rpm: return "RPM package (.rpm)";
    case PackageKind::Flatpak: return "Flatpak bundle";
    case PackageKind::TarGz: return "Tarball (.tar.gz)";
  }
  return "";
}

// Entries appear in the order they are pushed. Whether this launcher can install decides the
// middle of the menu: if it can, there are entries that act on the installed app; if it can't,
// there are direct downloads for the release.
std::vector<Item> items(const app::LauncherUi& ui, const model::AppEntry& entry, Status status, bool compact) {
  std::vector<Item> out;
  const bool can_install = ui.capabilities.can_install;
  const bool installed = actions::installed(status);
  const bool blocked = model::build_blocked(entry);
  const bool branded = provider::current().branded;
  const core::release::Release* release = entry.found_release();
  const std::string key(entry.key());

  if (release) out.push_back(item(Action::ReleaseNotes, t(ui.language, "Release notes")));

  // Offered for a download that is complete but not yet installed, either as a first install or as
  // an update. A partial file or a blocked build leaves the entry out.
  if (can_install && entry.download_ready && !entry.partial && !blocked &&
      (status == Status::Available || status == Status::UpdateAvailable))
    out.push_back(item(Action::DownloadAgain, t(ui.language, "Download again")));

  if (can_install && installed) {
    out.push_back(item(Action::Open, t(ui.language, "Open")));
    out.push_back(item(Action::Reveal, t(ui.language, ui.capabilities.reveal_label)));
    // A blocked build greys this entry out instead of removing it, and roll back is treated the
    // same way when there is nothing to go back to.
    if (status == Status::UpToDate) out.push_back(item(Action::Reinstall, t(ui.language, "Reinstall"), !blocked));
    if (branded)
      out.push_back(item(Action::RollBack, t(ui.language, "Roll back to previous version"), entry.rollback_available));
    // A default-constructed Item is a separator; the drawing code tells it apart through
    // separator().
    out.push_back({});
    Item uninstall = item(Action::Uninstall, t(ui.language, "Uninstall…"));
    uninstall.danger = true;
    out.push_back(std::move(uninstall));
  }

  if (!can_install && release) {
    // Release files are matched by the app's key first and then by the product's further prefixes.
    std::vector<std::string> prefixes{key};
    for (auto p : entry.product->asset_prefixes) prefixes.emplace_back(p);
    std::vector<Item> formats;
    // Each kind is asked for alone, through a span of one element, so every format with a matching
    // file gets its own entry. A single call with all the kinds would give one pick. Kinds with no
    // file in the release are skipped.
    for (PackageKind kind : model::default_kinds(ui.platform.os)) {
      auto picked = core::platform::pick_asset(*release, prefixes, ui.platform, std::span(&kind, 1));
      if (!picked || !picked->asset) continue;
      Item i =
          item(Action::OpenUrl, t(ui.language, kind_label(kind)) + " · " + widgets::human_bytes(picked->asset->size));
      i.url = picked->asset->url;
      formats.push_back(std::move(i));
    }
    // The separator waits until a format is known to exist, so a release with no fitting file
    // leaves no empty group.
    if (!formats.empty()) {
      out.push_back({});
      for (auto& f : formats) out.push_back(std::move(f));
    }
  }

  if (compact) {
    out.push_back({});
    if (branded) {
      out.push_back(link(ui.language, "Product page", ov_shell::product_page(key, ui.language.code())));
    } else {
      // The releases link is this same address with "/releases" added, so the address must not end
      // in a slash.
      std::string repo_page(kelvane_build::github_web);
      repo_page += '/';
      repo_page += entry.product->repo;
      out.push_back(link(ui.language, "Website", provider::current().app_website(key)));
      out.push_back(link(ui.language, "GitHub repository", repo_page));
      out.push_back(link(ui.language, "All releases", repo_page + "/releases"));
    }
  }

  // This group has no condition, so the menu always holds at least one entry. The set tested here
  // is the one choose edits, which makes the entry flip between hiding and unhiding the next time
  // the menu is built.
  out.push_back({});
  const bool hidden = ui.settings.hidden.contains(key);
  out.push_back(item(hidden ? Action::Unhide : Action::Hide, t(ui.language, hidden ? "Unhide App" : "Hide App")));
  return out;
}

// Commands go back to the caller in the order they must run. Dialogs, links and hiding take effect
// right here and return an empty result.
app::Asked choose(app::LauncherUi& ui, tk::Context& ctx, std::string_view key, const Item& it) {
  const std::string id(key);
  switch (it.action) {
    case Action::None: break;
    case Action::ReleaseNotes: ui.dialog = app::dialog::Notes{id}; break;
    // With no job running the cancel drops the kept download, so the
    // install that follows fetches the file anew.
    case Action::DownloadAgain: return {cmd::Cancel{id}, cmd::InstallOrUpdate{id}};
    case Action::Open: return {cmd::Launch{id}};
    case Action::Reveal: return {cmd::Reveal{id}};
    case Action::Reinstall: return {cmd::InstallOrUpdate{id}};
    case Action::RollBack: return {cmd::RollBack{id}};
    case Action::Uninstall: ui.dialog = app::dialog::Uninstall{id}; break;
    case Action::OpenUrl: ctx.open_url(it.url); break;
    case Action::Hide: ui.settings.hidden.insert(id); break;
    case Action::Unhide: ui.settings.hidden.erase(id); break;
  }
  return {};
}

// No value means nothing was clicked. An empty Asked means a click that choose has already dealt
// with; menu relies on the difference to close the popup in that case too.
std::optional<app::Asked> menu_body(app::LauncherUi& ui, tk::Ui& menu, const model::AppEntry& entry, Status status,
                                    bool compact) {
  const std::string key(entry.key());
  const std::vector<Item> list = items(ui, entry, status, compact);
  const bool rtl = ov_shell::right_to_left(ui.language.code());
  // The popup grows to what its entries take, at least the menu's least
  // width; every entry spans the same width so the hover band lines up.
  tk::Context& ctx = menu.ctx();
  // The least width includes the menu's margin on both sides, while the entries lie between the
  // margins.
  float width = MENU_MIN_WIDTH - 2 * ctx.style().spacing.menu_margin;
  for (const Item& it : list) {
    if (it.separator()) continue;
    // White is arbitrary here, since this layout is measured and never painted. The text style and
    // direction must match those in menu_item, or entries could outgrow the width.
    auto block = tk::TextBlock::plain(it.text, ctx.text_style(tk::TextStyle::Body), tk::WHITE);
    block.rtl = rtl;
    width = std::max(width, ctx.layout(block).size.x + 2 * ITEM_PADDING);
  }
  const Item* chosen = nullptr;
  // menu_item stands before the test of chosen, so the remaining entries are still drawn after a
  // click. The first one clicked wins.
  for (const Item& it : list) {
    if (it.separator()) {
      separator(menu, width);
    } else if (menu_item(menu, it, width, rtl) && !chosen) {
      chosen = &it;
    }
  }
  if (!chosen) return std::nullopt;
  // Runs after the loop, so the settings the list was built from don't change while it is being
  // drawn.
  return choose(ui, menu.ctx(), key, *chosen);
}

app::Asked menu(app::LauncherUi& ui, tk::Ui& area, const model::AppEntry& entry, Status status, bool compact) {
  app::Asked asked;
  // Each app's button keeps its own popup memory, whatever else the row holds.
  area.push_id(entry.key(), [&](tk::Ui& row) {
    widgets::more_menu(row, [&](tk::Ui& popup) {
      // The popup closes on any choice, including one that leaves no command to send.
      if (auto chosen = menu_body(ui, popup, entry, status, compact)) {
        asked = std::move(*chosen);
        popup.close_menu();
      }
    });
  });
  return asked;
}

}  // namespace kelvane_launcher_ui::app_menu
