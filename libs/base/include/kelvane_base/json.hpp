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
#include <vector>

namespace kelvane_base::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::size_t default_max_depth = 64;

// Parses one JSON document. Fails on: a key given twice in one object, an
// integer literal outside [-2^63, 2^64-1], nesting deeper than max_depth,
// anything but white space after the value, invalid UTF-8, comments.
// Numbers keep the kind their spelling gives: "1" integer, "1.0"/"1e0" float.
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
