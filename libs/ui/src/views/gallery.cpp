// The details drawer's pictures: the gallery in the drawer's body and the
// full-window viewer. Pictures are drawn only through the window's picture
// source; while one is decoding, missing or broken its placeholder stands in.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/views/details_drawer.hpp"
#include "kelvane_launcher_ui/views/details_pieces.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"

#include <algorithm>
#include <string>
#include <variant>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
using core::details::Screenshot;

namespace {

constexpr tk::Color32 VIEWER_BACKDROP{0, 0, 0, 232};
constexpr tk::Color32 VIEWER_BORDER{40, 40, 40, 40};
constexpr tk::Color32 VIEWER_CAPTION{190, 190, 190, 190};
// Bytes that arrived but make no picture are a failure of their own.
constexpr std::string_view UNDECODABLE = "the picture couldn't be decoded";

// Turns the zero-based index into a position for the reader: caption "Map" with i = 1 and n = 3
// gives "Map · 2/3". A single picture gets no counter, so the line is empty only when that picture
// has no caption; the viewer tests for this.
std::string caption_line(const Screenshot& shot, std::size_t i, std::size_t n) {
  std::string line(shot.caption);
  if (n > 1) line += " · " + std::to_string(i + 1) + "/" + std::to_string(n);
  return line;
}

}  // namespace

// Returns nothing unless the entry is in the Ready state and holds bytes. A returned picture can
// still be a placeholder, so callers must check that flag before they draw its texture.
std::optional<images::Picture> LauncherUi::picture_source(tk::Context& ctx, std::string_view app,
                                                          std::string_view name) const {
  auto it = pictures.find(PictureKey{std::string(app), std::string(name)});
  if (it == pictures.end()) return std::nullopt;
  const auto* ready = std::get_if<details::picture::Ready>(&it->second);
  if (!ready || !ready->bytes) return std::nullopt;
  // The span refers to the bytes held by the map's entry and owns nothing itself.
  return images::picture(ctx, details::picture_uri(app, name), std::span<const std::uint8_t>(*ready->bytes));
}

// Returns nothing both for an unknown picture and for one in any state other than Failed, so an
// empty result doesn't mean that the picture is ready.
std::optional<std::string> LauncherUi::failure(std::string_view app, std::string_view name) const {
  auto it = pictures.find(PictureKey{std::string(app), std::string(name)});
  if (it == pictures.end()) return std::nullopt;
  if (const auto* failed = std::get_if<details::picture::Failed>(&it->second)) return failed->error;
  return std::nullopt;
}

// Draws the current picture, its caption and, for more than one, arrows and thumbnails. Clicks
// change just gallery_index and lightbox_open, both shared with lightbox, so the viewer opens on
// the picture shown here and steps made there carry over to the drawer.
void LauncherUi::gallery(tk::Ui& ui, std::string_view app, std::span<const Screenshot> shots,
                         const theme::Palette& p, tk::Color32 color) {
  tk::Context& ctx = ui.ctx();
  const std::size_t n = shots.size();
  if (n == 0) return;
  // Fixed once for the whole pass. A click further down changes gallery_index but not i, so
  // picture, caption and marked thumbnail agree until the next draw.
  const std::size_t i = details::shown_index(gallery_index, n);
  const Screenshot& shot = shots[i];
  const float width = std::max(0.0f, ui.available().x);

  // The large picture.
  const tk::Rect large = ui.allocate_exact({width, width * details::PICTURE_ASPECT}, tk::Sense::Hover).rect;
  // Three outcomes follow: a real texture is drawn and can be clicked, a placeholder source counts
  // as undecodable unless a failure is recorded, and no source at all shows the recorded failure
  // or a placeholder without an error.
  const auto source = picture_source(ctx, app, shot.name);
  if (source && !source->placeholder) {
    ui.painter().image(source->texture, large);
    // Yields to the arrows laid over it.
    const tk::Response r = ui.interact(large, ui.make_id("gallery-large"), tk::Sense::Click, true);
    ctx.describe({tk::Role::Button, std::string(tr::t(language, "Enlarge picture")), r.enabled, false, large});
    if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
    ui.on_hover_text(r, tr::t(language, "Click to enlarge"));
    if (r.clicked) lightbox_open = true;
  } else {
    std::optional<std::string> error = failure(app, shot.name);
    if (!error && source) error = std::string(UNDECODABLE);
    details::placeholder(ui, language, large, ui.make_id("gallery-placeholder"), error, p.bg_sunken, p.text_faint,
                         false);
  }
  // Drawn after the picture or placeholder, so that neither covers the border.
  ui.painter().rect_stroke(large, 0, {1.0f, p.line});

  // A single picture has nothing to step through, so the arrows, the counter and the strip are all
  // skipped.
  if (n == 1) {
    widgets::hud(ui, shot.caption, p.text_faint);
    return;
  }

  const float cy = large.center().y;
  // Both arrows lie inside the picture, 10 points from its sides and centred on its height.
  const tk::Rect left{{large.min.x + 10, cy - details::ARROW_SIZE / 2},
                      {large.min.x + 10 + details::ARROW_SIZE, cy + details::ARROW_SIZE / 2}};
  const tk::Rect right{{large.max.x - 10 - details::ARROW_SIZE, cy - details::ARROW_SIZE / 2},
                       {large.max.x - 10, cy + details::ARROW_SIZE / 2}};
  // Right to left the pictures read from the right: the previous one lies
  // behind the right arrow.
  const bool rtl = language.code() == "ar";
  // The flag after the id is true for whichever button lies on the left: the previous one
  // normally, the next one when mirrored. Side and flag must be swapped together.
  if (details::arrow_button(ui, rtl ? right : left, ui.make_id("gallery-prev"), !rtl,
                            tr::t(language, "Previous picture (←)"), p))
    gallery_index = details::step(gallery_index, n, false);
  if (details::arrow_button(ui, rtl ? left : right, ui.make_id("gallery-next"), rtl,
                            tr::t(language, "Next picture (→)"), p))
    gallery_index = details::step(gallery_index, n, true);

  widgets::hud(ui, caption_line(shot, i, n), p.text_faint);

  // The thumbnail strip.
  const float tw = details::thumb_width(width, n);
  // Kept as one body so that both reading directions share the drawing and click handling; just
  // the surrounding layout differs.
  const auto strip_body = [&](tk::Ui& strip) {
    strip.spacing().item_spacing.x = details::THUMB_SPACING;
    for (std::size_t k = 0; k < n; ++k) {
      const tk::Response r =
          strip.allocate_exact({tw, tw * details::PICTURE_ASPECT}, tk::Sense::Click);
      const tk::Painter painter = strip.painter();
      // Thumbnails use the same source as the large picture. One that can't be drawn gets a plain
      // fill without an error text, but it can still be clicked.
      const auto thumb = picture_source(ctx, app, shots[k].name);
      if (thumb && !thumb->placeholder) painter.image(thumb->texture, r.rect);
      else painter.rect_filled(r.rect, 0, p.bg_sunken);
      // The other thumbnails are veiled with the background colour, at 0.55 normally and 0.25
      // under the pointer, so hovering brightens them. The current one stays unveiled and gets the
      // thicker border in the caller's colour.
      if (k != i) {
        painter.rect_filled(r.rect, 0, p.bg.gamma_multiply(r.hovered ? 0.25f : 0.55f));
        painter.rect_stroke(r.rect, 0, {1.0f, p.line});
      } else {
        painter.rect_stroke(r.rect, 0, {2.0f, color});
      }
      // The spoken number starts at 1, and k == i marks the current picture as selected.
      ctx.describe({tk::Role::Button, tr::fmt(tr::t(language, "Picture {n}"), {{"n", std::to_string(k + 1)}}),
                    r.enabled, k == i, r.rect});
      if (r.hovered) ctx.set_cursor(tk::Cursor::PointingHand);
      strip.on_hover_text(r, shots[k].caption);
      if (r.clicked) gallery_index = k;
    }
  };
  // The thumbnails read in the same direction as the arrows step.
  if (rtl)
    ui.right_to_left(strip_body);
  else
    ui.horizontal(strip_body);
}

// Draws the viewer over the whole of content and closes it by clearing lightbox_open. It keeps no
// index of its own: the picture comes from gallery_index, as in gallery.
void LauncherUi::lightbox(tk::Context& ctx, const tk::Rect& content, std::string_view app,
                          std::span<const Screenshot> shots) {
  const std::size_t n = shots.size();
  // With no pictures left there is nothing to show, and the flag is cleared so that the viewer
  // doesn't reappear by itself when pictures return.
  if (n == 0) {
    lightbox_open = false;
    return;
  }
  const std::size_t i = details::shown_index(gallery_index, n);
  const Screenshot& shot = shots[i];
  const theme::Palette p = theme::palette(ctx);

  tk::foreground_area(ctx, details::LIGHTBOX_LAYER, content, [&](tk::Ui& layer) {
    const tk::Painter painter = layer.painter();
    painter.rect_filled(content, 0, VIEWER_BACKDROP);
    // Everything drawn after it (the arrows and the close button) takes the
    // pointer first; the picture is only painted, so a click on it closes.
    const tk::Response backdrop = layer.interact(content, layer.make_id("backdrop"), tk::Sense::Click, true, false);

    const tk::Rect box = details::viewer_box(content);
    const auto source = picture_source(ctx, app, shot.name);
    if (source && !source->placeholder) {
      painter.image(source->texture, box);
    } else {
      // The same order as in gallery: a recorded failure comes before the general decoding
      // message, which needs a source to be present.
      std::optional<std::string> error = failure(app, shot.name);
      if (!error && source) error = std::string(UNDECODABLE);
      details::placeholder(layer, language, box, layer.make_id("lightbox-placeholder"), error, p.bg_sunken,
                           p.text_faint, true);
    }
    painter.rect_stroke(box, 0, {1.0f, VIEWER_BORDER});

    const std::string line = caption_line(shot, i, n);
    if (!line.empty()) {
      const tk::Galley g = widgets::hud_galley(ctx, line, VIEWER_CAPTION);
      // Centres the caption below the box: with the centre at 500 and a text 120 wide, it starts
      // at 440.
      painter.galley({box.center().x - g.size.x / 2, box.max.y + 14}, g);
    }

    // Remembers that an arrow was used in this pass, so that the same click can't also close the
    // viewer through the backdrop.
    bool stepped = false;
    if (n > 1) {
      const float cy = box.center().y;
      const float half = details::ARROW_SIZE / 2;
      // Unlike in the drawer, the arrows stand outside the picture, 16 points from its sides.
      const tk::Rect left{{box.min.x - 16 - details::ARROW_SIZE, cy - half}, {box.min.x - 16, cy + half}};
      const tk::Rect right{{box.max.x + 16, cy - half}, {box.max.x + 16 + details::ARROW_SIZE, cy + half}};
      const bool rtl = language.code() == "ar";
      if (details::arrow_button(layer, rtl ? right : left, layer.make_id("zoom-prev"), !rtl,
                                tr::t(language, "Previous picture (←)"), p)) {
        gallery_index = details::step(gallery_index, n, false);
        stepped = true;
      }
      if (details::arrow_button(layer, rtl ? left : right, layer.make_id("zoom-next"), rtl,
                                tr::t(language, "Next picture (→)"), p)) {
        gallery_index = details::step(gallery_index, n, true);
        stepped = true;
      }
    }

    constexpr float CLOSE = 34;
    // Placed from the content's top right corner in either reading direction. In an area 1000 wide
    // that starts at 0, the button spans 950 to 984 across and 16 to 50 down.
    const tk::Rect close{{content.max.x - 16 - CLOSE, content.min.y + 16}, {content.max.x - 16, content.min.y + 16 + CLOSE}};
    tk::Ui corner = layer.child_at(close, tk::Direction::LeftToRight);
    const bool closed = widgets::glyph_button(corner, widgets::Glyph::Close, tr::t(language, "Close (Esc)")).clicked;
    // The close button works regardless of stepped, which holds back just the backdrop's click.
    if (closed || (backdrop.clicked && !stepped)) lightbox_open = false;
  }, true, true);
}

}  // namespace kelvane_launcher_ui::app
