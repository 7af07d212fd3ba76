#pragma once
// Pictures from outside (catalog icons, logos, screenshots) decoded into
// straight-alpha RGBA, once per "bytes://" address. A picture that cannot
// be decoded, or is larger than its cap, becomes the placeholder: the
// window shows a grey square and logs why, and never stops.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/toolkit.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::images {

enum class Kind { Png, Jpeg, Svg, Unknown };

// What the bytes are, from their first bytes (never from the address).
Kind sniff(std::span<const std::uint8_t> bytes);

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top down
  bool placeholder = false;
  bool operator==(const Rgba&) const = default;
};

// Longest side and encoded size a picture may have.
inline constexpr std::uint32_t MAX_SIDE = 4096;
inline constexpr std::uint64_t MAX_ENCODED_BYTES = 8 * 1024 * 1024;
inline constexpr std::uint32_t PLACEHOLDER_SIDE = 16;

// PNG or JPEG. Refuses more than `max_bytes` of input and a declared size
// beyond MAX_SIDE before any pixel is decoded.
kelvane_base::Result<Rgba> decode_raster(std::span<const std::uint8_t> bytes,
                                         std::uint64_t max_bytes = MAX_ENCODED_BYTES);

// A mid-grey square, marked as the placeholder.
Rgba placeholder();

// Decoded pictures by address: each address is decoded once, a failure
// included (it stays the placeholder).
class ImageCache {
 public:
  const Rgba& get(std::string_view uri, std::span<const std::uint8_t> bytes);
  std::size_t decodes() const { return decodes_; }

 private:
  std::map<std::string, Rgba, std::less<>> decoded_;
  std::size_t decodes_ = 0;
};

// A picture as a frame draws it.
struct Picture {
  std::uintptr_t texture = 0;  // handle for toolkit::Painter::image
  float width = 0;             // pixels
  float height = 0;
  bool placeholder = false;  // the bytes were no usable picture
};

// Turns a picture's bytes into something drawable. The window runner sets
// one; a frame run without a window has none, and tests may set their own.
using PictureSource =
    std::function<std::optional<Picture>(std::string_view uri, std::span<const std::uint8_t> bytes)>;
void set_picture_source(toolkit::Context& ctx, PictureSource source);

// The picture at `uri`, made from `bytes` the first time that address is
// asked for. Nothing while it is still being decoded, or when no source is
// set: the caller then keeps the area and draws its placeholder.
std::optional<Picture> picture(toolkit::Context& ctx, std::string_view uri,
                               std::span<const std::uint8_t> bytes);

}  // namespace kelvane_launcher_ui::images
