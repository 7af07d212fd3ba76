#pragma once
// The demo's product pictures, drawn here rather than taken from anywhere:
// a mock window of the app in a colour of its own, with its caption written
// under it, as a JPEG of the size the details drawer shows (16:10).
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane_demo {

inline constexpr int PICTURE_WIDTH = 1280;
inline constexpr int PICTURE_HEIGHT = 800;

// The same arguments give the same bytes on every run. The product chooses
// what its window shows (notes, a calendar, a video studio, a sound
// recorder), `index` (the picture's place in its product's list) which view
// of it, and the names the details, so neighbouring pictures differ.
std::string picture_jpeg(std::string_view product, std::string_view name, std::string_view caption,
                         std::size_t index);

}  // namespace kelvane_demo
