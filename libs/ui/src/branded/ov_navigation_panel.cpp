/*
 * Builds the rows of the navigation panel, decides which apps belong to them, and draws the panel
 * with its search field. navigation() is the centre: it keeps the rows and their app lists in
 * navigation_memo and rebuilds them when an input has changed. The panel and navigation_app_ids
 * both read that memo, so counts and lists agree. In a frame, ov_navigation_keys collects the keys
 * and its result is handed to ov_navigation, which updates the selection, the search text and the
 * panel's visibility and width.
 */
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/branded/ov_search_apps.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "ov_dialogs/arabic_shaping.hpp"
#include "ov_dialogs/bidi.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

namespace kelvane_launcher_ui::app {

namespace nav = ov_shell::navigation;
namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;

std::vector<std::string> LauncherUi::navigation_app_ids(std::string_view row) const {
  // Rows and app lists are filled in the same order, so an index found in one serves the other.
  const nav::NavigationMemo& memo = navigation();
  for (std::size_t i = 0; i < memo.rows.size(); ++i)
    if (memo.rows[i].id == row) return memo.apps[i];
  // An id that names no row lists what "all" would.
  return ov_navigation_ids_matching(row, ov_shell::search_apps(search));
}

// Gathers the same four facts for one app that navigation() gathers for all of them; a change to
// what decides membership has to be made in both places.
bool LauncherUi::ov_in_navigation(const model::AppEntry& e, std::string_view row) const {
  const nav::Membership app{settings.hidden.contains(std::string(e.key())), ov_is_new(e.key()), status_of(e),
                            nav::category(LookState::language, e.key(), e.product->family).key};
  return nav::in_row(app, row);
}

// `matching` decides which apps may appear, not their order: that comes from the repository
// product's order and the position in `entries`. Apps without a repository product get UNORDERED.
std::vector<std::string> LauncherUi::ov_navigation_ids_matching(std::string_view row,
                                                                const std::vector<std::string>& matching) const {
  // The set holds views into the strings of `matching`, which must stay unchanged while the set is
  // in use.
  const std::unordered_set<std::string_view> wanted(matching.begin(), matching.end());
  std::vector<nav::CardPlace> places;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::AppEntry& e = entries[i];
    if (!wanted.contains(e.key()) || !ov_in_navigation(e, row)) continue;
    const auto product = dynamic::repository_product(e.key());
    places.push_back({product ? product->order : nav::UNORDERED, i, std::string(e.key())});
  }
  return nav::ordered_card_ids(std::move(places));
}

// Hands out a copy, so the caller's rows stay as they are when a later call rebuilds the memo.
std::vector<nav::NavigationRow> LauncherUi::ov_navigation_rows() const { return navigation().rows; }

// Checks in two stages: a short test for repeated calls within a frame, then a comparison of every
// stored input. If either matches, the memo is returned as it is; otherwise all rows are rebuilt.
// The reference points to the member itself, so its contents change with the next rebuild.
const nav::NavigationMemo& LauncherUi::navigation() const {
  nav::NavigationMemo& memo = navigation_memo;
  const auto& ov = settings.orvik;
  // Asked again in the frame that checked it: while a frame draws, apps,
  // statuses, catalog and language stay as they are; the search text and
  // the hidden apps may change, and seen apps may be added.
  if (memo.filled && drawing_frame != 0 && memo.checked_in == drawing_frame && memo.search == search &&
      memo.hidden == settings.hidden && memo.seen_apps.size() == ov.seen_apps.size())
    return memo;
  // Noted before the full comparison, so that a match there also lets later calls in this frame
  // take the short way. Outside a frame the number is 0 and the full comparison runs every time.
  memo.checked_in = drawing_frame;
  const provider::Catalog* catalog = &provider::current();
  // Compared beside the catalog's address, since an equal address alone does not prove that the
  // contents are the same.
  const std::uint64_t replacements = dynamic::usage().replacements;
  const std::string_view language = LookState::language.code();
  std::vector<model::Status> statuses;
  statuses.reserve(entries.size());
  for (const model::AppEntry& e : entries) statuses.push_back(status_of(e));
  // The sizes are compared first because the loop indexes the stored products by entry.
  auto same_products = [&] {
    if (memo.products.size() != entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (memo.products[i] != entries[i].product) return false;
    return true;
  };
  if (memo.filled && memo.catalog == catalog && memo.replacements == replacements && memo.language == language &&
      memo.search == search && memo.statuses == statuses && same_products() && memo.hidden == settings.hidden &&
      memo.seen_initialized == ov.seen_initialized && memo.seen_apps == ov.seen_apps)
    return memo;

  memo.catalog = catalog;
  memo.replacements = replacements;
  memo.language = std::string(language);
  memo.search = search;
  memo.products.clear();
  for (const model::AppEntry& e : entries) memo.products.push_back(e.product);
  memo.hidden = settings.hidden;
  memo.seen_initialized = ov.seen_initialized;
  memo.seen_apps = ov.seen_apps;
  memo.filled = true;

  // Every app's facts once; each row then only picks.
  const std::vector<std::string> matching = ov_shell::search_apps(search);
  const std::unordered_set<std::string_view> wanted(matching.begin(), matching.end());
  std::vector<nav::Membership> apps;
  std::vector<std::int32_t> orders;
  std::map<std::string, std::string> categories;  // ascending byte order of the key
  apps.reserve(entries.size());
  orders.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::AppEntry& e = entries[i];
    nav::Category c = nav::category(LookState::language, e.key(), e.product->family);
    apps.push_back({settings.hidden.contains(std::string(e.key())), ov_is_new(e.key()), statuses[i], c.key});
    // `c` may be moved from only now, because the line above still copied its key. When two apps
    // share a key, the label of the first one stays.
    categories.try_emplace(std::move(c.key), std::move(c.label));
    const auto product = dynamic::repository_product(e.key());
    orders.push_back(product ? product->order : nav::UNORDERED);
  }
  // The loop above still read the statuses by index, so they move into the memo only after it.
  memo.statuses = std::move(statuses);

  // The rows are put together without counts first; the last loop then sets count and flag and
  // adds the app list for each.
  std::vector<nav::NavigationRow>& rows = memo.rows;
  rows.clear();
  rows.push_back({std::string(nav::ALL), std::string(tr::t(LookState::language, "All apps")), "\u25A6"});
  rows.push_back({std::string(nav::INSTALLED), std::string(tr::t(LookState::language, "Installed")), "\u2713"});
  rows.push_back({std::string(nav::UPDATES), std::string(tr::t(LookState::language, "Updates available")), "\u21BB"});
  rows.push_back({std::string(nav::NEW), std::string(tr::t(LookState::language, "New")), "\u2726"});

  const provider::CatalogApp& launcher = catalog->launcher;
  {
    // The launcher's own category gets a row even when no entry belongs to it; that row then shows
    // 0.
    auto c = nav::category(LookState::language, launcher.key, launcher.family);
    categories.try_emplace(std::move(c.key), std::move(c.label));
  }
  for (auto& [key, label] : categories) {
    rows.push_back({std::string(nav::CATEGORY_PREFIX) + key, label, ""});
  }

  // Looks at all entries and not just those the search matches, so the row for hidden apps stays
  // during a search that finds none of them.
  const bool any_hidden =
      std::any_of(apps.begin(), apps.end(), [](const nav::Membership& app) { return app.hidden; });
  if (any_hidden)
    rows.push_back({std::string(nav::HIDDEN), std::string(tr::t(LookState::language, "Hidden")), "\u25CC"});

  // Filled in step with the rows: a row without apps still adds an empty list, or the indexes used
  // by navigation_app_ids would shift.
  memo.apps.clear();
  for (nav::NavigationRow& row : rows) {
    std::vector<nav::CardPlace> places;
    bool any_new = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!wanted.contains(entries[i].key()) || !nav::in_row(apps[i], row.id)) continue;
      places.push_back({orders[i], i, std::string(entries[i].key())});
      any_new = any_new || apps[i].is_new;
    }
    row.count = places.size();
    if (row.id == nav::UPDATES) {
      row.flag = row.count > 0;
    } else {
      // Only apps that pass the search count here. A category with three matches, one of them new,
      // gets count 3 and the flag; if the search leaves the new one out, it gets count 2 and no
      // flag.
      row.flag = row.count > 0 && ov.seen_initialized && any_new;
    }
    memo.apps.push_back(nav::ordered_card_ids(std::move(places)));
  }
  return memo;
}

namespace {

// Paints a row's label 8 points in from the row's start edge, shortened
// with "…" where the row is too narrow for it (its whole text then shows on
// hover). The text is in logical order: the layout orders its runs, on a
// right-to-left base when `rtl` is set.
void row_label(toolkit::Ui& ui, const toolkit::Response& row, const std::string& text, const toolkit::FontId& font,
               toolkit::Color32 color, bool rtl) {
  constexpr float INSET = 8;
  toolkit::TextBlock block = toolkit::TextBlock::plain(text, font, color);
  block.rtl = rtl;
  // The inset is kept free at both ends: a row 200 wide leaves 184 for the text.
  const toolkit::Galley g = ui.fit_line(block, row.rect.width() - 2 * INSET, row);
  // For a row from 50 to 250 and a text 60 wide, x is 58 from the left, or 250 - 8 - 60 = 182 when
  // read from the right.
  const float x = rtl ? row.rect.max.x - INSET - g.size.x : row.rect.min.x + INSET;
  const toolkit::Painter painter = ui.painter();
  if (painter.is_visible()) painter.galley({x, row.rect.center().y - g.size.y / 2}, g);
}

// The cell is as wide as its text and is allocated even when nothing is painted, so visibility and
// colour do not change the layout.
toolkit::Response text_cell(toolkit::Ui& ui, std::string_view text, toolkit::Color32 color) {
  const toolkit::FontId font = ui.ctx().text_style(toolkit::TextStyle::Body);
  toolkit::Galley g = ui.ctx().layout(toolkit::TextBlock::plain(std::string(text), font, color));
  toolkit::Response r = ui.allocate_exact({g.size.x, nav::ROW_HEIGHT}, toolkit::Sense::Hover);
  const toolkit::Painter painter = ui.painter();
  if (painter.is_visible()) painter.galley({r.rect.min.x, r.rect.center().y - g.size.y / 2}, g);
  return r;
}

// One row: the dot, the icon, the selectable label and the count.
void navigation_row(toolkit::Ui& ui, const nav::NavigationRow& row, std::string& selected_id, bool arrowed, bool rtl,
                    const theme::Palette& pal, const toolkit::Visuals& vis) {
  toolkit::Context& ctx = ui.ctx();
  // The dot's place is kept while it is away, so that a row's label does not
  // move when its dot comes or goes.
  text_cell(ui, "\u2022", row.flag ? pal.accent : toolkit::TRANSPARENT);
  // Category rows have no icon and get no cell for one, so their label starts closer to the dot.
  if (!row.icon.empty()) text_cell(ui, row.icon, vis.text_color());

  const bool selected = row.id == selected_id;
  // Leaves 42 points for the count after the label: 200 available give a button of 158. Below 112
  // available the minimum of 70 takes over.
  const float button_width = std::max(ui.available().x - 42.0f, 70.0f);
  toolkit::Response r = ui.allocate_exact({button_width, nav::ROW_HEIGHT}, toolkit::Sense::Click);
  const toolkit::Painter painter = ui.painter();
  if (painter.is_visible()) {
    // Selection comes before hover, so a selected row keeps its look under the pointer.
    if (selected) {
      painter.rect_filled(r.rect, vis.inactive.rounding, vis.selection_bg);
    } else if (r.hovered) {
      painter.rect_filled(r.rect, vis.hovered.rounding, vis.hovered.weak_bg_fill);
    }
  }
  // A flag is set only on rows with a count above zero, so the first two cases cannot both apply.
  const toolkit::Color32 color = row.flag        ? vis.active.fg_stroke.color
                                 : row.count == 0 ? vis.weak_text()
                                                  : vis.text_color();
  // Ordered once, by the layout: a label put into visual order first
  // would be turned round twice ("التطبيقات كل" for "كل التطبيقات").
  row_label(ui, r, row.label, ctx.text_style(toolkit::TextStyle::Button), color, rtl);
  // The arrows moved the selection here: the focus goes along, so that the
  // ring shows the row Enter acts on.
  if (selected && arrowed) toolkit::focus::move_here(ui, r);
  // Describes the row by its whole label, even where the painted one was shortened.
  ctx.describe({toolkit::Role::Button, row.label, true, selected, r.rect});
  // `selected` was read before the click, so the clicked row is still painted unselected in this
  // frame. The id refers to the stored setting and carries over to the next one.
  if (r.clicked) selected_id = row.id;

  const toolkit::FontId font = ctx.text_style(toolkit::TextStyle::Small);
  toolkit::Galley count = ctx.layout(toolkit::TextBlock::plain(std::to_string(row.count), font, vis.weak_text()));
  // Adds 6 points at each side and 2 above and below: a count of 10 by 12 gets a box of 22 by 16,
  // centred in a cell of the row's full height.
  const toolkit::Vec2 frame{count.size.x + 12, count.size.y + 4};
  toolkit::Response c = ui.allocate_exact({frame.x, nav::ROW_HEIGHT}, toolkit::Sense::Hover);
  const toolkit::Rect box = toolkit::Rect::from_min_size({c.rect.min.x, c.rect.center().y - frame.y / 2}, frame);
  if (painter.is_visible()) {
    painter.rect_filled(box, 8, pal.bg_sunken);
    painter.galley({box.min.x + 6, box.min.y + 2}, count);
  }
  ctx.describe({toolkit::Role::Label, std::to_string(row.count), true, false, box});
}

}  // namespace

nav::NavigationKeys LauncherUi::ov_navigation_keys(toolkit::Context& ctx) const {
  nav::NavigationKeys keys;
  keys.control_f = toolkit::take_shortcut(ctx, 'F') > 0;
  // The shortcut already counts as focus here, because the field asks for the real focus only
  // later, when it is drawn.
  keys.search_focused = keys.control_f || toolkit::text_field_focused(ctx, nav::SEARCH_FIELD_ID);
  // The arrows are the text field's while it has the keyboard, and the open
  // dialog's or drawer's while one is shown; only then are they left alone.
  const bool panel_shown = settings.orvik.navigation_visible || keys.control_f;
  // Arrows pressed with a modifier, or while the panel is hidden, are not taken either.
  if (panel_shown && !keys.search_focused && !dialog && !details && !toolkit::modifiers_held(ctx)) {
    keys.down = toolkit::take_key(ctx, toolkit::Key::Down);
    keys.up = toolkit::take_key(ctx, toolkit::Key::Up);
  }
  return keys;
}

// Returns the area the panel took from the layout, or nothing while it is hidden. The seen mark
// and the check of the selection come before that exit, so they happen with the panel hidden too.
std::optional<toolkit::Rect> LauncherUi::ov_navigation(toolkit::PanelLayout& layout, const nav::NavigationKeys& keys) {
  auto& ov = settings.orvik;
  // Opening an app's details counts as seeing it at once, without the timer. This comes before the
  // rows are fetched, so their flags already take it into account.
  if (details) ov.seen_apps.insert(nav::seen_key(*details));

  std::vector<nav::NavigationRow> rows = ov_navigation_rows();
  auto selected_exists = [&] {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const nav::NavigationRow& r) { return r.id == ov.selected_navigation; });
  };
  // A category's row goes away with its last app, and the hidden row with the last hidden app; a
  // selection left pointing there falls back to all apps.
  if (!selected_exists()) ov.selected_navigation = std::string(nav::ALL);

  // The shortcut opens a hidden panel by changing the setting, so it stays open afterwards.
  if (keys.control_f) ov.navigation_visible = true;
  if (!ov.navigation_visible) return std::nullopt;

  const std::string_view code = language.code();
  const bool rtl = ov_shell::right_to_left(code);
  const toolkit::Align align = rtl ? toolkit::Align::End : toolkit::Align::Start;
  // Kept so that the panel's own area can be worked out from what is left after it.
  const toolkit::Rect before = layout.remaining();

  const float drawn = layout.side(
      nav::PANEL_ID, rtl ? toolkit::Side::Right : toolkit::Side::Left, nav::opening_width(ov.navigation_width),
      nav::MIN_WIDTH, nav::MAX_WIDTH, true, toolkit::PanelFrame{}, [&](toolkit::Ui& panel_root) {
        toolkit::Context& ctx = panel_root.ctx();
        const theme::Palette pal = theme::palette(ctx);
        const toolkit::Visuals& vis = panel_root.visuals();
        // The panel's widgets get ids of their own, apart from the window's.
        panel_root.push_id("ov-navigation", [&](toolkit::Ui& panel) {
          // Top-down items start at the left edge; in Arabic each goes into
          // a row that starts at the right one.
          auto at_start = [&](const std::function<void(toolkit::Ui&)>& item) {
            if (rtl)
              panel.right_to_left(item);
            else
              item(panel);
          };
          panel.add_space(8);
          at_start([&](toolkit::Ui& at) {
            bidi::label(at, tr::t(language, "Apps"), rtl,
                        toolkit::FontId{std::string(toolkit::PROPORTIONAL), nav::HEADING_SIZE}, bidi::LabelTone::Strong,
                        align);
          });

          const std::string_view hint = tr::t(language, "Search apps…");
          toolkit::TextFieldOptions field;
          field.hint = bidi::field_display_text(hint, rtl);
          // The description takes the hint as translated, not the form prepared for display in the
          // field.
          field.description = std::string(hint);
          field.width = panel.available().x;
          field.rtl = rtl;
          // Asked for only in the frame of the shortcut, so that the focus is free to move
          // elsewhere later.
          field.request_focus = keys.control_f;
          field.escape_clears = true;
          const bool typed = toolkit::text_field(panel, nav::SEARCH_FIELD_ID, search, field).changed;
          panel.add_space(8);

          bool arrowed = false;
          if (!keys.search_focused && !dialog && !details) {
            if (auto next = nav::arrow_selection(rows, ov.selected_navigation, keys.down, keys.up)) {
              // Changed before the rows are drawn, so the highlight and, through `arrowed`, the
              // keyboard focus move in this same frame.
              ov.selected_navigation = std::move(*next);
              arrowed = true;
            }
          }

          // Typing in this frame shows at once in the counts.
          if (typed) rows = ov_navigation_rows();
          toolkit::ScrollOptions scroll;
          scroll.vertical = true;
          scroll.horizontal = false;
          scroll.shrink_width = true;
          scroll.shrink_height = true;
          toolkit::scroll_area(panel, nav::ROWS_SCROLL_ID, scroll, [&](toolkit::Ui& list) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
              const nav::NavigationRow& row = rows[i];
              if (nav::separator_before(rows, i)) {
                const float y = list.min_rect().max.y + list.spacing().item_spacing.y;
                list.allocate_exact({list.max_rect().width(), 1}, toolkit::Sense::Hover);
                const toolkit::Painter painter = list.painter();
                if (painter.is_visible()) {
                  painter.line({list.max_rect().min.x, y + 0.5f}, {list.max_rect().max.x, y + 0.5f},
                               toolkit::Stroke{1, pal.line});
                }
              }
              // The child's direction alone mirrors the row: navigation_row adds dot, icon, label
              // and count in the same order for both, starting from the right edge in Arabic.
              toolkit::Ui line = list.child(rtl ? toolkit::Direction::RightToLeft : toolkit::Direction::LeftToRight);
              line.push_id(row.id,
                           [&](toolkit::Ui& ui) { navigation_row(ui, row, ov.selected_navigation, arrowed, rtl, pal, vis); });
              list.take(line);
            }
          });
        });
      });

  const toolkit::Rect after = layout.remaining();
  // The panel is the strip by which the remaining area shrank. If 0 to 1000 was free and a left
  // panel leaves 240 to 1000, its strip is 0 to 240; if a right one leaves 0 to 760, it is 760 to
  // 1000.
  const toolkit::Rect panel_rect = rtl ? toolkit::Rect{{after.max.x, before.min.y}, before.max}
                                       : toolkit::Rect{before.min, {after.min.x, before.max.y}};
  // Stores the width as drawn, from which the next frame's opening width is taken.
  ov.navigation_width = nav::stored_width(drawn);
  return panel_rect;
}

}  // namespace kelvane_launcher_ui::app
