/*
 * Paints a mock app window pixel by pixel into an in-memory RGB raster and encodes the raster as a
 * JPEG. picture_jpeg is the way in: it derives a colour and a random seed from hashes of its
 * arguments, paints backdrop, shadow and window frame, hands the window body to one scene painter,
 * then adds the caption and encodes. The painters share one Canvas and one Random by reference.
 * Later strokes cover earlier ones, so drawing order matters, and adding or removing a random draw
 * shifts the details that come after it.
 */
#include "pictures.hpp"

#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kelvane_demo {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// Blends each channel linearly: t = 0 gives a, t = 1 gives b. Red of mix(WHITE, INK, 0.5f) is 255
// * 0.5 + 32 * 0.5 = 143.5, rounded to 144. Keep t within 0 to 1, since the result is narrowed to
// eight bits without a clamp.
Rgb mix(Rgb a, Rgb b, float t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(x) * (1 - t) + static_cast<float>(y) * t));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb INK{32, 36, 44};
constexpr Rgb PAPER{246, 247, 249};
constexpr Rgb LINE{222, 225, 230};
constexpr Rgb MUTED{176, 182, 192};

// Colours of their own for the products, which share one accent in the
// catalog; each product keeps its colour in all its pictures.
constexpr std::array<Rgb, 6> HUES{{
    {0x4F, 0x46, 0xE5}, {0x0D, 0x94, 0x88}, {0xF5, 0x9E, 0x0B}, {0xEC, 0x29, 0x38}, {0x23, 0x70, 0xB4},
    {0x7C, 0x3A, 0xED},
}};

// Folds in one byte at a time, xor before multiply, with unsigned overflow wrapping by definition.
// Unlike std::hash the result does not vary between standard libraries, which keeps colours, seeds
// and fallback scenes stable.
std::uint64_t fnv(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A small generator of our own, so the pictures do not depend on how a
// library's distributions are written.
struct Random {
  // Must not be zero: shifts and xors turn zero into zero again, and every draw would then be the
  // same.
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  // Both ends are included: between(3, 5) adds 0, 1 or 2 to 3. hi must not be below lo; with hi =
  // lo - 1 the modulus would be zero.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

struct Canvas {
  int w = PICTURE_WIDTH, h = PICTURE_HEIGHT;
  // Rows from top to bottom, three bytes per pixel and no padding, all black at first. The size is
  // taken from w and h once, so they must stay declared above it and must not change afterwards.
  std::vector<std::uint8_t> px = std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3);

  // Points outside the canvas are dropped, so painters may run over an edge. Below full alpha the
  // colour is mixed with what is already there, which makes repeated strokes add up.
  void put(int x, int y, Rgb c, float alpha = 1) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
    const Rgb under{p[0], p[1], p[2]};
    const Rgb out = alpha >= 1 ? c : mix(under, c, alpha);
    p[0] = out.r;
    p[1] = out.g;
    p[2] = out.b;
  }
  // x1 and y1 are excluded, so adjoining rectangles can share a coordinate without overlapping,
  // and a rectangle whose end is not past its start paints nothing.
  void rect(int x0, int y0, int x1, int y1, Rgb c, float alpha = 1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) put(x, y, c, alpha);
  }
  // Corners rounded by r, edges softened over one pixel.
  void round_rect(int x0, int y0, int x1, int y1, int r, Rgb c, float alpha = 1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        // (cx, cy) is the point nearest to this pixel in the rectangle shrunk by r on each side.
        // The distance to it exceeds r only outside the rounded corners.
        const float cx = static_cast<float>(std::clamp(x, x0 + r, x1 - 1 - r));
        const float cy = static_cast<float>(std::clamp(y, y0 + r, y1 - 1 - r));
        const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
        // Turns distance into coverage over one pixel: with r = 8, a distance of 7.5 is fully
        // covered, 8 is half covered and 8.5 not at all.
        const float cover = std::clamp(static_cast<float>(r) + 0.5f - d, 0.0f, 1.0f);
        if (cover > 0) put(x, y, c, alpha * cover);
      }
  }
  void circle(int cx, int cy, int r, Rgb c, float alpha = 1) { round_rect(cx - r, cy - r, cx + r, cy + r, r, c, alpha); }
  void outline(int x0, int y0, int x1, int y1, Rgb c) {
    rect(x0, y0, x1, y0 + 1, c);
    rect(x0, y1 - 1, x1, y1, c);
    rect(x0, y0, x0 + 1, y1, c);
    rect(x1 - 1, y0, x1, y1, c);
  }
  // ASCII text in the small built-in face of stb_easy_font, `scale` times
  // its size, with its top-left corner at (x, y).
  void text(int x, int y, std::string_view s, int scale, Rgb c) {
    // stb takes a zero-terminated, writable char pointer, and a string_view promises neither.
    std::string z(s);
    // Each quad takes 64 bytes, so this allows about four quads per character and one to spare:
    // five characters get 1414 bytes, room for 22 quads.
    std::vector<char> quads(z.size() * 270 + 64);
    const int n = stb_easy_font_print(0, 0, z.data(), nullptr, quads.data(), static_cast<int>(quads.size()));
    for (int q = 0; q < n; ++q) {
      // A vertex spans four floats, so v[8] and v[9] belong to the third vertex, the corner
      // diagonally opposite the first. Those two corners are enough for an upright rectangle.
      const float* v = reinterpret_cast<const float*>(quads.data() + static_cast<std::size_t>(q) * 64);
      // Four vertices of 16 bytes: x, y, z and a colour.
      const float qx0 = v[0], qy0 = v[1], qx1 = v[8], qy1 = v[9];
      rect(x + static_cast<int>(qx0 * scale), y + static_cast<int>(qy0 * scale), x + static_cast<int>(qx1 * scale),
           y + static_cast<int>(qy1 * scale), c);
    }
  }
  // Gives the width text() fills at the same scale; centring goes wrong if the two calls use
  // different scales.
  static int text_width(std::string_view s, int scale) {
    std::string z(s);
    return stb_easy_font_width(z.data()) * scale;
  }
};

// Text as a grey bar of the width it would take.
void line_of_text(Canvas& c, int x, int y, int width, int height, Rgb colour) {
  c.round_rect(x, y, x + width, y + height, height / 2, colour);
}

// A notes app: a list of notes beside the open one. Variant 1 adds a search
// field with highlighted matches; variant 2 shows the text beside its
// preview.
void document(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1, std::size_t variant) {
  const int side = x0 + 260;
  c.rect(x0, y0, side, y1, PAPER);
  c.rect(side, y0, side + 1, y1, LINE);
  for (int i = 0; i < 9; ++i) {
    const int y = y0 + 28 + i * 46;
    if (i == 2) c.round_rect(x0 + 14, y - 10, side - 14, y + 26, 8, mix(WHITE, hue, 0.18f));
    c.circle(x0 + 38, y + 8, 7, i == 2 ? hue : MUTED);
    line_of_text(c, x0 + 58, y + 3, random.between(90, 170), 10, i == 2 ? INK : MUTED);
  }
  int left = side + 48;
  int top = y0 + 40;
  if (variant == 1) {
    c.round_rect(left - 8, y0 + 24, x1 - 40, y0 + 70, 10, PAPER);
    c.round_rect(left - 8, y0 + 24, x1 - 40, y0 + 70, 10, hue, 0.15f);
    c.circle(left + 14, y0 + 47, 9, MUTED);
    c.circle(left + 14, y0 + 47, 5, WHITE);
    line_of_text(c, left + 38, y0 + 40, 120, 14, INK);
    // Starts the note below the search field, which ends at y0 + 70.
    top = y0 + 100;
  }
  if (variant == 2) {
    const int mid = (left + x1) / 2;
    c.rect(mid, y0, mid + 1, y1, LINE);
    c.rect(mid + 1, y0, x1, y1, mix(WHITE, hue, 0.04f));
    for (int i = 0; i < 8; ++i) {
      const int y = y0 + 110 + i * 34;
      line_of_text(c, mid + 40, y, random.between(120, x1 - mid - 90), i == 0 ? 18 : 10, i == 0 ? INK : MUTED);
    }
    // Confines the text below to the left half. This has to follow the preview, which still needs
    // the full x1.
    x1 = mid;
  }
  line_of_text(c, left, top, random.between(200, std::min(420, x1 - left - 60)), 22, INK);
  int y = top + 56;
  for (int paragraph = 0; paragraph < 3 && y < y1 - 60; ++paragraph) {
    const int lines = random.between(3, 5);
    for (int i = 0; i < lines && y < y1 - 40; ++i, y += 26) {
      // Width of a full line. The last line of a paragraph takes a third to two thirds of it and
      // the others fall short by at most 60 pixels: for 358 that is 119 to 238, and 298 to 358.
      const int full = x1 - 48 - left;
      const int width =
          i + 1 == lines ? random.between(full / 3, full * 2 / 3) : full - random.between(0, std::min(60, full / 4));
      line_of_text(c, left, y, width, 10, MUTED);
      // Search matches, marked in the text.
      if (variant == 1 && random.between(0, 2) == 0) {
        // Keeps the mark inside its line: at width 300 the offset is at most 210, and the mark
        // ends 86 further on, at 296. The floor of 1 keeps the range valid for short lines.
        const int at = left + random.between(0, std::max(1, width - 90));
        c.round_rect(at - 4, y - 5, at + 86, y + 15, 4, mix(WHITE, HUES[2], 0.55f));
        line_of_text(c, at, y, 82, 10, INK);
      }
    }
    if (paragraph == 0 && variant != 1) {
      c.round_rect(left, y + 6, left + 6, y + 60, 3, hue);
      // The quote's lines start 22 pixels in, so this limit ends them at x1 - 48, the same right
      // margin as the paragraphs.
      const int room = x1 - left - 70;
      line_of_text(c, left + 22, y + 14, std::min(room, random.between(300, 480)), 12, mix(INK, hue, 0.5f));
      line_of_text(c, left + 22, y + 40, std::min(room, random.between(200, 360)), 12, mix(INK, hue, 0.5f));
      y += 84;
    } else {
      y += 22;
    }
  }
}

// A day's agenda: hours down the side, events as coloured blocks.
void agenda(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int hours = 9;
  const int step = (y1 - y0) / hours;
  for (int h = 0; h < hours; ++h) {
    const int y = y0 + h * step;
    c.rect(x0 + 90, y, x1, y + 1, LINE);
    c.text(x0 + 12, y + 6, std::to_string(8 + h) + ":00", 2, MUTED);
  }
  int y = y0 + random.between(0, step / 2);
  // Stops when less than one hour row is left, so the last block has room for its text bar even
  // after being cut at y1 - 4.
  while (y < y1 - step) {
    // One to three hour rows less a gap of 8: with rows of 58 pixels, 50, 108 or 166.
    const int len = step * random.between(1, 3) - 8;
    const Rgb tint = random.between(0, 2) == 0 ? HUES[static_cast<std::size_t>(random.between(0, 5))] : hue;
    const int right = x1 - random.between(20, 400);
    c.round_rect(x0 + 110, y + 4, right, std::min(y + len, y1 - 4), 8, mix(WHITE, tint, 0.3f));
    c.rect(x0 + 110, y + 4, x0 + 116, std::min(y + len, y1 - 4), tint);
    // The upper limit ends the bar 68 pixels before the block's right edge; the floor of 150 keeps
    // the range valid when a block is narrow.
    line_of_text(c, x0 + 132, y + 20, random.between(140, std::max(150, right - x0 - 200)), 12, mix(INK, tint, 0.4f));
    y += len + random.between(8, step);
  }
}

// A month of days with their events.
void month(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int columns = 7, rows = 5;
  const int head = 44;
  const int cw = (x1 - x0) / columns, ch = (y1 - y0 - head) / rows;
  for (int col = 0; col < columns; ++col) line_of_text(c, x0 + col * cw + 16, y0 + 16, 44, 10, MUTED);
  c.rect(x0, y0 + head, x1, y0 + head + 1, LINE);
  // Stays clear of the cells past 31, whose numbers start again at 1, so the marked day shows its
  // own number.
  const int today = random.between(8, 26);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) {
      const int cx = x0 + col * cw, cy = y0 + head + row * ch;
      const int day = row * columns + col + 1;
      if (col >= 5) c.rect(cx, cy, cx + cw, cy + ch, PAPER);
      // One pixel larger than the cell, so that neighbours draw their common border on the same
      // pixels instead of side by side. It comes after the weekend fill, which would otherwise
      // cover it.
      c.outline(cx, cy, cx + cw + 1, cy + ch + 1, LINE);
      if (day == today) c.circle(cx + 22, cy + 20, 13, hue);
      c.text(cx + 13, cy + 12, std::to_string(day > 31 ? day - 31 : day), 2, day == today ? WHITE : INK);
      // Halving 0 to 4 weights the result: 0 and 1 give no event, 2 and 3 give one, and 4 gives
      // two.
      const int events = random.between(0, 4) / 2;
      for (int e = 0; e < events; ++e) {
        const Rgb tint = e == 0 ? hue : HUES[static_cast<std::size_t>(random.between(0, 5))];
        c.round_rect(cx + 8, cy + 42 + e * 24, cx + cw - random.between(10, 50), cy + 60 + e * 24, 5,
                     mix(WHITE, tint, 0.35f));
        c.rect(cx + 8, cy + 42 + e * 24, cx + 12, cy + 60 + e * 24, tint);
      }
    }
}

void timeline(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  // The preview: a landscape of soft shapes.
  const int px0 = x0 + 200, px1 = x1 - 200, py0 = y0 + 20, py1 = y0 + 300;
  for (int y = py0; y < py1; ++y)
    c.rect(px0, y, px1, y + 1, mix(mix(WHITE, hue, 0.25f), hue, static_cast<float>(y - py0) / (py1 - py0)));
  c.circle(px0 + random.between(120, 500), py0 + 90, 46, mix(WHITE, HUES[2], 0.4f));
  for (int k = 0; k < 3; ++k) {
    const int peak = px0 + random.between(0, px1 - px0);
    for (int x = px0; x < px1; ++x) {
      // A ridge falls away from its peak by one row per 2 + k columns, so later ridges are taller
      // and flatter. For k = 0 it stands 60 high at the peak, 40 high at 40 columns away, and is
      // gone from 120 on, where the min below leaves an empty column.
      const int top = py1 - 60 - k * 30 + std::abs(x - peak) / (2 + k);
      c.rect(x, std::min(top, py1), x + 1, py1, mix(INK, hue, 0.3f + 0.2f * k), 0.55f);
    }
  }
  c.outline(px0, py0, px1, py1, LINE);
  // The tracks under it, with a play head.
  const int ty0 = py1 + 36;
  const int track_h = 46;
  // Only tracks that fit above y1 are drawn. With the window picture_jpeg passes, 237 rows remain
  // and each track takes 56, so four of the five appear.
  for (int t = 0; t < 5 && ty0 + (t + 1) * (track_h + 10) < y1; ++t) {
    const int y = ty0 + t * (track_h + 10);
    c.rect(x0 + 16, y, x0 + 120, y + track_h, PAPER);
    line_of_text(c, x0 + 28, y + 18, 60, 10, MUTED);
    int x = x0 + 136 + random.between(0, 60);
    const Rgb tint = t < 3 ? hue : HUES[static_cast<std::size_t>((t * 2) % HUES.size())];
    // A clip starts more than 80 pixels before x1 and is cut at x1 - 16, so even the last one is
    // at least 65 wide.
    while (x < x1 - 80) {
      const int len = random.between(90, 260);
      c.round_rect(x, y + 4, std::min(x + len, x1 - 16), y + track_h - 4, 6, mix(WHITE, tint, t < 3 ? 0.55f : 0.4f));
      x += len + random.between(8, 70);
    }
  }
  const int head = x0 + 136 + random.between(200, 600);
  // Painted after the clips so that the play head lies over them.
  c.rect(head - 1, ty0 - 14, head + 2, y1 - 10, HUES[3]);
  c.circle(head, ty0 - 14, 8, HUES[3]);
}

// Colour grading: the picture large, three colour wheels under it.
void grading(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int py1 = y0 + 300;
  for (int y = y0 + 20; y < py1; ++y)
    c.rect(x0 + 120, y, x1 - 120, y + 1, mix(HUES[2], hue, static_cast<float>(y - y0) / (py1 - y0)));
  c.circle((x0 + x1) / 2, y0 + 150, 70, mix(WHITE, HUES[3], 0.5f), 0.8f);
  c.outline(x0 + 120, y0 + 20, x1 - 120, py1, LINE);
  for (int k = 0; k < 3; ++k) {
    // Centres lie at one, three and five sixths of the width, which gives each wheel an equal
    // third.
    const int cx = x0 + (x1 - x0) * (2 * k + 1) / 6, cy = py1 + 120;
    // Largest disc first: each smaller one leaves a ring of the previous one visible, whereas the
    // reverse order would bury them. The share of white falls from 0.8 at the rim to 0.04 at the
    // centre.
    for (int r = 80; r > 0; r -= 4)
      c.circle(cx, cy, r, mix(HUES[static_cast<std::size_t>((k * 2 + r / 16) % HUES.size())], WHITE, r / 100.0f));
    // At most 30 off on each axis, about 42 diagonally, so the handle stays well inside the
    // wheel's radius of 80.
    c.circle(cx + random.between(-30, 30), cy + random.between(-30, 30), 8, WHITE);
    c.circle(cx, cy, 3, INK);
  }
}

// Export presets as a list of cards, one chosen.
void presets(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int columns = 3, rows = 2;
  // What is left after a margin of 24 on both sides and gaps of 24 between cards: a width of 1120
  // gives (1120 - 48 - 48) / 3 = 341 per card.
  const int w = (x1 - x0 - 48 - (columns - 1) * 24) / columns, h = (y1 - y0 - 48 - (rows - 1) * 24) / rows;
  const int chosen = random.between(0, columns * rows - 1);
  for (int i = 0; i < columns * rows; ++i) {
    const int cx = x0 + 24 + (i % columns) * (w + 24), cy = y0 + 24 + (i / columns) * (h + 24);
    c.round_rect(cx, cy, cx + w, cy + h, 10, i == chosen ? mix(WHITE, hue, 0.15f) : PAPER);
    if (i == chosen) {
      c.rect(cx, cy, cx + w, cy + 3, hue);
      c.circle(cx + w - 24, cy + 24, 9, hue);
    }
    c.round_rect(cx + 20, cy + 24, cx + 20 + w / 3, cy + 24 + h / 3, 6, mix(WHITE, HUES[static_cast<std::size_t>(i % 6)], 0.4f));
    line_of_text(c, cx + 20, cy + h / 2 + 20, random.between(w / 3, w - 60), 14, INK);
    line_of_text(c, cx + 20, cy + h / 2 + 50, random.between(w / 4, w / 2), 10, MUTED);
  }
}

// A mixer: a strip per input with its level and fader.
void mixer(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int strips = 8;
  const int w = (x1 - x0 - 40) / strips;
  for (int i = 0; i < strips; ++i) {
    const int sx = x0 + 20 + i * w;
    c.rect(sx + w - 1, y0 + 20, sx + w, y1 - 20, LINE);
    c.circle(sx + w / 2, y0 + 60, 22, PAPER);
    c.circle(sx + w / 2, y0 + 60, 16, mix(WHITE, hue, 0.3f));
    const int meter_top = y0 + 110, meter_bottom = y1 - 60;
    c.round_rect(sx + w / 2 - 22, meter_top, sx + w / 2 - 12, meter_bottom, 4, PAPER);
    const int level = random.between((meter_bottom - meter_top) / 4, meter_bottom - meter_top);
    for (int y = meter_bottom - level; y < meter_bottom; ++y) {
      // Height within the whole meter, not within this level, so the colours change at the same
      // height on every strip: on a meter of 403 rows, above 241 and again above 322.
      const float t = static_cast<float>(meter_bottom - y) / (meter_bottom - meter_top);
      c.rect(sx + w / 2 - 22, y, sx + w / 2 - 12, y + 1, t > 0.8f ? HUES[3] : t > 0.6f ? HUES[2] : HUES[1]);
    }
    c.rect(sx + w / 2 + 14, meter_top, sx + w / 2 + 17, meter_bottom, LINE);
    // Keeps the knob, 10 pixels to either side of this point, within the fader's track.
    const int fader = random.between(meter_top + 20, meter_bottom - 20);
    c.round_rect(sx + w / 2 + 2, fader - 10, sx + w / 2 + 30, fader + 10, 4, i == 0 ? hue : INK);
    line_of_text(c, sx + 16, y1 - 40, w - 40, 10, MUTED);
  }
}

// Recorded tracks as waveforms under a transport bar.
void waveforms(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  c.rect(x0, y0, x1, y0 + 60, PAPER);
  c.circle(x0 + 50, y0 + 30, 14, HUES[3]);
  for (int i = 0; i < 3; ++i) c.round_rect(x0 + 80 + i * 40, y0 + 18, x0 + 108 + i * 40, y0 + 42, 6, MUTED);
  c.text(x1 - 220, y0 + 18, "00:03:27", 3, INK);
  const int tracks = 4;
  const int h = (y1 - y0 - 80) / tracks;
  for (int t = 0; t < tracks; ++t) {
    const int ty = y0 + 70 + t * h, mid = ty + h / 2;
    c.rect(x0 + 16, ty + 8, x0 + 140, ty + h - 8, PAPER);
    line_of_text(c, x0 + 30, ty + 20, 80, 10, MUTED);
    const Rgb tint = t == 0 ? HUES[3] : hue;
    int amplitude = h / 4;
    for (int x = x0 + 160; x < x1 - 20; x += 3) {
      // A random walk: neighbouring bars differ by at most 6, which reads as a wave rather than
      // noise. The clamp keeps quiet stretches visible and loud ones inside their track.
      amplitude = std::clamp(amplitude + random.between(-6, 6), 4, h / 2 - 10);
      c.rect(x, mid - amplitude, x + 2, mid + amplitude, mix(WHITE, tint, 0.7f));
    }
  }
}

// scene_of casts a number from 0 to 3 to this type, so a new scene needs that modulus changed as
// well as a case in picture_jpeg.
enum class Scene { Notes, Calendar, Studio, Sound };

// The demo's apps by what they are; another product borrows a scene.
Scene scene_of(std::string_view product) {
  if (product == "ovnotes") return Scene::Notes;
  if (product == "ovcalendar") return Scene::Calendar;
  if (product == "ovstudio") return Scene::Studio;
  if (product == "ovsound") return Scene::Sound;
  return static_cast<Scene>(fnv(product) % 4);
}

}  // namespace

std::string picture_jpeg(std::string_view product, std::string_view name, std::string_view caption,
                         std::size_t index) {
  Canvas c;
  // Hashes the product alone, which is what keeps the colour the same across its pictures.
  const Rgb hue = HUES[fnv(product) % HUES.size()];
  // The slash keeps pairs such as "ab", "c" and "a", "bc" apart, and setting the lowest bit keeps
  // the seed from being zero.
  Random random{fnv(std::string(product) + "/" + std::string(name)) | 1};

  // Background: the product's colour, fading towards the foot.
  for (int y = 0; y < c.h; ++y)
    c.rect(0, y, c.w, y + 1, mix(mix(WHITE, hue, 0.32f), mix(WHITE, hue, 0.08f), static_cast<float>(y) / c.h));

  // The app's window with a soft shadow and a title bar.
  const int wx0 = 80, wy0 = 56, wx1 = c.w - 80, wy1 = c.h - 124;
  // Twelve faint layers, each a pixel smaller on every side, build the soft edge: one layer at the
  // rim, all twelve near the window, about 13 percent in sum. The shift of 14 drops the shadow
  // downwards. The window must be painted after it.
  for (int k = 12; k > 0; --k) c.round_rect(wx0 - k, wy0 - k + 14, wx1 + k, wy1 + k + 14, 14 + k, INK, 0.012f);
  c.round_rect(wx0, wy0, wx1, wy1, 12, WHITE);
  c.round_rect(wx0, wy0, wx1, wy0 + 46, 12, mix(WHITE, hue, 0.12f));
  // Squares off the lower corners of the title bar, which the rounded rectangle above would leave
  // cut away.
  c.rect(wx0, wy0 + 30, wx1, wy0 + 46, mix(WHITE, hue, 0.12f));
  c.rect(wx0, wy0 + 46, wx1, wy0 + 47, LINE);
  const Rgb lights[] = {{0xFF, 0x5F, 0x57}, {0xFE, 0xBC, 0x2E}, {0x28, 0xC8, 0x40}};
  for (int i = 0; i < 3; ++i) c.circle(wx0 + 24 + i * 22, wy0 + 23, 7, lights[i]);
  const int title_w = Canvas::text_width(caption, 2);
  c.text((wx0 + wx1 - title_w) / 2, wy0 + 16, caption, 2, mix(INK, hue, 0.35f));

  const int top = wy0 + 47;
  // The remainder of index picks the view, so views repeat in longer lists: with three studio
  // views, index 3 shows the timeline again, its details drawn from the seed.
  switch (scene_of(product)) {
    case Scene::Notes: document(c, random, hue, wx0, top, wx1, wy1, index % 3); break;
    case Scene::Calendar:
      if (index % 2 == 0)
        month(c, random, hue, wx0 + 24, wy0 + 70, wx1 - 24, wy1 - 24);
      else
        agenda(c, random, hue, wx0 + 24, top + 24, wx1 - 24, wy1 - 24);
      break;
    case Scene::Studio:
      if (index % 3 == 0)
        timeline(c, random, hue, wx0, top, wx1, wy1);
      else if (index % 3 == 1)
        grading(c, random, hue, wx0, top, wx1, wy1);
      else
        presets(c, random, hue, wx0, top, wx1, wy1);
      break;
    case Scene::Sound:
      if (index % 2 == 0)
        mixer(c, random, hue, wx0, top, wx1, wy1);
      else
        waveforms(c, random, hue, wx0, top, wx1, wy1);
      break;
  }

  // The caption under the window.
  const int scale = 4;
  const int cap_w = Canvas::text_width(caption, scale);
  // A caption wider than the picture gets a negative start and is cut off at both edges.
  c.text((c.w - cap_w) / 2, wy1 + 42, caption, scale, INK);

  std::string out;
  // stb takes a plain function pointer, so the lambda captures nothing and reaches the string
  // through context. It appends because the encoder hands over its output in pieces.
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  // The 3 is the number of channels and must match the layout of px; 88 is the JPEG quality. A
  // zero return means failure and becomes an exception, so no partial picture is returned.
  if (!stbi_write_jpg_to_func(sink, &out, c.w, c.h, 3, c.px.data(), 88))
    throw std::runtime_error("cannot encode a picture");
  return out;
}

}  // namespace kelvane_demo
