#include "kelvane_launcher_ui/images.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

// The writer half of stb, which the window's screenshots already link.
extern "C" int stbi_write_png_to_func(void (*func)(void*, void*, int), void* context, int w, int h, int comp,
                                      const void* data, int stride_in_bytes);
extern "C" int stbi_write_jpg_to_func(void (*func)(void*, void*, int), void* context, int x, int y, int comp,
                                      const void* data, int quality);

namespace {

namespace img = kelvane_launcher_ui::images;
using Bytes = std::vector<std::uint8_t>;

void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

Bytes pixels_of(int w, int h) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 % 251);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

Bytes png(int w, int h) {
  Bytes out;
  const Bytes px = pixels_of(w, h);
  EXPECT_TRUE(stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4));
  return out;
}

Bytes jpeg(int w, int h) {
  Bytes out;
  const Bytes px = pixels_of(w, h);
  EXPECT_TRUE(stbi_write_jpg_to_func(append, &out, w, h, 4, px.data(), 90));
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Images, GoodTruncatedOversizedAndForeignInputs) {
  const Bytes good_png = png(3, 2);
  const Bytes good_jpeg = jpeg(8, 8);
  const Bytes truncated(good_png.begin(), good_png.begin() + static_cast<std::ptrdiff_t>(good_png.size() / 2));
  const Bytes wide = png(static_cast<int>(img::MAX_SIDE) + 1, 1);
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t cap;
    bool ok;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"png", good_png, img::MAX_ENCODED_BYTES, true, 3, 2},
      {"jpeg", good_jpeg, img::MAX_ENCODED_BYTES, true, 8, 8},
      {"truncated png", truncated, img::MAX_ENCODED_BYTES, false, 0, 0},
      {"over the byte cap", good_png, good_png.size() - 1, false, 0, 0},
      {"wider than the side cap", wide, img::MAX_ENCODED_BYTES, false, 0, 0},
      {"not a picture", text("hello, world"), img::MAX_ENCODED_BYTES, false, 0, 0},
      {"png signature only", Bytes(good_png.begin(), good_png.begin() + 8), img::MAX_ENCODED_BYTES, false, 0, 0},
      {"svg", text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), img::MAX_ENCODED_BYTES, false, 0, 0},
      {"empty", Bytes{}, img::MAX_ENCODED_BYTES, false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = img::decode_raster(c.bytes, c.cap);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (r.ok() && c.ok) {
      EXPECT_EQ(r->width, c.width) << c.name;
      EXPECT_EQ(r->height, c.height) << c.name;
      EXPECT_EQ(r->pixels.size(), std::size_t{c.width} * c.height * 4) << c.name;
      EXPECT_FALSE(r->placeholder);
    }
  }
  // PNG is lossless: the pixels come back as written.
  EXPECT_EQ(img::decode_raster(good_png)->pixels, pixels_of(3, 2));
}

TEST(Images, KindComesFromTheBytes) {
  EXPECT_EQ(img::sniff(png(1, 1)), img::Kind::Png);
  EXPECT_EQ(img::sniff(jpeg(1, 1)), img::Kind::Jpeg);
  EXPECT_EQ(img::sniff(text("<?xml version=\"1.0\"?>\n<svg width=\"1\"/>")), img::Kind::Svg);
  EXPECT_EQ(img::sniff(text("GIF89a")), img::Kind::Unknown);
}

TEST(Images, EachAddressIsDecodedOnceAndAFailureStaysThePlaceholder) {
  img::ImageCache cache;
  const Bytes good = png(2, 2);
  EXPECT_FALSE(cache.get("bytes://icon.png", good).placeholder);
  EXPECT_FALSE(cache.get("bytes://icon.png", good).placeholder);
  EXPECT_EQ(cache.decodes(), 1u);
  const Bytes junk = text("not a picture");
  EXPECT_EQ(cache.get("bytes://junk.png", junk), img::placeholder());
  EXPECT_EQ(cache.get("bytes://junk.png", junk), img::placeholder());
  EXPECT_EQ(cache.decodes(), 2u);
}

}  // namespace
