/*
 * Draws the pieces the dialogs share: the title row with its icon and subtitle, wrapped body text,
 * and a foot row that holds a centred link. Nothing is kept between frames; a piece measures its
 * text, takes room from the layout and paints into it. A dialog body calls title first, then its
 * contents, then reading_row with centred_link inside, and rtl_layout decides which side the
 * reading starts from.
 */
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"

#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <string>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace provider = kelvane_launcher_core::catalog::provider;

namespace {

constexpr float ICON_SIZE = 40.0f;
constexpr float TITLE_SIZE = 22.0f;
constexpr float TITLE_GAP = 4.0f;
constexpr float TITLE_BELOW = 14.0f;

}  // namespace

bool rtl_layout(i18n::lang::Lang lang) { return ov_shell::right_to_left(lang.code()); }

std::optional<widgets::Icon> app_icon(std::string_view id) {
  // An id without an icon in the catalog gives nullopt, and title then hands the icon's width to
  // the text.
  const provider::Icon* icon = provider::current().find_icon(id);
  if (!icon) return std::nullopt;
  return widgets::Icon{icon->uri, icon->bytes};
}

void reading_row(tk::Ui& ui, i18n::lang::Lang lang, float height, const std::function<void(tk::Ui&)>& body) {
  ui.allocate_ui({ui.available().x, height}, rtl_layout(lang) ? tk::Direction::RightToLeft : tk::Direction::LeftToRight,
                 body);
}

void centred_link(tk::Ui& row, std::string_view label, std::string_view url) {
  // Transparent because only the size is used here. The arrow is part of the measured text, so the
  // cell's width allows for it.
  const tk::Galley g = widgets::hud_galley(row.ctx(), std::string(label) + " \u2197", tk::TRANSPARENT);
  // A row too narrow for the link gives it what room it has: the link
  // shortens itself to that.
  row.allocate_ui({std::min(g.size.x, row.line_room()), widgets::BUTTON_HEIGHT}, tk::Direction::TopDown, [&](tk::Ui& cell) {
    // Half the spare height goes above the link to centre it; text higher than a button gets no
    // negative space.
    cell.add_space(std::max(0.0f, (widgets::BUTTON_HEIGHT - g.size.y) / 2));
    widgets::hud_link(cell, label, url);
  });
}

void wrapped(tk::Ui& ui, i18n::lang::Lang lang, std::string_view text, tk::Color32 color) {
  const bool rtl = rtl_layout(lang);
  auto block = tk::TextBlock::plain(std::string(text), ui.ctx().text_style(tk::TextStyle::Body), color);
  block.wrap = true;
  block.rtl = rtl;
  if (rtl)
    ui.right_to_left([&](tk::Ui& r) { r.text(block); });
  else
    ui.text(block);
}

void title(tk::Ui& ui, i18n::lang::Lang lang, const std::optional<widgets::Icon>& icon, std::string_view title,
           std::string_view subtitle) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const bool rtl = ui.direction() == tk::Direction::RightToLeft || rtl_layout(lang);
  const float width = std::max(0.0f, ui.available().x);
  const float icon_w = icon ? ICON_SIZE : 0.0f;
  // With a width of 300 and an icon this is 300 - 40 - 4 = 256. The floor of 10 keeps the wrap
  // width positive in a very narrow dialog.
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
  // The row is taken as one block and painted by coordinates. A heading 28 high over a subtitle 16
  // high makes a column of 28 + 4 + 16 = 48, so the row is 48 high and the 40 high icon sits 4
  // below its top.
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
  // Paints at y and then moves y down, so the heading has to be placed before the subtitle.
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

}  // namespace kelvane_launcher_ui::app
