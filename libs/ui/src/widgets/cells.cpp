/*
 * Draws the compact controls of the launcher: a joined row of selectable cells, tags, badges and
 * the button that opens a menu. They follow one pattern: measure the text, reserve a rectangle,
 * paint into it, then describe the control to the context. The row of cells writes the clicked
 * value straight into the caller's variable, while tags and badges hand back their response.
 */
#include "kelvane_launcher_ui/widgets/cells.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;

namespace {

void paint_at(tk::Ui& ui, tk::Vec2 pos, const tk::Galley& g) {
  tk::Painter painter = ui.painter();
  if (painter.is_visible()) painter.galley(pos, g);
}

tk::Vec2 centred(const tk::Rect& r, const tk::Galley& g) {
  const tk::Vec2 c = r.center();
  return {c.x - g.size.x / 2, c.y - g.size.y / 2};
}

}  // namespace

// Adds up padding, label, gap, count and padding, the same steps cells_bytes uses to place the
// texts, so the two must change together. A count of 0 still takes room; a missing one takes none,
// nor its gap. The colour passed here does not matter, as the galley is used for its width.
float cell_width(tk::Context& ctx, std::string_view label, std::optional<std::uint64_t> count) {
  const theme::Palette p = theme::palette(ctx);
  const float label_w = hud_galley(ctx, label, p.text).size.x;
  const float count_w = count ? CELL_COUNT_GAP + hud_galley(ctx, std::to_string(*count), p.text).size.x : 0.0f;
  return CELL_PADDING + label_w + count_w + CELL_PADDING;
}

// Draws one cell per list entry and sets `current` when another cell is clicked. The look of a
// cell is chosen before its click is handled, so the clicked cell appears selected the next time
// the row is drawn. The pointers in `order` refer to the caller's list, which must stay unchanged
// during the call.
void cells_bytes(tk::Ui& ui, std::uint8_t& current, const std::vector<Cell<std::uint8_t>>& list) {
  // The outline below reads rects.front() and rects.back(), which need at least one cell.
  if (list.empty()) return;
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  std::vector<const Cell<std::uint8_t>*> order;
  for (const auto& c : list) order.push_back(&c);
  const bool rtl = ui.direction() == tk::Direction::RightToLeft;
  // Placed from the right in a right-to-left row: reversing keeps the cells
  // reading in list order from left to right.
  if (rtl) std::reverse(order.begin(), order.end());

  tk::Ui row = ui.child(ui.direction());
  // Without a gap, neighbouring cells share an edge, and a single divider line can stand for both.
  row.spacing().item_spacing.x = 0;
  std::vector<tk::Rect> rects;
  for (const Cell<std::uint8_t>* cell : order) {
    const bool selected = current == cell->value;
    std::optional<tk::Galley> count;
    std::string digits;
    if (cell->count) {
      digits = std::to_string(*cell->count);
      // Selection wins over the cell's own colour, since the text then sits on the contrast fill.
      // The own colour applies to counts above zero, so a 0 stays faint.
      tk::Color32 color = p.text_faint;
      if (selected)
        color = fade(p.on_contrast, 0.6f);
      else if (cell->count_color && *cell->count > 0)
        color = *cell->count_color;
      count = hud_galley(ctx, digits, color);
    }
    const float width = cell_width(ctx, cell->label, cell->count);
    tk::Response r = row.allocate_exact({width, CELL_HEIGHT}, tk::Sense::Click);

    tk::Color32 ink = p.text_muted;
    if (selected) {
      // The fill goes down before the texts, which would otherwise be covered by it.
      row.painter().rect_filled(r.rect, 0, p.contrast);
      ink = p.on_contrast;
    } else if (r.hovered) {
      row.painter().rect_filled(r.rect, 0, p.bg_sunken);
      ink = p.text_strong;
    }
    const tk::Galley painted = hud_galley(ctx, cell->label, ink);
    const float cy = r.rect.center().y;
    const float label_x = r.rect.min.x + CELL_PADDING;
    paint_at(row, {label_x, cy - painted.size.y / 2}, painted);
    if (count) paint_at(row, {label_x + painted.size.x + CELL_COUNT_GAP, cy - count->size.y / 2}, *count);

    std::string name = cell->label;
    // The description joins label and count, so a cell "Updates" with a count of 3 is named
    // "Updates 3".
    if (cell->count) name += " " + digits;
    ctx.describe({tk::Role::Button, std::move(name), true, selected, r.rect});
    row.on_hover_text(r, cell->hint);
    if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
    if (r.clicked && current != cell->value) current = cell->value;
    rects.push_back(r.rect);
  }
  ui.take(row);

  // The outline and dividers come after the cells, so that the fills do not paint over them.
  tk::Painter painter = ui.painter();
  const tk::Rect& first = rects.front();
  const tk::Rect& last = rects.back();
  // In a right-to-left row the first rectangle is the rightmost, so the corners are taken by
  // minimum and maximum rather than by position in the list.
  const tk::Rect span{{std::min(first.min.x, last.min.x), std::min(first.min.y, last.min.y)},
                      {std::max(first.max.x, last.max.x), std::max(first.max.y, last.max.y)}};
  painter.rect_stroke(span, 0, {1.0f, p.line});
  for (std::size_t i = 1; i < rects.size(); ++i) {
    // Finds the edge shared with the cell placed before. Left to right, cells at 0 to 50 and 50 to
    // 90 meet at the second one's min.x, 50; right to left, cells at 40 to 90 and 0 to 40 meet at
    // its max.x, 40.
    const float x = rtl ? rects[i].max.x : rects[i].min.x;
    painter.line({x, first.min.y}, {x, first.max.y}, {1.0f, p.line});
  }
}

tk::TextBlock tag_text(std::string_view text, tk::Color32 color) {
  auto block = tk::TextBlock::plain(std::string(text), {"mono-bold", TAG_FONT_SIZE}, color);
  block.uppercase = true;
  block.letter_spacing = TAG_LETTER_SPACING;
  return block;
}

tk::TextBlock badge_text(std::string_view text, tk::Color32 color) {
  auto block = tk::TextBlock::plain(std::string(text), {"mono", BADGE_FONT_SIZE}, color);
  block.uppercase = true;
  block.letter_spacing = BADGE_LETTER_SPACING;
  return block;
}

// Where a row has no room for the whole text, a tag or badge takes what
// room there is and shortens its text with "…" (shown whole on hover).
tk::Response tag(tk::Ui& ui, std::string_view text, tk::Color32 fill, tk::Color32 text_color) {
  const auto box = ui.fitted_text(tag_text(text, text_color), {16, 8}, std::nullopt, tk::Sense::Hover);
  ui.painter().rect_filled(box.response.rect, 0, fill);
  paint_at(ui, centred(box.response.rect, box.text), box.text);
  // Describes the full text, even where box.text was shortened to fit.
  ui.ctx().describe({tk::Role::Label, std::string(text), true, false, box.response.rect});
  return box.response;
}

tk::Response badge(tk::Ui& ui, std::string_view text, tk::Color32 color, std::string_view hint) {
  const theme::Palette p = theme::palette(ui.ctx());
  // The height is fixed here, unlike in tag, which passes none.
  const auto box = ui.fitted_text(badge_text(text, color), {12, 0}, BADGE_HEIGHT, tk::Sense::Hover, hint);
  ui.painter().rect(box.response.rect, 0, p.bg_sunken, {1.0f, p.line});
  paint_at(ui, centred(box.response.rect, box.text), box.text);
  ui.ctx().describe({tk::Role::Label, std::string(text), true, false, box.response.rect});
  return box.response;
}

// Draws a button with an ellipsis and ties a popup to it. The button is at least MORE_BUTTON_SIZE
// each way and grows when the glyph with its padding needs more. `contents` is handed to the popup
// to fill the menu.
void more_menu(tk::Ui& ui, const std::function<void(tk::Ui&)>& contents) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const tk::FontId font{ctx.text_style(tk::TextStyle::Button).family, MORE_GLYPH_SIZE};
  const tk::Galley g = ctx.layout(tk::TextBlock::plain("\u2026", font, p.text_muted));
  const float width = std::max(MORE_BUTTON_SIZE, g.size.x + 2 * ui.spacing().button_padding.x);
  const float height = std::max(MORE_BUTTON_SIZE, g.size.y + 2 * ui.spacing().button_padding.y);
  tk::Response r = ui.allocate_exact({width, height}, tk::Sense::Click);
  // Asked before menu_popup sees this pass's click, so the outline shows the state from before it.
  // Both calls must use the same id, or the outline would follow another menu.
  const bool open = tk::Ui::menu_open(ctx, r.id);
  // The toolkit's button outline: the hairline at rest, the strong one under
  // the pointer or while the menu is open; the fill stays transparent.
  const tk::Color32 outline = r.hovered || r.held || open ? p.line_strong : p.line;
  ui.painter().rect_stroke(r.rect, 0, {1.0f, outline});
  paint_at(ui, centred(r.rect, g), g);
  ctx.describe({tk::Role::Button, "\u2026", ui.enabled(), false, r.rect});
  if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  ui.menu_popup(r.id, r.rect, r.clicked, MENU_MIN_WIDTH, contents);
}

}  // namespace kelvane_launcher_ui::widgets
