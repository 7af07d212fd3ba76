#pragma once
// Draws one SVG document into straight-alpha RGBA with librsvg and cairo.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kelvane_picture_helper {

struct Drawn {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top down
};

// The picture, or a sentence saying why there is none. Nothing outside the
// document is ever loaded.
std::variant<Drawn, std::string> render(std::span<const std::uint8_t> svg, float pixels_per_point);

}  // namespace kelvane_picture_helper
