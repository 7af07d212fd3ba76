/*
 * Checks the reading, ordering and formatting of versions. Lenient reading is tested through a
 * table of texts and their normal forms, and strict reading against a regular expression on random
 * texts. Ordering is tested on pairs whose order is known, in both directions, since a comparison
 * can be right one way and wrong the other. Most tests get their versions from a helper that
 * reports a text that does not parse.
 */
#include "kelvane_launcher_core/version.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace kelvane_launcher_core::version {
namespace {

// A text that does not parse is recorded as a failure, and a default version is returned so that
// the calling test can go on without dereferencing an empty optional.
Version must_parse(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Version{});
}

// The precedence example of SemVer 2.0.0, section 11, lowest first.
const char* const semver_chain[] = {
    "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
};

// The position in the chain stands for the precedence, so comparing indices gives the expected
// answer for all 64 pairs, including each version with itself. For example, beta.2 at 4 must rank
// below beta.11 at 5.
TEST(Version, FollowsSemverPrecedenceChainInBothDirections) {
  constexpr std::size_t n = std::size(semver_chain);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      Version a = must_parse(semver_chain[i]), b = must_parse(semver_chain[j]);
      EXPECT_EQ(is_newer(a, b), i > j) << semver_chain[i] << " vs " << semver_chain[j];
      EXPECT_EQ(precedence(a, b), i <=> j) << semver_chain[i] << " vs " << semver_chain[j];
    }
  }
}

// Holds strings and not literals because some rows are joined at run time from the largest number.
struct LenientCase {
  std::string text;
  std::optional<std::string> expected;  // the text form, or none
};

TEST(Version, ReadsTheLenientForms) {
  // This is 2^64 - 1, the largest component; the rows ending in 616 are one above it and must be
  // refused instead of wrapping to 0.
  const std::string max = "18446744073709551615";
  // A missing patch becomes 0, but a single number is no version. A tilde is read as the
  // pre-release dash, and a dash suffix after it is dropped: 1.2.3~rc1-2 gives 1.2.3-rc1, while
  // 1.2.3-alpha-1 keeps its suffix.
  const LenientCase cases[] = {
      {"1.2.3", "1.2.3"},
      {"v1.2", "1.2.0"},
      {"V2.0.1", "2.0.1"},
      {" \tV2.0.1\n", "2.0.1"},
      {"\u00a0\u20031.2.3\u3000", "1.2.3"},  // Unicode white space, not just ASCII
      {"1.2-beta", "1.2.0-beta"},
      {"1.2+7", "1.2.0+7"},
      {"1.2-3", "1.2.0-3"},
      {"1.2.3-rc.1", "1.2.3-rc.1"},
      {"1.2.3~beta.1", "1.2.3-beta.1"},
      {"1.2.3~rc1", "1.2.3-rc1"},
      {"1.2.3~rc1-2", "1.2.3-rc1"},
      {"2.0~rc1-1", "2.0.0-rc1"},
      {"1.2.3-alpha-1", "1.2.3-alpha-1"},
      {"1.2.3+build.5", "1.2.3+build.5"},
      {"1.2.3+001.0a", "1.2.3+001.0a"},  // leading zeros are fine in build metadata
      {"1.0.0-0.3.7", "1.0.0-0.3.7"},
      {max + "." + max + "." + max, max + "." + max + "." + max},
      {"v" + max + ".0", max + ".0.0"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"v2", std::nullopt},
      {"1", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"01.2", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.02.3", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.3 beta", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1..2", std::nullopt},
      {".1.2", std::nullopt},
      {"1.2.", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.18446744073709551616", std::nullopt},
      {"1.2.3~", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // Stops on a mismatch, so that `c.expected` is known to hold a text whenever `v` holds a
    // version below.
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << "'" << c.text << "'";
    if (v) {
      EXPECT_EQ(to_string(*v), *c.expected) << c.text;
    }
  }
}

TEST(Version, LimitsTheTextTo64BytesBeforeRewriting) {
  // Six bytes of prefix and 58 letters make exactly 64, the longest text accepted.
  std::string text64 = "1.2.3-" + std::string(58, 'a');
  ASSERT_EQ(text64.size(), 64u);
  EXPECT_TRUE(parse(text64));
  EXPECT_TRUE(parse("  v" + text64 + "  "));  // white space and the v do not count
  // With 65 bytes the text is refused although its grammar is valid.
  EXPECT_FALSE(parse(text64 + "a"));
  // A tilde text that would shrink below the limit is still judged by its length first.
  EXPECT_FALSE(parse("1.2.3~rc1-" + std::string(60, '9')));
}

TEST(Version, KeepsTheLargestComponent) {
  Version v = must_parse("18446744073709551615.18446744073709551615.18446744073709551615");
  EXPECT_EQ(v.major, UINT64_MAX);
  EXPECT_EQ(v.minor, UINT64_MAX);
  EXPECT_EQ(v.patch, UINT64_MAX);
  // The majors differ by one near 2^64, where a double would round both to the same value and let
  // the minor 99 decide wrongly.
  EXPECT_TRUE(is_newer(must_parse("18446744073709551615.0.0"), must_parse("18446744073709551614.99.99")));
  EXPECT_TRUE(is_newer(must_parse("0.0.18446744073709551615"), must_parse("0.0.18446744073709551614")));
}

TEST(Version, IgnoresBuildMetadataForPrecedenceOnly) {
  Version a = must_parse("1.2.3+build.6"), b = must_parse("1.2.3+build.5");
  // Metadata is kept as a list split at the dots, and its numbers stay text.
  EXPECT_EQ(b.build, (std::vector<std::string>{"build", "5"}));
  EXPECT_FALSE(is_newer(a, b));
  EXPECT_FALSE(is_newer(b, a));
  // Having metadata at all does not lower or raise the rank either.
  EXPECT_FALSE(is_newer(must_parse("1.2.3"), b));
  EXPECT_NE(a, b);  // still different values
}

// Each row gives the newer version first. In the longest pair, comparing characters would put 1
// before 9 and get the order wrong, and a 64-bit number could hold neither value.
TEST(Version, ComparesIdentifiersByKind) {
  struct Case {
    const char* newer;
    const char* older;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0-rc.1"},
      {"1.0.0-alpha.10", "1.0.0-alpha.9"},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha"},
      {"2.0.0-beta.10", "2.0.0-beta.2"},
      {"1.0.0-a", "1.0.0-999"},    // numeric ranks below alphanumeric
      {"1.0.0-B", "1.0.0-A"},      // ASCII order
      {"1.0.0-a", "1.0.0-Z"},      // ... upper case first
      {"1.0.0-1a", "1.0.0-19"},    // digits with a letter are alphanumeric
      {"1.0.0-100000000000000000000", "1.0.0-99999999999999999999"},  // beyond 64 bits, by value
      {"1.10.0", "1.9.99"},
      {"2.0.0-alpha", "1.99.99"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_newer(must_parse(c.newer), must_parse(c.older))) << c.newer << " > " << c.older;
    EXPECT_FALSE(is_newer(must_parse(c.older), must_parse(c.newer))) << c.older << " < " << c.newer;
    // A version is never newer than itself.
    EXPECT_FALSE(is_newer(must_parse(c.newer), must_parse(c.newer)));
  }
}

TEST(Version, FormatsAndReadsBackTheSameValue) {
  for (const char* text : semver_chain) EXPECT_EQ(to_string(must_parse(text)), text);
  // Formatting goes through the parsed value, so the v is gone and the absent patch appears as 0.
  EXPECT_EQ(fmt::format("{}", must_parse("v3.4-rc.2+sha.1f")), "3.4.0-rc.2+sha.1f");
}

// The strict grammar against the regular expression published with SemVer
// 2.0.0 (semver.org), on random texts over the grammar's own characters.
TEST(Version, StrictReadingAgreesWithTheSemverRegex) {
  const std::regex semver_regex(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  // Zero is listed twice to make leading zeros frequent, and the tail alphabet includes the
  // separators so that empty identifiers turn up.
  const std::string digits = "0019", tail = "0019.-+aZ";
  std::mt19937_64 rng(20251216);
  // The length is drawn once, from 0 up to and including `max_len`; an empty number is a wanted
  // case, giving texts such as "1..2".
  auto pick = [&rng](const std::string& from, std::size_t max_len) {
    std::string out;
    for (std::size_t k = rng() % (max_len + 1); k > 0; --k) out += from[rng() % from.size()];
    return out;
  };
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Mostly well-formed cores with random tails; numbers stay far below 2^64.
    std::string s = pick(digits, 3) + "." + pick(digits, 3) + "." + pick(digits, 3) + pick(tail, 8);
    // No text here is longer than 19 bytes (three numbers of up to 3, two dots and a tail of up to
    // 8), so the length limit of 64 plays no part in the comparison.
    bool expected = std::regex_match(s, semver_regex);
    // The strict reader is needed here, because the lenient one also takes forms the expression
    // refuses, such as 1.2.
    auto v = parse_strict(s);
    ASSERT_EQ(v.has_value(), expected) << s;
    if (v) {
      ++accepted;
      // An accepted text must come back byte for byte, as strict reading has nothing to normalise.
      EXPECT_EQ(to_string(*v), s);
    }
  }
  EXPECT_GT(accepted, 50);  // the sample must reach the interesting side too
}

}  // namespace
}  // namespace kelvane_launcher_core::version
