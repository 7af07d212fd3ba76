/*
 * Supplies the drawer's numbers and strings without drawing anything or keeping state between
 * calls. Geometry starts from the content rectangle: drawer_band cuts out the strip between title
 * bar and footer and takes its width from drawer_width, while viewer_box sizes the enlarged
 * picture separately. The text helpers split descriptions and format sizes, and release_facts
 * combines them with the asset picked for a platform. Degenerate input such as a tiny window or an
 * empty picture list is clamped instead of reported.
 */
#include "kelvane_launcher_ui/views/details_drawer.hpp"

#include "kelvane_launcher_ui/views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvane_launcher_ui::details {

namespace tk = toolkit;
namespace platform = kelvane_launcher_core::platform;

float ease_out_cubic(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  const float r = 1.0f - x;
  return 1.0f - r * r * r;
}

// The outer min wins over DRAWER_MIN_WIDTH, so a window narrower than that minimum gets a drawer
// of exactly its own width.
float drawer_width(float window_width) {
  return std::min(window_width, std::clamp(window_width / 2, DRAWER_MIN_WIDTH, DRAWER_MAX_WIDTH));
}

// Both edges are clamped so the height cannot go negative: with content from 0 to 100, a title bar
// of 60 and a footer of 80, top is 60 and bottom is max(20, 60) = 60, an empty band.
DrawerBand drawer_band(const tk::Rect& content, float title_bar, float footer) {
  DrawerBand band;
  band.top = std::min(content.min.y + title_bar, content.max.y);
  band.bottom = std::max(content.max.y - footer, band.top);
  band.width = drawer_width(content.width());
  return band;
}

std::uint8_t scrim_alpha(float t, bool dark) {
  const float a = std::round(t * (dark ? 170.0f : 105.0f));
  return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

// Scales each channel by alpha / 255 because the result is premultiplied: in dark mode a channel
// of 200 becomes 200 * 23 / 255, rounded to 18.
tk::Color32 head_tint(tk::Color32 opaque, bool dark) {
  const int alpha = dark ? 23 : 18;
  auto times = [&](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::lround(static_cast<double>(c) * alpha / 255.0));
  };
  return {times(opaque.r), times(opaque.g), times(opaque.b), static_cast<std::uint8_t>(alpha)};
}

// The returned views point into `description`, so its storage must outlive them. Pieces holding
// only whitespace are dropped, which makes longer runs of newlines act as one break.
std::vector<std::string_view> paragraphs(std::string_view description) {
  constexpr std::string_view WHITE = " \t\r\n\f\v";
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= description.size()) {
    const std::size_t cut = description.find("\n\n", start);
    std::string_view piece =
        description.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    const std::size_t first = piece.find_first_not_of(WHITE);
    if (first != std::string_view::npos) {
      piece = piece.substr(first, piece.find_last_not_of(WHITE) - first + 1);
      out.push_back(piece);
    }
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  return out;
}

// Units are powers of 1024. Zero bytes still reads "1 KB", and since the unit is chosen before
// rounding, 1,048,575 bytes reads "1024 KB".
std::string download_size(std::uint64_t bytes) {
  constexpr double KIB = 1024.0, MIB = 1048576.0, GIB = 1073741824.0;
  const double b = static_cast<double>(bytes);
  char buf[48];
  if (bytes >= 1'073'741'824ULL) {
    std::snprintf(buf, sizeof buf, "%.1f GB", b / GIB);
  } else if (bytes < 1'048'576ULL) {
    std::snprintf(buf, sizeof buf, "%.0f KB", std::max(1.0, std::round(b / KIB)));
  } else {
    std::snprintf(buf, sizeof buf, "%.0f MB", std::round(b / MIB));
  }
  return buf;
}

std::vector<platform::PackageKind> drawer_kinds(platform::Os os) {
  using K = platform::PackageKind;
  switch (os) {
    case platform::Os::Windows: return {K::Msi, K::PortableZip};
    case platform::Os::MacOs: return {K::Dmg};
    case platform::Os::Linux: return {K::AppImage, K::TarGz};
    case platform::Os::FreeBsd: return {K::TarGz};
  }
  return {};
}

// Builds the rows in a fixed order and leaves out those without a value: no publication date, no
// platform or matching asset, or a blank platforms text. Labels stay in English here and are
// translated when release_section draws them.
std::vector<Fact> release_facts(i18n::lang::Lang lang, const kelvane_launcher_core::release::Release& release,
                                std::span<const std::string> prefixes, const std::optional<platform::Platform>& where,
                                std::string_view platforms) {
  std::vector<Fact> facts;
  facts.push_back({"Version", release.version_label()});
  if (release.published_at) facts.push_back({"Released", views::date_text(lang, *release.published_at)});
  if (where) {
    const auto kinds = drawer_kinds(where->os);
    if (auto picked = platform::pick_asset(release, prefixes, *where, kinds)) {
      facts.push_back({"Download", download_size(picked->asset->size)});
    }
  }
  if (platforms.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    facts.push_back({"Platforms", std::string(platforms)});
  }
  return facts;
}

std::size_t shown_index(std::size_t index, std::size_t n) { return n == 0 ? 0 : std::min(index, n - 1); }

// Wraps at both ends after clamping a stale index. Adding n before subtracting keeps the unsigned
// value from underflowing: index 0 of 5 going back gives (0 + 5 - 1) % 5 = 4.
std::size_t step(std::size_t index, std::size_t n, bool forward) {
  if (n < 2) return index;
  const std::size_t i = shown_index(index, n);
  return forward ? (i + 1) % n : (i + n - 1) % n;
}

// Shares out what n - 1 gaps leave over; rounding down keeps the row within `width` unless the
// minimum of 1 applies.
float thumb_width(float width, std::size_t n) {
  if (n == 0) return 0;
  const float count = static_cast<float>(n);
  return std::max(1.0f, std::floor((width - THUMB_SPACING * (count - 1)) / count));
}

// The tighter of the two limits decides the width, up to 1400: a content 1000 wide with ample
// height gives 1000 - 224 = 776.
tk::Rect viewer_box(const tk::Rect& content) {
  const float w = content.width(), h = content.height();
  const float b = std::min(1400.0f, std::max(1.0f, std::min(w - 224.0f, (h - 192.0f) / PICTURE_ASPECT)));
  const float bh = b * PICTURE_ASPECT;
  const tk::Vec2 c = content.center();
  return {{c.x - b / 2, c.y - bh / 2}, {c.x + b / 2, c.y + bh / 2}};
}

std::string picture_uri(std::string_view app, std::string_view name) {
  std::string uri = "bytes://screenshots/";
  uri.append(app).append("/").append(name).append(".jpg");
  return uri;
}

}  // namespace kelvane_launcher_ui::details
