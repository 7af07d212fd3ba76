/*
 * Draws the small parts that the drawer and the picture viewer are put together from: picture
 * placeholders, arrow buttons, the framed feature list and the row of links. Each function runs
 * once per frame, lays out or paints into the region it is given and reports clicks from that same
 * frame, keeping no state of its own. What is painted by hand is also passed to the context's
 * describe call with a role, a text and a rectangle, so the two have to be changed together.
 */
#include "kelvane_launcher_ui/views/details_pieces.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"

#include <algorithm>
#include <cstdio>

namespace kelvane_launcher_ui::details {

namespace tk = toolkit;
using i18n::translate::t;

namespace {

// The viewer's own colours: white at low opacities, premultiplied.
constexpr tk::Color32 DARK_FILL{14, 14, 14, 14};
constexpr tk::Color32 DARK_TEXT{190, 190, 190, 190};

// Limits a hit rectangle to the visible part of the region, so a widget scrolled partly out of
// view does not react outside it. Outside a frame the rectangle is returned unchanged.
tk::Rect clip_to(const tk::Ui& ui, const tk::Rect& r) {
  const tk::Rect clip = ui.painter().clip_rect();
  if (!ui.ctx().in_frame()) return r;
  tk::Rect out{{std::max(r.min.x, clip.min.x), std::max(r.min.y, clip.min.y)},
               {std::min(r.max.x, clip.max.x), std::min(r.max.y, clip.max.y)}};
  // Without an overlap the intersection comes out inverted; raising max to min makes it empty
  // instead. A span of 0 to 10 against a clip of 20 to 30 gives 20 to 10, corrected to 20 to 20.
  out.max = {std::max(out.max.x, out.min.x), std::max(out.max.y, out.min.y)};
  return out;
}

// A galley in a cell `height` tall, centred vertically.
tk::Response cell(tk::Ui& ui, const tk::Galley& g, float height) {
  tk::Response r = ui.allocate_exact({g.size.x, height}, tk::Sense::Hover);
  tk::Painter painter = ui.painter();
  // Only the painting is skipped when the cell is out of sight; its space is already allocated, so
  // the layout stays the same while scrolling.
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect()))
    painter.galley({r.rect.min.x, r.rect.center().y - g.size.y / 2}, g);
  return r;
}

}  // namespace

// Pads to at least two digits: 1 gives "01", while 100 keeps all three.
std::string feature_number(std::size_t index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02zu", index);
  return buf;
}

// Stands in for a picture that is loading or, when `error` is set, has failed. The visible text is
// a general message and the error itself appears only on hover. With `on_dark` the caller's two
// colours are ignored in favour of the viewer's own.
void placeholder(tk::Ui& ui, i18n::lang::Lang lang, const tk::Rect& rect, std::uint32_t id,
                 std::optional<std::string_view> error, tk::Color32 fill, tk::Color32 text_color, bool on_dark) {
  tk::Context& ctx = ui.ctx();
  const std::string_view text =
      error ? t(lang, "Pictures couldn't be loaded. Reopen this page to try again.") : t(lang, "Loading pictures…");
  if (on_dark) {
    fill = DARK_FILL;
    text_color = DARK_TEXT;
  }
  tk::Painter painter = ui.painter();
  painter.rect_filled(rect, 0, fill);
  auto block = tk::TextBlock::plain(std::string(text), {std::string(tk::PROPORTIONAL), 13.5f}, text_color);
  block.wrap = true;
  // Leaves 16 on either side of the text, and keeps the wrap width positive in very narrow
  // thumbnails.
  block.max_width = std::max(1.0f, rect.width() - 32);
  const tk::Galley g = ctx.layout(block);
  const tk::Vec2 c = rect.center();
  painter.galley({c.x - g.size.x / 2, c.y - g.size.y / 2}, g);

  const tk::Response r = ui.interact(clip_to(ui, rect), id, tk::Sense::Hover);
  ctx.describe({tk::Role::Label, std::string(text), r.enabled, false, r.rect});
  if (error) ui.on_hover_text(r, *error);
}

// Returns true in the frame of the click; the caller does the stepping. The hover text doubles as
// the described name, since the arrow itself has no text.
bool arrow_button(tk::Ui& ui, const tk::Rect& rect, std::uint32_t id, bool points_left, std::string_view hover_text,
                  const theme::Palette& p) {
  tk::Context& ctx = ui.ctx();
  const tk::Response r = ui.interact(clip_to(ui, rect), id, tk::Sense::Click);
  const tk::Color32 fill = r.hovered ? p.contrast : widgets::fade(p.bg, 0.92f);
  const tk::Color32 ink = r.hovered ? p.on_contrast : p.text;
  tk::Painter painter = ui.painter();
  painter.rect(rect, 0, fill, {1.0f, p.line_strong});
  if (ink.a != 0) {
    const tk::Vec2 c = rect.center();
    // The sign of dx mirrors the chevron: both strokes meet at c.x + dx, so -3.5 puts the tip on
    // the left and 3.5 on the right.
    const float dx = points_left ? -3.5f : 3.5f;
    const tk::Stroke stroke{1.75f, ink};
    painter.line({c.x - dx, c.y - 6}, {c.x + dx, c.y}, stroke);
    painter.line({c.x + dx, c.y}, {c.x - dx, c.y + 6}, stroke);
  }
  if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  ui.on_hover_text(r, hover_text);
  ctx.describe({tk::Role::Button, std::string(hover_text), r.enabled, false, r.rect});
  return r.clicked;
}

// Measures each feature's texts first, because the frame's height has to be known before its space
// is allocated, and then draws the same galleys inside. Features are numbered from 1 in list
// order, and one without a description gets a frame with just the title row.
void features(tk::Ui& ui, const theme::Palette& p, const kelvane_launcher_core::catalog::provider::CatalogApp& app,
              std::span<const Feature> list) {
  tk::Context& ctx = ui.ctx();
  constexpr float MARGIN_X = 14, MARGIN_Y = 12, ROW_GAP = 3;
  const auto rgb = p.dark ? app.accent_dark : app.accent_light;
  const tk::Color32 accent{rgb.r, rgb.g, rgb.b, 255};
  const tk::Direction dir =
      ui.direction() == tk::Direction::RightToLeft ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  // The frames stack top down whatever the region's direction; only their
  // first rows follow it.
  tk::Ui stack = ui.child(tk::Direction::TopDown);

  for (std::size_t i = 0; i < list.size(); ++i) {
    const Feature& f = list[i];
    const float width = std::max(0.0f, stack.available().x);
    const float inner = std::max(0.0f, width - 2 * MARGIN_X);
    const std::string number = feature_number(i + 1);
    const tk::Galley num = widgets::hud_galley(ctx, number, accent);
    const tk::Galley title = ctx.layout(tk::TextBlock::plain(std::string(f.title), {"semibold", 15}, p.text_strong));
    const float first_row = std::max(num.size.y, title.size.y);
    std::optional<tk::Galley> description;
    if (!f.description.empty()) {
      auto block =
          tk::TextBlock::plain(std::string(f.description), {std::string(tk::PROPORTIONAL), 13.5f}, p.text_muted);
      block.wrap = true;
      block.max_width = std::max(1.0f, inner);
      description = ctx.layout(block);
    }
    // Must agree with the spacing used inside the frame: a first row of 20 and a description of 34
    // give 20 + 3 + 34 = 57, and 81 with both vertical margins.
    const float content = first_row + (description ? ROW_GAP + description->size.y : 0);
    stack.allocate_ui({width, content + 2 * MARGIN_Y}, tk::Direction::TopDown, [&](tk::Ui& frame) {
      const tk::Rect outer = frame.max_rect();
      frame.painter().rect_stroke(outer, 0, {1.0f, p.line});
      const tk::Rect body{{outer.min.x + MARGIN_X, outer.min.y + MARGIN_Y},
                          {outer.max.x - MARGIN_X, outer.max.y - MARGIN_Y}};
      frame.add_space(MARGIN_Y);
      frame.horizontal([&](tk::Ui& pad) {
        // With item spacing at zero, MARGIN_X alone sets the distance from the frame's side, as
        // `body` assumes.
        pad.spacing().item_spacing.x = 0;
        pad.add_space(MARGIN_X);
        pad.allocate_ui({body.width(), body.height()}, tk::Direction::TopDown, [&](tk::Ui& col) {
          // The same gap that `content` counted between the title row and the description.
          col.spacing().item_spacing.y = ROW_GAP;
          col.allocate_ui({body.width(), first_row}, dir, [&](tk::Ui& row) {
            // Takes the gap between number and title from the outer region, since `pad` has its
            // own set to zero.
            row.spacing().item_spacing.x = ui.spacing().item_spacing.x;
            const tk::Response n = cell(row, num, first_row);
            ctx.describe({tk::Role::Label, number, n.enabled, false, n.rect});
            const tk::Response tr = cell(row, title, first_row);
            ctx.describe({tk::Role::Label, std::string(f.title), tr.enabled, false, tr.rect});
          });
          if (description) {
            const tk::Response d = col.allocate_exact(description->size, tk::Sense::Hover);
            // Right-to-left regions align the description with their right edge.
            const float x = dir == tk::Direction::RightToLeft ? body.max.x - description->size.x : d.rect.min.x;
            tk::Painter painter = col.painter();
            if (painter.is_visible()) painter.galley({x, d.rect.min.y}, *description);
            ctx.describe({tk::Role::Label, std::string(f.description), d.enabled, false,
                          tk::Rect::from_min_size({x, d.rect.min.y}, description->size)});
          }
        });
      });
    });
  }
  // Hands the space used by the separate child back to the caller's region, so that what follows
  // is placed below the frames.
  ui.take(stack);
}

// Lays the buttons out in whatever direction and wrapping `ui` has, so the caller decides both.
// The address shows on hover and is opened only in the frame of a click.
void link_buttons(tk::Ui& ui, std::span<const LinkPair> links, float min_width) {
  tk::Context& ctx = ui.ctx();
  for (const auto& [label, url] : links) {
    std::string text(label);
    text += " \u2197";
    const tk::Response r = widgets::button(ui, text, widgets::ButtonKind::Secondary, min_width);
    ui.on_hover_text(r, url);
    if (r.clicked) ctx.open_url(std::string(url));
  }
}

}  // namespace kelvane_launcher_ui::details
