/*
 * Checks the two conversions by example, by comparison with ICU over every code point but the
 * surrogates, and against the keyboard layouts installed on the system. The helpers from slurp to
 * keysym_text serve the last of these: they read X11's symbol files and keysym header, take the
 * first-level symbol of each key and turn it into text that can be held against KEY_TABLE. Where
 * the layout files cannot be read, that test is skipped.
 */
#include "ov_search/keyboard.hpp"

#include "ov_search/normalize.hpp"

#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <map>
#include <regex>
#include <sstream>

namespace {

struct Case {
  const char* latin;
  const char* arabic;
};

TEST(Keyboard, ConvertsBothWays) {
  const Case cases[] = {
      {"photo", "حاخفخ"}, {"blur", "لامعق"}, {"lvpfh", "مرحبا"}, {"", ""}, {"123 45", "123 45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ov_search::qwerty_to_arabic(c.latin), c.arabic) << c.latin;
    EXPECT_EQ(ov_search::arabic_to_qwerty(c.arabic), c.latin) << c.latin;
  }
  EXPECT_EQ(ov_search::qwerty_to_arabic("Photo"), "حاخفخ");
  EXPECT_EQ(ov_search::qwerty_to_arabic("hello مرحبا"), "اثممخ مرحبا");
  EXPECT_EQ(ov_search::arabic_to_qwerty("hello مرحبا"), "hello lvpfh");
}

TEST(Keyboard, LamAlefPairsAndLookAhead) {
  // These run one way only: all four alef forms after lam give b, while b itself types plain alef.
  // An alef with hamza or madda but no lam before it has no key and stays as it is.
  const Case cases[] = {
      {"b", "لأ"},  {"b", "لا"},  {"b", "لآ"},  {"b", "لإ"},
      {"gf", "لب"}, {"g", "ل"},   {"b", "ل\u0640ا"},  // tatweel dropped before the look-ahead
      {"\u0622", "\u0622"},  {"a\u0623", "ش\u0623"}, {"Hi", "Hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(ov_search::arabic_to_qwerty(c.arabic), c.latin) << c.arabic;
}

TEST(Keyboard, LowerCasesBeforeMapping) {
  EXPECT_EQ(ov_search::qwerty_to_arabic("N"), "\u0649");
  EXPECT_EQ(ov_search::qwerty_to_arabic("M"), "\u0629");
  EXPECT_EQ(ov_search::normalize(ov_search::qwerty_to_arabic("NM")), "\u064A\u0647");
  EXPECT_EQ(ov_search::qwerty_to_arabic("\u0130"), "\u0647\u0307");
  // This direction keeps ignorable characters; arabic_to_qwerty drops them.
  EXPECT_EQ(ov_search::qwerty_to_arabic("\u200B"), "\u200B");
}

// Lower-casing before the key lookup agrees with ICU's full lower-case
// mapping on every code point (each character of ICU's result then goes
// through the key table).
TEST(Keyboard, LowerCasingAgreesWithIcuOnEveryCodePoint) {
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    icu::UnicodeString one(c);
    std::string lowered;
    icu::UnicodeString(one).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    std::string expected;
    // Going byte by byte works because the keys are ASCII and the bytes of longer UTF-8 sequences
    // are 0x80 or above, so those are copied unchanged.
    for (const char ch : lowered) {
      const auto key = std::find_if(ov_search::KEY_TABLE.begin(), ov_search::KEY_TABLE.end(),
                                    [&](const auto& k) { return k.first == ch; });
      if (key != ov_search::KEY_TABLE.end()) expected += key->second;
      else expected.push_back(ch);
    }
    std::string in;
    one.toUTF8String(in);
    // The count runs on after the first nine reports, so a broad failure does not flood the log.
    if (ov_search::qwerty_to_arabic(in) != expected && ++mismatches < 10) ADD_FAILURE() << std::hex << "U+" << c;
  }
  EXPECT_EQ(mismatches, 0);
}

std::string slurp(const std::string& path) {
  // An unreadable file gives an empty string, which basic_keys turns into an empty map.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Level-one keysym of every key of the "basic" section of an XKB symbols file.
std::map<std::string, std::string> basic_keys(const std::string& file) {
  const auto text = slurp(file);
  const auto start = text.find("xkb_symbols \"basic\"");
  const auto end = text.find("\n};", start);
  std::map<std::string, std::string> keys;
  if (start == std::string::npos || end == std::string::npos) return keys;
  const std::string section = text.substr(start, end - start);
  // From an entry for key AD01 that lists q and Q this captures AD01 and q. Keys whose bracket
  // does not directly follow the brace are not matched, and include lines are not followed.
  const std::regex key_re(R"(key\s*<(\w+)>\s*\{\s*\[\s*([A-Za-z0-9_]+))");
  for (std::sregex_iterator it(section.begin(), section.end(), key_re), last; it != last; ++it) {
    keys[(*it)[1]] = (*it)[2];
  }
  return keys;
}

std::map<std::string, char32_t> keysym_code_points() {
  const auto text = slurp("/usr/include/X11/keysymdef.h");
  // The code point comes from the U+ note in the line's comment, not from the keysym value, which
  // is a different number for Arabic letters.
  const std::regex re(R"(#define XK_(\w+)\s+0x[0-9a-fA-F]+\s*/\*\s*U\+([0-9A-Fa-f]+))");
  std::map<std::string, char32_t> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), last; it != last; ++it) {
    out[(*it)[1]] = static_cast<char32_t>(std::stoul((*it)[2], nullptr, 16));
  }
  return out;
}

// The keysym's character, compatibility-decomposed so that the presentation
// form of lam-alef on its key reads as the two letters it stands for.
std::string keysym_text(const std::string& sym, const std::map<std::string, char32_t>& table) {
  char32_t c = 0;
  // A keysym comes as U plus hex digits (U0630), as a single character (q) or as a name to look
  // up. The length test leaves a lone U to the second form.
  if (sym.size() > 1 && sym[0] == 'U' && sym.find_first_not_of("0123456789ABCDEFabcdef", 1) == std::string::npos) {
    c = static_cast<char32_t>(std::stoul(sym.substr(1), nullptr, 16));
  } else if (sym.size() == 1) {
    c = static_cast<unsigned char>(sym[0]);
  } else if (auto it = table.find(sym); it != table.end()) {
    c = it->second;
  } else {
    return "?" + sym;
  }
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // U+FEFB, lam with alef, becomes U+0644 U+0627, the text of the b key.
  const auto out = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

TEST(Keyboard, TableMatchesSystemXkbLayouts) {
  const auto us = basic_keys("/usr/share/X11/xkb/symbols/us");
  const auto ara = basic_keys("/usr/share/X11/xkb/symbols/ara");
  if (us.empty() || ara.empty()) GTEST_SKIP() << "xkb-data is not installed";
  const auto syms = keysym_code_points();
  ASSERT_FALSE(syms.empty());

  // The codes follow the order of KEY_TABLE, which is compared by position: 1 + 12 + 11 + 10 = 34.
  // Index 13 is AC01, the a key. Reordering the table breaks this test.
  std::vector<std::string> codes{"TLDE"};
  for (int i = 1; i <= 12; ++i) codes.push_back(fmt::format("AD{:02}", i));
  for (int i = 1; i <= 11; ++i) codes.push_back(fmt::format("AC{:02}", i));
  for (int i = 1; i <= 10; ++i) codes.push_back(fmt::format("AB{:02}", i));
  ASSERT_EQ(codes.size(), ov_search::KEY_TABLE.size());

  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto& [key, arabic] = ov_search::KEY_TABLE[i];
    ASSERT_TRUE(us.count(codes[i]) && ara.count(codes[i])) << codes[i];
    EXPECT_EQ(keysym_text(us.at(codes[i]), syms), std::string(1, key)) << codes[i];
    EXPECT_EQ(keysym_text(ara.at(codes[i]), syms), std::string(arabic)) << codes[i];
  }
}

TEST(Keyboard, ArabicTextsAreDistinctSingleCharactersExceptLamAlef) {
  std::set<std::string_view> seen;
  for (const auto& [key, arabic] : ov_search::KEY_TABLE) {
    // key_for_arabic returns the first match, so a repeated text would leave the later key
    // unreachable.
    EXPECT_TRUE(seen.insert(arabic).second) << key;
    std::size_t i = 0;
    kelvane_base::text::next_char(arabic, i);
    EXPECT_EQ(i == arabic.size(), key != 'b') << key;
  }
}

}  // namespace
