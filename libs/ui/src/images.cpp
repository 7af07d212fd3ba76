/*
 * Turns encoded picture bytes into RGBA pixels and keeps the results by URI. The format is judged
 * from the content, PNG and JPEG go to stb_image, and whatever cannot be decoded is shown as a
 * grey placeholder. ImageCache::get stores placeholders as well, so a bad picture is tried and
 * logged once per cache. Separately, a picture source can be registered in a toolkit context, and
 * picture() asks it on behalf of drawing code.
 */
#include "kelvane_launcher_ui/images.hpp"

#include "kelvane_base/log.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelvane_launcher_ui::images {

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::images";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  // The length test comes first so that memcmp does not read past the end of short input.
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

Kind sniff(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return Kind::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return Kind::Jpeg;
  // An SVG document starts with its markup, perhaps after a declaration and
  // white space; look for the element near the start only.
  const std::size_t head = std::min<std::size_t>(bytes.size(), 1024);
  // The whole "<svg" must lie within these 1024 bytes; a document with a longer preamble is
  // reported as Unknown.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), head);
  if (text.find("<svg") != std::string_view::npos) return Kind::Svg;
  return Kind::Unknown;
}

// The checks run from cheap to costly: encoded size, signature, declared dimensions, then the
// pixels. max_bytes limits the encoded input, not the decoded picture.
kelvane_base::Result<Rgba> decode_raster(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes) {
  if (bytes.size() > max_bytes)
    return kelvane_base::fail("The picture is too large ({} bytes, at most {}).", bytes.size(), max_bytes);
  const Kind kind = sniff(bytes);
  if (kind != Kind::Png && kind != Kind::Jpeg) return kelvane_base::fail("The file is not a PNG or JPEG picture.");
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return kelvane_base::fail("The picture is too large.");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // The declared size is checked before decoding, so a small file cannot
  // ask for gigabytes of pixels.
  if (!stbi_info_from_memory(data, size, &w, &h, &channels))
    return kelvane_base::fail("The picture could not be read ({}).", stbi_failure_reason());
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > MAX_SIDE || static_cast<std::uint32_t>(h) > MAX_SIDE)
    return kelvane_base::fail("The picture is too large ({} × {} pixels, at most {} on a side).", w, h, MAX_SIDE);
  // The 4 asks for RGBA whatever the file holds. channels still reports the file's own count, so
  // it must not be used to size the buffer.
  stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
  if (!pixels) return kelvane_base::fail("The picture could not be decoded ({}).", stbi_failure_reason());
  Rgba out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  // Both sides are widened before multiplying, so the product is not computed in int.
  out.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // The buffer belongs to stb_image and is released once the pixels have been copied.
  stbi_image_free(pixels);
  return out;
}

Rgba placeholder() {
  Rgba out;
  out.width = out.height = PLACEHOLDER_SIDE;
  out.pixels.resize(static_cast<std::size_t>(PLACEHOLDER_SIDE) * PLACEHOLDER_SIDE * 4);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    // Equal red, green and blue give a neutral grey, and the alpha of 255 makes it opaque.
    out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = 160;
    out.pixels[i + 3] = 255;
  }
  out.placeholder = true;
  return out;
}

// The URI alone is the key: later calls return the first result even if they pass different bytes.
const Rgba& ImageCache::get(std::string_view uri, std::span<const std::uint8_t> bytes) {
  if (auto it = decoded_.find(uri); it != decoded_.end()) return it->second;
  // Counts attempts, including those that end in a placeholder; cache hits are not counted.
  ++decodes_;
  Rgba picture;
  if (sniff(bytes) == Kind::Svg) {
    kelvane_base::log::warn(TARGET, "{}: SVG pictures are not decoded yet; showing the placeholder", uri);
    picture = placeholder();
  } else if (auto decoded = decode_raster(bytes); decoded.ok()) {
    picture = std::move(*decoded);
  } else {
    kelvane_base::log::warn(TARGET, "{}: {}", uri, decoded.error());
    picture = placeholder();
  }
  return decoded_.emplace(std::string(uri), std::move(picture)).first->second;
}

namespace {
// Storing and reading must use the same id and the same slot type to reach the same memory.
constexpr std::uint32_t PICTURE_SOURCE_ID = 0x7069'6373;  // "pics"
struct SourceSlot {
  PictureSource source;
};
}  // namespace

// Replaces an earlier source in this context. Passing an empty one turns the feature off, since
// picture() then returns nullopt.
void set_picture_source(toolkit::Context& ctx, PictureSource source) {
  ctx.memory<SourceSlot>(PICTURE_SOURCE_ID).source = std::move(source);
}

std::optional<Picture> picture(toolkit::Context& ctx, std::string_view uri, std::span<const std::uint8_t> bytes) {
  const auto* slot = ctx.memory_get<SourceSlot>(PICTURE_SOURCE_ID);
  if (!slot || !slot->source) return std::nullopt;
  return slot->source(uri, bytes);
}

}  // namespace kelvane_launcher_ui::images
