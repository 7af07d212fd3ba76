/*
 * Tests the table of languages, the mapping from locale tags to its rows, and the plural rules
 * that the rows carry. The order of the rows matters, since the tests and the ICU comparison
 * address languages by position. Hand-picked numbers pin the edges of the plural rules first. A
 * long run of numbers then compares each row's rule with ICU's keyword for the same number,
 * skipping the differences that are listed as deliberate.
 */
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <gtest/gtest.h>
#include <unicode/upluralrules.h>

#include <map>
#include <set>

namespace {

using namespace kelvane_launcher_ui::i18n::lang;

TEST(Languages, TableOrderAndRules) {
  const char* codes[] = {"en", "ru", "zh-CN", "de", "fr", "pt-BR", "es", "cs", "pl", "hu", "ja", "ar"};
  ASSERT_EQ(LANGUAGES.size(), 12u);
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    EXPECT_EQ(LANGUAGES[i].code, codes[i]);
    EXPECT_EQ(Lang(LANGUAGES[i]).index(), i);
  }
  EXPECT_EQ(LANGUAGES[2].cjk, Cjk::Chinese);
  EXPECT_EQ(LANGUAGES[10].cjk, Cjk::Japanese);
  EXPECT_EQ(LANGUAGES[11].native_name, "العربية");
  // The same address twice shows that catalog() hands out one object for the row instead of
  // building a new one per call.
  EXPECT_EQ(&LANGUAGES[3].catalog(), &LANGUAGES[3].catalog());
}

TEST(Languages, FromCodeIgnoresAsciiCase) {
  EXPECT_EQ(Lang::from_code("ZH-cn")->index(), 2u);
  EXPECT_EQ(Lang::from_code("AR")->index(), 11u);
  // A code outside the table gives an empty optional, so a caller with an unchecked code must test
  // the result before using it.
  EXPECT_FALSE(Lang::from_code("auto"));
  EXPECT_FALSE(Lang::from_code(""));
}

TEST(Languages, LangFromTag) {
  // A null code means that no language may match. The script outranks the region: zh-Hant-CN is
  // refused although zh_CN is accepted. Encodings after a dot and modifiers after @ are ignored,
  // and each Portuguese tag lands on pt-BR, the one Portuguese row.
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "en"}, {"C", "en"},          {"POSIX", "en"},       {"C.UTF-8", "en"},
      {"de-AT", "de"},       {"pt_PT", "pt-BR"},   {"pt", "pt-BR"},       {"zh-Hans-CN", "zh-CN"},
      {"zh", "zh-CN"},       {"zh_SG", "zh-CN"},   {"zh_CN.GB2312", "zh-CN"}, {"zh-TW", nullptr},
      {"zh-Hant-CN", nullptr}, {"zh-HK", nullptr}, {"sr@latin", nullptr}, {"ja_JP", "ja"},
      {"es-419", "es"},      {"", nullptr},        {"---", nullptr},      {"fr_CA", "fr"},
      {"ar_EG.UTF-8@x", "ar"}, {"de_DE@euro", "de"}, {"_", nullptr},     {"pt-br", "pt-BR"},
  };
  for (const auto& [tag, code] : cases) {
    const auto got = lang_from_tag(tag);
    if (code) {
      ASSERT_TRUE(got) << tag;
      EXPECT_EQ(got->code(), code) << tag;
    } else {
      // The message is built only when the check fails, which is when got holds a language, so
      // code() is not called on an empty optional.
      EXPECT_FALSE(got) << tag << " gave " << got->code();
    }
  }
  // Candidates run from the full tag to the shortest, losing the last part each time, so the
  // closest match is tried first.
  EXPECT_EQ(candidates("de-de-x"), (std::vector<std::string>{"de-de-x", "de-de", "de"}));
  EXPECT_TRUE(candidates("").empty());
}

// Arabic goes by the last two digits above 2: 7 gives form 3, 11 gives form 4, and 100, ending in
// 00, gives form 5. In the Slavic rules 22 takes the "few" form by its last digit, but 12 is a
// teen and takes "many".
TEST(PluralRules, EdgeCases) {
  EXPECT_EQ(plural_arabic(0), 0u);
  EXPECT_EQ(plural_arabic(1), 1u);
  EXPECT_EQ(plural_arabic(2), 2u);
  EXPECT_EQ(plural_arabic(7), 3u);
  EXPECT_EQ(plural_arabic(11), 4u);
  EXPECT_EQ(plural_arabic(100), 5u);
  EXPECT_EQ(plural_east_slavic(21), 0u);
  EXPECT_EQ(plural_east_slavic(22), 1u);
  EXPECT_EQ(plural_east_slavic(12), 2u);
  EXPECT_EQ(plural_east_slavic(25), 2u);
  EXPECT_EQ(plural_polish(22), 1u);
  EXPECT_EQ(plural_polish(12), 2u);
  EXPECT_EQ(plural_polish(25), 2u);
  EXPECT_EQ(plural_czech(0), 2u);
  EXPECT_EQ(plural_czech(5), 2u);
  EXPECT_EQ(plural_zero_one(0), 0u);
  EXPECT_EQ(plural_none(~0ull), 0u);
}

// Our rules against ICU's CLDR plural rules for whole numbers. Deliberate
// differences, because our catalogs carry only the forms our rules count:
// - French, Spanish and Portuguese have a CLDR "many" form for non-zero
//   multiples of one million; our catalogs give those the "other" form.
// - CLDR's Portuguese counts 0 as "one"; the Brazilian catalog uses the plural
//   for 0 like English does.
struct IcuCase {
  // Position in LANGUAGES, which must stay in step with the locale beside it.
  std::size_t row;
  const char* locale;
  std::map<std::string, std::size_t> forms;  // ICU keyword -> our form index
};

// Tells the comparison to skip a number. For French 2000000 ICU says "many" while our rule gives
// form 1. Zero needs its own exclusion because 0 % 1000000 is 0 as well.
bool documented_difference(const IcuCase& c, std::uint64_t n, const std::string& keyword) {
  const std::string code(LANGUAGES[c.row].code);
  const bool romance = code == "fr" || code == "es" || code == "pt-BR";
  if (romance && keyword == "many" && n != 0 && n % 1000000 == 0) return true;
  if (code == "pt-BR" && keyword == "one" && n == 0) return true;
  return false;
}

TEST(PluralRules, AgreeWithIcuForEveryLanguage) {
  const std::map<std::string, std::size_t> two{{"one", 0}, {"other", 1}};
  const std::map<std::string, std::size_t> slavic{{"one", 0}, {"few", 1}, {"many", 2}};
  const IcuCase cases[] = {
      {0, "en", two},
      {1, "ru", slavic},
      {2, "zh", {{"other", 0}}},
      {3, "de", two},
      {4, "fr", two},
      {5, "pt_BR", two},
      {6, "es", two},
      {7, "cs", {{"one", 0}, {"few", 1}, {"other", 2}}},
      {8, "pl", slavic},
      {9, "hu", two},
      {10, "ja", {{"other", 0}}},
      {11, "ar", {{"zero", 0}, {"one", 1}, {"two", 2}, {"few", 3}, {"many", 4}, {"other", 5}}},
  };
  std::vector<std::uint64_t> numbers;
  for (std::uint64_t n = 0; n <= 300000; ++n) numbers.push_back(n);
  // The run up to 300000 holds no non-zero multiple of a million, so these bases add them. Each
  // number converts to double exactly: 2^52 + 250 is below 2^53, and 3 * 2^52 is a small multiple
  // of a power of two.
  for (std::uint64_t base : {1000000ull, 1000000000ull, 1000000000000ull, 1ull << 52}) {
    for (std::uint64_t d = 0; d <= 250; ++d) numbers.push_back(base + d);
    numbers.push_back(base * 3);
  }
  for (const auto& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    UPluralRules* rules = uplrules_open(c.locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.locale;
    const auto rule = LANGUAGES[c.row].plural;
    std::set<std::size_t> seen;
    int mismatches = 0;
    for (const auto n : numbers) {
      UChar buf[16];
      // ICU functions return at once when handed a failed status, so it is reset before each call.
      status = U_ZERO_ERROR;
      const int32_t len = uplrules_select(rules, static_cast<double>(n), buf, 16, &status);
      std::string keyword;
      // Plural keywords are plain ASCII, so narrowing each UTF-16 unit loses nothing.
      for (int32_t i = 0; i < len; ++i) keyword.push_back(static_cast<char>(buf[i]));
      const std::size_t ours = rule(n);
      // Recorded before the skip below, so forms chosen for the deliberate differences count as
      // seen too.
      seen.insert(ours);
      if (documented_difference(c, n, keyword)) continue;
      const auto it = c.forms.find(keyword);
      // The counter moves only on a mismatch. Five reports per language are printed at most, but
      // the loop runs on so that seen is complete.
      if ((it == c.forms.end() || it->second != ours) && ++mismatches <= 5) {
        ADD_FAILURE() << c.locale << " n=" << n << " ICU " << keyword << " ours " << ours;
      }
    }
    // Every form of the rule occurs, and no index beyond the catalog's forms.
    EXPECT_EQ(seen.size(), LANGUAGES[c.row].plural_forms) << c.locale;
    uplrules_close(rules);
  }
}

}  // namespace
