#include "kelvane_launcher_core/release.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvane_launcher_core::release {
namespace {

using kelvane_base::json::dump_compact;

TEST(ValidFileName, AcceptsOnlySafeNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"Foo-1.2.3-macos-arm64.dmg", true},
      {std::string(200, 'a'), true},
      {"a..b", true},
      {"é.dmg", true},
      {"name with spaces.dmg", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden.dmg", false},
      {std::string(201, 'a'), false},
      {[] { std::string s; for (int i = 0; i < 101; ++i) s += "é"; return s; }(), false},  // 202 bytes
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a\"b", false},
      {"a*b", false},
      {"a?b", false},
      {"a|b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f" "b", false},
      {"a\u0085b", false},  // C1 control
      {"a\u009fb", false},
      {"a\u00a0b", true},   // just above the C1 range
      {"a\xff" "b", false}, // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(valid_file_name(c.name), c.valid) << c.name;
}

Release sample() {
  Release r;
  r.tag = "v2.0";
  r.version = version::parse("v2.0");
  r.name = "Spring \"release\" é";
  r.published_at = 1'714'979'289;
  r.html_url = "https://example.test/o/p/releases/tag/v2.0";
  r.notes = "line one\nline two";
  r.prerelease = true;
  r.assets = {
      {"Foo-2.0.0-macos-arm64.dmg", 18'446'744'073'709'551'615ull, "https://example.test/a.dmg",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"SHA256SUMS.txt", 0, "https://example.test/SHA256SUMS.txt", std::nullopt},
  };
  return r;
}

TEST(ReleaseJson, WritesEveryKeyInFieldOrderAndReadsItBack) {
  const std::string expected =
      R"({"tag":"v2.0","version":"2.0.0","name":"Spring \"release\" é","published_at":1714979289,)"
      R"("html_url":"https://example.test/o/p/releases/tag/v2.0","notes":"line one\nline two",)"
      R"("prerelease":true,"assets":[{"name":"Foo-2.0.0-macos-arm64.dmg","size":18446744073709551615,)"
      R"("url":"https://example.test/a.dmg","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},)"
      R"({"name":"SHA256SUMS.txt","size":0,"url":"https://example.test/SHA256SUMS.txt","sha256":null}]})";
  EXPECT_EQ(dump_compact(to_json(sample())), expected);
  auto back = parse_release(expected);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, sample());

  Release bare;
  bare.tag = "nightly";
  const std::string bare_text =
      R"({"tag":"nightly","version":null,"name":"","published_at":null,"html_url":"","notes":"","prerelease":false,"assets":[]})";
  EXPECT_EQ(dump_compact(to_json(bare)), bare_text);
  auto bare_back = parse_release(bare_text);
  ASSERT_TRUE(bare_back.ok()) << bare_back.error();
  EXPECT_EQ(*bare_back, bare);
}

TEST(ReleaseJson, WritesAnOptionalReleaseAsNullOrObject) {
  EXPECT_EQ(dump_compact(to_json(std::optional<Release>())), "null");
  auto none = parse_optional_release(" null ");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto some = parse_optional_release(dump_compact(to_json(std::optional<Release>(sample()))));
  ASSERT_TRUE(some.ok()) << some.error();
  EXPECT_EQ(*some, sample());
}

TEST(ReleaseJson, ReadsOptionalKeysAndSkipsUnknownOnes) {
  const std::string minimal =
      R"({"assets":[{"url":"u","name":"n","size":5,"extra":{"deep":[1,2]}}],"prerelease":false,)"
      R"("notes":"","html_url":"","name":"x","tag":"t","future":null})";
  auto r = parse_release(minimal);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->version);
  EXPECT_FALSE(r->published_at);
  ASSERT_EQ(r->assets.size(), 1u);
  EXPECT_FALSE(r->assets[0].sha256);
  EXPECT_EQ(dump_compact(to_json(r->assets[0])), R"({"name":"n","size":5,"url":"u","sha256":null})");

  auto with_nulls = parse_release(
      R"({"tag":"t","version":null,"name":"","published_at":null,"html_url":"","notes":"","prerelease":false,"assets":[]})");
  ASSERT_TRUE(with_nulls.ok()) << with_nulls.error();
  EXPECT_FALSE(with_nulls->published_at);
  auto negative_time = parse_release(
      R"({"tag":"t","published_at":-1,"name":"","html_url":"","notes":"","prerelease":false,"assets":[]})");
  ASSERT_TRUE(negative_time.ok()) << negative_time.error();
  EXPECT_EQ(negative_time->published_at, -1);
}

TEST(ReleaseJson, RefusesBrokenRecordsWithTheirMessages) {
  const std::string tail = R"("name":"","html_url":"","notes":"","prerelease":false,"assets":[])";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"tag":"t","name":"","html_url":"","notes":"","assets":[]})", "missing field `prerelease`"},
      {R"({"name":"","html_url":"","notes":"","prerelease":false,"assets":[]})", "missing field `tag`"},
      {R"({"tag":"t","tag":"u",)" + tail + "}", "duplicate field `tag`"},
      {R"({"tag":"t",)" + tail.substr(0, tail.size() - 2) + R"([{"name":"a","name":"b","size":1,"url":"u"}]})",
       "duplicate field `name`"},
      {R"({"tag":"t","version":"1.2",)" + tail + "}",
       "invalid value: string \"1.2\", expected a semantic version"},
      {R"({"tag":"t","version":"v1.2.3",)" + tail + "}",
       "invalid value: string \"v1.2.3\", expected a semantic version"},
      {R"({"tag":"t","version":7,)" + tail + "}", "invalid type: integer `7`, expected a semantic version string"},
      {"[]", "invalid type: sequence, expected struct Release"},
      {R"("v1")", "invalid type: string \"v1\", expected struct Release"},
      {"null", "invalid type: null, expected struct Release"},
      {R"({"tag":5,)" + tail + "}", "invalid type: integer `5`, expected a string"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":0,"assets":[]})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"tag":"t","published_at":"2024-01-01T00:00:00Z",)" + tail + "}",
       "invalid type: string \"2024-01-01T00:00:00Z\", expected i64"},
      {R"({"tag":"t","published_at":9223372036854775808,)" + tail + "}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":[5]})",
       "invalid type: integer `5`, expected struct Asset"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":[{"name":"n","size":1}]})",
       "missing field `url`"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":[{"name":"n","size":-1,"url":"u"}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":[{"name":"n","size":1.5,"url":"u"}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"tag":"t","name":"","html_url":"","notes":"","prerelease":false,"assets":[{"name":"n","size":1,"url":"u","sha256":1}]})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = parse_release(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(ReleaseJson, KeepsTheStrictReadersOtherRefusals) {
  // Not a record problem: the document itself is unreadable.
  for (const char* text : {R"({"tag":"t"} x)", R"({"tag":)", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                               "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
                           R"({"size":18446744073709551616,"size":1})"}) {
    auto r = read_document(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().rfind("invalid JSON (", 0), 0u) << r.error();
  }
}

TEST(ReleaseJson, NulByteNamesAKeyRepeatedAheadOfIt) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {std::string("{\"a\":1,\"a\":2}\0", 14), "duplicate field `a`"},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), "invalid JSON (NUL byte at offset 7)"},
      {std::string("{\"a\":1} x\0", 10), "invalid JSON (NUL byte at offset 9)"},
  };
  for (const auto& c : cases) {
    auto r = read_document(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Release, LabelsByVersionElseTag) {
  Release nightly;
  nightly.tag = "nightly";
  EXPECT_EQ(nightly.version_label(), "nightly");
  Release v2;
  v2.tag = "v2.0";
  v2.version = version::parse(v2.tag);
  EXPECT_EQ(v2.version_label(), "2.0.0");
}

TEST(Release, LabelAfterTheProductsNameElseTheVersion) {
  Release r;
  r.tag = "1.1.1";
  r.version = version::parse(r.tag);
  const std::pair<std::string, std::string> rows[] = {
      {"Orvik Notes 1.1.0 r1", "1.1.0 r1"}, {"Orvik Notes ", "1.1.1"},   {"Orvik Notes", "1.1.1"},
      {"Orvik Notesbook 2", "1.1.1"},       {"Notes 1.1.0 r1", "1.1.1"}, {"", "1.1.1"},
  };
  for (const auto& [name, label] : rows) {
    r.name = name;
    EXPECT_EQ(r.label_after("Orvik Notes"), label) << name;
  }
}

TEST(Release, CopiesDeeply) {
  Release a = sample();
  Release b = a;
  b.assets[0].name = "changed";
  b.version->pre.push_back("rc");
  EXPECT_EQ(a, sample());
}

TEST(Asset, ComparesDigestsExactly) {
  Asset lower{"n", 1, "u", "abcdef"};
  Asset upper{"n", 1, "u", "ABCDEF"};
  Asset none{"n", 1, "u", std::nullopt};
  EXPECT_EQ(lower, (Asset{"n", 1, "u", "abcdef"}));
  EXPECT_NE(lower, upper);
  EXPECT_NE(lower, none);
  EXPECT_EQ(none, (Asset{"n", 1, "u", std::nullopt}));
  EXPECT_NE(lower, (Asset{"n", 2, "u", "abcdef"}));
}

}  // namespace
}  // namespace kelvane_launcher_core::release
