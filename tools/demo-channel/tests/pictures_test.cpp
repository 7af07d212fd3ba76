// The demo's pictures as the launcher receives them: every one that the
// demo's details list is a JPEG the picture fetch accepts, of the drawer's
// 16:10 shape, the same on every run, and not the same as its neighbours.
#include "pictures.hpp"

#include "kelvane_launcher_native/screenshots.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <fstream>
#include <memory>
#include <set>
#include <span>

namespace {

namespace screenshots = kelvane_launcher_native::screenshots;

nlohmann::json demo_details() {
  std::ifstream in(KELVANE_DEMO_DETAILS);
  return nlohmann::json::parse(in);
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::string& jpeg) {
  Decoded d;
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> px(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()), &d.width,
                            &d.height, &channels, 3),
      stbi_image_free);
  if (px) d.rgb.assign(px.get(), px.get() + static_cast<std::size_t>(d.width) * d.height * 3);
  return d;
}

TEST(DemoPictures, EveryListedPictureIsAJpegTheLauncherAcceptsAndShowsSomething) {
  const auto details = demo_details();
  ASSERT_GE(details.size(), 3u);
  for (const auto& [product, entry] : details.items()) {
    SCOPED_TRACE(product);
    EXPECT_FALSE(entry.at("features").empty());
    const auto& pictures = entry.at("pictures");
    ASSERT_GE(pictures.size(), 2u);
    ASSERT_LE(pictures.size(), 3u);
    std::set<std::string> drawn;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const std::string name = pictures[i].at("name");
      const std::string caption = pictures[i].at("caption");
      SCOPED_TRACE(name);
      // The name becomes part of the address and of the cache path as it stands.
      EXPECT_TRUE(screenshots::usable_part(name));
      const std::string jpeg = kelvane_demo::picture_jpeg(product, name, caption, i);
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
      EXPECT_TRUE(screenshots::is_jpeg(bytes));
      EXPECT_LE(jpeg.size(), screenshots::kMaxPictureBytes);
      EXPECT_EQ(kelvane_demo::picture_jpeg(product, name, caption, i), jpeg) << "the same bytes on every run";
      drawn.insert(jpeg);

      const Decoded d = decode(jpeg);
      ASSERT_EQ(d.width, kelvane_demo::PICTURE_WIDTH);
      ASSERT_EQ(d.height, kelvane_demo::PICTURE_HEIGHT);
      EXPECT_FLOAT_EQ(static_cast<float>(d.height) / static_cast<float>(d.width), 0.625f);
      // A picture, not a flat fill: dark ink (the caption) and light paper.
      std::size_t dark = 0, light = 0;
      for (std::size_t p = 0; p < d.rgb.size(); p += 3) {
        const int sum = d.rgb[p] + d.rgb[p + 1] + d.rgb[p + 2];
        dark += sum < 200;
        light += sum > 700;
      }
      EXPECT_GT(dark, 1000u);
      EXPECT_GT(light, d.rgb.size() / 3 / 4);
    }
    EXPECT_EQ(drawn.size(), pictures.size()) << "each picture of a product differs from the others";
  }
}

}  // namespace
