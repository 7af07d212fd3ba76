/*
 * Tests the path of a picture from encoded bytes to a texture. The kind is sniffed from the bytes,
 * PNG and JPEG go through the raster decoder, SVG through a renderer, and what cannot be decoded
 * becomes a placeholder. Above that, a cache and the window's store remember results by address,
 * and the store can hand large inputs to a worker thread. Inputs are built in memory with stb's
 * writers, and textures are replaced by counted handles. Objects that the store's hooks refer to
 * have to outlive the store, because closing it can still run them.
 */
#include "kelvane_launcher_ui/toolkit/images.hpp"

#include "kelvane_base/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The writer half of stb, which the window's screenshots already link.
extern "C" int stbi_write_png_to_func(void (*func)(void*, void*, int), void* context, int w, int h, int comp,
                                      const void* data, int stride_in_bytes);
// Unlike the PNG writer this takes a quality and no row stride. C linkage carries no types, so a
// wrong parameter list here would still link.
extern "C" int stbi_write_jpg_to_func(void (*func)(void*, void*, int), void* context, int x, int y, int comp,
                                      const void* data, int quality);

namespace {

namespace img = kelvane_launcher_ui::images;
namespace tk = kelvane_launcher_ui::toolkit;
using Bytes = std::vector<std::uint8_t>;

// stb may deliver a file in several pieces, so each one is added at the end of the Bytes that
// context points to.
void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Makes a repeatable pattern of opaque RGBA pixels: the first is 0, 37, 74, 255 and the second
// 148, 185, 222, 255. The remainder by 251 keeps the values within a byte, and neighbouring pixels
// differ, so a shifted or swapped channel shows up.
Bytes pixels_of(int w, int h) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 % 251);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

Bytes png(int w, int h) {
  Bytes out;
  const Bytes px = pixels_of(w, h);
  // The stride is w * 4 because the rows follow each other without padding.
  EXPECT_TRUE(stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4));
  return out;
}

// JPEG is lossy and stores no alpha, so the tests compare only the size of these pictures and not
// their pixels.
Bytes jpeg(int w, int h) {
  Bytes out;
  const Bytes px = pixels_of(w, h);
  EXPECT_TRUE(stbi_write_jpg_to_func(append, &out, w, h, 4, px.data(), 90));
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A valid PNG whose header claims `w` × `h` pixels (stb does not check the
// header's checksum, so only the sizes need patching).
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes out = png(1, 1);
  for (int i = 0; i < 4; ++i) {
    // In a PNG the width sits at bytes 16 to 19 and the height at 20 to 23, highest byte first.
    // 100000 is written as 00 01 86 A0.
    out[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    out[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  return out;
}

// Red covers the left ten columns and the right ten stay clear, so one picture gives both a drawn
// and an undrawn point to check.
constexpr std::string_view RED_SQUARE =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
    "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

TEST(Images, GoodTruncatedOversizedAndForeignInputs) {
  const Bytes good_png = png(3, 2);
  const Bytes good_jpeg = jpeg(8, 8);
  // Half the file keeps the header with its valid size but cuts the pixel data, so the failure has
  // to come from the decoding itself.
  const Bytes truncated(good_png.begin(), good_png.begin() + static_cast<std::ptrdiff_t>(good_png.size() / 2));
  // A complete, valid PNG just one pixel over the limit, so the side cap alone can refuse it.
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
    // The result is read only when it succeeded and was meant to, so a wrong outcome is reported
    // above without touching a missing picture.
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

// Every kind of input through the one decode step the window uses: good
// pictures come out at their size, everything else is the placeholder.
// Mipmap levels: a transparent pixel's colour never darkens its opaque
// neighbours, odd sides round down, and the chain ends at one pixel.
TEST(Images, HalfSizeAveragesByAlphaDownToOnePixel) {
  img::Rgba in;
  in.width = 3;
  in.height = 2;
  // Row 0: opaque red, transparent black, opaque blue; row 1: opaque red,
  // transparent black, opaque blue.
  in.pixels = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255,  //
               255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255};
  // Width 3 halves to 1, so the blue column falls outside the single block. Alpha averages to (255
  // + 255 + 0 + 0) / 4, rounded to 128. Red is weighted by alpha and stays 255, where a plain
  // average would give about 128.
  const img::Rgba half = img::half_size(in);
  ASSERT_EQ(half.width, 1u);
  ASSERT_EQ(half.height, 1u);
  // The 2 x 2 block: two opaque red, two transparent: red at half alpha.
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));

  img::Rgba clear;
  clear.width = clear.height = 2;
  clear.pixels.assign(16, 0);
  // With a total alpha of 0 there is no weight to divide the colour by; the result must be clear
  // black.
  EXPECT_EQ(img::half_size(clear).pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));

  img::Rgba wide;
  wide.width = 300;
  wide.height = 7;
  wide.pixels.assign(std::size_t(300) * 7 * 4, 200);
  int levels = 0;
  // A side that has reached 1 must stay there while the other shrinks; at 0 the picture would have
  // no pixels left.
  for (img::Rgba level = wide; level.width > 1 || level.height > 1; ++levels) {
    level = img::half_size(level);
    ASSERT_EQ(level.pixels.size(), std::size_t(level.width) * level.height * 4);
    // An even picture must keep its value through each level, so rounding may not drift as the
    // halvings add up.
    EXPECT_EQ(level.pixels.front(), 200);
  }
  EXPECT_EQ(levels, 8);  // 150 x 3, 75 x 1, then 37, 18, 9, 4, 2 and 1 wide
}

TEST(Images, DecodeGivesPixelsOrThePlaceholder) {
  const Bytes good_png = png(3, 2);
  const Bytes svg = text(RED_SQUARE);
  struct Case {
    const char* name;
    Bytes bytes;
    // Pixels per point, which scales SVG only: 20 x 10 becomes 40 x 20 at 2, while a PNG keeps its
    // own size.
    float ppp;
    bool placeholder;
    std::uint32_t width, height;
  };
  // With only a view box of 50 x 100 the shape of 1 to 2 is kept, giving 64 x 128. The huge SVG is
  // scaled by its longer side, so its height ends at half the cap. The PNG claiming 100000 x
  // 100000 would need 40 GB at four bytes a pixel and must end as the placeholder.
  const Case cases[] = {
      {"png", good_png, 1, false, 3, 2},
      {"png ignores the pixels per point", good_png, 2, false, 3, 2},
      {"jpeg", jpeg(8, 4), 1, false, 8, 4},
      {"svg at its own size", svg, 1, false, 20, 10},
      {"svg at two pixels per point", svg, 2, false, 40, 20},
      {"svg with only a view box keeps its shape",
       text("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 50 100\"/>"), 1, false, 64, 128},
      {"svg declaring a huge size is brought down to the side cap",
       text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000000\" height=\"500000\"/>"), 1, false,
       img::MAX_SVG_SIDE, img::MAX_SVG_SIDE / 2},
      {"truncated svg", Bytes(svg.begin(), svg.begin() + 40), 1, true, img::PLACEHOLDER_SIDE, img::PLACEHOLDER_SIDE},
      {"svg that is not XML", text("<svg this is not markup"), 1, true, img::PLACEHOLDER_SIDE, img::PLACEHOLDER_SIDE},
      {"truncated png", Bytes(good_png.begin(), good_png.end() - 20), 1, true, img::PLACEHOLDER_SIDE,
       img::PLACEHOLDER_SIDE},
      {"png declaring a huge size", png_claiming(100000, 100000), 1, true, img::PLACEHOLDER_SIDE,
       img::PLACEHOLDER_SIDE},
      {"oversized input", Bytes(img::MAX_ENCODED_BYTES + 1, 0x89), 1, true, img::PLACEHOLDER_SIDE,
       img::PLACEHOLDER_SIDE},
      {"not a picture", text("%PDF-1.7 not a picture"), 1, true, img::PLACEHOLDER_SIDE, img::PLACEHOLDER_SIDE},
      {"empty", Bytes{}, 1, true, img::PLACEHOLDER_SIDE, img::PLACEHOLDER_SIDE},
  };
  for (const auto& c : cases) {
    // The address has no file extension and is the same for each case, so the result depends on
    // the bytes and the scale.
    const img::Rgba r = img::decode("bytes://case", c.bytes, c.ppp);
    EXPECT_EQ(r.placeholder, c.placeholder) << c.name;
    EXPECT_EQ(r.width, c.width) << c.name;
    EXPECT_EQ(r.height, c.height) << c.name;
    EXPECT_EQ(r.pixels.size(), std::size_t{r.width} * r.height * 4) << c.name;
  }
}

TEST(Images, SvgComesOutAsStraightAlphaPixels) {
  // Half the picture is a red square, the other half clear; a half-covered
  // grey keeps its colour once the renderer's premultiplication is undone.
  const auto drawn = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  // Points at the four bytes of one pixel. In the 20 wide picture (15, 5) starts at (5 * 20 + 15)
  // * 4 = 460.
  const auto px = [&](std::uint32_t x, std::uint32_t y) { return &drawn->pixels[(y * drawn->width + x) * 4]; };
  EXPECT_EQ(std::vector<int>(px(5, 5), px(5, 5) + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(px(15, 5), px(15, 5) + 4), (std::vector<int>{0, 0, 0, 0}));
  const auto faint = img::render_svg(
      text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
           "<rect width=\"4\" height=\"4\" fill=\"#808080\" fill-opacity=\"0.5\"/></svg>"),
      1);
  ASSERT_TRUE(faint.ok());
  // Grey 0x80 is 128. Premultiplied by half alpha it would read about 64, so a value near 128
  // shows that the division by alpha took place. The tolerance covers rounding to whole bytes.
  EXPECT_NEAR(faint->pixels[0], 128, 2);
  EXPECT_NEAR(faint->pixels[3], 128, 2);
}

TEST(Images, SvgNeverReadsOutsideTheDocument) {
  // An image element pointing at a file of this machine is not loaded.
  const std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\"file://" +
                          std::string(KELVANE_TEST_FIXTURES) + "/../images_test.cpp\"/></svg>";
  const auto drawn = img::render_svg(text(doc), 1);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  // The ignored reference is not an error: the document still renders, and the alpha of each pixel
  // stays 0 because nothing was drawn.
  for (std::size_t i = 3; i < drawn->pixels.size(); i += 4) EXPECT_EQ(drawn->pixels[i], 0);
}

TEST(Images, KindComesFromTheBytes) {
  EXPECT_EQ(img::sniff(png(1, 1)), img::Kind::Png);
  EXPECT_EQ(img::sniff(jpeg(1, 1)), img::Kind::Jpeg);
  // An XML declaration may come before the svg element, so looking at the first few bytes is not
  // enough.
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
  // Four requests gave two decodes, one per address, so the failed address was not tried again.
  EXPECT_EQ(cache.decodes(), 2u);
}

// ---- the window's store, with textures counted instead of uploaded ----

struct FakeTextures {
  std::mutex mutex;
  // Handles start above 0 because a texture hook reports failure with 0.
  std::uintptr_t next = 100;
  // Handles made and not yet freed. A test that finds this empty after the store is gone knows
  // that no texture leaked.
  std::set<std::uintptr_t> live;
  std::vector<std::thread::id> creators;

  // Both functions capture this object, so it must be declared before the store that uses them and
  // destroyed after it.
  img::TextureHooks hooks() {
    return {[this](const img::Rgba& rgba) -> std::uintptr_t {
              std::lock_guard<std::mutex> lock(mutex);
              EXPECT_EQ(rgba.pixels.size(), std::size_t{rgba.width} * rgba.height * 4);
              creators.push_back(std::this_thread::get_id());
              live.insert(next);
              return next++;
            },
            [this](std::uintptr_t t) {
              std::lock_guard<std::mutex> lock(mutex);
              // erase returns 0 for a handle that is not live, which catches a second free as well
              // as a made-up handle.
              EXPECT_EQ(live.erase(t), 1u) << "freed twice or never made: " << t;
            }};
  }
};

TEST(PictureStore, DecodesEachAddressOnceAndSharesOnePlaceholderTexture) {
  FakeTextures textures;
  {
    img::PictureStoreOptions options;
    options.textures = textures.hooks();
    img::PictureStore store(std::move(options));
    const Bytes good = png(4, 2);
    const auto first = store.get("bytes://a.png", good);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->placeholder);
    EXPECT_EQ(first->width, 4);
    EXPECT_EQ(first->height, 2);
    EXPECT_EQ(store.get("bytes://a.png", good)->texture, first->texture);
    EXPECT_EQ(store.decodes(), 1u);

    const auto junk1 = store.get("bytes://junk1", text("nope"));
    // A width of 2^30 would take 4 GiB of pixels for a single row; it must give the same
    // placeholder as junk does.
    const auto junk2 = store.get("bytes://junk2", png_claiming(1u << 30, 1));
    ASSERT_TRUE(junk1 && junk2);
    EXPECT_TRUE(junk1->placeholder && junk2->placeholder);
    EXPECT_EQ(junk1->texture, junk2->texture);
    EXPECT_NE(junk1->texture, first->texture);
    // A failure is remembered like a success.
    store.get("bytes://junk1", text("nope"));
    // Five requests for three addresses make three decodes. Two textures are enough, as both
    // failures share the placeholder's.
    EXPECT_EQ(store.decodes(), 3u);
    EXPECT_EQ(store.textures(), 2u);
  }
  // Checked outside the block, because the store frees its textures when it is destroyed.
  EXPECT_TRUE(textures.live.empty());
}

TEST(PictureStore, LargePictureIsDecodedOffTheWindowThreadWhileFramesGoOn) {
  FakeTextures textures;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the wake may come from the worker while this thread polls it.
  std::atomic<int> wakes{0};
  // Written on the worker and read below only after the finished picture has arrived, so it needs
  // no lock.
  std::thread::id decoder_thread;
  const Bytes large = [] {
    Bytes b = png(64, 64);
    // One byte over the limit sends this small picture to the worker.
    b.resize(img::BACKGROUND_DECODE_BYTES + 1);  // stb ignores what follows the picture
    return b;
  }();
  img::PictureStoreOptions options;
  options.textures = textures.hooks();
  options.wake = [&] { ++wakes; };
  options.decoder = [&](std::string_view uri, std::span<const std::uint8_t> bytes, float ppp) {
    decoder_thread = std::this_thread::get_id();
    // Held until the test has drawn frames without it: a frame that waited
    // for the decode would never come back.
    released.wait();
    return img::decode(uri, bytes, ppp);
  };
  img::PictureStore store(std::move(options));
  auto bytes = std::make_unique<Bytes>(large);
  // Asking again while the decode is pending gives nothing and must not queue a second one; the
  // count of 1 at the end checks that.
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(store.get("bytes://big.png", *bytes)) << frame;
  // The caller's bytes may go away while the decode runs.
  bytes.reset();
  release.set_value();
  std::optional<img::Picture> shown;
  while (!shown) {
    std::this_thread::yield();
    // The address alone finds the finished picture, so empty bytes are enough here.
    if (wakes.load() > 0) shown = store.get("bytes://big.png", {});
  }
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_NE(decoder_thread, std::this_thread::get_id());
  EXPECT_FALSE(shown->placeholder);
  EXPECT_EQ(shown->width, 64);
  EXPECT_EQ(store.decodes(), 1u);
  // Textures are made on the window's thread only.
  for (auto id : textures.creators) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(PictureStore, ClosingWhileADecodeRunsWaitsForItAndFreesEverything) {
  FakeTextures textures;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Declared outside the block so that it outlives the store and can be joined after the close.
  std::thread releaser;
  {
    img::PictureStoreOptions options;
    options.textures = textures.hooks();
    // Four bytes is less than any PNG, so each of these small pictures goes to the worker.
    options.background_above = 4;
    options.decoder = [&](std::string_view uri, std::span<const std::uint8_t> bytes, float ppp) {
      if (uri == "bytes://slow") {
        // A promise can be fulfilled only once, so a second decode of this address would throw
        // here.
        started.set_value();
        released.wait();
      }
      return img::decode(uri, bytes, ppp);
    };
    img::PictureStore store(std::move(options));
    // The encoded bytes are a temporary that dies with this statement, so the worker must be
    // reading a copy of its own.
    EXPECT_FALSE(store.get("bytes://shown.png", png(2, 2)));  // made on the worker, taken by a later get
    while (!store.get("bytes://shown.png", {})) std::this_thread::yield();
    EXPECT_FALSE(store.get("bytes://slow", png(2, 2)));
    // Requested while the slow decode cannot finish, so the close also has to deal with work that
    // nobody will collect.
    EXPECT_FALSE(store.get("bytes://queued", png(2, 2)));
    // Waits until the slow decode has really begun; otherwise the store might close with that work
    // still unstarted.
    started.get_future().wait();
    // Lets the decode end while the store is being closed.
    releaser = std::thread([&] { release.set_value(); });
  }
  // A thread must be joined before its object is destroyed, or the program is terminated.
  releaser.join();
  EXPECT_TRUE(textures.live.empty());
}

TEST(PictureStore, AThrowingDecoderGivesThePlaceholder) {
  FakeTextures textures;
  img::PictureStoreOptions options;
  options.textures = textures.hooks();
  options.decoder = [](std::string_view, std::span<const std::uint8_t>, float) -> img::Rgba {
    throw std::runtime_error("out of memory");
  };
  img::PictureStore store(std::move(options));
  // The first call already returns a picture, so the decode ran inside it. The exception must turn
  // into the placeholder and not reach the caller.
  const auto shown = store.get("bytes://x.png", png(1, 1));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->placeholder);
}

TEST(PictureStore, SvgIsDrawnAgainAtNewPixelsPerPointAndRasterIsNot) {
  FakeTextures textures;
  img::PictureStoreOptions options;
  options.textures = textures.hooks();
  img::PictureStore store(std::move(options));
  const Bytes svg = text(RED_SQUARE);
  const Bytes raster = png(3, 3);
  EXPECT_EQ(store.get("bytes://s.svg", svg)->width, 20);
  store.get("bytes://r.png", raster);
  store.set_pixels_per_point(2);
  EXPECT_EQ(store.get("bytes://s.svg", svg)->width, 40);
  EXPECT_EQ(store.get("bytes://r.png", raster)->width, 3);
  // The SVG was drawn at 1 and again at 2, and the raster once, which makes three.
  EXPECT_EQ(store.decodes(), 3u);
  // The first drawing's texture was freed when the second replaced it.
  EXPECT_EQ(textures.live.size(), 2u);
}

TEST(PictureStore, AFailedTextureShowsThePlaceholder) {
  img::PictureStoreOptions options;
  // Creation fails with 0 for real pictures and works only for the placeholder, so the store must
  // fall back to handle 5 although the decode itself succeeded.
  options.textures = {[](const img::Rgba& rgba) -> std::uintptr_t { return rgba.placeholder ? 5 : 0; },
                      [](std::uintptr_t) {}};
  img::PictureStore store(std::move(options));
  const auto shown = store.get("bytes://a.png", png(2, 2));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->placeholder);
  EXPECT_EQ(shown->texture, 5u);
}

TEST(Pictures, FitKeepsTheProportionsCentred) {
  const tk::Rect box{{0, 0}, {40, 40}};
  const auto corners = [](const tk::Rect& r) { return std::vector<float>{r.min.x, r.min.y, r.max.x, r.max.y}; };
  // 80 x 40 is scaled by 0.5 to 40 x 20, and the 20 left over is split into 10 above and below.
  // The next picture, 10 x 20, is scaled up by 2.
  EXPECT_EQ(corners(img::fit(box, 80, 40)), (std::vector<float>{0, 10, 40, 30}));
  EXPECT_EQ(corners(img::fit(box, 10, 20)), (std::vector<float>{10, 0, 30, 40}));
  // A width of 0 has no proportions to keep and cannot be divided by, so the whole box is
  // returned.
  EXPECT_EQ(corners(img::fit(box, 0, 20)), corners(box));
}

}  // namespace
