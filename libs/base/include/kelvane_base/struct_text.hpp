#pragma once
// The struct-notation settings text: records in parentheses with named
// fields, lists in brackets, maps in braces, `Some(…)`/`None`, bare enum
// names, quoted texts with backslash escapes. One generic value model with a
// reader and a compact writer; the settings record, the branded block and the
// repository list each map their own types onto it.
#include "kelvane_base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_base::struct_text {

inline constexpr std::size_t default_max_depth = 64;

class Value;
using Field = std::pair<std::string, Value>;
using Entry = std::pair<Value, Value>;

class Value {
 public:
  enum class Kind {
    Bool,
    Integer,  // sign and magnitude: the notation's integers span i64 and u64
    Float,
    Text,
    Char,    // a quoted single character 'c'
    Name,    // a bare identifier: an enum variant without payload
    Option,  // None, or Some(value)
    List,
    Map,
    Record,  // optionally named, named fields in written order; "()" is an empty record
    Tuple,   // optionally named, positional values: a variant with payload
  };

  Value();  // an empty unnamed record
  static Value boolean(bool b);
  static Value integer(std::int64_t v);
  static Value unsigned_integer(std::uint64_t v);
  static Value signed_magnitude(bool negative, std::uint64_t magnitude);
  static Value floating(double v);
  static Value text(std::string s);
  static Value character(char32_t c);
  static Value name(std::string identifier);
  static Value none();
  static Value some(Value v);
  static Value list(std::vector<Value> items);
  static Value map(std::vector<Entry> entries);
  static Value record(std::vector<Field> fields, std::string type_name = {});
  static Value tuple(std::vector<Value> items, std::string type_name = {});

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }

  // Typed views; nullopt/nullptr when the value is of another kind or the
  // integer does not fit.
  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_double() const;  // Float, or an Integer
  const std::string* as_text() const;        // Text only
  const std::string* as_name() const;        // Name only
  std::optional<char32_t> as_char() const;

  bool negative() const { return negative_; }
  std::uint64_t magnitude() const { return magnitude_; }

  // Option: whether it holds a value, and the value.
  bool has_value() const { return kind_ == Kind::Option && !items_.empty(); }
  const Value* inner() const { return has_value() ? &items_.front() : nullptr; }

  // Record and Tuple: the written type name, empty when none was written.
  const std::string& type_name() const { return type_name_; }
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Value>& items() const { return items_; }  // List, Tuple
  const std::vector<Entry>& entries() const { return entries_; }

  // The first field of a record with that name, or nullptr.
  const Value* field(std::string_view name) const;

  bool operator==(const Value& other) const;

 private:
  Kind kind_ = Kind::Record;
  bool flag_ = false;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
  double number_ = 0;
  char32_t char_ = 0;
  std::string text_;  // Text, Name
  std::string type_name_;
  std::vector<Value> items_;  // List, Tuple, Option (0 or 1)
  std::vector<Entry> entries_;
  std::vector<Field> fields_;
};

// Reads one value; only white space (and // or /* */ comments) may surround
// it. Errors name what failed and where ("… at line L, column C").
Result<Value> parse(std::string_view text, std::size_t max_depth = default_max_depth);

// The compact form: one line, no white space outside quoted texts, record
// names written only when the value carries one.
std::string write(const Value& v);
void write_to(std::string& out, const Value& v);
// A quoted text in the notation's escapes.
std::string quote(std::string_view s);

// Reading a record by a key map: fails when `v` is not a record, when it
// carries a type name other than `type_name`, or when a known key occurs
// twice ("duplicate field `x` in T"). Unknown keys are left for the caller to
// ignore.
class Fields {
 public:
  static Result<Fields> open(const Value& v, std::string_view type_name,
                             std::vector<std::string_view> known);
  const Value* find(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, const Value*>> found_;
};

// An enum read by accepted names; the error lists them in the given order.
Result<std::size_t> variant_index(const Value& v, std::string_view what,
                                  const std::vector<std::string_view>& names);

}  // namespace kelvane_base::struct_text
