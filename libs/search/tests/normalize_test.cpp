/*
 * Checks normalize against hand-written pairs and then against a second implementation built on
 * ICU's string functions. expected_for is that second implementation: it repeats the folds and the
 * sharp s rule for a single character, and the full-range test compares the two for every code
 * point but the surrogates. A change to the folding rules therefore has to be made in both places.
 */
#include "ov_search/normalize.hpp"

#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>

namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(Normalize, FoldsLowersAndJoinsWords) {
  const Case cases[] = {
      {"  Hello,   WORLD!  ", "hello world"},
      {"Straße", "strasse"},
      {"\u1E9E", "ss"},
      {"Black & White", "black white"},
      {"Brightness/Contrast", "brightness contrast"},
      {"Rotate 180°", "rotate 180"},
      {"١٢٣ abc", "123 abc"},
      {"۱۲", "12"},
      {"١٢", "12"},
      {"مُحَمَّد", "محمد"},
      {"كـتـاب", "كتاب"},
      {"أداة الفرشاة", "اداه الفرشاه"},
      {"a\u200Bb", "ab"},
      {"a\u202Bb\u2069c", "abc"},
      {"\u0622\u0623\u0625\u0671", "\u0627\u0627\u0627\u0627"},
      {"\u0624\u0626\u0621", "\u0624\u0626\u0621"},
      {"\u0649\u0629", "\u064A\u0647"},
      {"\u0130", "i\u0307"},
      {"x²", "x²"},
      {"°", ""},
      {"", ""},
      {" ,.;!? ", ""},
      {"\u0966\u0967", "\u0966\u0967"},  // other scripts' digits pass unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(ov_search::normalize(c.input), c.expected) << c.input;
}

// The expected single-character result built from ICU's own string-level
// lower-casing and property queries.
std::string expected_for(UChar32 c) {
  // The ignorable set is taken from the tested code; the remaining steps are worked out afresh.
  if (ov_search::is_ignorable(static_cast<char32_t>(c))) return "";
  UChar32 f = c;
  if (c >= 0x0660 && c <= 0x0669) f = c - 0x0630;
  else if (c >= 0x06F0 && c <= 0x06F9) f = c - 0x06C0;
  else if (c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0671) f = 0x0627;
  else if (c == 0x0629) f = 0x0647;
  else if (c == 0x0649) f = 0x064A;
  const auto gc = u_charType(f);
  const bool alnum = u_hasBinaryProperty(f, UCHAR_ALPHABETIC) || gc == U_DECIMAL_DIGIT_NUMBER ||
                     gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
  if (!alnum) return "";
  if (f == 0x00DF || f == 0x1E9E) return "ss";
  UChar src[2];
  int32_t n = 0;
  // A code point above U+FFFF takes two UTF-16 units, hence the size of src; n ends up as the
  // number used.
  U16_APPEND_UNSAFE(src, n, f);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(dst, 8, src, n, "", &status);
  char out[32];
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &out_len, dst, len, &status);
  return std::string(out, static_cast<std::size_t>(out_len));
}

TEST(Normalize, AgreesWithIcuCaseMappingOnEveryCodePoint) {
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string in;
    kelvane_base::text::append_utf8(in, static_cast<char32_t>(c));
    const auto got = ov_search::normalize(in);
    // Counts each mismatch but reports just the first nine.
    if (got != expected_for(c) && ++mismatches < 10) ADD_FAILURE() << std::hex << "U+" << c;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Normalize, IgnorableInsideWordJoinsAndSeparatorSplits) {
  EXPECT_EQ(ov_search::normalize("ab\u0640cd"), "abcd");
  // A no-break space is neither ignorable nor a letter, so it separates words like a plain blank.
  EXPECT_EQ(ov_search::normalize("ab\u00A0cd"), "ab cd");
  EXPECT_EQ(ov_search::normalize("\u200Bab"), "ab");
  EXPECT_EQ(ov_search::normalize("-ab-"), "ab");
}

TEST(Normalize, MalformedUtf8BecomesASeparator) {
  // The literal is split because \xFF would otherwise swallow c and d as further hex digits.
  EXPECT_EQ(ov_search::normalize(std::string("ab\xFF" "cd")), "ab cd");
}

}  // namespace
