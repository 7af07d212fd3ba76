/*
 * Checks the struct_text notation in both directions: exact strings for the writer, loose
 * spellings the reader must accept, and malformed texts it must refuse with a telling message. The
 * table tests run their cases through one loop, which prints the text on failure. At the end a
 * seeded generator builds value trees; each is written, scanned for loose white space, parsed
 * again and compared with the tree it came from. That round trip ties the writer's escapes and
 * name handling to what the reader understands, so a change on one side shows up there.
 */
#include "kelvane_base/struct_text.hpp"
#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>

#include <random>

namespace st = kelvane_base::struct_text;
using st::Value;

namespace {

Value rec(std::vector<st::Field> f, std::string name = {}) {
  return Value::record(std::move(f), std::move(name));
}

// True when no white space stands outside a quoted text or character.
bool compact(const std::string& s) {
  // Holds the opening quote character while inside a literal and 0 outside, so an apostrophe
  // inside a double-quoted text does not end it.
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      // Skips the escaped character, so in `"a\" b"` the inner quote closes nothing and the blank
      // after it still counts as quoted.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') return false;
  }
  return true;
}

TEST(StructText, WritesTheCompactShape) {
  // Nested records, an option with and without content, a map and empty lists sit in one value, so
  // a stray space or trailing comma in any of these shapes breaks the single comparison below.
  const Value v = rec({
      {"automatic_checks", Value::name("Daily")},
      {"keep_installers", Value::boolean(false)},
      {"repositories",
       Value::list({rec({{"id", Value::text("orvik")},
                         {"name", rec({{"en", Value::text("A b")}, {"ar", Value::text("x")}})},
                         {"product_count", Value::unsigned_integer(0)},
                         {"last_refresh", Value::none()},
                         {"conflicts", Value::list({})}})})},
      {"navigation_width", Value::integer(230)},
      {"last_check", Value::some(Value::integer(-5))},
      {"notified", Value::map({{Value::text("a"), Value::text("1.0")}})},
      {"seen_apps", Value::list({})},
  });
  EXPECT_EQ(st::write(v),
            "(automatic_checks:Daily,keep_installers:false,repositories:[(id:\"orvik\","
            "name:(en:\"A b\",ar:\"x\"),product_count:0,last_refresh:None,conflicts:[])],"
            "navigation_width:230,last_check:Some(-5),notified:{\"a\":\"1.0\"},seen_apps:[])");
  EXPECT_EQ(st::write(rec({})), "()");
  EXPECT_EQ(st::write(Value::map({})), "{}");
}

TEST(StructText, EscapesTextsAsTheNotationSays) {
  struct Case {
    std::string in, written;
  } cases[] = {
      {"a\"b\\c\nd", R"("a\"b\\c\nd")"},
      {"'\t\r", R"("\'\t\r")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01", R"("\u{1}")"},
      {"\xC2\xA0", R"("\u{a0}")"},                 // no-break space
      {"\xE2\x80\xAE", R"("\u{202e}")"},           // right-to-left override
      {"\xD9\x85\xD8\xAD\xD8\xAF\xD9\x91\xD8\xAB", // "محدّث": the shadda is a combining mark
       "\"\xD9\x85\xD8\xAD\xD8\xAF\\u{651}\xD8\xAB\""},
      {"a b", "\"a b\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // printable stays as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(st::quote(c.in), c.written);
    // Reading the expected string back shows that each escape the writer picks is one the reader
    // knows.
    auto back = st::parse(c.written);
    ASSERT_TRUE(back.ok()) << c.written << ": " << back.error();
    ASSERT_TRUE(back->as_text());
    EXPECT_EQ(*back->as_text(), c.in);
  }
}

TEST(StructText, ReadsTolerantlyAroundTheParts) {
  struct Case {
    const char* text;
    Value expected;
  } cases[] = {
      {" ( a : 1 , b : [ 1 , 2 , ] , ) ",
       rec({{"a", Value::integer(1)}, {"b", Value::list({Value::integer(1), Value::integer(2)})}})},
      {"Settings(theme:Dark)", rec({{"theme", Value::name("Dark")}}, "Settings")},
      {"()", rec({})},
      {"Settings()", rec({}, "Settings")},
      {"Settings ( theme : Dark )", rec({{"theme", Value::name("Dark")}}, "Settings")},
      {"Some( 3 )", Value::some(Value::integer(3))},
      {"Some(None)", Value::some(Value::none())},
      {"(1,\"x\")", Value::tuple({Value::integer(1), Value::text("x")})},
      {"Dark(1)", Value::tuple({Value::integer(1)}, "Dark")},
      {"(5)", Value::integer(5)},
      {"(5,)", Value::tuple({Value::integer(5)})},
      {"{\"k\":\"a\",\"k\":\"b\"}",
       Value::map({{Value::text("k"), Value::text("a")}, {Value::text("k"), Value::text("b")}})},
      {"18446744073709551615", Value::unsigned_integer(18446744073709551615ull)},
      {"-9223372036854775808", Value::integer(INT64_MIN)},
      {"0x1F", Value::integer(31)},
      {"1_000", Value::integer(1000)},
      {"1.5e3", Value::floating(1500)},
      {"-0.25", Value::floating(-0.25)},
      {"'x'", Value::character(U'x')},
      {"r#\"a\"b\"#", Value::text("a\"b")},
      {"\"\\u{10FFFF}\\x41\"", Value::text("\xF4\x8F\xBF\xBF" "A")},
      {"// note\n(a:true) /* end */", rec({{"a", Value::boolean(true)}})},
      {"(r#type:1)", rec({{"type", Value::integer(1)}})},
  };
  for (const auto& c : cases) {
    auto v = st::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    // Compares values rather than texts, so the kind counts too: `(5)` is the plain integer 5,
    // while the trailing comma in `(5,)` makes a tuple of one.
    EXPECT_EQ(*v, c.expected) << c.text << " read as " << st::write(*v);
  }
}

TEST(StructText, RefusesMalformedText) {
  struct Case {
    // A fragment looked for anywhere in the error, so the words around it are free to change.
    std::string text, wording;
  } cases[] = {
      {"", "unexpected end"},
      {"(a:1", "expected `,` or `)`"},
      {"(a 1)", "expected"},
      {"(a:1))", "after the value"},
      {"(a:\"x)", "unterminated text"},
      {"\"\\q\"", "unknown escape"},
      {"\"\\u{110000}\"", "names no character"},
      {"\"\\u{d800}\"", "names no character"},
      {"18446744073709551616", "out of range"},
      {"-", "expected digits"},
      {"[1 2]", "expected `,` or `]`"},
      {"{\"a\" \"b\"}", "expected `:`"},
      {"Some 1", "expected `(`"},
      {"/* open", "unterminated comment"},
      {"\"\xFF\"", "UTF-8"},
      {"@", "unexpected character"},
  };
  for (const auto& c : cases) {
    auto v = st::parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_NE(v.error().find(c.wording), std::string::npos) << c.text << ": " << v.error();
  }
  // Lines and columns count from 1, and the leading blank counts: on the second line the blank is
  // column 1, `b` 2, `:` 3 and `@` 4.
  auto at = st::parse("(a:1,\n b:@)");
  ASSERT_FALSE(at.ok());
  EXPECT_NE(at.error().find("line 2, column 4"), std::string::npos) << at.error();
}

TEST(StructText, BoundsNestingDepth) {
  // The brackets are balanced, so depth is the only reason to refuse this text. The limit lies
  // somewhere from 60 to 199 levels; the test does not pin the exact number.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto v = st::parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("too deep"), std::string::npos);
  std::string ok_depth = std::string(60, '[') + std::string(60, ']');
  EXPECT_TRUE(st::parse(ok_depth).ok());
}

TEST(StructText, FieldsRefuseDuplicateKnownKeysOnly) {
  // Parsing keeps repeated fields, so it is Fields::open that has to notice them. Here `x` and
  // `theme` both occur twice.
  auto v = st::parse("(theme:Dark,x:1,x:2,theme:Dark)");
  ASSERT_TRUE(v.ok());
  auto dup = st::Fields::open(*v, "Settings", {"theme", "view"});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `theme` in Settings");

  // Both repeated fields are now unknown names and are let through. A known field that is absent
  // gives a null pointer from find, not an error.
  auto fine = st::Fields::open(*v, "Settings", {"view", "x2"});
  ASSERT_TRUE(fine.ok()) << fine.error();
  EXPECT_EQ(fine->find("view"), nullptr);

  auto named = st::parse("Other(theme:Dark)");
  EXPECT_FALSE(st::Fields::open(*named, "Settings", {"theme"}).ok());
  EXPECT_FALSE(st::Fields::open(Value::list({}), "Settings", {"theme"}).ok());
}

TEST(StructText, VariantErrorsListTheAcceptedNames) {
  const std::vector<std::string_view> names{"Grid", "Table"};
  EXPECT_EQ(*st::variant_index(Value::name("Table"), "view", names), 1u);
  // Names are matched with their case, so `grid` is not `Grid`. Further down, the quoted text
  // "Grid" is refused too, because a text is not a name.
  auto bad = st::variant_index(Value::name("grid"), "view", names);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown variant `grid` for view, expected one of `Grid` or `Table`");
  EXPECT_FALSE(st::variant_index(Value::text("Grid"), "view", names).ok());
}

// Random values of every kind survive write → read unchanged, and the
// written text is always compact.
class RandomValues {
 public:
  // The same seed repeats the same engine output, so a failing value can be produced again with
  // the same build.
  explicit RandomValues(unsigned seed) : rng_(seed) {}

  Value make(int depth) {
    // Below depth 3 only the first seven kinds, which hold no other value, can be drawn. This ends
    // the recursion and keeps the trees far from the reader's depth limit.
    const int kinds = depth > 3 ? 7 : 12;
    switch (pick(kinds)) {
      case 0: return Value::boolean(pick(2));
      case 1: return Value::integer(static_cast<std::int64_t>(rng_()));
      // A number such as 5 has the same digits whether built signed or unsigned, so the round trip
      // also needs the two to compare equal.
      case 2: return Value::unsigned_integer(rng_());
      // The range is finite and gives no NaN, which would not equal itself after reading.
      case 3: return Value::floating(std::uniform_real_distribution<double>(-1e6, 1e6)(rng_));
      case 4: return Value::text(text());
      case 5: return Value::name(identifier());
      case 6: return Value::character(character());
      case 7: return pick(2) ? Value::none() : Value::some(make(depth + 1));
      case 8: {
        std::vector<Value> items;
        for (int i = pick(4); i > 0; --i) items.push_back(make(depth + 1));
        return Value::list(std::move(items));
      }
      case 9: {
        std::vector<st::Entry> entries;
        for (int i = pick(4); i > 0; --i) entries.emplace_back(Value::text(text()), make(depth + 1));
        return Value::map(std::move(entries));
      }
      case 10: {
        std::vector<st::Field> fields;
        // Names come from a short list, so repeated fields do occur and must survive in order.
        for (int i = pick(5); i > 0; --i) fields.emplace_back(identifier(), make(depth + 1));
        return Value::record(std::move(fields), pick(3) ? "" : identifier_upper());
      }
      default: {
        std::vector<Value> items;
        // At least one item, because an empty tuple without a name would have to be written `()`,
        // which reads as an empty record.
        for (int i = 1 + pick(3); i > 0; --i) items.push_back(make(depth + 1));
        return Value::tuple(std::move(items), pick(2) ? "" : identifier_upper());
      }
    }
  }

 private:
  std::mt19937_64 rng_;
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  char32_t character() {
    // Mostly characters that need an escape or have a meaning in the notation, mixed with a few
    // plain ones.
    static const char32_t pool[] = {U'a', U'"',     U'\\',    U'\'',    U'\n',    U'\t',
                                    U'\r', U'\0',   U' ',     U'\u00A0', U'\u0651', U'\u0645',
                                    U'\u202E', U'\u3000', U'\U0001F600', U'\u007F', U'}', U'{'};
    return pool[pick(sizeof pool / sizeof pool[0])];
  }
  std::string text() {
    std::string s;
    for (int i = pick(8); i > 0; --i) kelvane_base::text::append_utf8(s, character());
    return s;
  }
  std::string identifier() {
    // `true`, `None` and `Some` collide with the notation's own words and `r` with its raw prefix,
    // so the writer must keep them apart from those. The 9 below has to follow the length of this
    // list.
    static const char* names[] = {"id", "name", "url", "a_b", "x1", "true", "None", "Some", "r"};
    return names[pick(9)];
  }
  std::string identifier_upper() {
    // With `Some` as its name, a tuple of one item must not come back as an option. The 4 below is
    // the length of this list.
    static const char* names[] = {"Settings", "OvSettings", "Dark", "Some"};
    return names[pick(4)];
  }
};

TEST(StructText, RandomValuesRoundTrip) {
  RandomValues gen(20261216);
  for (int i = 0; i < 2000; ++i) {
    const Value v = gen.make(0);
    const std::string written = st::write(v);
    ASSERT_TRUE(compact(written)) << written;
    auto back = st::parse(written);
    ASSERT_TRUE(back.ok()) << written << ": " << back.error();
    ASSERT_EQ(*back, v) << written << " read back as " << st::write(*back);
  }
}

}  // namespace
