/*
 * Draws the About dialog, with its animated logo, and the licence page behind it. The open
 * dialog's record in ui.about holds the page and the opening time: open_about sets both, and the
 * buttons change just the page, which is drawn from the next frame on. For the logo,
 * animation_time turns the clock into seconds since opening, logo_progress turns those into shares
 * and angles, and logo_panel paints them. No animation state is carried from frame to frame, so
 * the picture depends on the time alone and skipped frames do no harm.
 */
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"

#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_menus.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace kelvane_launcher_ui::ov_about {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;

double animation_time(double now, double opened_at) {
  const double t = now - opened_at;
  // A time that isn't finite would spread through all the shares and coordinates, so it counts as
  // the start; so does an opening time that lies ahead of the clock.
  if (!std::isfinite(t)) return 0.0;
  return std::max(0.0, t);
}

// Expects t to be 0 or more, as animation_time delivers it: the fade is capped at 1 but has no
// lower bound.
LogoProgress logo_progress(double t, bool reduced_motion) {
  LogoProgress out;
  // The finished picture, standing still: tiles drawn and filled, the pattern unturned and the
  // light halfway along the base line.
  if (reduced_motion) {
    out.outline.fill(1.0f);
    out.fill.fill(1.0f);
    out.fade = 1.0f;
    out.angle = 0.0f;
    out.sweep = 0.5f;
    return out;
  }
  auto clamp01 = [](double x) { return std::min(std::max(x, 0.0), 1.0); };
  auto smoothstep = [](double x) { return x * x * (3 - 2 * x); };
  for (int i = 0; i < 4; ++i) {
    // The tiles start 0.1 s apart; an outline takes 0.9 s, and its fill follows for 0.55 s. At t =
    // 1.0 the first outline is complete and its fill has begun, while the last is at (1.0 - 0.3) /
    // 0.9 = 0.78 with no fill yet. All is filled at 1.75 s.
    out.outline[i] = static_cast<float>(clamp01((t - 0.1 * i) / 0.9));
    out.fill[i] = static_cast<float>(smoothstep(clamp01((t - 0.9 - 0.1 * i) / 0.55)));
  }
  out.fade = static_cast<float>(std::min(t / 0.6, 1.0));
  // The pattern turns once in 64 s and the light crosses in 4 s. Taking the remainder before
  // converting to float keeps the motion smooth however long the dialog stays open.
  out.angle = static_cast<float>(2 * std::numbers::pi * std::fmod(t, 64.0) / 64.0);
  out.sweep = static_cast<float>(std::fmod(t, 4.0) / 4.0);
  return out;
}

std::string website_host(std::string_view website) {
  // Without a scheme the text is taken from its start.
  if (const auto scheme = website.find("://"); scheme != std::string_view::npos) website.remove_prefix(scheme + 3);
  // Cuts at the first path, query or fragment sign. When there is none, find_first_of gives npos
  // and substr keeps the whole rest. A port stays in the result.
  return std::string(website.substr(0, website.find_first_of("/?#")));
}

namespace {

constexpr std::string_view MIT_TEXT =
    "MIT License\n\n"
    "Copyright (c) Orvik Desktop\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
    "associated documentation files (the \"Software\"), to deal in the Software without restriction, including "
    "without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell "
    "copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the "
    "following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all copies or substantial "
    "portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
    "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO "
    "EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER "
    "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE "
    "USE OR OTHER DEALINGS IN THE SOFTWARE.";

constexpr std::string_view APACHE_TEXT =
    "Apache License, Version 2.0, January 2004, http://www.apache.org/licenses/\n\n"
    "Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file except in "
    "compliance with the License. You may obtain a copy of the License at "
    "http://www.apache.org/licenses/LICENSE-2.0\n\n"
    "Unless required by applicable law or agreed to in writing, software distributed under the License is "
    "distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. "
    "See the License for the specific language governing permissions and limitations under the License.";

constexpr std::string_view NOTICES_TEXT =
    "Orvik Launcher includes material made by others, each under its own licence. The attribution file shipped "
    "with the launcher lists every such file with its author, source and licence.\n\n"
    "Fonts (SIL Open Font License 1.1, licence files shipped with the fonts): Inter; Archivo; Geist Mono.\n"
    "Symbols: a cut of DejaVu Sans (Bitstream Vera Fonts licence; the DejaVu changes are in the public domain).\n\n"
    "Libraries: Dear ImGui (MIT); GLFW (zlib); libcurl (curl licence); OpenSSL (Apache-2.0); libsodium (ISC); "
    "JSON for Modern C++ (MIT); {fmt} (MIT); spdlog (MIT); ICU (Unicode licence); FreeType (FreeType licence); "
    "stb_image (MIT or public domain); libnotify (LGPL-2.1); GLib, GIO and GObject (LGPL-2.1); "
    "librsvg (LGPL-2.1); gdk-pixbuf (LGPL-2.1); cairo (LGPL-2.1 or MPL-1.1); libplist (LGPL-2.1).\n\n"
    "Social-service icons: public-domain icons and icons under CC BY 4.0.\n\n"
    "Icons of the Orvik Desktop apps: MIT or Apache-2.0, as each app's repository states.";

constexpr std::string_view LIBSODIUM_TEXT =
    "ISC License\n\n"
    "Copyright (c) 2013-2024 Frank Denis <j at pureftpd dot org>\n\n"
    "Permission to use, copy, modify, and/or distribute this software for any purpose with or without fee is "
    "hereby granted, provided that the above copyright notice and this permission notice appear in all "
    "copies.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE "
    "INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR "
    "ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, "
    "DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN "
    "CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.";

constexpr std::string_view OPENSSL_TEXT =
    "Copyright (c) 1998-2024 The OpenSSL Project Authors. Copyright (c) 1995-1998 Eric A. Young, Tim J. Hudson. "
    "All rights reserved.\n\n"
    "Licensed under the Apache License 2.0 (the \"License\"). You may not use this file except in compliance "
    "with the License. You can obtain a copy in the file LICENSE in the source distribution or at "
    "https://www.openssl.org/source/license.html";

// The two libraries that check Ed25519 signatures are the ones the program
// links: libsodium for signatures, OpenSSL for the rest of the cryptography.
constexpr LicenceSection SECTIONS[] = {
    {"MIT", false, MIT_TEXT},
    {"Apache-2.0", false, APACHE_TEXT},
    {"Third-party notices", true, NOTICES_TEXT},
    {"libsodium", false, LIBSODIUM_TEXT},
    {"OpenSSL", false, OPENSSL_TEXT},
};

// One square of the logo. The centre is in unscaled drawing units, with (256, 256) as the middle
// of the logo, and the rotation is in radians: 0.314159 is 18 degrees.
struct Tile {
  tk::Vec2 centre;
  float rotation;
  tk::Color32 colour;
};

constexpr Tile TILES[] = {
    {{167, 185}, 0.0f, {0x4F, 0x46, 0xE5, 255}},
    {{167, 363}, 0.0f, {0x0D, 0x94, 0x88, 255}},
    {{345, 363}, 0.0f, {0xF5, 0x9E, 0x0B, 255}},
    {{357, 149}, 0.314159f, {0xEC, 0x29, 0x38, 255}},
};
constexpr float SCALE = 0.31f;
constexpr tk::Color32 SWEEP{0x4F, 0x46, 0xE5, 255};

// The rounded square's outline, closed: corners' quarter circles sampled
// every 9 degrees, clockwise on screen from the right end of the top edge.
std::vector<ImVec2> tile_outline(tk::Vec2 centre, float rotation) {
  // Scaled, the half side is 150 * 0.31 / 2 = 23.25 and the corner radius 11.78, so the corner
  // circles are centred 11.47 from the middle on both axes.
  const float half = 150 * SCALE / 2;
  const float radius = 38 * SCALE;
  const float inner = half - radius;
  const tk::Vec2 corners[] = {{inner, -inner}, {inner, inner}, {-inner, inner}, {-inner, -inner}};
  const float c = std::cos(rotation), s = std::sin(rotation);
  std::vector<ImVec2> out;
  // Four corners of 11 points each, and the first point once more.
  out.reserve(45);
  for (int k = 0; k < 4; ++k) {
    for (int step = 0; step <= 10; ++step) {
      const double a = (-90.0 + 90.0 * k + 9.0 * step) * std::numbers::pi / 180;
      const float x = corners[k].x + radius * static_cast<float>(std::cos(a));
      const float y = corners[k].y + radius * static_cast<float>(std::sin(a));
      // The point is turned around the tile's own middle before it is moved into place; the other
      // order would swing the tile around the panel's origin.
      out.push_back({centre.x + x * c - y * s, centre.y + x * s + y * c});
    }
  }
  // Repeating the first point makes the last edge part of the path, so traced can walk it like the
  // others. Code that fills the shape has to leave this point out.
  out.push_back(out.front());
  return out;
}

// The first `share` of the outline's length.
std::vector<ImVec2> traced(const std::vector<ImVec2>& outline, float share) {
  // Works by length and not by number of points, since the straight sides are long and the corner
  // pieces short; counting points would make the pen race along the sides. The outline must hold
  // at least one point.
  float total = 0;
  for (std::size_t i = 1; i < outline.size(); ++i)
    total += std::hypot(outline[i].x - outline[i - 1].x, outline[i].y - outline[i - 1].y);
  float left = total * std::clamp(share, 0.0f, 1.0f);
  std::vector<ImVec2> out{outline.front()};
  for (std::size_t i = 1; i < outline.size() && left > 0; ++i) {
    const ImVec2 a = outline[i - 1], b = outline[i];
    const float piece = std::hypot(b.x - a.x, b.y - a.y);
    if (piece <= left) {
      out.push_back(b);
      left -= piece;
    } else {
      // The piece where the length runs out is cut by proportion. For pieces of 10 and 20 and a
      // share of 0.5, 15 is to be drawn: the first piece uses 10, and the second ends at 5 / 20 =
      // 0.25 of its way.
      const float f = piece > 0 ? left / piece : 0;
      out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
      left = 0;
    }
  }
  return out;
}

void logo_panel(tk::Ui& ui, const LogoProgress& lp) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette palette = theme::palette(ctx);
  const bool dark = palette.dark;
  const tk::Response panel = ui.allocate_exact({std::max(0.0f, ui.available().x), LOGO_PANEL_HEIGHT}, tk::Sense::Hover);
  const tk::Rect& P = panel.rect;
  const tk::Painter painter = ui.painter();
  ImDrawList* list = painter.raw();
  // Leaves before the clip is pushed, so each push has its pop at the end.
  if (!list) return;
  // Stars, tiles and light are drawn past the panel's edges and rely on this clip. The last
  // argument intersects it with the clip already in force, so the logo also stays within whatever
  // encloses it.
  list->PushClipRect({P.min.x, P.min.y}, {P.max.x, P.max.y}, true);
  painter.rect_filled(P, 8, palette.bg_sunken);
  const tk::Vec2 C = P.center();
  const float w = P.width(), h = P.height();
  const tk::Color32 faint = ui.visuals().weak_text().gamma_multiply((dark ? 0.16f : 0.12f) * lp.fade);

  // The pattern is the costly part, so it is skipped while the fade has not yet made it visible.
  if (faint.a > 0) {
    // Enough steps to reach a full diagonal from the middle in each direction, so the turned grid
    // still covers the corners at any angle. A panel of 400 by 200 has a diagonal of 447, which
    // gives n = 5 and 11 * 11 = 121 stars.
    const int n = static_cast<int>(std::ceil(std::sqrt(w * w + h * h) / 96));
    const float ca = std::cos(lp.angle), sa = std::sin(lp.angle);
    std::vector<ImVec2> star(16);
    for (int i = -n; i <= n; ++i) {
      for (int j = -n; j <= n; ++j) {
        const float ox = 96.0f * i, oy = 96.0f * j;
        // The grid position is turned around the panel's middle by the same angle as the star
        // itself, so the pattern turns as one sheet.
        const ImVec2 centre{C.x + ox * ca - oy * sa, C.y + ox * sa + oy * ca};
        for (int k = 0; k < 16; ++k) {
          const double a = lp.angle - std::numbers::pi / 2 + k * std::numbers::pi / 8;
          // Outer and inner points take turns, which makes an eight-pointed star. Its outer radius
          // is half the grid step of 96, so neighbours in a row meet at their tips.
          const float r = k % 2 == 0 ? 48.0f : 24.0f;
          star[k] = {centre.x + r * static_cast<float>(std::cos(a)), centre.y + r * static_cast<float>(std::sin(a))};
        }
        list->AddPolyline(star.data(), 16, painter.tone(faint).to_imgui(), ImDrawFlags_Closed, 0.7f);
      }
    }
  }

  // 79.36 is 256 * 0.31, which brings the logo's middle to the panel's middle. The first tile, at
  // (167, 185), ends up 27.59 left of it and 22.01 above.
  const tk::Vec2 origin{C.x - 79.36f, C.y - 79.36f};
  for (int i = 0; i < 4; ++i) {
    const Tile& tile = TILES[i];
    const auto outline =
        tile_outline({origin.x + SCALE * tile.centre.x, origin.y + SCALE * tile.centre.y}, tile.rotation);
    if (lp.fill[i] > 0) {
      const tk::Color32 fill = tile.colour.gamma_multiply(lp.fill[i] * (dark ? 0.86f : 0.94f));
      // One point fewer than the outline holds, because the closing point repeats the first and
      // the filled shape closes by itself.
      list->AddConvexPolyFilled(outline.data(), static_cast<int>(outline.size()) - 1, painter.tone(fill).to_imgui());
    }
    if (lp.outline[i] > 0) {
      const auto part = traced(outline, lp.outline[i]);
      const tk::Color32 ink = tile.colour.gamma_multiply(dark ? 0.95f : 0.9f);
      // Left open, or a half-traced outline would get a straight line back to its start. A full
      // one is closed by its own last point.
      list->AddPolyline(part.data(), static_cast<int>(part.size()), painter.tone(ink).to_imgui(), ImDrawFlags_None,
                        1.5f);
    }
  }

  const float base = P.max.y - 1;
  painter.line({P.min.x, base}, {P.max.x, base}, {0.7f, faint});
  // The light starts 180 left of the panel and ends with its tail at the right edge. As it is 30 *
  // 3 = 90 long, it is out of sight at both ends, and the jump back to the start doesn't show.
  const float x0 = P.min.x - 180 + lp.sweep * (w + 180);
  for (int k = 0; k < 30; ++k) {
    const float share = static_cast<float>(k) / 30;
    // The square of the share makes the tail fade out softly and puts the brightest piece at the
    // right, in the direction of travel.
    const tk::Color32 c = SWEEP.gamma_multiply(share * share * lp.fade * (dark ? 0.8f : 0.6f));
    painter.line({x0 + 3.0f * k, base}, {x0 + 3.0f * k + 3, base}, {1.2f, c});
  }
  list->PopClipRect();
  // The picture is made of bare strokes, so this entry is what names it as one image.
  ctx.describe({tk::Role::Image, "Orvik Launcher logo", true, false, P});
}

}  // namespace

// The sections are constants with static storage, so the span stays valid for the whole run.
std::span<const LicenceSection> licence_sections() { return SECTIONS; }

bool ov_about_dialog(app::LauncherUi& ui, tk::Ui& body) {
  namespace provider = kelvane_launcher_core::catalog::provider;
  tk::Context& ctx = body.ctx();
  AboutState& state = ui.about;
  const tk::Vec2 area = tk::screen_size(ctx);
  const bool rtl = ui.language.code() == "ar";
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  const tk::Direction row_dir = rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  // Puts an item at the side where reading starts; label and the single buttons go through it,
  // while row and button_row set the direction for several items at once.
  auto at_start = [&](tk::Ui& u, const std::function<void(tk::Ui&)>& item) {
    if (rtl)
      u.right_to_left(item);
    else
      item(u);
  };
  auto sized = [](float size) { return tk::FontId{std::string(tk::PROPORTIONAL), size}; };
  auto label = [&](tk::Ui& u, std::string_view text, float size, bidi::LabelTone tone) {
    at_start(u, [&](tk::Ui& at) { bidi::label(at, text, rtl, sized(size), tone, align); });
  };
  auto row = [&](tk::Ui& u, const std::function<void(tk::Ui&)>& items) {
    u.allocate_ui({u.available().x, 28}, row_dir, items);
  };
  // A button is never lower than the control height, whatever its minimum;
  // its row must be as high, or the row's clip cuts the button's foot off.
  auto button_row = [&](tk::Ui& u, const std::function<void(tk::Ui&)>& items) {
    u.allocate_ui({u.available().x, std::max(28.0f, u.spacing().interact_size.y)}, row_dir, items);
  };
  auto button = [&](tk::Ui& u, std::string_view text) {
    return bidi::button(u, text, rtl, bidi::BidiButtonStyle::Standard, 0, 28);
  };
  const provider::Catalog& catalog = provider::current();
  bool close = false;

  if (state.page == Page::About) {
    // Either source is enough to stop the motion: the user's setting or the flag in the UI state.
    const bool reduced = ui.settings.orvik.reduce_motion || ui.reduce_motion;
    logo_panel(body, logo_progress(animation_time(ctx.input_time(), state.opened_at), reduced));
    // Asks for the next animation frame, as without input there may be none. With reduced motion
    // the picture is constant and no frames are requested.
    if (!reduced) ctx.request_repaint_after(LOGO_REPAINT_SECONDS);
    body.add_space(16);
    label(body, catalog.launcher.name, 30, bidi::LabelTone::Strong);
    row(body, [&](tk::Ui& line) {
      const tk::FontId font = sized(14);
      bidi::label(line, std::string(LAUNCHER_VERSION) + " · Alpha", rtl, font, bidi::LabelTone::Weak, align);
      bidi::label(line, "·", rtl, font, bidi::LabelTone::Weak, align);
      bidi::label(line, tr::t(ui.language, "Beta"), rtl, font, bidi::LabelTone::Weak, align);
    });
    body.add_space(12);
    label(body, tr::t(ui.language, "Download, install and update every Orvik Desktop app"), 16,
          bidi::LabelTone::Normal);
    body.add_space(8);
    at_start(body, [&](tk::Ui& at) {
      // The button shows the short host name, while the hover text and the click use the full
      // product page in the current language.
      const std::string page = ov_shell::product_page(ov_shell::menus::LAUNCHER_SLUG, ui.language.code());
      const tk::Response r = button(at, website_host(catalog.website));
      at.on_hover_text(r, page);
      if (r.clicked) ctx.open_url(page);
    });
    body.add_space(20);
    // The notice is written left to right in every language.
    at_start(body, [&](tk::Ui& at) {
      bidi::label(at, catalog.trademark, false, sized(12), bidi::LabelTone::Weak, align);
    });
    body.add_space(16);
    button_row(body, [&](tk::Ui& line) {
      // The page changes after this one has been drawn. The opening time isn't touched, so on the
      // way back the logo goes on from the elapsed time instead of drawing itself anew.
      if (button(line, tr::t(ui.language, "Open-source licences")).clicked) state.page = Page::Licences;
      if (button(line, tr::t(ui.language, "Close")).clicked) close = true;
    });
  } else {
    label(body, tr::t(ui.language, "Open-source licences"), 24, bidi::LabelTone::Strong);
    body.add_space(10);
    // Leaves 260 for everything around the list: a window 700 high gives it 440. Below 360 it
    // stays at 100, so some text can still be read.
    tk::scroll_area(body, "ov-about-licences", std::max(area.y - 260.0f, 100.0f), [&](tk::Ui& s) {
      for (const LicenceSection& section : SECTIONS) {
        // A heading is translated just where the section asks for it; licence names and the texts
        // themselves are shown as written.
        const std::string_view heading =
            section.translated_heading ? tr::t(ui.language, section.heading) : section.heading;
        auto head = tk::TextBlock::plain(std::string(heading), ctx.text_style(tk::TextStyle::Heading),
                                         s.visuals().text_color());
        s.text(head);
        auto text = tk::TextBlock::plain(std::string(section.text), ctx.text_style(tk::TextStyle::Body),
                                         s.visuals().text_color());
        text.wrap = true;
        // The floor keeps the wrap width positive in a very narrow scroll area.
        text.max_width = std::max(10.0f, s.available().x);
        s.text(text);
        s.add_space(16);
      }
    });
    body.add_space(12);
    button_row(body, [&](tk::Ui& line) {
      if (button(line, tr::t(ui.language, "Back to About")).clicked) state.page = Page::About;
      if (button(line, tr::t(ui.language, "Close")).clicked) close = true;
    });
  }

  return close;
}

}  // namespace kelvane_launcher_ui::ov_about

namespace kelvane_launcher_ui::app {

// Opening sets up the dialog's own record, so it lives with the dialog.
void LauncherUi::open_about(toolkit::Context& ctx) {
  // A fresh record each time: the dialog starts on its first page and its
  // logo animation starts again.
  about = ov_about::AboutState{ctx.input_time(), ov_about::Page::About};
  // There is one slot for the open dialog, so this replaces whatever it held.
  dialog = dialog::About{};
}

}  // namespace kelvane_launcher_ui::app
