/*
 * Draws the navigation controls of an immediate-mode window: a glyph button that can show a
 * spinner, a text link and a row of social logos. The three widget functions work in the same
 * order: read the palette, reserve a rectangle, paint according to the hover state that comes
 * back, then describe the control, attach its tooltip and set the cursor. The button and the link
 * hand their response to the caller, who acts on the click, while the social row opens the address
 * itself. Nothing is remembered between frames; even the spinner takes its angle from the
 * context's clock.
 */
#include "kelvane_launcher_ui/nav_widgets.hpp"

#include "kelvane_launcher_ui/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/theme.hpp"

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
};

// The names must match the branches of paint_logo letter for letter. A network listed here without
// a branch there would get a clickable but blank cell, and one drawn there but absent here is
// skipped by social_icons_of.
constexpr Logo LOGOS[] = {
    {"X", "bytes://../../../assets/social/x.svg"},
    {"TikTok", "bytes://../../../assets/social/tiktok.svg"},
    {"YouTube", "bytes://../../../assets/social/youtube.svg"},
    {"LinkedIn", "bytes://../../../assets/social/linkedin.svg"},
    {"Instagram", "bytes://../../../assets/social/instagram.svg"},
};

// The toolkit's spinner: a three-quarter arc turning once a second; it keeps
// the window repainting while shown.
void spinner(tk::Ui& ui, const tk::Rect& box, tk::Color32 color) {
  tk::Context& ctx = ui.ctx();
  const tk::Vec2 c = box.center();
  // The line is two points wide and centred on the radius, so one point less than half the box
  // keeps its outer edge inside.
  const float radius = box.width() / 2 - 1.0f;
  // The fraction of the current second sets the start angle: at 12.25 s the remainder is 0.25, a
  // quarter turn.
  const double turn = std::fmod(ctx.input_time(), 1.0) * 2 * std::numbers::pi;
  constexpr int SEGMENTS = 18;
  const tk::Painter painter = ui.painter();
  for (int i = 0; i < SEGMENTS; ++i) {
    // A segment spans 270 / 18 = 15 degrees and ends at the angle where the next begins, so the
    // straight pieces read as one arc.
    const double a0 = turn + 1.5 * std::numbers::pi * i / SEGMENTS;
    const double a1 = turn + 1.5 * std::numbers::pi * (i + 1) / SEGMENTS;
    painter.line({c.x + radius * float(std::cos(a0)), c.y + radius * float(std::sin(a0))},
                 {c.x + radius * float(std::cos(a1)), c.y + radius * float(std::sin(a1))}, {2.0f, color});
  }
  ctx.request_repaint();
}

// The logos as white marks tinted by the caller: drawn from shapes in the
// size × size box, as the image of the same address would show them.
void paint_logo(const tk::Painter& painter, std::string_view network, const tk::Rect& box, tk::Color32 tint) {
  // The width scales both axes, so the box has to be square. Positions are fractions of it: in a
  // 24-point box, at(0.5, 0.5) lies 12 points right of and below the corner.
  const float s = box.width();
  auto at = [&](float fx, float fy) { return tk::Vec2{box.min.x + fx * s, box.min.y + fy * s}; };
  // Strokes grow with the logo but have a floor so small ones stay visible: 24 points give 2 and
  // 3, while 8 points give 1 and 1.5 instead of 0.67 and 1.
  const tk::Stroke thin{std::max(1.0f, s / 12), tint};
  const tk::Stroke bold{std::max(1.5f, s / 8), tint};
  if (network == "X") {
    painter.line(at(0.1f, 0.1f), at(0.9f, 0.9f), bold);
    painter.line(at(0.1f, 0.9f), at(0.9f, 0.1f), thin);
  } else if (network == "TikTok") {
    painter.line(at(0.55f, 0.08f), at(0.55f, 0.72f), bold);
    painter.line(at(0.55f, 0.1f), at(0.85f, 0.3f), bold);
    painter.rect_stroke({at(0.15f, 0.55f), at(0.55f, 0.92f)}, 0, bold);
  } else if (network == "YouTube") {
    painter.rect_stroke({at(0.02f, 0.18f), at(0.98f, 0.82f)}, 0, thin);
    painter.line(at(0.4f, 0.33f), at(0.4f, 0.67f), thin);
    painter.line(at(0.4f, 0.33f), at(0.68f, 0.5f), thin);
    painter.line(at(0.4f, 0.67f), at(0.68f, 0.5f), thin);
  } else if (network == "LinkedIn") {
    painter.rect_stroke({at(0.02f, 0.02f), at(0.98f, 0.98f)}, 0, thin);
    painter.rect_filled({at(0.22f, 0.2f), at(0.34f, 0.32f)}, 0, tint);
    painter.rect_filled({at(0.22f, 0.4f), at(0.34f, 0.8f)}, 0, tint);
    painter.rect_filled({at(0.44f, 0.4f), at(0.56f, 0.8f)}, 0, tint);
    painter.rect_filled({at(0.56f, 0.4f), at(0.78f, 0.5f)}, 0, tint);
    painter.rect_filled({at(0.68f, 0.5f), at(0.8f, 0.8f)}, 0, tint);
  } else if (network == "Instagram") {
    painter.rect_stroke({at(0.04f, 0.04f), at(0.96f, 0.96f)}, s * 0.25f, thin);
    painter.rect_stroke({at(0.3f, 0.3f), at(0.7f, 0.7f)}, s * 0.2f, thin);
    painter.rect_filled({at(0.7f, 0.18f), at(0.8f, 0.28f)}, 0, tint);
  }
}

}  // namespace

// The match is exact, including case. The returned view points into a string literal, so it stays
// valid after the call. An empty result is how social_icons_of knows to leave a network out.
std::optional<std::string_view> social_logo_uri(std::string_view network) {
  for (const auto& logo : LOGOS)
    if (logo.network == network) return logo.uri;
  return std::nullopt;
}

tk::Response nav_icon(tk::Ui& ui, std::string_view glyph, std::string_view label, bool busy, float size) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // A busy button still senses hovering, so its tooltip keeps working. The click is cleared as
  // well, which lets callers test the response without checking busy themselves.
  tk::Response r = ui.allocate_exact({size, size}, busy ? tk::Sense::Hover : tk::Sense::Click);
  if (busy) r.clicked = false;
  const bool hot = r.hovered && !busy;
  tk::Painter painter = ui.painter();
  if (hot) painter.rect_filled(r.rect, 0, p.contrast);
  // Half a point inwards, the one-point separator covers the first column of the rectangle instead
  // of straddling its edge.
  painter.line({r.rect.min.x + 0.5f, r.rect.min.y}, {r.rect.min.x + 0.5f, r.rect.max.y}, {1.0f, p.line});
  const tk::Vec2 c = r.rect.center();
  if (busy) {
    spinner(ui, {{c.x - SPINNER_SIZE / 2, c.y - SPINNER_SIZE / 2}, {c.x + SPINNER_SIZE / 2, c.y + SPINNER_SIZE / 2}},
            p.text_muted);
  } else {
    // The colour is part of the laid-out text, so the hover state must be known before this call.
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
  // The text is measured before any space is reserved because the link's width depends on it. The
  // same layout is painted later unless the link is lit, which needs another colour and so a
  // second layout.
  const tk::Galley measured = hud_galley(ctx, label, p.text_muted);
  tk::Response r = ui.allocate_exact({measured.size.x + NAV_LINK_PADDING, height}, tk::Sense::Click);
  const bool lit = r.hovered || selected;
  const tk::Vec2 c = r.rect.center();
  tk::Painter painter = ui.painter();
  if (lit) {
    // The lit plate hugs the text, 6 points wider on either side and 3 above and below, and does
    // not fill the whole clickable height.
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

void social_icons_of(tk::Ui& ui, float size, std::span<const SocialLink> links) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  // Pointers let the order be reversed without copying links or touching the caller's list. They
  // are used within this call alone, while the span is still valid.
  std::vector<const SocialLink*> order;
  for (const auto& link : links) order.push_back(&link);
  // Placed from the right in a right-to-left row: visiting backwards keeps
  // the row in list order from left to right.
  if (ui.direction() == tk::Direction::RightToLeft) std::reverse(order.begin(), order.end());
  for (const SocialLink* link : order) {
    // Skipping before the allocation means an unknown network leaves no gap in the row.
    if (!social_logo_uri(link->network)) continue;
    // The margin belongs to the clickable cell. Taking it off again below leaves a logo of exactly
    // the requested size.
    const float cell = size + 2 * SOCIAL_MARGIN;
    tk::Response r = ui.allocate_exact({cell, cell}, tk::Sense::Click);
    const tk::Rect logo{{r.rect.min.x + SOCIAL_MARGIN, r.rect.min.y + SOCIAL_MARGIN},
                        {r.rect.max.x - SOCIAL_MARGIN, r.rect.max.y - SOCIAL_MARGIN}};
    paint_logo(ui.painter(), link->network, logo, r.hovered ? p.text_strong : p.text_faint);
    ctx.describe({tk::Role::Link, std::string(link->network), true, false, r.rect});
    ui.on_hover_text(r, i18n::translate::fmt(i18n::translate::t("Orvik on {name}"), {{"name", link->network}}));
    if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
    if (r.clicked) ctx.open_url(std::string(link->url));
  }
}

// The links are read from the current provider on each call, so a changed catalog shows at the
// next frame.
void social_icons(tk::Ui& ui, float size) {
  social_icons_of(ui, size, kelvane_launcher_core::catalog::provider::current().social_links);
}

}  // namespace kelvane_launcher_ui::widgets
