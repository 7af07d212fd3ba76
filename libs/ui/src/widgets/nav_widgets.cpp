/*
 * Provides the clickable pieces of the navigation area: glyph buttons that can show a spinner,
 * text links, and a row of social network logos. Each widget follows the same path: allocate a
 * rectangle, paint according to its hover state, describe itself to the context, then attach the
 * hover text and cursor. Social links open their URL here, while nav_icon and nav_link hand the
 * response back for the caller to act on. The logos come from one fixed table, looked up by
 * network name.
 */
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"

#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "widgets/builtin_art.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;
using kelvane_launcher_core::catalog::provider::SocialLink;

namespace {

struct Logo {
  std::string_view network;
  std::string_view uri;
  // Points at the art's string view instead of holding it, because the address of a static object
  // can stand in a constexpr table whatever the view contains.
  const std::string_view* svg;
};

constexpr Logo LOGOS[] = {
    {"X", "bytes://../../../assets/social/x.svg", &art::SOCIAL_X},
    {"TikTok", "bytes://../../../assets/social/tiktok.svg", &art::SOCIAL_TIKTOK},
    {"YouTube", "bytes://../../../assets/social/youtube.svg", &art::SOCIAL_YOUTUBE},
    {"LinkedIn", "bytes://../../../assets/social/linkedin.svg", &art::SOCIAL_LINKEDIN},
    {"Instagram", "bytes://../../../assets/social/instagram.svg", &art::SOCIAL_INSTAGRAM},
};

// The match is exact and case-sensitive: "YouTube" is found, "youtube" is not. A null result means
// there is no logo, and callers must check for it.
const Logo* logo_of(std::string_view network) {
  for (const auto& logo : LOGOS)
    if (logo.network == network) return &logo;
  return nullptr;
}

// The toolkit's spinner: a three-quarter arc turning once a second; it keeps
// the window repainting while shown.
void spinner(tk::Ui& ui, const tk::Rect& box, tk::Color32 color) {
  tk::Context& ctx = ui.ctx();
  const tk::Vec2 c = box.center();
  // The stroke is 2 wide and centred on the radius, so taking 1 off keeps its outer half inside
  // the box.
  const float radius = box.width() / 2 - 1.0f;
  // Only the fraction of the current second matters: at 12.25 s the arc starts a quarter turn
  // round.
  const double turn = std::fmod(ctx.input_time(), 1.0) * 2 * std::numbers::pi;
  constexpr int SEGMENTS = 18;
  const tk::Painter painter = ui.painter();
  for (int i = 0; i < SEGMENTS; ++i) {
    // The 270 degree arc is drawn as 18 straight pieces of 15 degrees, each starting where the
    // previous one ended.
    const double a0 = turn + 1.5 * std::numbers::pi * i / SEGMENTS;
    const double a1 = turn + 1.5 * std::numbers::pi * (i + 1) / SEGMENTS;
    painter.line({c.x + radius * float(std::cos(a0)), c.y + radius * float(std::sin(a0))},
                 {c.x + radius * float(std::cos(a1)), c.y + radius * float(std::sin(a1))}, {2.0f, color});
  }
  ctx.request_repaint();
}

}  // namespace

std::optional<std::string_view> social_logo_uri(std::string_view network) {
  if (const Logo* logo = logo_of(network)) return logo->uri;
  return std::nullopt;
}

std::span<const std::uint8_t> social_logo_svg(std::string_view network) {
  const Logo* logo = logo_of(network);
  if (!logo) return {};
  return {reinterpret_cast<const std::uint8_t*>(logo->svg->data()), logo->svg->size()};
}

tk::Response nav_icon(tk::Ui& ui, std::string_view glyph, std::string_view label, bool busy, float size) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // A busy icon senses hover only, so it still shows its tooltip but takes no clicks; the flag is
  // cleared below as well, so callers can rely on clicked without checking busy.
  tk::Response r = ui.allocate_exact({size, size}, busy ? tk::Sense::Hover : tk::Sense::Click);
  if (busy) r.clicked = false;
  const bool hot = r.hovered && !busy;
  tk::Painter painter = ui.painter();
  if (hot) painter.rect_filled(r.rect, 0, p.contrast);
  // The half point offset centres the 1 point line inside the cell's first column instead of
  // straddling its left edge.
  painter.line({r.rect.min.x + 0.5f, r.rect.min.y}, {r.rect.min.x + 0.5f, r.rect.max.y}, {1.0f, p.line});
  const tk::Vec2 c = r.rect.center();
  if (busy) {
    spinner(ui, {{c.x - SPINNER_SIZE / 2, c.y - SPINNER_SIZE / 2}, {c.x + SPINNER_SIZE / 2, c.y + SPINNER_SIZE / 2}},
            p.text_muted);
  } else {
    const tk::Galley g = ctx.layout(tk::TextBlock::plain(
        std::string(glyph), {std::string(tk::PROPORTIONAL), NAV_GLYPH_SIZE}, hot ? p.on_contrast : p.text_muted));
    painter.galley({c.x - g.size.x / 2, c.y - g.size.y / 2}, g);
  }
  ctx.describe({tk::Role::Button, std::string(label), !busy, false, r.rect});
  ui.on_hover_text(r, label);
  if (hot) ctx.set_cursor(tk::Cursor::PointingHand);
  return r;
}

tk::Response nav_link(tk::Ui& ui, std::string_view label, std::string_view tooltip, float height, bool selected) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // Measured before allocating because the text's width decides the cell's width. The same layout
  // is painted when the link is not lit; a lit link is laid out again only to change its colour.
  const tk::Galley measured = hud_galley(ctx, label, p.text_muted);
  tk::Response r = ui.allocate_exact({measured.size.x + NAV_LINK_PADDING, height}, tk::Sense::Click);
  const bool lit = r.hovered || selected;
  const tk::Vec2 c = r.rect.center();
  tk::Painter painter = ui.painter();
  if (lit) {
    // The highlight hugs the text, 6 points beyond it on each side and 3 above and below, and does
    // not fill the whole cell height.
    const float w = measured.size.x + 12, h = measured.size.y + 6;
    painter.rect_filled({{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}}, 0, p.contrast);
  }
  const tk::Galley g = lit ? hud_galley(ctx, label, p.on_contrast) : measured;
  painter.galley({c.x - g.size.x / 2, c.y - g.size.y / 2}, g);
  ctx.describe({tk::Role::Button, std::string(label), true, selected, r.rect});
  ui.on_hover_text(r, tooltip);
  if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
  return r;
}

void social_icons_of(tk::Ui& ui, float size, std::span<const SocialLink> links, std::string_view hover) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // Holds pointers into the caller's links so that the order can be reversed without copying or
  // changing them.
  std::vector<const SocialLink*> order;
  for (const auto& link : links) order.push_back(&link);
  // Placed from the right in a right-to-left row: visiting backwards keeps
  // the row in list order from left to right.
  if (ui.direction() == tk::Direction::RightToLeft) std::reverse(order.begin(), order.end());
  for (const SocialLink* link : order) {
    const Logo* known = logo_of(link->network);
    // A network without a logo is skipped before anything is allocated, so it leaves no gap in the
    // row.
    if (!known) continue;
    // The margin belongs to the clickable cell: a size of 16 with a margin of 4 would give a 24
    // point target around a 16 point logo.
    const float cell = size + 2 * SOCIAL_MARGIN;
    tk::Response r = ui.allocate_exact({cell, cell}, tk::Sense::Click);
    const tk::Rect logo{{r.rect.min.x + SOCIAL_MARGIN, r.rect.min.y + SOCIAL_MARGIN},
                        {r.rect.max.x - SOCIAL_MARGIN, r.rect.max.y - SOCIAL_MARGIN}};
    images::paint(ui, logo, known->uri, social_logo_svg(link->network), r.hovered ? p.text_strong : p.text_faint);
    ctx.describe({tk::Role::Link, std::string(link->network), true, false, r.rect});
    ui.on_hover_text(r, i18n::translate::fmt(hover, {{"name", link->network}}));
    if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
    if (r.clicked) ctx.open_url(std::string(link->url));
  }
}

void social_icons(tk::Ui& ui, float size, std::string_view hover) {
  social_icons_of(ui, size, kelvane_launcher_core::catalog::provider::current().social_links, hover);
}

}  // namespace kelvane_launcher_ui::widgets
