#pragma once
// The window's built-in SVG artwork (catalog icons, social marks, the
// fallback launcher icon), drawn at build time by the renderer the picture
// helper runs, stored as PNG (generated source, made by
// apps/kelvane-picture-helper/src/prerender.cpp).
#include <cstdint>
#include <span>

namespace kelvane_launcher_ui::images {

struct BuiltPicture {
  std::span<const std::uint8_t> svg;  // the document, byte for byte
  float pixels_per_point = 1.0f;
  std::span<const std::uint8_t> png;  // what the helper draws of it at that scale
};

std::span<const BuiltPicture> built_pictures();

// The stored drawing of exactly these bytes at exactly this scale, if any.
const BuiltPicture* find_built_picture(std::span<const std::uint8_t> svg, float pixels_per_point);

}  // namespace kelvane_launcher_ui::images
