#pragma once
// Pictures from outside (catalog icons, logos, screenshots) decoded into
// straight-alpha RGBA, once per "bytes://" address. A picture that cannot
// be decoded, or is larger than its cap, becomes the placeholder: the
// window shows a grey square and logs why, and never stops.
#include "kelvane_base/result.hpp"

#include <cstdint>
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

}  // namespace kelvane_launcher_ui::images
