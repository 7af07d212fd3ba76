/*
 * Shows the apps as a table with sortable headers, one row for each key that has an entry. The
 * column widths are worked out first and the whole table is taken from the list as one block;
 * after that each cell is placed by its own coordinates, so the height reserved and the rows drawn
 * must agree. Rows outside the visible part register their click area but paint nothing. A header
 * click is held back until the rows are drawn, while what a row's buttons ask for is sent as soon
 * as that row is done.
 */
#include "kelvane_launcher_ui/generic/generic_table.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/views/actions.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/views/card_grid.hpp"
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/views/fit_badge.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <imgui.h>

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <variant>

namespace kelvane_launcher_ui::generic {

using settings::SortKey;

// The first column takes what the others leave, but never less than its minimum, so the widths can
// add up to more than is available. With margins of 10, gaps of 8 and five columns of 100, the
// fixed part is 20 + 40 + 500 = 560: 900 available gives the first column 340, and 600 leaves 40,
// which is raised to APP_MIN_WIDTH if that is larger.
std::array<float, 6> column_widths(float available, float spacing) {
  std::array<float, 6> widths{};
  float fixed = 2 * TABLE_MARGIN + 5 * spacing;
  for (std::size_t i = 1; i < COLUMNS.size(); ++i) {
    widths[i] = COLUMNS[i].width;
    fixed += widths[i];
  }
  widths[0] = std::max(APP_MIN_WIDTH, available - fixed);
  return widths;
}

namespace {
// Shared by the click and the arrow, so that the arrow shown on hover points the way a click will
// sort. The toolbar's choose_sort lists the same three keys and has to change along with it.
bool newest_first(SortKey key) {
  return key == SortKey::Installed || key == SortKey::Latest || key == SortKey::Released;
}
}  // namespace

// From a sort by Name, a click on Latest sorts descending, a second click turns it ascending, and
// a click on Name then starts ascending again.
void click_header(settings::Settings& settings, SortKey key) {
  if (settings.sort == key) {
    settings.sort_descending = !settings.sort_descending;
    return;
  }
  settings.sort = key;
  settings.sort_descending = newest_first(key);
}

// The sorted column shows its current direction; another one shows, only while hovered, the
// direction it would start with.
std::optional<Arrow> header_arrow(SortKey column, const settings::Settings& settings, bool hovered) {
  if (settings.sort == column) return settings.sort_descending ? Arrow::Down : Arrow::Up;
  if (hovered) return newest_first(column) ? Arrow::Down : Arrow::Up;
  return std::nullopt;
}

// Without a found release the cell shows the placeholder, not an empty text.
std::string latest_text(const model::AppEntry& entry) {
  if (const auto* release = entry.found_release()) return release->version_label();
  return std::string(NO_VALUE);
}

std::optional<std::int64_t> released_at(const model::AppEntry& entry) {
  if (const auto* release = entry.found_release()) return release->published_at;
  return std::nullopt;
}

}  // namespace kelvane_launcher_ui::generic

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
using generic::COLUMNS;

namespace {

// Everything painted by `body` stays inside `rect`, as a table cell's
// contents must.
void clipped(tk::Ui& ui, const tk::Rect& rect, const std::function<void()>& body) {
  // The draw list can be null. The body runs all the same, and push and pop test the same pointer,
  // so they stay paired.
  ImDrawList* list = ui.painter().raw();
  // The last argument intersects this clip with the current one; without it, a cell scrolled
  // partly out of the list would paint beyond the list's edge.
  if (list) list->PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y), true);
  body();
  if (list) list->PopClipRect();
}

// A region of `height` centred vertically in the cell, items left to right.
tk::Ui centred(tk::Ui& ui, const tk::Rect& cell, float height) {
  // A cell from 100 to 140 and a height of 20 give a region from 110 to 130. A height above the
  // cell's sticks out equally at both ends.
  const float top = cell.center().y - height / 2;
  return ui.child_at({{cell.min.x, top}, {cell.max.x, top + height}}, tk::Direction::LeftToRight);
}

std::string header_text(i18n::lang::Lang lang, const generic::Column& column) {
  // The context lets a heading be translated differently from the same English word used
  // elsewhere.
  if (column.column_context) return std::string(tr::tr_ctx(lang, "column", column.header));
  return std::string(tr::t(lang, column.header));
}

}  // namespace

void LauncherUi::table(tk::Ui& list, const std::vector<std::string>& keys) {
  tk::Context& ctx = list.ctx();
  const theme::Palette p = theme::palette(ctx);
  const provider::Catalog& catalog = provider::current();
  // Read once, so that the ages in all the rows are measured from the same moment.
  const std::int64_t now = backend->now();
  // Applied after the last row, so that everything drawn in this pass sees the same sort settings.
  std::optional<settings::SortKey> sort_click;

  const tk::FontId name_font{"display", 16};
  const tk::FontId family_font{std::string(tk::PROPORTIONAL), 12};
  // A sample with a tall letter and a descender gives one line height for all rows, whatever
  // letters a name has.
  const float name_line = ctx.layout(tk::TextBlock::plain("Ag", name_font, p.text)).size.y;
  const float family_line = ctx.layout(tk::TextBlock::plain("Ag", family_font, p.text)).size.y;
  const tk::FontId body_font = ctx.text_style(tk::TextStyle::Body);
  const tk::FontId mono_font{ctx.text_style(tk::TextStyle::Monospace).family, body_font.size};

  const float sx = list.spacing().item_spacing.x;
  const float sy = list.spacing().item_spacing.y;
  const tk::Painter base = list.painter();
  const tk::Rect clip = base.clip_rect();
  // The list scrolls sideways in this view, so what it offers is unbounded:
  // the table fits the part of it that shows.
  const float visible = std::min(list.available().x, clip.max.x - list.max_rect().min.x);
  const std::array<float, 6> widths = generic::column_widths(visible, sx);
  // Summed from the final widths, so a first column held at its minimum makes the table wider than
  // the visible part instead of squeezing the others.
  const float table_w = 2 * generic::TABLE_MARGIN + std::accumulate(widths.begin(), widths.end(), 0.0f) + 5 * sx;
  const std::unordered_set<std::string_view>& with_details = card_grid::keys_with_details(details_keys, catalog);
  const tr::OnePlaceholder details_label(tr::t(language, "{name} details"), "name");
  std::size_t rows = 0;
  // Keys without an entry are not counted, just as the row loop skips them; if the two differed,
  // the frame would be too tall or too short for its rows.
  for (const std::string& key : keys) rows += entry(key) ? 1 : 0;
  // Each row brings the gap above it. With a header of 30, rows of 50 and gaps of 4, three rows
  // make 192: they start at 34, 88 and 142, and the last one ends at 192.
  const float table_h = generic::HEADER_ROW_HEIGHT + static_cast<float>(rows) * (generic::BODY_ROW_HEIGHT + sy);

  const tk::Rect frame = list.allocate_exact({table_w, table_h}, tk::Sense::Hover).rect;
  // Dividers run across the visible width of the list from the table's edge.
  const float span_right = frame.min.x + std::max(visible, 0.0f);
  if (base.is_visible()) base.rect(frame, 0, p.bg, {1.0f, p.line});
  auto divider = [&](float y) {
    if (base.is_visible()) base.line({frame.min.x, y}, {span_right, y}, {1.0f, p.line});
  };

  std::array<float, 6> xs{};
  xs[0] = frame.min.x + generic::TABLE_MARGIN;
  // Each left edge is the previous one plus that column's width and a gap: a margin of 10, widths
  // of 300 and 100 and a gap of 8 give 10, 318 and 426.
  for (std::size_t c = 1; c < xs.size(); ++c) xs[c] = xs[c - 1] + widths[c - 1] + sx;
  auto cell_rect = [&](std::size_t c, float top, float height) {
    return tk::Rect::from_min_size({xs[c], top}, {widths[c], height});
  };

  // The header row.
  for (std::size_t c = 0; c < 5; ++c) {
    const generic::Column& column = COLUMNS[c];
    const tk::Rect cell = cell_rect(c, frame.min.y, generic::HEADER_ROW_HEIGHT);
    // One line serves the whole header, drawn in the middle of the gap under it.
    if (c == 0) divider(cell.max.y + sy / 2);
    const std::string text = header_text(language, column);
    // The id is made from the untranslated header, so a change of language keeps it.
    const tk::Response r = list.interact(cell, list.make_id("table-header-" + std::string(column.header)),
                                         tk::Sense::Click);
    ctx.describe({tk::Role::Button, text, true, settings.sort == *column.key, cell});
    const bool active = settings.sort == *column.key;
    const tk::Color32 color = r.hovered || active ? p.text_strong : p.text_faint;
    // A header too long for its column is shortened, with room left for the
    // sort arrow after it (its middle 8 points past the text, 3.5 either
    // side); the whole header then shows above the hover text.
    const std::string_view hint =
        r.hovered ? tr::t(language, active ? "Click to reverse the order" : "Click to sort by this column")
                  : std::string_view{};
    // The arrow ends 8 + 3.5 = 11.5 points after the text, which the 12 held back here cover.
    const tk::Galley g = list.fit_line(widgets::hud_text(text, color, tk::focus::right_to_left(ctx)),
                                       cell.width() - 12, r, hint);
    const float cy = cell.center().y;
    clipped(list, cell, [&] {
      if (!base.is_visible()) return;
      base.galley({cell.min.x, cy - g.size.y / 2}, g);
      if (const auto arrow = generic::header_arrow(*column.key, settings, r.hovered)) {
        const float x = cell.min.x + g.size.x + 8;
        // Y grows downwards: the down arrow has its flat side 2 above the middle and its tip 3
        // below, and the up arrow mirrors that.
        const float b = *arrow == generic::Arrow::Down ? -2.0f : 2.0f;
        const float tip = *arrow == generic::Arrow::Down ? 3.0f : -3.0f;
        // The triangle goes straight to the ImGui draw list, so its colour is toned and converted
        // by hand first.
        const tk::Color32 fill = base.tone(active ? p.link : p.text_faint);
        base.raw()->AddTriangleFilled(ImVec2(x - 3.5f, cy + b), ImVec2(x + 3.5f, cy + b), ImVec2(x, cy + tip),
                                      fill.to_imgui());
      }
    });
    if (r.hovered) list.on_hover_cursor(r, tk::Cursor::PointingHand);
    if (r.clicked) sort_click = column.key;
  }

  // The body rows.
  float top = frame.min.y + generic::HEADER_ROW_HEIGHT + sy;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const model::AppEntry* found = entry(key);
    // Skipped before the position moves on, so a missing entry leaves no empty row.
    if (!found) continue;
    const provider::CatalogApp& product = *found->product;
    const float height = generic::BODY_ROW_HEIGHT;
    // The row with its divider below it.
    const bool on_screen = tk::Rect{{frame.min.x, top}, {frame.max.x, top + height + sy}}.intersects(clip);

    // The key keeps the ids apart, since each row uses the same names inside.
    list.push_id(key, [&](tk::Ui& row) {
      // App.
      const tk::Rect app_cell = cell_rect(0, top, height);
      if (on_screen && i + 1 < keys.size()) divider(app_cell.max.y + sy / 2);
      // Only an app with details gets a click area on its first cell.
      if (with_details.contains(key)) {
        const tk::Response open = row.interact(app_cell, row.make_id("table-app"), tk::Sense::Click, true);
        ctx.describe({tk::Role::Button, details_label.fill(product.name), true, false,
                      app_cell});
        row.on_hover_cursor(open, tk::Cursor::PointingHand);
        if (open.clicked) details = key;
      }
      // A row scrolled out of view keeps its click area and its name for
      // the keyboard and for assistive tools; nothing of it would show.
      if (!on_screen) return;

      // The row's cells read one state while its buttons change the window's.
      const model::AppEntry shown = *found;
      const model::Status status = status_of(shown);
      clipped(row, app_cell, [&] {
        float x = app_cell.min.x;
        // Without an icon the text moves left into its place.
        if (const provider::Icon* icon = catalog.find_icon(key)) {
          const tk::Rect at = tk::Rect::from_min_size({x, app_cell.center().y - generic::TABLE_ICON_SIZE / 2},
                                                      {generic::TABLE_ICON_SIZE, generic::TABLE_ICON_SIZE});
          widgets::paint_icon(row, at, {icon->uri, icon->bytes});
          x += generic::TABLE_ICON_SIZE;
        }
        x += 4;
        const float block = name_line + 2 + family_line;
        // Centres the two lines, rounded to 1/32 of a point: a row of 50 and a block of 33.3 leave
        // 8.35 above, which becomes 8.34375. A block taller than the row starts at its top.
        const float down = std::round(std::max(0.0f, (height - block) / 2) * 32) / 32;
        tk::Ui names = row.child_at({{x, app_cell.min.y + down}, app_cell.max}, tk::Direction::TopDown);
        names.spacing().item_spacing.y = 2;
        widgets::wordmark(names, product, 16);
        // The app's key is the translation context, so the same family text can read differently
        // for two apps.
        tk::TextBlock family =
            tk::TextBlock::plain(std::string(tr::tr_ctx(language, key, product.family)), family_font, p.text_muted);
        family.ellipsis = true;
        family.max_width = std::max(0.0f, app_cell.max.x - x);
        names.text(family);
      });

      // Status.
      const tk::Rect status_cell = cell_rect(1, top, height);
      clipped(row, status_cell, [&] {
        const model::StatusText said = model::entry_status_text(language, shown, status, capabilities.can_install);
        const tk::Color32 tone = card_grid::tone_color(p, said.tone);
        std::string hint;
        if (const std::string* failed = shown.lookup_error())
          hint = tr::fmt(tr::t(language, "Couldn't check for updates: {f}"), {{"f", *failed}});
        // The badge and the build's mark side by side where the column has
        // room for both; else the mark goes under the badge.
        const float badge_w = ctx.layout(widgets::badge_text(said.text, tone)).size.x + 12;
        const float mark_w = fit_badge::line_width(ctx, language, shown);
        // With a badge of 72, a gap of 8 and a mark of 30, a cell of 120 holds both side by side,
        // while one of 100 stacks them. A mark of zero width never needs the second line.
        if (mark_w == 0 || badge_w + sx + mark_w <= status_cell.width()) {
          tk::Ui line = centred(row, status_cell, widgets::BADGE_HEIGHT);
          widgets::badge(line, said.text, tone, hint);
          fit_badge::build_fit_badge(line, language, shown);
        } else {
          const float mark_h = ctx.layout(tk::TextBlock::plain("Ag", ctx.text_style(tk::TextStyle::Small), p.text)).size.y;
          tk::Ui column = centred(row, status_cell, widgets::BADGE_HEIGHT + sy + mark_h);
          tk::Ui stack = column.child(tk::Direction::TopDown);
          stack.horizontal([&](tk::Ui& line) { widgets::badge(line, said.text, tone, hint); });
          fit_badge::build_fit_badge(stack, language, shown);
          column.take(stack);
        }
      });

      // Installed, Latest, Released.
      // A value too long for its column is shortened; `hint` is its own
      // hover text.
      auto value = [&](std::size_t c, const std::string& text, const tk::FontId& font, tk::Color32 color,
                       std::string_view hint = {}) {
        const tk::Rect cell = cell_rect(c, top, height);
        clipped(row, cell, [&] {
          tk::TextBlock block = tk::TextBlock::plain(text, font, color);
          block.ellipsis = true;
          block.max_width = cell.width();
          // Measured after the width limit is set, so the height is that of the text as shortened.
          tk::Ui line = centred(row, cell, ctx.layout(block).size.y);
          line.text(block, tk::Sense::Hover, hint);
        });
      };
      // An app without an installed version shows the placeholder in a fainter colour.
      const auto installed = shown.installed_label(language);
      value(2, installed.value_or(std::string(generic::NO_VALUE)), mono_font, installed ? p.text : p.text_faint);
      value(3, generic::latest_text(shown), mono_font,
            status == model::Status::UpdateAvailable ? p.warning : p.text);
      if (const auto at = generic::released_at(shown)) {
        value(4, views::date_text(language, *at), body_font, p.text_muted, views::ago_text(language, *at, now));
      } else {
        value(4, std::string(generic::NO_VALUE), body_font, p.text_muted);
      }

      // Controls.
      const tk::Rect actions_cell = cell_rect(5, top, height);
      tk::Ui controls = centred(row, actions_cell, widgets::BUTTON_HEIGHT);
      // Comes last in the row, after the other cells have been drawn from the copied entry.
      send_asked(*this, actions::actions_in(*this, controls, shown, status, true, generic::ACTIONS_WIDTH));
    });
    // Outside the row's function, so a row that returned early because it is out of view still
    // moves the next one down.
    top += height + sy;
  }

  if (sort_click) generic::click_header(settings, *sort_click);
}

}  // namespace kelvane_launcher_ui::app
