/*
 * Checks how a CJK fallback font is found: looking up a face in a font collection by family name,
 * reading its vertical metrics, taking the first usable candidate from a list, and building the
 * candidate lists. The first three tests read one installed Noto collection and skip themselves
 * without it, while the last two need no font file. Metrics are held against a Python script that
 * reads the same file, and the load test derives its expected vertical offset from them.
 */
#include "kelvane_launcher_ui/toolkit/cjk_font.hpp"

#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace cjk = kelvane_launcher_ui::cjk_font;
namespace fs = std::filesystem;
using kelvane_launcher_ui::i18n::lang::Cjk;

namespace {

const fs::path NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A file that can't be opened yields an empty vector, because the iterator over a failed stream
// equals the end iterator at once.
std::vector<std::uint8_t> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns what the command writes to standard output. Its exit status is dropped, so a failed
// command shows up only as missing or unexpected text.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  return out;
}

// The process id and the object's own address go into the name, so test processes running side by
// side, and two live objects in one process, get different folders.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("cjk-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(CjkFont, FaceIndexMatchesFamilyIgnoringAsciiCase) {
  if (!fs::exists(NOTO_CJK)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  auto bytes = read(NOTO_CJK);
  EXPECT_EQ(cjk::face_index(bytes, "Noto Sans CJK JP"), 0u);
  EXPECT_EQ(cjk::face_index(bytes, "noto sans cjk sc"), 2u);
  EXPECT_EQ(cjk::face_index(bytes, "Noto Sans Mono CJK JP"), 5u);
  EXPECT_EQ(cjk::face_index(bytes, "Noto Sans CJK"), std::nullopt);  // length must match
  EXPECT_EQ(cjk::face_index(bytes, "PingFang SC"), std::nullopt);
}

// Both results are fractions of the em. The descent is negative, so a - d + g is the full line
// height: with 1000 units, 880, -120 and 0 give 0.88 and 1.0.
TEST(CjkFont, FaceMetricsAgreeWithFontTools) {
  if (!fs::exists(NOTO_CJK)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  // The same rule written against fontTools' parsed tables.
  const char* script = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
upem = f['head'].unitsPerEm
os2 = f['OS/2'] if 'OS/2' in f else None
if os2 is not None and os2.fsSelection & 0x80:
    a, d, g = os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
else:
    h = f['hhea']; a, d, g = h.ascent, h.descent, h.lineGap
print("%.6f %.6f" % (a / upem, (a - d + g) / upem))
)PY";
  auto py = fs::temp_directory_path() / "face_metrics_ref.py";
  std::ofstream(py) << script;
  for (std::uint32_t face : {0u, 2u, 5u}) {
    auto out = run("/usr/bin/python3 " + py.string() + " " + NOTO_CJK.string() + " " + std::to_string(face));
    float a = 0, h = 0;
    // Empty output makes sscanf return EOF instead of 2, so a script that failed stops the test
    // here before zeros are compared.
    ASSERT_EQ(std::sscanf(out.c_str(), "%f %f", &a, &h), 2) << out;
    auto bytes = read(NOTO_CJK);
    auto [ma, mh] = cjk::face_metrics(bytes, face);
    // The script prints six decimals, so the tolerance has to be wider than that rounding.
    EXPECT_NEAR(ma, a, 1e-5);
    EXPECT_NEAR(mh, h, 1e-5);
  }
  // Bytes that are no font give a pair of zeros.
  EXPECT_EQ(cjk::face_metrics(std::vector<std::uint8_t>{1, 2, 3}, 0), std::make_pair(0.0f, 0.0f));
}

TEST(CjkFont, SkipsFoldersMissingAndOversizedFilesAndTakesTheNextCandidate) {
  if (!fs::exists(NOTO_CJK)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  TempDir dir;
  auto big = dir.path / "big.ttc";
  {
    // The temporary stream closes at the end of this statement, so the byte is on disk before the
    // file is resized.
    std::ofstream(big) << "x";
    fs::resize_file(big, 150'000'000);  // sparse: nothing is written
  }
  // The first four entries each fail in their own way: a folder, a missing path, a huge file, and
  // a real collection without that family. The result can therefore come only from the last one,
  // which is face 2.
  std::vector<cjk::Candidate> list{{dir.path, "Noto Sans CJK JP"},
                                   {dir.path / "missing.ttc", "Noto Sans CJK JP"},
                                   {big, "Noto Sans CJK JP"},
                                   {NOTO_CJK, "No Such Family"},
                                   {NOTO_CJK, "Noto Sans CJK SC"}};
  auto font = cjk::load(list, Cjk::Chinese);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ((*font)->face_index, 2u);
  // The font data is the whole collection, so face_index is still needed to pick the face inside
  // it.
  EXPECT_EQ((*font)->pieces.at(0).size, fs::file_size(NOTO_CJK));
  EXPECT_EQ((*font)->variation, (std::vector<std::pair<std::string, float>>{{"wght", 400}}));
  // Centred on the text font's line box.
  const auto& inter = kelvane_launcher_ui::builtin_fonts::instances()[0].pieces[0];
  auto [a0, h0] = cjk::face_metrics({inter.data, inter.size}, 0);
  auto bytes = read(NOTO_CJK);
  auto [a, h] = cjk::face_metrics(bytes, 2);
  // A line box's centre lies a - h/2 above the baseline, and the offset is the difference between
  // the two fonts' centres. With a0 = 0.97, h0 = 1.21, a = 0.88 and h = 1.448 it is 0.09 + 0.119 =
  // 0.209.
  EXPECT_FLOAT_EQ((*font)->y_offset_factor, (a0 - a) + 0.5f * (h - h0));
  EXPECT_FALSE(cjk::load({{dir.path / "none", "X"}}, Cjk::Japanese).has_value());
}

// Pins the ends of the Chinese list and its least length, so entries between them may change
// freely.
TEST(CjkFont, CandidateListsInOrder) {
  auto zh = cjk::chinese_candidates();
  ASSERT_GE(zh.size(), 3u);
  EXPECT_EQ(zh.front(), (cjk::Candidate{"/System/Library/Fonts/PingFang.ttc", "PingFang SC"}));
  EXPECT_EQ(zh.back(), (cjk::Candidate{"/System/Library/Fonts/STHeiti Medium.ttc", "Heiti SC"}));
  auto ja = cjk::japanese_candidates();
  EXPECT_EQ(ja.front().path.string(), std::string("/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc"));
  EXPECT_EQ(ja.back().face, "Hiragino Maru Gothic ProN");
  EXPECT_EQ(cjk::linux_candidates(Cjk::Japanese).front().face, "Noto Sans CJK JP");
}

TEST(CjkFont, MacFontAssetsKeepsOnlyFontAssetFoldersSorted) {
  TempDir dir;
  auto make = [&](const fs::path& rel) {
    fs::create_directories((dir.path / rel).parent_path());
    std::ofstream(dir.path / rel) << "font";
  };
  make("com_apple_MobileAsset_Font7/b.asset/AssetData/PingFang.ttc");
  make("com_apple_MobileAsset_Font7/a.asset/AssetData/PingFang.ttc");
  // A folder named just ".asset" has nothing before the suffix and doesn't count; "c.assets" below
  // fails for its longer suffix.
  make("com_apple_MobileAsset_Font7/.asset/AssetData/PingFang.ttc");
  make("com_apple_MobileAsset_Font7/c.assets/AssetData/PingFang.ttc");
  make("com_apple_MobileAsset_Other/d.asset/AssetData/PingFang.ttc");
  make("com_apple_MobileAsset_Font8/e.asset/AssetData/Other.ttc");
  // Here the wanted name belongs to a folder, which must not be reported as a font.
  fs::create_directories(dir.path / "com_apple_MobileAsset_Font8/f.asset/AssetData/PingFang.ttc");
  auto found = cjk::mac_font_assets("PingFang.ttc", dir.path);
  // b.asset was created before a.asset, so this order shows sorting and not the order of creation.
  std::vector<fs::path> want{dir.path / "com_apple_MobileAsset_Font7/a.asset/AssetData/PingFang.ttc",
                             dir.path / "com_apple_MobileAsset_Font7/b.asset/AssetData/PingFang.ttc"};
  EXPECT_EQ(found, want);
  EXPECT_TRUE(cjk::mac_font_assets("PingFang.ttc", dir.path / "absent").empty());
}
