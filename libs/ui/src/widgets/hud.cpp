#include "kelvane_launcher_ui/widgets/hud.hpp"

#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <string>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;

tk::TextBlock hud_text(std::string_view text, tk::Color32 color, bool rtl) {
  auto block = tk::TextBlock::plain(std::string(text), {"mono", HUD_FONT_SIZE}, color);
  block.uppercase = true;
  block.letter_spacing = HUD_LETTER_SPACING;
  // An Arabic line ("Installing for Linux x64" and the like, with Latin
  // names in it) reads from the right: its runs are ordered on a right-to-
  // left base. A line without Arabic letters is laid out as before.
  block.rtl = rtl;
  return block;
}

tk::Galley hud_galley(tk::Context& ctx, std::string_view text, tk::Color32 color) {
  return ctx.layout(hud_text(text, color, tk::focus::right_to_left(ctx)));
}

namespace {

void paint_centred(tk::Ui& ui, const tk::Rect& rect, const tk::Galley& g) {
  tk::Painter painter = ui.painter();
  if (!painter.is_visible() || !rect.intersects(painter.clip_rect())) return;
  painter.galley({rect.min.x, rect.center().y - g.size.y / 2}, g);
}

}  // namespace

// Where the row has no room for the whole text, a HUD line or link takes
// what room there is and shortens its text with "…" (shown whole on hover).
tk::Response hud(tk::Ui& ui, std::string_view text, tk::Color32 color) {
  const auto fitted = ui.fitted_text(hud_text(text, color, tk::focus::right_to_left(ui.ctx())), {0, 0}, std::nullopt,
                                     tk::Sense::Hover);
  paint_centred(ui, fitted.response.rect, fitted.text);
  ui.ctx().describe({tk::Role::Label, std::string(text), fitted.response.enabled, false, fitted.response.rect});
  return fitted.response;
}

tk::Response hud_link(tk::Ui& ui, std::string_view label, std::string_view url) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  std::string text(label);
  text += " \u2197";
  tk::TextBlock block = hud_text(text, p.text_muted, tk::focus::right_to_left(ctx));
  const auto fitted = ui.fitted_text(block, {0, 0}, std::nullopt, tk::Sense::Click, url);
  const tk::Response& r = fitted.response;
  tk::Galley shown = fitted.text;
  if (r.hovered) {
    block.color = p.text_strong;
    block.ellipsis = true;
    block.max_width = r.rect.width();
    shown = ctx.layout(block);
  }
  paint_centred(ui, r.rect, shown);
  ctx.describe({tk::Role::Link, std::string(label), true, false, r.rect});
  if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  if (r.clicked) ctx.open_url(std::string(url));
  return r;
}

void eyebrow(tk::Ui& ui, std::string_view index, std::string_view title) {
  const theme::Palette p = theme::palette(ui.ctx());
  const tk::Direction dir =
      ui.direction() == tk::Direction::RightToLeft ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  const float row_height = ui.spacing().interact_size.y;
  ui.allocate_ui({ui.available().x, row_height}, dir, [&](tk::Ui& row) {
    row.spacing().item_spacing.x = 0;
    const std::pair<std::string_view, tk::Color32> pieces[] = {
        {index, p.text_faint}, {" / ", p.text_faint}, {title, p.text_muted}};
    for (const auto& [text, color] : pieces) {
      // Each piece sits in a cell of the row's height so that it is centred
      // vertically like the items of a standard row.
      const tk::Galley g = hud_galley(row.ctx(), text, color);
      row.allocate_ui({g.size.x, row_height}, tk::Direction::TopDown, [&](tk::Ui& cell) {
        cell.add_space((row_height - g.size.y) / 2);
        hud(cell, text, color);
      });
    }
  });
}

tk::TextBlock heading(std::string_view text, tk::Color32 color, float size) {
  auto block = tk::TextBlock::plain(std::string(text), {"display", size}, color);
  block.letter_spacing = -0.02f * size;
  return block;
}

WordmarkParts wordmark_parts(std::string_view name) {
  if (name.size() >= FAMILY_WORD.size() && name.ends_with(FAMILY_WORD))
    return {name.substr(0, name.size() - FAMILY_WORD.size()), name.substr(name.size() - FAMILY_WORD.size())};
  return {name, {}};
}

tk::TextBlock wordmark_text(const tk::Context& ctx, const kelvane_launcher_core::catalog::provider::CatalogApp& app,
                            float size) {
  const theme::Palette p = theme::palette(ctx);
  const auto rgb = p.dark ? app.accent_dark : app.accent_light;
  const WordmarkParts parts = wordmark_parts(app.name);
  tk::TextBlock block;
  block.font = {"display", size};
  block.color = p.text_strong;
  block.letter_spacing = -0.03f * size;
  block.sections.push_back({std::string(parts.first), p.text_strong});
  block.sections.push_back({std::string(parts.family), tk::Color32{rgb.r, rgb.g, rgb.b, 255}});
  return block;
}

tk::Response wordmark(tk::Ui& ui, const kelvane_launcher_core::catalog::provider::CatalogApp& app, float size) {
  tk::TextBlock block = wordmark_text(ui.ctx(), app, size);
  // A label in a top-down area wraps at the area's width, as labels do.
  block.wrap = ui.direction() == tk::Direction::TopDown;
  return ui.text(block);
}

}  // namespace kelvane_launcher_ui::widgets
