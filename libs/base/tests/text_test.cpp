/*
 * Pins down the text helpers on UTF-8 input: shortening, trimming, finding and escaping control
 * characters, validating, repairing, decoding, encoding, ASCII case and splitting. The tests are
 * mainly tables of input and expected result, with bytes spelled out as hex escapes so that
 * character boundaries are visible. Many cases sit right at an edge, such as a limit inside a
 * character or the code points on both sides of a range.
 */
#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kt = kelvane_base::text;

namespace {

// Three bytes of UTF-8, which shorten adds on top of the limit: "hello" with a limit of 0 still
// gives the whole ellipsis.
const std::string ellipsis = "\xE2\x80\xA6";

struct ShortenCase {
  std::string input;
  // Counted in bytes, not characters.
  std::size_t max;
  std::string expected;
};

TEST(Text, ShortenCutsAtCharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";           // 2 bytes
  const std::string euro = "\xE2\x82\xAC";          // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";     // 4 bytes
  // Two euro signs take 6 bytes. With a limit of 5 the second one would be split, so the cut moves
  // back to 3; with a limit of 2 not even the first fits and only the ellipsis is left.
  const ShortenCase cases[] = {
      {"hello", 5, "hello"},
      {"hello", 10, "hello"},
      {"hello", 4, "hell" + ellipsis},
      {"hello", 0, ellipsis},
      {"", 0, ""},
      {"a" + e_acute, 2, "a" + ellipsis},
      {"a" + e_acute, 3, "a" + e_acute},
      {euro + euro, 5, euro + ellipsis},
      {euro + euro, 3, euro + ellipsis},
      {euro + euro, 2, ellipsis},
      {emoji + "x", 4, emoji + ellipsis},
      {emoji + "x", 3, ellipsis},
      {"ab" + emoji, 5, "ab" + ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kt::shorten(c.input, c.max), c.expected) << c.input << " / " << c.max;
    EXPECT_TRUE(kt::is_valid_utf8(kt::shorten(c.input, c.max)));
    // The byte limit binds the bare prefix, not the result of shorten, which may be longer by the
    // ellipsis.
    EXPECT_LE(kt::prefix_at_boundary(c.input, c.max).size(), c.max);
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0" "x" "\xC2\xA0", "x"},                  // no-break space
      {"\xE3\x80\x80" "x" "\xE2\x80\x83", "x"},          // ideographic space, em space
      {"\xE2\x80\xA8" "x" "\xE2\x80\xA9", "x"},          // line and paragraph separators
      {"\xC2\x85" "x" "\xC2\x85", "x"},                  // next line
      {"\xE2\x80\x8B" "x" "\xE2\x80\x8B", "\xE2\x80\x8B" "x" "\xE2\x80\x8B"},  // zero width: not White_Space
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},          // BOM: not White_Space
      {"   ", ""},
      {"", ""},
      {"x", "x"},
      {"\xC3\xA9 ", "\xC3\xA9"},
      // A stray continuation byte after a white-space character is not white space.
      {"x\xC2\x85\x80", "x\xC2\x85\x80"},
      {"\x80 x", "\x80 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(kt::trim(c.input), c.expected) << c.input;
}

TEST(Text, ControlCharactersAreGeneralCategoryCc) {
  struct {
    char32_t c;
    bool control;
  } cases[] = {
      {U'\0', true},     {U'\t', true},     {U'\n', true},     {0x1F, true},
      {U' ', false},     {U'~', false},     {0x7F, true},      {0x80, true},
      {0x85, true},      {0x9F, true},      {0xA0, false},     {0xAD, false},  // soft hyphen is Cf
      {0x200B, false},   {0x200E, false},   {0x2028, false},   {0xFEFF, false},
      {0x1F600, false},  {U'a', false},
  };
  // The cast prints the code point as a hex number, since a char32_t cannot be streamed as a
  // character here.
  for (const auto& c : cases) EXPECT_EQ(kt::is_control(c.c), c.control) << std::hex << unsigned(c.c);

  struct {
    std::string s;
    bool has;
  } texts[] = {
      {"plain text", false},
      {"tab\there", true},
      {"bell\x07", true},
      {"c1 \xC2\x9B", true},
      {"nbsp\xC2\xA0", false},
      {"\xFF", true},  // invalid UTF-8 counts
      {"\xC3\xA9t\xC3\xA9", false},
      {"", false},
  };
  for (const auto& t : texts) EXPECT_EQ(kt::has_control(t.s), t.has) << t.s;
}

// Text from a file another program may have written reaches a log line or
// a window as one line that reads as it is.
TEST(Text, EscapedControlsKeepTextOnOneLineAndInItsDirection) {
  struct {
    std::string input, expected;
  } cases[] = {
      {"Orvik Notes", "Orvik Notes"},
      {"\xC3\xA9t\xC3\xA9 \xD9\x86", "\xC3\xA9t\xC3\xA9 \xD9\x86"},
      {"a\nb\r\tc", "a\\u{A}b\\u{D}\\u{9}c"},
      {"bell\x07 del\x7F c1\xC2\x9B", "bell\\u{7} del\\u{7F} c1\\u{9B}"},
      {"right\xE2\x80\xAEleft \xE2\x81\xA6isolate\xE2\x81\xA9 mark\xE2\x80\x8F",
       "right\\u{202E}left \\u{2066}isolate\\u{2069} mark\\u{200F}"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"", ""},
  };
  // Digits are upper case and unpadded, unlike those of the struct_text writer. Direction marks
  // such as U+202E are escaped although they are not in category Cc, and an invalid byte becomes
  // U+FFFD. The Arabic letter D9 86 stays whole, although its second byte alone would fall in the
  // control range.
  for (const auto& c : cases) EXPECT_EQ(kt::escape_controls(c.input), c.expected) << c.input;
}

TEST(Text, ValidatesUtf8Strictly) {
  struct {
    std::string s;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xC0\xAF", false},              // overlong
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xC3", false},                  // truncated
      {"\x80", false},                  // lone continuation
      {"\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kt::is_valid_utf8(c.s), c.valid) << c.s;

  // The literal is split because `b` is a hex digit and would otherwise be read as part of the
  // `\xFF` escape.
  EXPECT_EQ(kt::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Both bytes of the cut-off character together give one replacement character, not two.
  EXPECT_EQ(kt::to_valid_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(kt::to_valid_utf8("ok \xE2\x82\xAC"), "ok \xE2\x82\xAC");
}

TEST(Text, DecodesAndEncodesCharacters) {
  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xFF";
  // next_char moves this index past what it read: 1, 3, 7 and then 8, as the invalid last byte is
  // consumed alone and yields U+FFFD. A loop over bad input therefore still reaches the end.
  std::size_t i = 0;
  EXPECT_EQ(kt::next_char(s, i), U'a');
  EXPECT_EQ(kt::next_char(s, i), U'\u00E9');
  EXPECT_EQ(kt::next_char(s, i), U'\U0001F600');
  EXPECT_EQ(kt::next_char(s, i), U'\uFFFD');
  EXPECT_EQ(i, s.size());

  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) kt::append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string bad;
  // A surrogate and a number past U+10FFFF have no valid encoding, so each is appended as U+FFFD
  // and the output stays valid UTF-8.
  kt::append_utf8(bad, 0xD800);
  kt::append_utf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, AsciiCaseHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(kt::to_lower_ascii("MacOS-ARM64 \xC3\x89"), "macos-arm64 \xC3\x89");
  EXPECT_TRUE(kt::equals_ignore_ascii_case("DMG", "dmg"));
  // The two letters differ only in the 0x20 bit of their second byte, so folding that bit outside
  // A to Z would wrongly match them.
  EXPECT_FALSE(kt::equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(kt::equals_ignore_ascii_case("dmg", "dm"));
}

TEST(Text, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  const struct {
    std::string_view in;
    V out;
  } cases[] = {
      {"", {""}}, {"a", {"a"}}, {"a|", {"a", ""}}, {"|b||c", {"", "b", "", "c"}},
  };
  // There is one piece more than there are separators: three in "|b||c" give four pieces, and an
  // empty input gives one empty piece.
  for (const auto& c : cases) EXPECT_EQ(kt::split(c.in, '|'), c.out) << c.in;
}

}  // namespace
