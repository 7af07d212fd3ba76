#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"

#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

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
  std::string_view svg;
};

// Our own plain marks of the services: one white shape each on a clear
// ground, so that the tint alone gives the colour.
#define KELVANE_LOGO(body)                                                                             \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" " \
  "fill=\"#ffffff\">" body "</svg>"

constexpr Logo LOGOS[] = {
    {"X", "bytes://../../../assets/social/x.svg",
     KELVANE_LOGO("<path d=\"M3 3h5l13 18h-5z\"/><path d=\"M19 3h2.4L5.4 21H3z\"/>")},
    {"TikTok", "bytes://../../../assets/social/tiktok.svg",
     KELVANE_LOGO("<path d=\"M13 2h3.2c.3 2.3 1.9 4 4.3 4.3v3.3c-1.6 0-3.1-.5-4.3-1.3V16a6 6 0 1 1-6-6v3.3"
                  "A2.7 2.7 0 1 0 13 16z\"/>")},
    {"YouTube", "bytes://../../../assets/social/youtube.svg",
     KELVANE_LOGO("<path fill-rule=\"evenodd\" d=\"M2 7a3 3 0 0 1 3-3h14a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H5"
                  "a3 3 0 0 1-3-3zm8 1.5v7l6-3.5z\"/>")},
    {"LinkedIn", "bytes://../../../assets/social/linkedin.svg",
     KELVANE_LOGO("<path fill-rule=\"evenodd\" d=\"M2 4a2 2 0 0 1 2-2h16a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H4"
                  "a2 2 0 0 1-2-2zm3.5 5.5v9h3v-9zm1.5-5a1.6 1.6 0 1 0 0 3.2a1.6 1.6 0 1 0 0-3.2zm3.5 5v9h3v-5"
                  "a1.5 1.5 0 0 1 3 0v5h3v-5.5a4 4 0 0 0-6-3.4v-.1z\"/>")},
    {"Instagram", "bytes://../../../assets/social/instagram.svg",
     KELVANE_LOGO("<path fill-rule=\"evenodd\" d=\"M7 2h10a5 5 0 0 1 5 5v10a5 5 0 0 1-5 5H7a5 5 0 0 1-5-5V7"
                  "a5 5 0 0 1 5-5zm0 2a3 3 0 0 0-3 3v10a3 3 0 0 0 3 3h10a3 3 0 0 0 3-3V7a3 3 0 0 0-3-3z\"/>"
                  "<path fill-rule=\"evenodd\" d=\"M12 7a5 5 0 1 1 0 10a5 5 0 1 1 0-10zm0 2a3 3 0 1 0 0 6"
                  "a3 3 0 1 0 0-6z\"/><circle cx=\"17.5\" cy=\"6.5\" r=\"1.3\"/>")},
};
#undef KELVANE_LOGO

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
  const float radius = box.width() / 2 - 1.0f;
  const double turn = std::fmod(ctx.input_time(), 1.0) * 2 * std::numbers::pi;
  constexpr int SEGMENTS = 18;
  const tk::Painter painter = ui.painter();
  for (int i = 0; i < SEGMENTS; ++i) {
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
  return {reinterpret_cast<const std::uint8_t*>(logo->svg.data()), logo->svg.size()};
}

tk::Response nav_icon(tk::Ui& ui, std::string_view glyph, std::string_view label, bool busy, float size) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  tk::Response r = ui.allocate_exact({size, size}, busy ? tk::Sense::Hover : tk::Sense::Click);
  if (busy) r.clicked = false;
  const bool hot = r.hovered && !busy;
  tk::Painter painter = ui.painter();
  if (hot) painter.rect_filled(r.rect, 0, p.contrast);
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
  const tk::Galley measured = hud_galley(ctx, label, p.text_muted);
  tk::Response r = ui.allocate_exact({measured.size.x + NAV_LINK_PADDING, height}, tk::Sense::Click);
  const bool lit = r.hovered || selected;
  const tk::Vec2 c = r.rect.center();
  tk::Painter painter = ui.painter();
  if (lit) {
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
  std::vector<const SocialLink*> order;
  for (const auto& link : links) order.push_back(&link);
  // Placed from the right in a right-to-left row: visiting backwards keeps
  // the row in list order from left to right.
  if (ui.direction() == tk::Direction::RightToLeft) std::reverse(order.begin(), order.end());
  for (const SocialLink* link : order) {
    const Logo* known = logo_of(link->network);
    if (!known) continue;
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
