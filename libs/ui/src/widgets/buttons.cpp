#include "kelvane_launcher_ui/widgets/buttons.hpp"

#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;

tk::Color32 fade(tk::Color32 c, float f) {
  auto m = [f](std::uint8_t v) {
    double x = std::floor(double(v) * double(f) + 0.5);
    return static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0));
  };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

tk::TextBlock button_text(std::string_view label, tk::Color32 color, bool rtl) {
  auto block = tk::TextBlock::plain(std::string(label), {"mono-bold", BUTTON_FONT_SIZE}, color);
  block.uppercase = true;
  block.letter_spacing = BUTTON_LETTER_SPACING;
  // In the Arabic window a label reads from the right: "Checking…" ends
  // with its dots on the left, and "Update to 1.1.0 r1" puts the build's
  // name after the words, on their left. Latin-only labels are unchanged.
  block.rtl = rtl;
  return block;
}

namespace {

float width_for(const tk::Galley& g, float min_width) {
  float width = g.size.x + 2 * BUTTON_PADDING;
  // A NaN least width compares false and so is ignored.
  if (min_width > width) width = min_width;
  return width;
}

struct Look {
  tk::Color32 fill;
  tk::Stroke outline;
  tk::Color32 text;
};

Look look_of(const theme::Palette& p, ButtonKind kind, bool enabled, bool hovered) {
  Look rest;
  Look hover;
  switch (kind) {
    case ButtonKind::Primary:
      rest = {p.contrast, {}, p.on_contrast};
      hover = {fade(p.contrast, 0.8f), {}, p.on_contrast};
      break;
    case ButtonKind::Secondary:
      rest = {p.bg, {1.0f, p.line_strong}, p.text};
      hover = {p.contrast, {}, p.on_contrast};
      break;
    case ButtonKind::Danger:
      rest = {p.danger, {}, tk::WHITE};
      hover = {fade(p.danger, 0.8f), {}, tk::WHITE};
      break;
  }
  if (!enabled) {
    Look off{fade(rest.fill, 0.5f), {}, fade(rest.text, 0.5f)};
    if (rest.outline.width > 0) off.outline = {rest.outline.width, fade(rest.outline.color, 0.5f)};
    return off;
  }
  return hovered ? hover : rest;
}

}  // namespace

float button_width(tk::Context& ctx, std::string_view label, float min_width) {
  return width_for(ctx.layout(button_text(label, theme::palette(ctx).text, tk::focus::right_to_left(ctx))), min_width);
}

tk::Response button(tk::Ui& ui, std::string_view label, ButtonKind kind, float min_width) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // Measured in `text` like button_width; the colour does not change the size.
  const tk::Galley measured = ctx.layout(button_text(label, p.text, tk::focus::right_to_left(ctx)));
  tk::Response r = ui.allocate_exact({width_for(measured, min_width), BUTTON_HEIGHT}, tk::Sense::Click);
  const bool enabled = ui.enabled();
  const bool hovered = r.hovered && enabled;
  const Look look = look_of(p, kind, enabled, hovered);

  // The disabled look is the button's own.
  tk::Painter painter = ui.enabled_painter();
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect())) {
    painter.rect(r.rect, 0, look.fill, look.outline);
    const tk::Galley g = ctx.layout(button_text(label, look.text, tk::focus::right_to_left(ctx)));
    const tk::Vec2 c = r.rect.center();
    painter.galley({c.x - g.size.x / 2, c.y - g.size.y / 2}, g);
  }
  ctx.describe({tk::Role::Button, std::string(label), enabled, false, r.rect});
  if (hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  return r;
}

tk::Response glyph_button(tk::Ui& ui, Glyph glyph, std::string_view hint) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  tk::Response r = ui.allocate_exact({GLYPH_BUTTON_SIZE, GLYPH_BUTTON_SIZE}, tk::Sense::Click);
  // The icon buttons keep their hover look in a disabled area: the toolkit
  // does not report hovering there, so the pointer is asked directly.
  r.hovered = r.hovered || ui.rect_hovered(r.rect);
  const tk::Vec2 c = r.rect.center();

  tk::Painter painter = ui.enabled_painter();
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect())) {
    tk::Color32 ink = p.text_muted;
    if (r.hovered) {
      painter.rect_filled(r.rect, 0, p.contrast);
      ink = p.on_contrast;
    } else {
      painter.rect_stroke(r.rect, 0, {1.0f, p.line});
    }
    switch (glyph) {
      case Glyph::Pause:
        painter.rect_filled({{c.x - 4.25f, c.y - 5}, {c.x - 1.75f, c.y + 5}}, 0, ink);
        painter.rect_filled({{c.x + 1.75f, c.y - 5}, {c.x + 4.25f, c.y + 5}}, 0, ink);
        break;
      case Glyph::Close:
        painter.line({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, {1.5f, ink});
        painter.line({c.x - 4.5f, c.y + 4.5f}, {c.x + 4.5f, c.y - 4.5f}, {1.5f, ink});
        break;
    }
  }
  ctx.describe({tk::Role::Button, std::string(hint), true, false, r.rect});
  ui.on_hover_text(r, hint);
  if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  return r;
}

}  // namespace kelvane_launcher_ui::widgets
