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

std::uint64_t fnv(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A small generator of our own, so the pictures do not depend on how a
// library's distributions are written.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

struct Canvas {
  int w = PICTURE_WIDTH, h = PICTURE_HEIGHT;
  std::vector<std::uint8_t> px = std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3);

  void put(int x, int y, Rgb c, float alpha = 1) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
    const Rgb under{p[0], p[1], p[2]};
    const Rgb out = alpha >= 1 ? c : mix(under, c, alpha);
    p[0] = out.r;
    p[1] = out.g;
    p[2] = out.b;
  }
  void rect(int x0, int y0, int x1, int y1, Rgb c, float alpha = 1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) put(x, y, c, alpha);
  }
  // Corners rounded by r, edges softened over one pixel.
  void round_rect(int x0, int y0, int x1, int y1, int r, Rgb c, float alpha = 1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        const float cx = static_cast<float>(std::clamp(x, x0 + r, x1 - 1 - r));
        const float cy = static_cast<float>(std::clamp(y, y0 + r, y1 - 1 - r));
        const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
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
    std::string z(s);
    std::vector<char> quads(z.size() * 270 + 64);
    const int n = stb_easy_font_print(0, 0, z.data(), nullptr, quads.data(), static_cast<int>(quads.size()));
    for (int q = 0; q < n; ++q) {
      const float* v = reinterpret_cast<const float*>(quads.data() + static_cast<std::size_t>(q) * 64);
      // Four vertices of 16 bytes: x, y, z and a colour.
      const float qx0 = v[0], qy0 = v[1], qx1 = v[8], qy1 = v[9];
      rect(x + static_cast<int>(qx0 * scale), y + static_cast<int>(qy0 * scale), x + static_cast<int>(qx1 * scale),
           y + static_cast<int>(qy1 * scale), c);
    }
  }
  static int text_width(std::string_view s, int scale) {
    std::string z(s);
    return stb_easy_font_width(z.data()) * scale;
  }
};

// Text as a grey bar of the width it would take.
void line_of_text(Canvas& c, int x, int y, int width, int height, Rgb colour) {
  c.round_rect(x, y, x + width, y + height, height / 2, colour);
}

void document(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int side = x0 + 260;
  c.rect(x0, y0, side, y1, PAPER);
  c.rect(side, y0, side + 1, y1, LINE);
  for (int i = 0; i < 9; ++i) {
    const int y = y0 + 28 + i * 46;
    if (i == 2) c.round_rect(x0 + 14, y - 10, side - 14, y + 26, 8, mix(WHITE, hue, 0.18f));
    c.circle(x0 + 38, y + 8, 7, i == 2 ? hue : MUTED);
    line_of_text(c, x0 + 58, y + 3, random.between(90, 170), 10, i == 2 ? INK : MUTED);
  }
  const int left = side + 48;
  line_of_text(c, left, y0 + 40, random.between(280, 420), 22, INK);
  int y = y0 + 96;
  for (int paragraph = 0; paragraph < 3 && y < y1 - 60; ++paragraph) {
    const int lines = random.between(3, 5);
    for (int i = 0; i < lines && y < y1 - 40; ++i, y += 26) {
      const int full = x1 - 48 - left;
      line_of_text(c, left, y, i + 1 == lines ? random.between(full / 3, full * 2 / 3) : full - random.between(0, 60),
                   10, MUTED);
    }
    if (paragraph == 0) {
      c.round_rect(left, y + 6, left + 6, y + 60, 3, hue);
      line_of_text(c, left + 22, y + 14, random.between(300, 480), 12, mix(INK, hue, 0.5f));
      line_of_text(c, left + 22, y + 40, random.between(200, 360), 12, mix(INK, hue, 0.5f));
      y += 84;
    } else {
      y += 22;
    }
  }
}

void month(Canvas& c, Random& random, Rgb hue, int x0, int y0, int x1, int y1) {
  const int columns = 7, rows = 5;
  const int head = 44;
  const int cw = (x1 - x0) / columns, ch = (y1 - y0 - head) / rows;
  for (int col = 0; col < columns; ++col) line_of_text(c, x0 + col * cw + 16, y0 + 16, 44, 10, MUTED);
  c.rect(x0, y0 + head, x1, y0 + head + 1, LINE);
  const int today = random.between(8, 26);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) {
      const int cx = x0 + col * cw, cy = y0 + head + row * ch;
      const int day = row * columns + col + 1;
      if (col >= 5) c.rect(cx, cy, cx + cw, cy + ch, PAPER);
      c.outline(cx, cy, cx + cw + 1, cy + ch + 1, LINE);
      if (day == today) c.circle(cx + 22, cy + 20, 13, hue);
      c.text(cx + 13, cy + 12, std::to_string(day > 31 ? day - 31 : day), 2, day == today ? WHITE : INK);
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
      const int top = py1 - 60 - k * 30 + std::abs(x - peak) / (2 + k);
      c.rect(x, std::min(top, py1), x + 1, py1, mix(INK, hue, 0.3f + 0.2f * k), 0.55f);
    }
  }
  c.outline(px0, py0, px1, py1, LINE);
  // The tracks under it, with a play head.
  const int ty0 = py1 + 36;
  const int track_h = 46;
  for (int t = 0; t < 5 && ty0 + (t + 1) * (track_h + 10) < y1; ++t) {
    const int y = ty0 + t * (track_h + 10);
    c.rect(x0 + 16, y, x0 + 120, y + track_h, PAPER);
    line_of_text(c, x0 + 28, y + 18, 60, 10, MUTED);
    int x = x0 + 136 + random.between(0, 60);
    const Rgb tint = t < 3 ? hue : HUES[static_cast<std::size_t>((t * 2) % HUES.size())];
    while (x < x1 - 80) {
      const int len = random.between(90, 260);
      c.round_rect(x, y + 4, std::min(x + len, x1 - 16), y + track_h - 4, 6, mix(WHITE, tint, t < 3 ? 0.55f : 0.4f));
      x += len + random.between(8, 70);
    }
  }
  const int head = x0 + 136 + random.between(200, 600);
  c.rect(head - 1, ty0 - 14, head + 2, y1 - 10, HUES[3]);
  c.circle(head, ty0 - 14, 8, HUES[3]);
}

}  // namespace

std::string picture_jpeg(std::string_view product, std::string_view name, std::string_view caption,
                         std::size_t index) {
  Canvas c;
  const Rgb hue = HUES[fnv(product) % HUES.size()];
  Random random{fnv(std::string(product) + "/" + std::string(name)) | 1};

  // Background: the product's colour, fading towards the foot.
  for (int y = 0; y < c.h; ++y)
    c.rect(0, y, c.w, y + 1, mix(mix(WHITE, hue, 0.32f), mix(WHITE, hue, 0.08f), static_cast<float>(y) / c.h));

  // The app's window with a soft shadow and a title bar.
  const int wx0 = 80, wy0 = 56, wx1 = c.w - 80, wy1 = c.h - 124;
  for (int k = 12; k > 0; --k) c.round_rect(wx0 - k, wy0 - k + 14, wx1 + k, wy1 + k + 14, 14 + k, INK, 0.012f);
  c.round_rect(wx0, wy0, wx1, wy1, 12, WHITE);
  c.round_rect(wx0, wy0, wx1, wy0 + 46, 12, mix(WHITE, hue, 0.12f));
  c.rect(wx0, wy0 + 30, wx1, wy0 + 46, mix(WHITE, hue, 0.12f));
  c.rect(wx0, wy0 + 46, wx1, wy0 + 47, LINE);
  const Rgb lights[] = {{0xFF, 0x5F, 0x57}, {0xFE, 0xBC, 0x2E}, {0x28, 0xC8, 0x40}};
  for (int i = 0; i < 3; ++i) c.circle(wx0 + 24 + i * 22, wy0 + 23, 7, lights[i]);
  const int title_w = Canvas::text_width(caption, 2);
  c.text((wx0 + wx1 - title_w) / 2, wy0 + 16, caption, 2, mix(INK, hue, 0.35f));

  switch ((index + fnv(product)) % 3) {
    case 0: document(c, random, hue, wx0, wy0 + 47, wx1, wy1); break;
    case 1: month(c, random, hue, wx0 + 24, wy0 + 70, wx1 - 24, wy1 - 24); break;
    default: timeline(c, random, hue, wx0, wy0 + 47, wx1, wy1); break;
  }

  // The caption under the window.
  const int scale = 4;
  const int cap_w = Canvas::text_width(caption, scale);
  c.text((c.w - cap_w) / 2, wy1 + 42, caption, scale, INK);

  std::string out;
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (!stbi_write_jpg_to_func(sink, &out, c.w, c.h, 3, c.px.data(), 88))
    throw std::runtime_error("cannot encode a picture");
  return out;
}

}  // namespace kelvane_demo
