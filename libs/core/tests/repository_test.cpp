/*
 * Checks how product records are read from JSON and written back in compact form, and how an
 * icon's bytes are judged against its record. The reading tests start from one complete JSON
 * object, change a single field in it and pass the text through a strict parse before a product is
 * built. The compact test runs the path in the other direction and then reads its own output
 * again. The icon test uses no JSON: it derives records from actual bytes and spoils one property
 * at a time.
 */
#include "kelvane_launcher_core/repository.hpp"

#include "kelvane_base/digest.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvane_launcher_core::repository;
namespace json = kelvane_base::json;

// The digest only has to look like one here, since the tests that use this icon never compare it
// with any bytes.
const std::string kIcon = R"({"url":"https://e.example/i.svg","sha256":")" + std::string(64, 'a') +
                          R"(","size":579})";
const std::string kLoc = R"({"en":"E","ar":"ع"})";

// Builds a record as JSON text from a complete set of fields. `replace_value` and `extra` are
// pasted in as raw JSON, so a string value must bring its own quotes. The default empty key
// matches no field and leaves the record complete.
std::string record(const std::string& replace_key = "", const std::string& replace_value = "",
                   const std::string& extra = "") {
  std::vector<std::pair<std::string, std::string>> fields{
      {"id", R"("app")"},         {"name", R"("App")"},        {"display_name", R"("")"},
      {"app_id", R"("com.e.app")"}, {"category", kLoc},          {"tagline", kLoc},
      {"icon", kIcon},            {"page", kLoc},              {"status", R"("released")"},
      {"stage", R"("beta")"},     {"order", "3"},
      {"source", R"({"type":"orvik-channel","index":"https://e.example/channel/beta/index.json"})"}};
  std::string out = "{";
  for (auto& [k, v] : fields) {
    if (k == replace_key) {
      // An empty value drops the field, so `record("name")` gives an object without a name.
      // Skipping before the comma is written keeps the JSON well formed.
      if (replace_value.empty()) continue;
      v = replace_value;
    }
    // `out` holds just the opening brace until the first kept field is added.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

// Joins both stages into one result, so a case only states whether the text as a whole is refused,
// not whether parsing or product reading refused it.
kelvane_base::Result<RepositoryProduct> read(const std::string& text) {
  auto v = json::parse_strict(text);
  if (!v.ok()) return v.error_value();
  return read_product(*v);
}

// Each row changes one thing, so a wrong answer points at one rule. `order` has the range of a
// signed 32-bit integer: -2147483648 is read, while 2147483648, one above the maximum, is refused.
// A key may be absent and still be wrong as null, as `display_name` shows.
TEST(RepositoryProductRecord, ReadsTheRecordRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"complete", record(), true},
      {"without display_name", record("display_name"), true},
      {"display_name null", record("display_name", "null"), false},
      {"extra repo_id key", record("", "", R"("repo_id":"orvik")"), true},
      {"order -5", record("order", "-5"), true},
      {"order 2^31", record("order", "2147483648"), false},
      {"order -2^31", record("order", "-2147483648"), true},
      {"size written 579.0", record("icon", R"({"url":"u","sha256":"s","size":579.0})"), false},
      {"localized with a third key", record("category", R"({"en":"a","ar":"b","fr":"c"})"), true},
      {"localized without ar", record("category", R"({"en":"a"})"), false},
      {"type after index", record("source", R"({"index":"https://e/x","type":"orvik-channel"})"), true},
      {"channel without index", record("source", R"({"type":"orvik-channel"})"), false},
      {"type twice", record("source", R"({"type":"x","type":"x"})"), false},
      {"tag not a string", record("source", R"({"type":1})"), false},
      {"missing name", record("name"), false},
      {"name null", record("name", "null"), false},
      {"array of twelve values",
       R"(["app","App","","com.e.app",["E","ع"],["E","ع"],["https://e/i.svg",")" +
           std::string(64, 'a') + R"(",5],["E","ع"],"released","beta",3,["orvik-channel","https://e/i"]])",
       true},
      {"array ending early", R"(["app","App","","com.e.app"])", false},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? "read" : r.error());
  }
}

TEST(RepositoryProductRecord, SourceTagsAreExact) {
  auto channel = read(record());
  ASSERT_TRUE(channel.ok());
  EXPECT_TRUE(std::holds_alternative<OrvikChannel>(channel->source));
  // A tag that differs only in case does not fail the record; the product is read with an
  // unsupported source.
  auto upper = read(record("source", R"({"type":"Orvik-Channel","index":"x"})"));
  ASSERT_TRUE(upper.ok());
  EXPECT_TRUE(std::holds_alternative<Unsupported>(upper->source));
  auto wrenfold = read(record("source", R"({"type":"wrenfold-catalog","index":"a","catalog":"b"})"));
  ASSERT_TRUE(wrenfold.ok());
  // The two values differ, so swapping index and catalog would show.
  EXPECT_EQ(std::get<WrenfoldCatalog>(wrenfold->source), (WrenfoldCatalog{"a", "b"}));
}

TEST(RepositoryProductRecord, CompactFormReadsBackAndLeavesMemoryMembersOut) {
  auto p = read(record());
  ASSERT_TRUE(p.ok());
  RepositoryProduct a = *p;
  a.name = "Quote \" and backslash \\ and عربي";
  // These three members live in memory only. They are set to non-default values so that the
  // comparison further down proves they were left out of the text.
  a.repo_id = "somewhere";
  a.icon_file = "/tmp/icon.svg";
  a.kept_installed = true;
  RepositoryProduct b = *p;
  b.id = "other";
  b.source = Unsupported{};
  const std::string text = write_products_compact({a, b});
  // Only what JSON requires is escaped; other characters stay UTF-8.
  EXPECT_NE(text.find(R"("name":"Quote \" and backslash \\ and عربي")"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n"), std::string::npos);
  EXPECT_EQ(text.find("repo_id"), std::string::npos);
  EXPECT_NE(text.find(R"("source":{"type":"Unsupported"})"), std::string::npos);
  auto back = json::parse_strict(text);
  ASSERT_TRUE(back.ok());
  auto list = read_products(*back);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  // What should come back is `a` with its memory-only members at their defaults; the escaped name
  // must survive unchanged.
  RepositoryProduct expected = a;
  expected.repo_id.clear();
  expected.icon_file.reset();
  expected.kept_installed = false;
  EXPECT_EQ((*list)[0], expected);
  EXPECT_EQ((*list)[1], b);
  EXPECT_EQ(write_products_compact({}), "[]");
}

TEST(RepositoryIconCheck, SizeDigestAndPngSignature) {
  // Eight signature bytes followed by four bytes of content make the length of 12.
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  const std::string svg = "<svg/>";
  // Takes digest and size from the bytes themselves, so a record fits them until a case alters
  // something.
  auto rec = [](const std::string& bytes, std::string url) {
    return RepositoryIcon{std::move(url), kelvane_base::sha256_hex(bytes), bytes.size()};
  };
  RepositoryIcon upper = rec(svg, "https://e/i.svg");
  // The cast to unsigned char is needed because `toupper` is undefined for negative values other
  // than EOF.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Digest and size agree with these seven bytes; only the eighth signature byte is absent.
  RepositoryIcon short_png = rec(png.substr(0, 7), "https://e/i.png");
  RepositoryIcon wrong_size = rec(svg, "https://e/i.svg");
  wrong_size.size += 1;
  // In the last row the record fits its bytes too, so the refusal comes from size alone: 262,145
  // is 256 KiB plus one byte.
  struct Case {
    const char* name;
    RepositoryIcon icon;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"png", rec(png, "https://e/i.PNG"), png, true},
      {"svg without svg content", rec("not svg", "https://e/i.svg"), "not svg", true},
      {"upper-case digest", upper, svg, true},
      {"seven-byte png", short_png, png.substr(0, 7), false},
      {"png address, svg bytes", rec(svg, "https://e/i.png"), svg, false},
      {"size mismatch", wrong_size, svg, false},
      {"over the limit", rec(std::string(262'145, 'x'), "https://e/i.svg"), std::string(262'145, 'x'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(icon_matches(c.icon, c.bytes), c.ok) << c.name;
}

}  // namespace
