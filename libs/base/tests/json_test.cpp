/*
 * Pins down how JSON text is parsed, read through typed getters and written back. A table of small
 * documents drives the strict parser, each row giving either a piece of the expected error or an
 * optional check of the value. Further tests cover the structured errors and options of `parse`,
 * then `Record`, which looks up declared names in an object or an array, and the getters that
 * check kind and range. The writer tests compare exact bytes and finally feed the output back into
 * the strict parser.
 */
#include "kelvane_base/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace kj = kelvane_base::json;
using kj::Json;

namespace {

// Depth 2 gives "[[]]", so the depth equals the number of open containers at the innermost point.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Depth 2 gives {"a":{"a":1}}. The innermost value is a plain number, which adds no container, so
// the depth counts the same way as for arrays.
std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct ParseCase {
  const char* name;
  // A `std::string` rather than a C string, so that rows can hold NUL bytes by giving an explicit
  // length.
  std::string text;
  // nullptr: the text parses; else a piece of the error message.
  const char* fails_with;
  // Called just for text that parses. Null means that being accepted is all the row asks for.
  std::function<void(const Json&)> check;
};

const ParseCase parse_cases[] = {
    // Duplicate keys, at any depth and however they are spelled.
    {"DuplicateKey", R"({"a":1,"a":2})", "duplicate key \"a\"", nullptr},
    {"DuplicateKeySameValue", R"({"a":1,"a":1})", "duplicate key", nullptr},
    {"DuplicateKeyNested", R"({"x":{"b":true,"c":0,"b":false}})", "duplicate key \"b\"", nullptr},
    {"DuplicateKeyInArrayElement", R"([{"k":1},{"k":1,"k":2}])", "duplicate key \"k\"", nullptr},
    {"DuplicateKeyByEscape", R"({"a":1,"\u0061":2})", "duplicate key \"a\"", nullptr},
    {"SameKeyInSiblingsIsFine", R"({"x":{"k":1},"y":{"k":2}})", nullptr,
     [](const Json& v) { EXPECT_EQ(v["y"]["k"], 2); }},
    // Integers: the full unsigned and signed 64-bit ranges, nothing beyond.
    {"U64Max", "18446744073709551615", nullptr,
     [](const Json& v) {
       // The kind is asserted before the value is read, because the library's `get` converts
       // between number types and could hide a wrong one. This value, 2^64 - 1, fits no signed
       // type.
       ASSERT_TRUE(v.is_number_unsigned());
       EXPECT_EQ(v.get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
     }},
    {"U64MaxPlusOne", "18446744073709551616", "integer out of range", nullptr},
    {"HugeInteger", "[123456789012345678901234567890]", "integer out of range", nullptr},
    {"I64Min", "-9223372036854775808", nullptr,
     [](const Json& v) {
       // `is_number_integer` holds for signed and unsigned values alike; the `get` below then
       // checks that the lowest signed value arrived whole.
       ASSERT_TRUE(v.is_number_integer());
       EXPECT_EQ(v.get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
     }},
    {"I64MinMinusOne", "-9223372036854775809", "integer out of range", nullptr},
    {"I64MaxPlusOneIsUnsigned", "9223372036854775808", nullptr,
     [](const Json& v) { EXPECT_EQ(v.get<std::uint64_t>(), 9223372036854775808ULL); }},
    // Integer or float by spelling alone.
    {"IntegerSpelling", "1", nullptr, [](const Json& v) { EXPECT_TRUE(v.is_number_integer()); }},
    {"NegativeZeroIsInteger", "-0", nullptr,
     [](const Json& v) { EXPECT_TRUE(v.is_number_integer()); }},
    {"FractionIsFloat", "1.0", nullptr, [](const Json& v) { EXPECT_TRUE(v.is_number_float()); }},
    {"ExponentIsFloat", "1e0", nullptr, [](const Json& v) { EXPECT_TRUE(v.is_number_float()); }},
    {"UpperExponentIsFloat", "2E3", nullptr,
     [](const Json& v) {
       // 2E3 is a whole number, but its exponent makes it a float, so the kind is checked apart
       // from the value.
       ASSERT_TRUE(v.is_number_float());
       EXPECT_EQ(v.get<double>(), 2000.0);
     }},
    {"BigFloatSpellingIsFine", "18446744073709551616.0", nullptr,
     [](const Json& v) { EXPECT_TRUE(v.is_number_float()); }},
    {"FloatOverflow", "1e400", "invalid JSON", nullptr},
    {"LeadingZero", "01", "invalid JSON", nullptr},
    // Only white space after the document.
    {"TrailingWhiteSpace", " \t{\"a\":[]}\r\n ", nullptr,
     [](const Json& v) { EXPECT_TRUE(v["a"].is_array()); }},
    {"TrailingWord", "{} x", "invalid JSON", nullptr},
    {"SecondDocument", "{}{}", "invalid JSON", nullptr},
    {"TrailingNumber", "1 2", "invalid JSON", nullptr},
    {"TrailingComma", "[1,]", "invalid JSON", nullptr},
    {"TrailingNul", std::string("{}\0", 3), "NUL", nullptr},
    {"TextAfterNul", std::string("{}\0{\"a\":1}", 10), "NUL", nullptr},
    {"NulInString", std::string("\"a\0b\"", 5), "NUL", nullptr},
    {"Comment", "{} // note", "invalid JSON", nullptr},
    {"Empty", "", "invalid JSON", nullptr},
    // Nesting depth (the default limit is 64 containers).
    {"ArraysAtLimit", nested_arrays(64), nullptr, nullptr},
    {"ArraysPastLimit", nested_arrays(65), "nesting deeper than 64", nullptr},
    {"ObjectsAtLimit", nested_objects(64), nullptr, nullptr},
    {"ObjectsPastLimit", nested_objects(65), "nesting deeper than 64", nullptr},
    {"HostileNesting", std::string(200000, '['), "nesting deeper than 64", nullptr},
    // Invalid text.
    {"InvalidUtf8InString", "\"\xC3\x28\"", "invalid JSON", nullptr},
    {"SurrogateBytesInString", "\"\xED\xA0\x80\"", "invalid JSON", nullptr},
    {"RawControlInString", "\"a\tb\"", "invalid JSON", nullptr},
    {"EscapedNonAscii", R"("\u00e9\ud83d\ude00")", nullptr,
     [](const Json& v) { EXPECT_EQ(v.get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80"); }},
    // Unknown keys are kept out of the way of a record's reader.
    {"UnknownKeysSkipped",
     R"({"future":{"deep":[1,{"x":null}]},"name":"app","later":1.5,"size":7})", nullptr,
     [](const Json& v) {
       // "future" and "later" are not declared here. Opening must still succeed and both declared
       // fields must be found, wherever the extra keys stand.
       auto r = kj::Record::open(v, {"name", "size"});
       ASSERT_TRUE(r.ok());
       EXPECT_EQ(*kj::get_string(*r->find("name"), "name"), "app");
       EXPECT_EQ(*kj::get_u64(*r->find("size"), "size"), 7u);
     }},
};

// Lets the test library print a row by its name when a test fails, instead of dumping the bytes of
// the struct. It has to be in the namespace of `ParseCase` to be found.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseStrict : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStrict, AcceptsOrRejects) {
  const auto& c = GetParam();
  auto r = kj::parse_strict(c.text);
  if (c.fails_with == nullptr) {
    ASSERT_TRUE(r.ok()) << r.error();
    // An empty `std::function` throws when called, so rows without a check must be skipped.
    if (c.check) c.check(*r);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.fails_with), std::string::npos) << r.error();
    // `rfind` with position 0 can match at the very start alone, so this is a prefix test. Each
    // refusal must start this way, whatever its cause: duplicate keys and deep nesting as well as
    // bad syntax.
    EXPECT_EQ(r.error().rfind("invalid JSON (", 0), 0u) << r.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseStrict, ::testing::ValuesIn(parse_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit counts containers, not values: with 3, three nested arrays pass and four fail. A bare
// number needs no container and so passes with a limit of 0, while "[]" does not.
TEST(ParseStrict, DepthLimitIsTheCallers) {
  EXPECT_TRUE(kj::parse_strict(nested_arrays(3), 3).ok());
  EXPECT_FALSE(kj::parse_strict(nested_arrays(4), 3).ok());
  EXPECT_TRUE(kj::parse_strict("7", 0).ok());
  EXPECT_FALSE(kj::parse_strict("[]", 0).ok());
}

TEST(Parse, ErrorsCarryTheirKindAndKey) {
  struct Case {
    std::string text;
    kj::ParseErrorKind kind;
    std::string key;
  };
  const Case cases[] = {
      {R"({"x":[{"b":1,"\u0062":2}]})", kj::ParseErrorKind::duplicate_key, "b"},
      {"[18446744073709551616]", kj::ParseErrorKind::integer_out_of_range, "18446744073709551616"},
      {nested_arrays(65), kj::ParseErrorKind::too_deep, ""},
      {std::string("{}\0", 3), kj::ParseErrorKind::nul_byte, ""},
      {"{} x", kj::ParseErrorKind::syntax, ""},
  };
  for (const auto& c : cases) {
    auto r = kj::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().key, c.key) << c.text;
    // Both entry points must word the same failure alike; `parse` just adds the kind and the key.
    EXPECT_EQ(r.error().message, kj::parse_strict(c.text).error()) << c.text;
  }
}

// The text repeats "a" in the root and "k" in an object inside the array "m". Both policies must
// build the same tree, with "a" as 3 and "k" as 2; they differ in whether the repeats are listed.
TEST(Parse, KeepLastAndRecordLetTheLaterValueWin) {
  const std::string text = R"({"a":1,"m":[0,{"k":1,"k":2}],"a":3})";
  auto kept = kj::parse(text, {.duplicate_keys = kj::DuplicateKeys::KeepLast});
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->root, Json::parse(R"({"a":3,"m":[0,{"k":2}]})"));
  EXPECT_TRUE(kept->repeated.empty());

  auto recorded = kj::parse(text, {.duplicate_keys = kj::DuplicateKeys::Record});
  ASSERT_TRUE(recorded.ok()) << recorded.error().message;
  EXPECT_EQ(recorded->root, kept->root);
  ASSERT_EQ(recorded->repeated.size(), 2u);
  // This repeat is expected first: the second "k" is read before the second "a".
  const auto& inner = recorded->repeated[0];
  EXPECT_EQ(inner.key, "k");
  // The entry holds the address of the object inside `root`, so this compares identity and not
  // content. A pointer to an equal copy would fail.
  EXPECT_EQ(inner.object, recorded->root["m"][1].get_ptr<const Json::object_t*>());
  ASSERT_EQ(inner.path.size(), 2u);
  // The path leads from the root to the object with the repeat, here "m" and then element 1. The
  // index 99 fits nothing in the text, so a step by key has to match on its name alone.
  EXPECT_TRUE(inner.path[0].is("m", 99));
  EXPECT_TRUE(inner.path[1].is("", 1));
  EXPECT_FALSE(inner.path[1].by_key);
  const auto& outer = recorded->repeated[1];
  EXPECT_EQ(outer.key, "a");
  EXPECT_EQ(outer.object, recorded->root.get_ptr<const Json::object_t*>());
  // The repeat is in the root object itself, so there are no steps to it.
  EXPECT_TRUE(outer.path.empty());
}

TEST(Parse, LenientOptionsKeepOlderReadings) {
  // With the range check off, 2^64 fits no integer type and is kept as a float instead of being
  // refused.
  auto big = kj::parse("18446744073709551616", {.integers_must_fit = false});
  ASSERT_TRUE(big.ok()) << big.error().message;
  EXPECT_TRUE(big->root.is_number_float());

  // The 12 bytes are seven of JSON, one NUL and "junk". With `refuse_nul` off the text ends at the
  // NUL, so what follows it causes no error.
  auto cut = kj::parse(std::string("{\"a\":1}\0junk", 12), {.refuse_nul = false});
  ASSERT_TRUE(cut.ok()) << cut.error().message;
  EXPECT_EQ(cut->root, Json::parse(R"({"a":1})"));
}

// Array values are matched to the declared names by position: "app" is "name" and 3 is "size". A
// shorter array is fine; names past its end, such as "note", count as absent. An undeclared name
// also gives a null pointer.
TEST(Record, ReadsArrayFormInDeclaredOrder) {
  auto v = kj::parse_strict(R"(["app", 3])");
  ASSERT_TRUE(v.ok());
  auto r = kj::Record::open(*v, {"name", "size", "note"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->find("name"), "app");
  EXPECT_EQ(*r->find("size"), 3);
  EXPECT_EQ(r->find("note"), nullptr);
  EXPECT_TRUE(r->absent("note"));
  EXPECT_EQ(r->find("undeclared"), nullptr);
}

// `find` returns a pointer to the JSON null, not a null pointer. Code that wants to treat null
// like a missing field must ask `absent`.
TEST(Record, NullCountsAsAbsentButIsFound) {
  auto v = kj::parse_strict(R"({"note":null})");
  auto r = kj::Record::open(*v, {"note"});
  ASSERT_TRUE(r.ok());
  ASSERT_NE(r->find("note"), nullptr);
  EXPECT_TRUE(r->absent("note"));
}

TEST(Record, RejectsScalarsAndTooManyValues) {
  EXPECT_FALSE(kj::Record::open(Json(5), {"a"}).ok());
  EXPECT_FALSE(kj::Record::open(Json("x"), {"a"}).ok());
  auto v = kj::parse_strict("[1,2,3]");
  // Three values for two declared names leave one without a name, so opening fails rather than
  // dropping it.
  EXPECT_FALSE(kj::Record::open(*v, {"a", "b"}).ok());
}

// Getters return an error that starts with the name passed in, which need not be the key: `j["n"]`
// is reported as "size".
TEST(Getters, CheckKindAndRange) {
  auto v = kj::parse_strict(R"({"u":18446744073709551615,"n":-1,"f":1.0,"s":"x","b":true})");
  ASSERT_TRUE(v.ok());
  const Json& j = *v;
  EXPECT_EQ(*kj::get_u64(j["u"], "u"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(kj::get_u64(j["n"], "size").error(), "size out of range");
  // 1.0 is refused although its value is whole, in line with the parser's rule that spelling
  // decides the kind.
  EXPECT_EQ(kj::get_u64(j["f"], "size").error(), "size is not an integer");
  EXPECT_EQ(kj::get_u64(j["s"], "size").error(), "size is not an integer");
  // The optional arguments are the lowest and then the highest allowed value: 5 fails against a
  // minimum of 6, and below against a maximum of 4.
  EXPECT_FALSE(kj::get_u64(Json(5), "x", 6).ok());
  EXPECT_FALSE(kj::get_u64(Json(5), "x", 0, 4).ok());
  // Values built in code may carry non-negative integers as signed.
  EXPECT_EQ(*kj::get_u64(Json(std::int64_t{5}), "x"), 5u);
  // 2^64 - 1 is a valid integer but lies above the signed range, so it must be refused and not
  // wrap to -1.
  EXPECT_FALSE(kj::get_i64(j["u"], "t").ok());
  EXPECT_EQ(*kj::get_i64(j["n"], "t"), -1);
  EXPECT_FALSE(kj::get_i64(j["n"], "t", 0).ok());
  EXPECT_EQ(*kj::get_number(j["f"], "f"), 1.0);
  // `get_number` takes integers as well as floats, unlike the integer getters, which refuse
  // floats.
  EXPECT_EQ(*kj::get_number(j["n"], "f"), -1.0);
  EXPECT_FALSE(kj::get_number(j["s"], "f").ok());
  EXPECT_EQ(*kj::get_bool(j["b"], "b"), true);
  EXPECT_EQ(kj::get_bool(j["u"], "flag").error(), "flag is not a boolean");
  EXPECT_EQ(*kj::get_string(j["s"], "s"), "x");
  EXPECT_EQ(kj::get_string(j["b"], "name").error(), "name is not a string");
}

// The keys are added out of alphabetical order, so a writer that sorted them would fail. The
// layout is exact: two spaces a level, empty containers on one line, non-ASCII text unescaped and
// no line break at the end.
TEST(Writers, KeepKeyOrderAndExactLayout) {
  kj::OrderedJson v;
  v["zeta"] = 1;
  v["alpha"] = kj::OrderedJson::array({true, nullptr, 2.5, "\xC3\xA9"});
  v["empty"] = kj::OrderedJson::object();
  v["none"] = kj::OrderedJson::array();
  v["big"] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(kj::dump_compact(v),
            "{\"zeta\":1,\"alpha\":[true,null,2.5,\"\xC3\xA9\"],\"empty\":{},\"none\":[],"
            "\"big\":18446744073709551615}");
  EXPECT_EQ(kj::dump_pretty(v),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    true,\n"
            "    null,\n"
            "    2.5,\n"
            "    \"\xC3\xA9\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"big\": 18446744073709551615\n"
            "}");
}

TEST(Writers, ReplaceInvalidUtf8AndEscapeControls) {
  kj::OrderedJson v = kj::OrderedJson::array({std::string("a\xFF" "b"), "tab\there\x01"});
  EXPECT_EQ(kj::dump_compact(v), "[\"a\xEF\xBF\xBD" "b\",\"tab\\there\\u0001\"]");
}

TEST(Writers, RoundTripThroughStrictParser) {
  kj::OrderedJson v;
  // Written as a subtraction because 9223372036854775808 alone does not fit a signed 64-bit
  // literal, even with a minus sign before it.
  v["n"] = -9223372036854775807LL - 1;
  v["f"] = 0.1;
  v["s"] = "quote\" backslash\\";
  auto back = kj::parse_strict(kj::dump_pretty(v));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ((*back)["n"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  // Exact equality is meant here: the writer must put out enough digits for 0.1 to read back as
  // the same double.
  EXPECT_EQ((*back)["f"].get<double>(), 0.1);
  EXPECT_EQ((*back)["s"], "quote\" backslash\\");
}

}  // namespace
