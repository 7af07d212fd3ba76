/*
 * Tests the font analysis from the byte level up. Small builders assemble head, hhea, maxp, name,
 * cmap, OS/2 and post tables, and build_face and build_collection lay them out as complete files
 * with absolute offsets. The synthetic tests then change one table or header field at a time and
 * check the resulting FaceInfo or error. A further test compares results on installed fonts with a
 * Python fontTools script and skips itself when those are unavailable. The last one damages fonts
 * at random and checks that the analysis still returns a usable answer.
 */
#include "ov_fonts/face.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

using namespace ov_fonts;
using face::analyze_face;
using face::analyze_font_bytes;
using face::FontError;
using script::Script;
using Buf = std::vector<std::uint8_t>;

// ---- A small builder of synthetic font files -------------------------------

void put16(Buf& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void put32(Buf& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
void set32(Buf& b, std::size_t at, std::uint32_t v) {
  // Overwrites four bytes in place, for fields whose value is known only after the space is
  // reserved. The buffer must already reach at + 4.
  b[at] = std::uint8_t(v >> 24);
  b[at + 1] = std::uint8_t(v >> 16);
  b[at + 2] = std::uint8_t(v >> 8);
  b[at + 3] = std::uint8_t(v);
}

using Tables = std::map<std::string, Buf>;  // sorted by tag, as a directory must be

Buf head_table() {
  // 54 bytes is the smallest head table Face::parse accepts, and 1024 lies within its permitted 16
  // to 16384.
  Buf b(54, 0);
  b[18] = 0x04;  // unitsPerEm 1024
  return b;
}
// The last two bytes are the glyph count, 10. It has to be nonzero to parse, but cmap lookups are
// not checked against it.
Buf maxp_table() { return Buf{0, 0, 0x50, 0, 0, 10}; }

// The smallest set of tables Face::parse accepts. Tests add to it or erase from it.
Tables base_tables() { return {{"head", head_table()}, {"hhea", Buf(36, 0)}, {"maxp", maxp_table()}}; }

// Lays the face out at byte `base` of the final file (table offsets are absolute).
Buf build_face(const Tables& tables, std::size_t base = 0) {
  Buf b;
  put32(b, 0x00010000);
  put16(b, static_cast<std::uint32_t>(tables.size()));
  // The three search hint fields stay zero because the parser does not read them.
  put16(b, 0);
  put16(b, 0);
  put16(b, 0);
  std::size_t offset = 12 + 16 * tables.size();
  for (const auto& [tag, data] : tables) {
    // Tags must be exactly four characters long, or the 16-byte record layout shifts.
    for (char c : tag) b.push_back(static_cast<std::uint8_t>(c));
    // The checksum is left at zero, since Face::table ignores it.
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(base + offset));
    put32(b, static_cast<std::uint32_t>(data.size()));
    // Rounds up to a multiple of four, so 54 bytes take 56. This must agree with the padding
    // written below, or later tables would be found at the wrong place.
    offset += (data.size() + 3) & ~std::size_t(3);
  }
  for (const auto& [tag, data] : tables) {
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 4) b.push_back(0);
  }
  return b;
}

Buf build_collection(const std::vector<Tables>& faces) {
  Buf out;
  put32(out, 0x74746366);  // "ttcf"
  put32(out, 0x00010000);
  put32(out, static_cast<std::uint32_t>(faces.size()));
  const std::size_t header = 12 + 4 * faces.size();
  out.resize(header, 0);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The current size is where the next face begins, so it is recorded before the face is
    // appended. With three faces the header takes 24 bytes and the first offset is 24.
    set32(out, 12 + 4 * i, static_cast<std::uint32_t>(out.size()));
    // The face needs its own start as base because table offsets count from the start of the whole
    // file.
    const auto face = build_face(faces[i], out.size());
    out.insert(out.end(), face.begin(), face.end());
  }
  return out;
}

struct Name {
  // The order matters: the tests fill these by position, as platform, encoding, language and name
  // id.
  std::uint16_t platform, encoding, language, id;
  Buf text;
};

Buf utf16(const std::u16string& s) {
  Buf b;
  // Writes the code units as they are, with no check for surrogate pairing.
  for (char16_t c : s) put16(b, c);
  return b;
}
// A Windows Unicode record in US English by default. Passing another language puts the name in the
// second group of names_for.
Name win(std::uint16_t id, const std::u16string& s, std::uint16_t lang = 0x0409) { return {3, 1, lang, id, utf16(s)}; }

Buf name_table(const std::vector<Name>& names) {
  Buf b;
  put16(b, 0);
  put16(b, static_cast<std::uint32_t>(names.size()));
  // String storage begins right after the records: 6 header bytes plus 12 for every record.
  put16(b, static_cast<std::uint32_t>(6 + 12 * names.size()));
  Buf storage;
  for (const auto& n : names) {
    put16(b, n.platform);
    put16(b, n.encoding);
    put16(b, n.language);
    put16(b, n.id);
    put16(b, static_cast<std::uint32_t>(n.text.size()));
    // The offset is relative to the storage area, so it has to be taken before this string is
    // appended.
    put16(b, static_cast<std::uint32_t>(storage.size()));
    storage.insert(storage.end(), n.text.begin(), n.text.end());
  }
  b.insert(b.end(), storage.begin(), storage.end());
  return b;
}

// A format 12 subtable under (3, 10) mapping each character to its own glyph.
Buf cmap_table(const std::vector<char32_t>& chars) {
  Buf b;
  put16(b, 0);
  put16(b, 1);
  put16(b, 3);
  put16(b, 10);
  // The subtable starts at byte 12, after the 4-byte cmap header and one 8-byte encoding record.
  put32(b, 12);
  put16(b, 12);
  put16(b, 0);
  put32(b, static_cast<std::uint32_t>(16 + 12 * chars.size()));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(chars.size()));
  // Numbering starts at 1 because the lookup treats glyph 0 as missing.
  std::uint32_t glyph = 1;
  // Each character forms its own group with equal start and end. The input must be ascending,
  // since the lookup does a binary search over the groups.
  for (char32_t c : chars) {
    put32(b, c);
    put32(b, c);
    put32(b, glyph++);
  }
  return b;
}

Buf os2_table(std::size_t length, std::uint16_t version, std::uint16_t weight, std::uint16_t selection,
              std::uint16_t family_class) {
  // Fields are written only if the requested length has room for them, so a test can ask for a
  // truncated table and see which values survive.
  Buf b(length, 0);
  b[0] = std::uint8_t(version >> 8);
  b[1] = std::uint8_t(version);
  if (length >= 6) {
    b[4] = std::uint8_t(weight >> 8);
    b[5] = std::uint8_t(weight);
  }
  if (length >= 42) {
    b[30] = std::uint8_t(family_class >> 8);
    b[31] = std::uint8_t(family_class);
    // The distinct values 1 to 10 reveal a copy that starts at the wrong offset.
    for (int i = 0; i < 10; ++i) b[32 + i] = std::uint8_t(i + 1);
  }
  if (length >= 64) {
    b[62] = std::uint8_t(selection >> 8);
    b[63] = std::uint8_t(selection);
  }
  return b;
}

Buf post_table(std::uint32_t italic_angle, std::uint32_t fixed) {
  Buf b;
  put32(b, 0x00030000);
  // The angle lands at offset 4 and the fixed-pitch flag at 12, where analyze_face reads them.
  put32(b, italic_angle);
  put32(b, 0);
  put32(b, fixed);
  // Pads to 32 bytes, the least Face::post accepts.
  b.resize(32, 0);
  return b;
}

face::FaceInfo only_face(const Buf& font) {
  auto result = analyze_font_bytes(font);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  // Returns a default FaceInfo after a failure, so the caller's expectations fail normally instead
  // of reading a missing element.
  if (!result.ok() || result->size() != 1) return {};
  return result->front();
}

// ---- Behaviour on synthetic fonts -----------------------------------------

TEST(FaceAnalysis, MinimalFaceGetsDefaults) {
  // With no OS/2, post or cmap table, the weight, slant, pitch and scripts all take their
  // fallbacks. The full name is joined from family and style.
  auto tables = base_tables();
  tables["name"] = name_table({win(1, u"Solo")});
  const auto info = only_face(build_face(tables));
  EXPECT_EQ(info.family, "Solo");
  EXPECT_TRUE(info.family_aliases.empty());
  EXPECT_EQ(info.style, "Regular");
  EXPECT_EQ(info.full_name, "Solo Regular");
  EXPECT_EQ(info.weight, 400);
  EXPECT_FALSE(info.italic);
  EXPECT_FALSE(info.monospace);
  EXPECT_EQ(info.family_class, 0);
  EXPECT_EQ(info.panose, (std::array<std::uint8_t, 10>{}));
  EXPECT_TRUE(info.scripts.empty());
  EXPECT_FALSE(info.path);
}

// Name 16 supplies the family. The aliases come from name 1: the English records first, with both
// spellings of Fam trimmed to one entry, then Mac Roman Café, then the French name, although it
// stands first in the table.
TEST(FaceAnalysis, NamesPreferEnglishTrimAndDeduplicate) {
  auto tables = base_tables();
  tables["name"] = name_table({
      win(1, u"Famille", 0x040C),       // French first in the table
      win(1, u"  Fam \u3000"),
      win(1, u"Fam"),
      {1, 0, 0, 1, {'C', 'a', 'f', 0x8E}},  // Mac Roman "Café"
      win(16, u"Typo"),
      win(2, u"   "),                    // only blanks: dropped
      win(17, u"Light"),
      win(4, u"Typo Light Full"),
      {3, 1, 0x0409, 1, {0xD8, 0x00}},   // lone surrogate: not decodable
  });
  const auto info = only_face(build_face(tables));
  EXPECT_EQ(info.family, "Typo");
  EXPECT_EQ(info.family_aliases, (std::vector<std::string>{"Fam", "Café", "Famille"}));
  EXPECT_EQ(info.style, "Light");
  EXPECT_EQ(info.full_name, "Typo Light Full");
}

TEST(FaceAnalysis, NameWalkEndsAtFirstMalformedRecord) {
  auto tables = base_tables();
  // Platform 5 is above the accepted maximum of 4, so the walk stops there. Had it gone on, Hidden
  // would be the family, because name 16 outranks name 1.
  tables["name"] = name_table({win(1, u"Good"), {5, 1, 0x0409, 16, utf16(u"Bad")}, win(16, u"Hidden")});
  EXPECT_EQ(only_face(build_face(tables)).family, "Good");
}

TEST(FaceAnalysis, ClassificationWeightSlantAndPitch) {
  auto tables = base_tables();
  // 96 bytes is exactly what version 4 requires for the weight to count. Selection bit 0 alone
  // makes the face italic, as the post angle is zero.
  tables["OS/2"] = os2_table(96, 4, 700, 1, 0x0805);
  tables["post"] = post_table(0, 1);
  auto info = only_face(build_face(tables));
  EXPECT_EQ(info.weight, 700);
  EXPECT_TRUE(info.italic);
  EXPECT_TRUE(info.monospace);
  EXPECT_EQ(info.family_class, 0x0805);
  EXPECT_EQ(info.panose, (std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // Too short for its version: the weight falls back, the classification stays.
  tables["OS/2"] = os2_table(50, 1, 700, 1, 0x0102);
  // The 50-byte OS/2 table ends before the selection field at offset 62, so italic can come only
  // from this nonzero angle.
  tables["post"] = post_table(0xFFF40000, 0);  // -12 degrees
  info = only_face(build_face(tables));
  EXPECT_EQ(info.weight, 400);
  EXPECT_EQ(info.family_class, 0x0102);
  EXPECT_TRUE(info.italic);
  EXPECT_FALSE(info.monospace);

  // One byte short of the 42 that the classification needs, so the class stays 0. With post gone
  // as well, nothing marks the face italic.
  tables["OS/2"] = os2_table(41, 0, 700, 0, 0x0102);
  tables.erase("post");
  info = only_face(build_face(tables));
  EXPECT_EQ(info.family_class, 0);
  EXPECT_FALSE(info.italic);
}

TEST(FaceAnalysis, ScriptsNeedEveryRequiredCharacter) {
  auto greek = script::required_chars(Script::Greek);
  auto latin = script::required_chars(Script::Latin);
  std::vector<char32_t> all = latin;
  // Latin lies below Greek in Unicode, so appending keeps the list ascending, as cmap_table needs.
  all.insert(all.end(), greek.begin(), greek.end());
  auto tables = base_tables();
  tables["cmap"] = cmap_table(all);
  EXPECT_EQ(only_face(build_face(tables)).scripts, (std::set<Script>{Script::Latin, Script::Greek}));

  // Removing one character is enough to drop Greek, while Latin stays covered.
  std::erase(all, U'\u03C2');  // final sigma is required
  tables["cmap"] = cmap_table(all);
  EXPECT_EQ(only_face(build_face(tables)).scripts, std::set<Script>{Script::Latin});
}

TEST(FaceAnalysis, RequiredCharacterCounts) {
  // Pins the list sizes so that an edited range or sample text is noticed. Latin is 26 + 26, Greek
  // 17 + 7 + 25 and Bengali 37 - 5.
  const std::pair<Script, std::size_t> counts[] = {
      {Script::Latin, 52},    {Script::Arabic, 36},   {Script::Hebrew, 27},    {Script::Greek, 49},
      {Script::Cyrillic, 64}, {Script::Armenian, 38}, {Script::Georgian, 33},  {Script::Devanagari, 53},
      {Script::Bengali, 32},  {Script::Tamil, 30},    {Script::Thai, 46},      {Script::Han, 16},
      {Script::Kana, 56},     {Script::Hangul, 17},
  };
  for (const auto& [s, n] : counts) EXPECT_EQ(script::required_chars(s).size(), n) << script::name(s);
  const auto greek = script::required_chars(Script::Greek);
  EXPECT_EQ(std::count(greek.begin(), greek.end(), U'\u03A2'), 0);
}

TEST(FaceAnalysis, CollectionsAndErrors) {
  // Twelve bytes with a zero count form a complete but empty collection, reported as Empty.
  EXPECT_EQ(analyze_font_bytes(Buf{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}).error().kind, FontError::Kind::Empty);
  // At eleven bytes the count cannot be read, so the data is tried as one face and Face::parse
  // reports the error.
  EXPECT_EQ(analyze_font_bytes(Buf{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0}).error().kind, FontError::Kind::Parse);
  const Buf junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  EXPECT_EQ(analyze_font_bytes(junk).error().kind, FontError::Kind::Parse);
  EXPECT_FALSE(analyze_font_bytes(Buf{}).ok());

  auto good = base_tables();
  good["name"] = name_table({win(1, u"Member")});
  auto damaged = good;
  damaged.erase("head");
  // The damaged member sits in the middle to show that it is skipped and that the survivors keep
  // their file positions, 0 and 2, instead of being renumbered.
  const auto ttc = build_collection({good, damaged, good});
  const auto result = analyze_font_bytes(ttc, std::filesystem::path("/fonts/x.ttc"));
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].collection_index, 0u);
  EXPECT_EQ((*result)[1].collection_index, 2u);
  EXPECT_EQ((*result)[1].path, std::filesystem::path("/fonts/x.ttc"));
  // Asked for directly, the damaged member gives its own error. Index 3 is past the end of a
  // collection of three.
  EXPECT_EQ(analyze_face(ttc, 1).error().kind, FontError::Kind::Parse);
  EXPECT_EQ(analyze_face(ttc, 3).error().kind, FontError::Kind::Parse);

  // With no good member, the error of the last failed face is passed on.
  const auto all_bad = analyze_font_bytes(build_collection({damaged}));
  ASSERT_FALSE(all_bad.ok());
  EXPECT_EQ(all_bad.error().message, "the head table is missing or malformed");
}

// A corrupt collection header that declares four billion faces must not cost
// four billion attempts: only the offsets that fit in the file are tried.
TEST(FaceAnalysis, HugeDeclaredFaceCountIsBoundedByTheFile) {
  auto good = base_tables();
  good["name"] = name_table({win(1, u"Only")});
  auto ttc = build_collection({good});
  // Bytes 8 to 11 hold the face count. Entries past the first are now read from the face's own
  // bytes, and the test expects none of them to lead to another face.
  set32(ttc, 8, 0xFFFFFFFF);
  const auto result = analyze_font_bytes(ttc);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().family, "Only");

  // The header has no room for a single offset, so no face is tried and the result is a Parse
  // error, not Empty as for a declared count of zero.
  Buf header{'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto empty = analyze_font_bytes(header);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, FontError::Kind::Parse);
}

// ---- Real fonts against fontTools ------------------------------------------

Buf read_file(const std::string& path) {
  // A file that cannot be opened gives an empty buffer, which the fuzz test relies on to detect an
  // absent font.
  std::ifstream in(path, std::ios::binary);
  return Buf(std::istreambuf_iterator<char>(in), {});
}

TEST(FaceAnalysis, AgreesWithFontToolsOnSystemFonts) {
  const char* candidates[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
      "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf",
      "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
  };
  std::vector<std::string> fonts;
  for (const char* f : candidates) {
    // Installed fonts differ between systems, so the list is reduced to what exists, and fewer
    // than two is too little to compare.
    if (std::filesystem::exists(f)) fonts.emplace_back(f);
  }
  if (fonts.size() < 2 || !std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "fonts or python missing";

  // The process id keeps test runs going on at the same time from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("font-ref-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The script receives the same character lists the library uses, so both sides judge coverage
  // against identical requirements.
  nlohmann::json required = nlohmann::json::array();
  for (const auto s : script::ALL_SCRIPTS) {
    nlohmann::json list = nlohmann::json::array();
    for (char32_t c : script::required_chars(s)) list.push_back(static_cast<std::uint32_t>(c));
    required.push_back({std::string(script::name(s)), list});
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script reads it.
  std::ofstream(dir / "required.json") << required.dump();
  std::string cmd = "/usr/bin/python3 " KELVANE_TEST_FIXTURES "/font_reference.py " + (dir / "required.json").string();
  for (const auto& f : fonts) cmd += " " + f;
  // Error output joins the normal output so that the skip message can show why the script failed.
  cmd += " 2>&1";
  std::string output;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    if (pclose(pipe) != 0) GTEST_SKIP() << "fontTools is not available: " << output.substr(0, 300);
  }
  std::filesystem::remove_all(dir);

  std::map<std::string, std::vector<nlohmann::json>> expected;
  std::size_t start = 0;
  // Expects one JSON object per line. Blank lines are passed over, a last line without a newline
  // is still read, and the objects of one path keep their output order.
  while (start < output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) {
      auto j = nlohmann::json::parse(output.substr(start, end - start));
      expected[j["path"]].push_back(j);
    }
    start = end + 1;
  }

  // These record whether the fonts at hand exercised the interesting cases at all.
  bool saw_arabic = false, saw_han = false, saw_italic = false, saw_mono = false;
  for (const auto& path : fonts) {
    SCOPED_TRACE(path);
    const auto bytes = read_file(path);
    const auto result = analyze_font_bytes(bytes, std::filesystem::path(path));
    ASSERT_TRUE(result.ok());
    const auto& want = expected[path];
    ASSERT_FALSE(want.empty());
    // The reference states the number of faces in the file, so a face missed or invented by the
    // library shows up here, before the per-face comparison.
    ASSERT_EQ(result->size(), want.front()["faces"].get<std::size_t>());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& got = (*result)[i];
      const auto& w = want[i];
      EXPECT_EQ(got.collection_index, w["index"].get<std::uint32_t>());
      EXPECT_EQ(got.family, w["family"].get<std::string>());
      EXPECT_EQ(got.family_aliases, w["aliases"].get<std::vector<std::string>>());
      EXPECT_EQ(got.style, w["style"].get<std::string>());
      EXPECT_EQ(got.full_name, w["full_name"].get<std::string>());
      EXPECT_EQ(got.weight, w["weight"].get<int>());
      EXPECT_EQ(got.italic, w["italic"].get<bool>());
      EXPECT_EQ(got.monospace, w["monospace"].get<bool>());
      EXPECT_EQ(got.family_class, w["family_class"].get<int>());
      // Widened to int so that the bytes compare as numbers with the JSON list.
      std::vector<int> panose(got.panose.begin(), got.panose.end());
      EXPECT_EQ(panose, w["panose"].get<std::vector<int>>());
      std::vector<std::string> scripts;
      // The scripts come from an ordered set, so the reference must list them in the same order as
      // the enum.
      for (const auto s : got.scripts) scripts.emplace_back(script::name(s));
      EXPECT_EQ(scripts, w["scripts"].get<std::vector<std::string>>());
      EXPECT_EQ(got.path, std::filesystem::path(path));
      saw_arabic |= got.scripts.count(Script::Arabic) > 0;
      saw_han |= got.scripts.count(Script::Han) > 0;
      saw_italic |= got.italic;
      saw_mono |= got.monospace;
    }
  }
  // The comparison must not be vacuous.
  EXPECT_TRUE(saw_arabic && saw_han && saw_italic && saw_mono);
}

// ---- Fuzzing ---------------------------------------------------------------

TEST(FaceAnalysisFuzz, DamagedFontsNeverBreakTheAnalysis) {
  // May be empty when the font is not installed. All rounds then use the synthetic collection.
  const auto real = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  auto synthetic_tables = base_tables();
  synthetic_tables["name"] = name_table({win(1, u"Fuzz"), win(16, u"Typo")});
  synthetic_tables["cmap"] = cmap_table(script::required_chars(Script::Latin));
  synthetic_tables["OS/2"] = os2_table(96, 4, 500, 1, 7);
  synthetic_tables["post"] = post_table(0, 1);
  const auto synthetic = build_collection({synthetic_tables, synthetic_tables});

  // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(1612);
  for (int round = 0; round < 2000; ++round) {
    Buf font = (round % 2 == 0 || real.empty()) ? synthetic : real;
    // Every fourth round limits the edits to the first 4096 bytes, where the headers and table
    // directory are. Edits spread over a large file would rarely hit them.
    const std::size_t hot = std::min<std::size_t>(font.size(), round % 4 == 1 ? 4096 : font.size());
    const int edits = 1 + static_cast<int>(rng() % 24);
    for (int e = 0; e < edits; ++e) font[rng() % hot] = static_cast<std::uint8_t>(rng());
    // About one round in five also cuts the file at a random length, possibly down to nothing.
    if (rng() % 5 == 0) font.resize(rng() % (font.size() + 1));
    const auto result = analyze_font_bytes(font);
    if (result.ok()) {
      // Holds even when the name table is ruined, since blank names are dropped and the family
      // falls back to Unknown.
      for (const auto& f : *result) EXPECT_FALSE(f.family.empty());
    } else {
      EXPECT_FALSE(result.error().message.empty());
    }
  }
}

}  // namespace
