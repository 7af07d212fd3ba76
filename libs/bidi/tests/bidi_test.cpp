#include "ov_dialogs/bidi.hpp"

#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ustring.h>

#include <random>

namespace {

using namespace ov_dialogs::bidi;

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) kelvane_base::text::next_char(s, i);
  return n;
}

// A monospaced stand-in for the toolkit: 10 points per character, 12 high,
// 20 high for texts containing "T" (to see vertical centring).
struct FakeMeasure {
  std::vector<std::pair<std::string, bool>> calls;
  Measure fn() {
    return [this](std::string_view text, bool rtl) {
      calls.emplace_back(std::string(text), rtl);
      auto g = std::make_shared<Galley>();
      g->text = std::string(text);
      g->rtl = rtl;
      g->width = 10.0f * static_cast<float>(chars(text));
      g->height = text.find('T') != std::string_view::npos ? 20.0f : 12.0f;
      return GalleyPtr(g);
    };
  }
};

std::vector<std::string> texts(const std::vector<Piece>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.text);
  return out;
}

std::string line_text(const Line& line) {
  std::string out;
  for (const auto& [g, x] : line.items) out += (out.empty() ? "" : "/") + g->text;
  return out;
}

TEST(BidiClass, Classes) {
  const std::pair<char32_t, Class> cases[] = {
      {U'a', Class::Ltr},      {U'7', Class::Ltr},       {U'\u0661', Class::Ltr},  {U'\u06F5', Class::Ltr},
      {U'\u05D0', Class::Ltr}, {U'\u4E2D', Class::Ltr},  {U'\u0628', Class::Rtl},  {U'\u060C', Class::Rtl},
      {U'\uFEFB', Class::Rtl}, {U'\u066B', Class::Neutral}, {U'\u066C', Class::Neutral}, {U' ', Class::Neutral},
      {U'(', Class::Neutral},  {U'\u0967', Class::Neutral},
  };
  for (const auto& [c, cls] : cases) EXPECT_EQ(class_of(c), cls) << std::hex << static_cast<unsigned>(c);
}

TEST(BidiPieces, SpacesWordsAndBlocks) {
  EXPECT_TRUE(pieces("", false).empty());
  auto list = pieces("Open فتح الملف now", false);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"Open", " ", "فتح", " ", "الملف", " ", "now"}));
  EXPECT_FALSE(list[1].rtl);
  EXPECT_TRUE(list[3].rtl);  // between two Arabic words
  EXPECT_TRUE(list[3].space);
  EXPECT_FALSE(list[5].rtl);

  // A bracket between Arabic words resolves to right to left but keeps a piece of its own.
  list = pieces("كلمة (نص)", true);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"كلمة", " ", "(", "نص", ")"}));
  for (const auto& p : list) EXPECT_TRUE(p.rtl);
  // Between an Arabic and a Latin word it takes the base direction.
  list = pieces("نص (Name", false);
  EXPECT_FALSE(list[2].rtl);
  EXPECT_EQ(list[2].text, "(Name");

  // Arabic-Indic digits and their separators stay left to right.
  list = pieces("رقم ١٫٥", true);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"رقم", " ", "١٫٥"}));
  EXPECT_FALSE(list[2].rtl);
}

TEST(BidiOrder, VisualStrings) {
  EXPECT_EQ(visual_string("عربي Name كلمة", true), "كلمة Name عربي");
  EXPECT_EQ(visual_string("Open فتح الملف now", false), "Open الملف فتح now");
  EXPECT_EQ(visual_string("Save As حفظ", true), "حفظ Save As");
  EXPECT_EQ(visual_string("שלום world", false), "שלום world");
  EXPECT_EQ(visual_string("", true), "");
}

// A language's own name in a menu of the Arabic window: on the window's
// base its closing bracket would go to the far end; on its own it stays.
TEST(BidiOrder, ATextOfItsOwnReadsInItsFirstLettersDirection) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Português (Brasil)", false}, {"العربية", true}, {"(العربية)", true},
      {"中文 (简体)", false},         {"123 عربي", false}, {" - ", false}, {"", false},
  };
  for (const auto& [text, rtl] : cases) EXPECT_EQ(first_strong_rtl(text), rtl) << text;
  EXPECT_EQ(visual_string("Português (Brasil)", first_strong_rtl("Português (Brasil)")), "Português (Brasil)");
  EXPECT_EQ(visual_string("Português (Brasil)!", true), "!Português (Brasil)") << "the fault it avoids";
}

TEST(BidiLayout, EmptyTextGivesOneEmptyLine) {
  FakeMeasure m;
  const auto layout = BidiLayout::build(m.fn(), "", false, 100);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_TRUE(layout.lines[0].items.empty());
  EXPECT_EQ(layout.height, 12.0f + 2.0f);
  EXPECT_EQ(layout.width, 0.0f);
}

TEST(BidiLayout, WrapsAtWordsAndNeverInsideOne) {
  FakeMeasure m;
  auto layout = BidiLayout::build(m.fn(), "aaa bbb ccc", false, 75);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(line_text(layout.lines[0]), "aaa/bbb");
  EXPECT_EQ(layout.lines[0].items[1].second, 40.0f);
  EXPECT_EQ(layout.lines[0].width, 70.0f);
  EXPECT_EQ(line_text(layout.lines[1]), "ccc");
  EXPECT_EQ(layout.height, 28.0f);

  layout = BidiLayout::build(m.fn(), "abcdefghijkl", false, 50);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.width, 120.0f);

  // A Latin phrase in a right-to-left base is one word: its spaces are left to right.
  layout = BidiLayout::build(m.fn(), "حفظ Save All Files", true, 60);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(line_text(layout.lines[0]), "حفظ");
  EXPECT_EQ(line_text(layout.lines[1]), "Save/All/Files");

  // An Arabic run in a left-to-right base wraps as a whole and is reversed.
  layout = BidiLayout::build(m.fn(), "Open فتح الملف now", false, 60);
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_EQ(line_text(layout.lines[1]), "الملف/فتح");
}

TEST(BidiLayout, ParagraphsSpacesAndDigits) {
  FakeMeasure m;
  auto layout = BidiLayout::build(m.fn(), "a\n\nb", false, 100);
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_TRUE(layout.lines[1].items.empty());

  layout = BidiLayout::build(m.fn(), "    ", true, 100);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].width, 0.0f);

  layout = BidiLayout::build(m.fn(), "رقم ١٢٣", true, 1000);
  ASSERT_EQ(layout.lines.size(), 1u);
  // Digits first on screen, one block each in logical order, then the word.
  EXPECT_EQ(line_text(layout.lines[0]), "١/٢/٣/رقم");
  EXPECT_EQ(layout.lines[0].items[3].second, 40.0f);
}

TEST(BidiLayout, RightToLeftBlocksAreMirroredAndMarked) {
  FakeMeasure m;
  const auto layout = BidiLayout::build(m.fn(), "كلمة (نص)", true, 1000);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(line_text(layout.lines[0]), "(/نص/)/كلمة");
  for (const auto& [g, x] : layout.lines[0].items) EXPECT_TRUE(g->rtl);
  EXPECT_EQ(mirror_brackets("(a)<b>[c]{d}«e»"), ")a(>b<]c[}d{»e«");
}

TEST(BidiLayout, PaintAlignsAndCentresVertically) {
  FakeMeasure m;
  const auto layout = BidiLayout::build(m.fn(), "ab T", false, 1000);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].height, 22.0f);
  std::vector<std::tuple<std::string, float, float>> drawn;
  auto draw = [&](const Galley& g, float x, float y) { drawn.emplace_back(g.text, x, y); };
  layout.paint({100, 50, 200, 40}, Align::End, draw);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], std::make_tuple(std::string("ab"), 260.0f, 54.0f));
  EXPECT_EQ(drawn[1], std::make_tuple(std::string("T"), 290.0f, 50.0f));
  drawn.clear();
  layout.paint({100, 50, 200, 40}, Align::Center, draw);
  EXPECT_EQ(std::get<1>(drawn[0]), 180.0f);
  drawn.clear();
  layout.paint({100, 50, 200, 40}, Align::Start, draw);
  EXPECT_EQ(std::get<1>(drawn[0]), 100.0f);
}

// Our order as the logical index of each character from left to right on
// screen: the characters of a right-to-left piece are shown reversed.
std::vector<int32_t> our_visual_map(std::string_view text, bool rtl) {
  const auto list = pieces(text, rtl);
  std::vector<std::vector<int32_t>> indexes;
  int32_t next = 0;
  for (const auto& p : list) {
    std::vector<int32_t> idx;
    for (std::size_t k = 0; k < chars(p.text); ++k) idx.push_back(next++);
    if (p.rtl) std::reverse(idx.begin(), idx.end());
    indexes.push_back(idx);
  }
  std::vector<int32_t> ours;
  for (const auto i : visual_order(list, rtl)) ours.insert(ours.end(), indexes[i].begin(), indexes[i].end());
  return ours;
}

// The same from ICU's full bidirectional algorithm (texts of the Basic
// Multilingual Plane only, so UTF-16 units are characters).
std::vector<int32_t> icu_visual_map(std::string_view text, bool rtl) {
  std::u16string u16;
  for (std::size_t i = 0; i < text.size();) u16.push_back(static_cast<char16_t>(kelvane_base::text::next_char(text, i)));
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, u16.data(), static_cast<int32_t>(u16.size()), rtl ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  std::vector<int32_t> icu(u16.size());
  if (U_SUCCESS(status)) ubidi_getVisualMap(bidi, icu.data(), &status);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(status)) << text;
  return icu;
}

// Against ICU's full bidirectional algorithm, on texts inside the subset this
// layout handles: Arabic and Latin letters, spaces and plain punctuation.
TEST(BidiOrder, AgreesWithIcuOnLettersSpacesAndPunctuation) {
  const std::vector<std::string> words{"Photo", "editor", "ok", "x", "صورة", "محرر", "ب", "الملف", "قص"};
  const std::vector<std::string> gaps{" ", " ", "  ", ", ", ". ", "!", ":"};
  std::mt19937 rng(77);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      if (i || rng() % 4 == 0) text += gaps[rng() % gaps.size()];
      text += words[rng() % words.size()];
    }
    if (rng() % 3 == 0) text += gaps[rng() % gaps.size()];
    const bool rtl = rng() % 2 == 0;
    ASSERT_EQ(our_visual_map(text, rtl), icu_visual_map(text, rtl)) << (rtl ? "rtl: " : "ltr: ") << text;
  }
}

// A phrase of one direction inside a line of the other keeps its brackets
// with it, as the Unicode bracket-pair rule places them.
TEST(BidiOrder, BracketPairsStayWithTheirPhraseAsIcuPlacesThem) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Debian GNU/Linux 12 (bookworm)", true},
      {"النظام: Debian GNU/Linux 12 (bookworm)", true},
      {"macOS 14.5 (Sonoma) على Apple", true},
      {"Photo Editor [beta] صورة", true},
      {"كلمة (نص) كلمة", true},
      {"كلمة (Name) كلمة", true},
      {"كلمة (نص Name) كلمة", true},
      {"(ok)", true},
      {"نسخة (1.2)", true},
      {"Open (فتح) now", false},
      {"صورة (الملف) ok", false},
      {"Editor (محرر [قص]) x", false},
      {"a (b (c) d", true},
      {"a ) b ( c", true},
      {"صورة {x} [y]", false},
  };
  for (const auto& [text, rtl] : cases) {
    EXPECT_EQ(our_visual_map(text, rtl), icu_visual_map(text, rtl)) << (rtl ? "rtl: " : "ltr: ") << text;
  }
  // The line as the settings show it: the name reads whole, brackets in place.
  EXPECT_EQ(visual_string("Debian GNU/Linux 12 (bookworm)", true), "Debian GNU/Linux 12 (bookworm)");
  FakeMeasure m;
  const auto layout = BidiLayout::build(m.fn(), "Debian GNU/Linux 12 (bookworm)", true, 1000);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(line_text(layout.lines[0]), "Debian/GNU/Linux/12/(bookworm)");
}

TEST(BidiOrder, AgreesWithIcuOnBracketedPhrases) {
  const std::vector<std::string> words{"Photo", "editor", "ok", "صورة", "محرر", "الملف", "(", ")", "[", "]", "("};
  const std::vector<std::string> gaps{" ", " ", "", ", ", ": "};
  std::mt19937 rng(37);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      if (i) text += gaps[rng() % gaps.size()];
      text += words[rng() % words.size()];
    }
    const bool rtl = rng() % 2 == 0;
    ASSERT_EQ(our_visual_map(text, rtl), icu_visual_map(text, rtl)) << (rtl ? "rtl: " : "ltr: ") << text;
  }
}

}  // namespace
