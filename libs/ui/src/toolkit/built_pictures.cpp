#include "toolkit/built_pictures.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::images {

const BuiltPicture* find_built_picture(std::span<const std::uint8_t> svg, float pixels_per_point) {
  // By the bytes, not by where they are: a repository may serve the very
  // same document under an address of its own.
  for (const BuiltPicture& built : built_pictures())
    if (built.pixels_per_point == pixels_per_point && std::ranges::equal(built.svg, svg)) return &built;
  return nullptr;
}

}  // namespace kelvane_launcher_ui::images
