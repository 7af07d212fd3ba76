/*
 * Draws the launcher's title bar and the toolbar of filters, search and sorting under it, and
 * works out what the toolbar offers. Both bars lay out their right-hand group first, from the
 * right edge inwards, and give the left-hand group the width that remains. Clicks change the
 * window's own state, such as the open dialog, the view or the sort order, while updates go out as
 * a batch of commands. The helpers at the top take their counts and keys from the entries and
 * settings each time they are called, so they hold no state.
 */
#include "kelvane_launcher_ui/generic/generic_header.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/chrome.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/views/views.hpp"
#include "kelvane_launcher_ui/state/visible_apps.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::generic {

namespace tk = toolkit;
namespace tr = i18n::translate;
using settings::Filter;
using settings::SortKey;

// Hidden apps are left out here and in update_all_keys, so the button does not offer updates for
// apps the user put away.
std::size_t pending_updates(const app::LauncherUi& ui) {
  std::size_t n = 0;
  for (const model::AppEntry& e : ui.entries)
    if (!ui.settings.hidden.contains(std::string(e.key())) && ui.status_of(e) == model::Status::UpdateAvailable) ++n;
  return n;
}

std::vector<widgets::Cell<Filter>> filter_cells(const app::LauncherUi& ui, const theme::Palette& palette) {
  std::vector<model::Status> statuses;
  statuses.reserve(ui.entries.size());
  // Worked out once, in the order of the entries, because each cell's count below needs the whole
  // list again.
  for (const model::AppEntry& e : ui.entries) statuses.push_back(ui.status_of(e));
  auto count = [&](Filter f) -> std::uint64_t {
    // The count runs on a copy of the settings with only the filter replaced, so counting a cell
    // never changes the filter the user has chosen.
    settings::Settings only = ui.settings;
    only.filter = f;
    return app::visible_keys(ui.entries, statuses, only, "").size();
  };
  std::vector<widgets::Cell<Filter>> cells;
  auto add = [&](Filter f, std::string_view label, std::string_view hint, std::optional<tk::Color32> accent) {
    // The label arrives already translated, since one of them needs a context, while the hint
    // arrives in English and is translated here.
    cells.push_back({f, std::string(label), std::string(tr::t(ui.language, hint)), count(f), accent});
  };
  add(Filter::All, tr::t(ui.language, "All"), "Every Vandrel app", std::nullopt);
  // Where apps can't be installed, the cells about installing and updating are left out.
  if (ui.capabilities.can_install) {
    add(Filter::Installed, tr::tr_ctx(ui.language, "filter", "Installed"), "Apps on this computer", std::nullopt);
    add(Filter::Updates, tr::t(ui.language, "Updates"), "Installed apps with a newer version", palette.warning);
    add(Filter::NotInstalled, tr::t(ui.language, "Not installed"), "Apps you can install", std::nullopt);
  }
  // With nothing hidden there is no such cell.
  if (!ui.settings.hidden.empty()) add(Filter::Hidden, tr::t(ui.language, "Hidden Apps"), "Apps you hid", std::nullopt);
  return cells;
}

// One app has a sentence of its own; other counts go into the placeholder, so 3 gives "Update all
// (3)".
std::string update_all_label(i18n::lang::Lang lang, std::size_t count) {
  if (count == 1) return std::string(tr::t(lang, "Update 1 app"));
  return tr::fmt(tr::t(lang, "Update all ({count})"), {{"count", std::to_string(count)}});
}

std::vector<std::string> update_all_keys(const app::LauncherUi& ui) {
  std::vector<std::string> keys;
  for (const model::AppEntry& e : ui.entries) {
    if (ui.settings.hidden.contains(std::string(e.key()))) continue;
    // An app that already has a job is passed over, so the batch does not ask for it a second
    // time.
    if (ui.status_of(e) != model::Status::UpdateAvailable || e.job) continue;
    keys.emplace_back(e.key());
  }
  return keys;
}

// Choosing a key always sets its starting direction, even when that key was already chosen: Latest
// starts newest first, Name starts ascending. The three descending keys must match newest_first in
// the table's code, or the two views would start the same sort in opposite directions.
void choose_sort(settings::Settings& settings, SortKey key) {
  settings.sort = key;
  settings.sort_descending = key == SortKey::Installed || key == SortKey::Latest || key == SortKey::Released;
}

}  // namespace kelvane_launcher_ui::generic

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
using settings::SortKey;
using settings::ViewMode;

namespace {

void vertical_line(tk::Ui& row, float height, tk::Color32 color) {
  // The line takes one point of the row's width even when it isn't painted, so the layout is the
  // same either way.
  const tk::Rect at = row.allocate_exact({1, height}, tk::Sense::Hover).rect;
  if (const tk::Painter painter = row.painter(); painter.is_visible()) painter.rect_filled(at, 0, color);
}

}  // namespace

void LauncherUi::header(tk::Ui& bar, TitleBar kind, float height) {
  tk::Context& ctx = bar.ctx();
  const theme::Palette p = theme::palette(ctx);
  const provider::Catalog& catalog = provider::current();
  // The gaps in this bar are all explicit, which the width sums further down rely on.
  bar.spacing().item_spacing.x = 0;

  if (kind == TitleBar::Overlay) bar.add_space(generic::DRAG_ONLY_GAP);
  // The scale stretches only the width: at 1.5 the logo is one and a half times as wide as it is
  // high. Without a launcher icon it is square.
  const float scale = catalog.launcher_icon ? catalog.launcher_icon->scale : 1.0f;
  const tk::Rect slot =
      bar.allocate_exact({generic::LOGO_MARGIN + generic::LOGO_HEIGHT * scale, height}, tk::Sense::Hover).rect;
  // Centred in its slot, so half of the margin falls on each side.
  const tk::Rect logo = tk::Rect::from_min_size(
      {slot.center().x - generic::LOGO_HEIGHT * scale / 2, slot.center().y - generic::LOGO_HEIGHT / 2},
      {generic::LOGO_HEIGHT * scale, generic::LOGO_HEIGHT});
  widgets::paint_icon(bar, logo, widgets::launcher_icon());
  ctx.describe({tk::Role::Image, std::string(tr::t(language, catalog.header_title)), true, false, logo});

  // The right-hand group first, so the left one knows the width it leaves.
  const tk::Rect rest{{bar.min_rect().max.x, bar.max_rect().min.y}, bar.max_rect().max};
  // Items run from the right edge leftwards, so the order of the calls is the reverse of what is
  // read from left to right: Grid, added after Table, stands to its left.
  tk::Ui right = bar.child_at(rest, tk::Direction::RightToLeft);
  right.spacing().item_spacing.x = 0;
  if (kind == TitleBar::Custom) widgets::window_buttons(right, height, views::window_button_labels(language));
  if (widgets::nav_icon(right, "\u2699", tr::t(language, "Settings"), false, height).clicked)
    dialog = Dialog{dialog::Settings{}};
  if (widgets::nav_icon(right, "\u27F3", tr::t(language, "Check for updates"), checking, height).clicked) check_now();
  right.add_space(6);
  // A catalog without a community address gets no link.
  if (catalog.community_url) {
    if (widgets::nav_link(right, "Discord", tr::t(language, "Join the Orvik community"), height, false).clicked)
      ctx.open_url(std::string(*catalog.community_url));
  }
  right.add_space(6);
  vertical_line(right, height, p.line);
  right.add_space(6);
  if (widgets::nav_link(right, tr::t(language, "Table"), tr::t(language, "Show apps as a table"), height,
                        settings.view == ViewMode::Table)
          .clicked)
    settings.view = ViewMode::Table;
  if (widgets::nav_link(right, tr::t(language, "Grid"), tr::t(language, "Show apps as cards"), height,
                        settings.view == ViewMode::Grid)
          .clicked)
    settings.view = ViewMode::Grid;
  right.add_space(6);
  vertical_line(right, height, p.line);

  // What lies between the logo and the leftmost item of the right group; never negative, even when
  // that group takes more than the bar has.
  const float room = std::max(0.0f, right.min_rect().min.x - rest.min.x);
  tk::Ui left = bar.child_at({rest.min, {rest.min.x + room, rest.max.y}}, tk::Direction::LeftToRight);
  left.spacing().item_spacing.x = 0;
  const std::string_view launcher = tr::t(language, "Launcher");
  const float tag_w = ctx.layout(widgets::tag_text(launcher, p.text)).size.x + 16;
  // The tag is dropped whole when it doesn't fit. The 17 are the line's 1 point and the gap of 16,
  // so a text 60 wide makes a tag of 76 and needs 93.
  if (left.available().x >= tag_w + 17) {
    vertical_line(left, height, p.line);
    left.add_space(16);
    left.vertical([&](tk::Ui& column) {
      // The column starts at the top of the bar, so half of the spare height goes above the tag: a
      // bar of 48 and a badge of 20 would give 14.
      column.add_space(std::max(0.0f, (height - widgets::BADGE_HEIGHT) / 2));
      widgets::tag(column, launcher, p.contrast, p.on_contrast);
    });
  }
  const std::string_view subtitle = tr::t(language, catalog.header_subtitle);
  // Measured against what the tag has left, so the tag comes first when there is room for only one
  // of them.
  if (!subtitle.empty() && left.available().x >= widgets::hud_galley(ctx, subtitle, p.text_muted).size.x + 12) {
    left.add_space(12);
    left.vertical([&](tk::Ui& column) {
      column.add_space(std::max(0.0f, (height - widgets::HUD_FONT_SIZE) / 2 - 2));
      widgets::hud(column, subtitle, p.text_muted);
    });
  }
}

void LauncherUi::filter_toolbar(tk::Ui& row) {
  tk::Context& ctx = row.ctx();
  const theme::Palette p = theme::palette(ctx);
  const float height = generic::SEARCH_MIN_HEIGHT;
  const float width = row.available().x;
  const float sx = row.spacing().item_spacing.x;
  const std::size_t pending = generic::pending_updates(*this);
  const bool update_all = capabilities.can_install && pending > 0;
  const bool grid = settings.view == ViewMode::Grid;

  auto cells = generic::filter_cells(*this, p);
  float cells_w = 0;
  for (const auto& c : cells) cells_w += widgets::cell_width(ctx, c.label, c.count);
  // The sort box counts only in the grid, because the table is sorted by its headers.
  float controls_w = generic::SEARCH_WIDTH + (grid ? sx + generic::SORT_WIDTH : 0.0f);
  if (update_all)
    controls_w += widgets::button_width(ctx, generic::update_all_label(language, pending), 0) + 4 + sx;
  // A window too narrow for the cells beside the controls puts the controls
  // on a line of their own under the cells, so that neither covers the other.
  const bool two_lines = cells_w + sx + controls_w > width;
  const float sy = row.spacing().item_spacing.y;
  // Both lines are taken from the row as one block, and the regions below are placed inside it by
  // position.
  const tk::Rect area = row.allocate_exact({width, two_lines ? 2 * height + sy : height}, tk::Sense::Hover).rect;
  const tk::Rect cells_line{area.min, {area.max.x, area.min.y + height}};
  const tk::Rect controls_line = two_lines ? tk::Rect{{area.min.x, area.max.y - height}, area.max} : cells_line;

  // Right part first, laid out from the right edge.
  tk::Ui right = row.child_at(controls_line, tk::Direction::RightToLeft);
  if (update_all) {
    if (widgets::button(right, generic::update_all_label(language, pending), widgets::ButtonKind::Primary, 0).clicked) {
      Asked asked;
      // The keys are gathered at the moment of the click and go out together as one request.
      for (const std::string& key : generic::update_all_keys(*this))
        asked.emplace_back(core::protocol::command::InstallOrUpdate{key});
      send_asked(*this, std::move(asked));
    }
    right.add_space(4);
  }
  tk::TextFieldOptions field;
  const std::string_view hint = tr::t(language, "Search apps");
  const bool rtl = ov_shell::right_to_left(language.code());
  // Only the text shown in the field goes through the bidi step; the description keeps the
  // translated text as it is.
  field.hint = ov_dialogs::bidi::field_display_text(hint, rtl);
  field.description = std::string(hint);
  field.rtl = rtl;
  field.width = generic::SEARCH_WIDTH;
  field.escape_clears = true;
  tk::text_field(right, right.make_id("generic-search"), search, field);
  if (grid) {
    const std::string shown = views::sort_label(language, settings.sort);
    tk::combo_box(right, right.make_id("generic-sort"), shown, generic::SORT_WIDTH, [&](tk::Ui& list) {
      for (SortKey key : {SortKey::Suite, SortKey::Name, SortKey::Status, SortKey::Installed, SortKey::Latest,
                          SortKey::Released})
        if (tk::selectable_label(list, settings.sort == key, views::sort_label(language, key)).clicked)
          generic::choose_sort(settings, key);
    });
    // What is left of the line, the cells' width taken when they share it.
    const std::string_view sort = tr::t(language, "Sort");
    // On a shared line the cells are not drawn yet, so their width is taken off here: 600
    // available, cells of 500 and a gap of 8 leave 92 for the word.
    const float left_over = right.available().x - (two_lines ? 0.0f : cells_w + sx);
    if (left_over >= widgets::hud_galley(ctx, sort, p.text_faint).size.x + sx) widgets::hud(right, sort, p.text_faint);
  }

  // The filter cells in what the right part left of their line.
  const float cells_end = two_lines ? cells_line.max.x : std::max(area.min.x, right.min_rect().min.x);
  tk::Ui left = row.child_at({cells_line.min, {cells_end, cells_line.max.y}}, tk::Direction::LeftToRight);
  // The region was asked for from left to right but may report the other direction, and the cells
  // are then handed over in reverse order.
  if (left.direction() == tk::Direction::RightToLeft) std::reverse(cells.begin(), cells.end());
  widgets::cells(left, settings.filter, cells);
  // The outline ends where the cells end, not where their region does.
  const tk::Rect drawn{left.max_rect().min, {left.min_rect().max.x, left.max_rect().min.y + widgets::CELL_HEIGHT}};
  if (const tk::Painter painter = left.painter(); painter.is_visible() && !cells.empty())
    painter.rect_stroke(drawn, 0, {1.0f, p.line});
}

}  // namespace kelvane_launcher_ui::app
