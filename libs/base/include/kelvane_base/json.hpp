#pragma once
// Strict JSON for records read from outside: duplicate keys, integers that do
// not fit, trailing text and deep nesting are errors rather than surprises.
#include "kelvane_base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane_base::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::size_t default_max_depth = 64;

// What a key an object already holds does to the document.
enum class DuplicateKeys {
  Fail,      // the document is refused
  KeepLast,  // the later value replaces the earlier
  Record,    // as KeepLast, and each repetition is listed in Parsed::repeated
};

struct ParseOptions {
  std::size_t max_depth = default_max_depth;
  DuplicateKeys duplicate_keys = DuplicateKeys::Fail;
  // Off: an integer literal too large for 64 bits is read as a float, as
  // some older readers of our formats did.
  bool integers_must_fit = true;
  // Off: the document ends at a NUL byte and whatever follows it is ignored
  // (nlohmann's reader takes NUL for the end of the input).
  bool refuse_nul = true;
};

enum class ParseErrorKind {
  nul_byte,
  syntax,
  duplicate_key,
  integer_out_of_range,
  too_deep,
  binary,
};

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::syntax;
  // duplicate_key: the key (escapes resolved); integer_out_of_range: the literal.
  std::string key;
  // The whole refusal in parse_strict's words: "invalid JSON (...)".
  std::string message;
};

// How a container was reached from its parent: by key or by array position.
struct PathStep {
  bool by_key = false;
  std::string key;
  std::size_t index = 0;
  bool is(std::string_view k, std::size_t i) const { return by_key ? key == k : index == i; }
};

// A key given more than once in one object (DuplicateKeys::Record).
struct RepeatedKey {
  // Identity of the object within Parsed::root; stays valid while root lives.
  const Json::object_t* object = nullptr;
  std::string key;
  // From the root (exclusive) to the object.
  std::vector<PathStep> path;
};

struct Parsed {
  Json root;
  std::vector<RepeatedKey> repeated;
};

class [[nodiscard]] ParseResult {
 public:
  ParseResult(Parsed p) : v_(std::in_place_index<0>, std::move(p)) {}
  ParseResult(ParseError e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Parsed& operator*() { return std::get<0>(v_); }
  const Parsed& operator*() const { return std::get<0>(v_); }
  Parsed* operator->() { return &std::get<0>(v_); }
  const Parsed* operator->() const { return &std::get<0>(v_); }
  const ParseError& error() const { return std::get<1>(v_); }

 private:
  std::variant<Parsed, ParseError> v_;
};

// Parses one JSON document; the reader every strict parse of ours goes
// through. Anything but white space after the value, invalid UTF-8 and
// comments are always refused; the options say what else is.
// Numbers keep the kind their spelling gives: "1" integer, "1.0"/"1e0" float.
ParseResult parse(std::string_view text, const ParseOptions& options = {});

// Parses one JSON document. Fails on: a key given twice in one object, an
// integer literal outside [-2^63, 2^64-1], nesting deeper than max_depth,
// anything but white space after the value, invalid UTF-8, comments.
Result<Json> parse_strict(std::string_view text, std::size_t max_depth = default_max_depth);

// A record given either as an object (keys in any order, unknown keys
// skipped) or as an array of its values in declared order.
class Record {
 public:
  // Fails when v is neither an object nor an array, or an array has more
  // values than the record has fields.
  static Result<Record> open(const Json& v, std::vector<std::string_view> fields);

  // The value of a declared field; nullptr when absent (an explicit JSON null
  // is returned as a null value, callers decide whether null means absent).
  const Json* find(std::string_view field) const;
  // Absent or null.
  bool absent(std::string_view field) const;

 private:
  const Json* value_ = nullptr;
  std::vector<std::string_view> fields_;
};

// Typed reads; each fails with a short English cause naming `what`.
Result<std::uint64_t> get_u64(const Json& v, std::string_view what,
                              std::uint64_t min = 0,
                              std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
Result<std::int64_t> get_i64(const Json& v, std::string_view what,
                             std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                             std::int64_t max = std::numeric_limits<std::int64_t>::max());
Result<double> get_number(const Json& v, std::string_view what);
Result<bool> get_bool(const Json& v, std::string_view what);
Result<std::string> get_string(const Json& v, std::string_view what);

// Writers with the caller's key order (OrderedJson keeps insertion order).
// Compact: no white space. Pretty: two-space indentation, "key": value.
// Invalid UTF-8 inside strings is replaced by U+FFFD rather than throwing.
std::string dump_compact(const OrderedJson& v);
std::string dump_pretty(const OrderedJson& v);

}  // namespace kelvane_base::json
