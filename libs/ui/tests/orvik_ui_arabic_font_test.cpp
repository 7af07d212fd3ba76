/*
 * Checks the search for a font file with an Arabic face: which path of a list is taken, what the
 * returned entry holds, and how the candidate list is ordered. The search reads real files, so
 * that test skips itself where the Noto font is not installed.
 */
#include "kelvane_launcher_ui/orvik_ui/arabic_font.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace arabic = kelvane_launcher_ui::orvik_ui::arabic_font;
namespace fs = std::filesystem;

TEST(ArabicFont, TakesTheFirstReadableFileWithAnArabicFace) {
  const fs::path noto = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
  const fs::path latin_only = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!fs::exists(noto)) GTEST_SKIP() << "fonts-noto-core is not installed";
  // A missing path, a directory and a font that is refused when given alone all stand before the
  // right file, so the search must pass over three failures.
  std::vector<fs::path> files{"/nonexistent/font.ttf", "/usr/share/fonts", latin_only, noto};
  auto font = arabic::find(files);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ((*font)->pieces.at(0).size, fs::file_size(noto));
  EXPECT_EQ((*font)->face_index, 0u);
  EXPECT_EQ((*font)->y_offset_factor, 0.0f);
  EXPECT_FALSE(arabic::find({latin_only}).has_value());
  // Found once per process: the same entry every time.
  ASSERT_TRUE(arabic::FONT().has_value());
  EXPECT_EQ(arabic::FONT()->get(), arabic::FONT()->get());
}

TEST(ArabicFont, CandidatesStartWithTheListedSystemFiles) {
  auto c = arabic::candidates();
  ASSERT_GE(c.size(), 7u);
  EXPECT_EQ(c[0], fs::path("C:/Windows/Fonts/tahoma.ttf"));
  EXPECT_EQ(c[2], fs::path("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"));
  EXPECT_EQ(c[6], fs::path("/System/Library/Fonts/Supplemental/Al Nile.ttc"));
}
