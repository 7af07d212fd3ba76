/*
 * Parses JSON text under limits the caller picks and reads checked values out of the result. parse
 * feeds nlohmann's SAX events to StrictBuilder, which builds the tree itself and can stop at deep
 * nesting, a repeated key or an oversized integer; its first refusal becomes the error returned.
 * Record then finds fields in an object by key or in an array by position, and the get_ functions
 * check type and range, naming the value in their errors.
 */
#include "kelvane_base/json.hpp"

#include <stdexcept>

namespace kelvane_base::json {
namespace {

// A DOM builder on the SAX interface: the only place that sees the literal
// spelling of numbers (needed to tell an overflowing integer from a float)
// and every key of an object before the map swallows duplicates.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit StrictBuilder(const ParseOptions& options) : options_(options) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& literal) {
    // nlohmann turns an integer literal that overflows 64 bits into a float;
    // a literal without '.', 'e' or 'E' was meant as an integer.
    if (options_.integers_must_fit && literal.find_first_of(".eE") == string_t::npos) {
      // With integers_must_fit, 18446744073709551616 (2^64) ends here, while 1e30 and 2.0 stay
      // floats.
      return fail_with(ParseErrorKind::integer_out_of_range, "integer out of range: " + literal, literal);
    }
    return put(Json(v));
  }
  bool string(string_t& s) { return put(Json(std::move(s))); }
  bool binary(binary_t&) { return fail_with(ParseErrorKind::binary, "binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& k) {
    Json& object = *stack_.back();
    if (object.contains(k)) {
      switch (options_.duplicate_keys) {
        case DuplicateKeys::Fail:
          return fail_with(ParseErrorKind::duplicate_key, "duplicate key \"" + k + "\"", k);
        case DuplicateKeys::KeepLast:
          // place assigns to the existing slot, so {"a":1,"a":2} ends with a = 2.
          break;
        case DuplicateKeys::Record:
          // This takes the address of the map, not of the Json around it: moving a Json hands its
          // map over, so the address stays the same when an array grows or the root is moved out.
          // path_ leads to the object that holds the key, not to the key.
          parsed.repeated.push_back({object.get_ptr<const Json::object_t*>(), k, path_});
          break;
      }
    }
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    close();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail_with(ParseErrorKind::syntax, ex.what());
  }

  Parsed parsed;
  std::optional<ParseError> error;

 private:
  bool fail_with(ParseErrorKind kind, std::string words, std::string key = {}) {
    // Only the first error is kept; the false returned here travels through the event handler and
    // makes the parser stop.
    if (!error) error = ParseError{kind, std::move(key), "invalid JSON (" + words + ")"};
    return false;
  }
  // Only Record reports where a repetition was, so only it pays for paths.
  bool tracks_path() const { return options_.duplicate_keys == DuplicateKeys::Record; }
  // Puts a value at the root when nothing is open, else at the end of the open array or under the
  // pending key, and returns its address in the tree. open keeps that address on the stack; it
  // stays valid because the parent gets no further element until the child is closed.
  Json* place(Json&& v, PathStep* step = nullptr) {
    if (stack_.empty()) {
      parsed.root = std::move(v);
      return &parsed.root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      if (step) step->index = parent.size();
      parent.push_back(std::move(v));
      return &parent.back();
    }
    if (step) {
      step->by_key = true;
      step->key = pending_key_;
    }
    Json& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    // With max_depth 2, [[]] passes and [[[]]] fails, as two containers are already open at the
    // third bracket.
    if (stack_.size() >= options_.max_depth) {
      return fail_with(ParseErrorKind::too_deep, "nesting deeper than " + std::to_string(options_.max_depth));
    }
    // The root has no step, so while paths are tracked path_ is one shorter than stack_.
    if (!tracks_path() || stack_.empty()) {
      stack_.push_back(place(std::move(container)));
      return true;
    }
    PathStep step;
    stack_.push_back(place(std::move(container), &step));
    path_.push_back(std::move(step));
    return true;
  }
  void close() {
    stack_.pop_back();
    // Closing the inner array of [[]] leaves one open container and one step, so the step goes
    // too; closing the root finds path_ already empty.
    if (!path_.empty() && path_.size() >= stack_.size()) path_.pop_back();
  }

  const ParseOptions& options_;
  std::vector<Json*> stack_;
  std::vector<PathStep> path_;
  std::string pending_key_;
};

}  // namespace

ParseResult parse(std::string_view text, const ParseOptions& options) {
  // nlohmann's reader takes a NUL byte for the end of the input and would
  // accept whatever follows it; JSON text never holds a raw NUL.
  if (options.refuse_nul) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
      return ParseError{ParseErrorKind::nul_byte, {}, fmt::format("invalid JSON (NUL byte at offset {})", nul)};
    }
  }
  StrictBuilder b(options);
  bool ok = false;
  try {
    // The last two arguments refuse text after the document and refuse comments.
    ok = Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return ParseError{ParseErrorKind::syntax, {}, fmt::format("invalid JSON ({})", e.what())};
  }
  if (!ok) return b.error ? std::move(*b.error) : ParseError{ParseErrorKind::syntax, {}, "invalid JSON (malformed)"};
  return std::move(b.parsed);
}

Result<Json> parse_strict(std::string_view text, std::size_t max_depth) {
  auto r = parse(text, ParseOptions{.max_depth = max_depth});
  if (!r.ok()) return fail(r.error().message);
  return std::move(r->root);
}

// An array is read as a record whose values follow the order of `fields`; it may be shorter, which
// leaves the last fields out, but not longer. The record keeps the address of v, so v must outlive
// it.
Result<Record> Record::open(const Json& v, std::vector<std::string_view> fields) {
  if (!v.is_object() && !v.is_array()) return fail("expected an object");
  if (v.is_array() && v.size() > fields.size()) return fail("too many values in record");
  Record r;
  r.value_ = &v;
  r.fields_ = std::move(fields);
  return r;
}

const Json* Record::find(std::string_view field) const {
  if (value_->is_object()) {
    auto it = value_->find(std::string(field));
    return it == value_->end() ? nullptr : &*it;
  }
  // With fields a and b, the array [7] gives 7 for a and nullptr for b.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  return nullptr;
}

// A written null counts as absent, just like a missing field.
bool Record::absent(std::string_view field) const {
  const Json* v = find(field);
  return v == nullptr || v->is_null();
}

Result<std::uint64_t> get_u64(const Json& v, std::string_view what, std::uint64_t min,
                              std::uint64_t max) {
  std::uint64_t n;
  // is_number_integer is also true for unsigned values, so this test comes first; otherwise a
  // number above 2^63 - 1 would pass through int64_t and look negative.
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    // Parsed documents hold non-negative integers as unsigned, but values
    // built in code may carry them signed.
    auto i = v.get<std::int64_t>();
    if (i < 0) return fail("{} out of range", what);
    n = static_cast<std::uint64_t>(i);
  } else {
    return fail("{} is not an integer", what);
  }
  if (n < min || n > max) return fail("{} out of range", what);
  return n;
}

Result<std::int64_t> get_i64(const Json& v, std::string_view what, std::int64_t min,
                             std::int64_t max) {
  std::int64_t n;
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Checked before the cast, since 9223372036854775808 (2^63) has no int64_t value.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("{} out of range", what);
    n = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else {
    return fail("{} is not an integer", what);
  }
  if (n < min || n > max) return fail("{} out of range", what);
  return n;
}

// Integers are accepted too; beyond 2^53 the double may be rounded.
Result<double> get_number(const Json& v, std::string_view what) {
  if (!v.is_number()) return fail("{} is not a number", what);
  return v.get<double>();
}

Result<bool> get_bool(const Json& v, std::string_view what) {
  if (!v.is_boolean()) return fail("{} is not a boolean", what);
  return v.get<bool>();
}

Result<std::string> get_string(const Json& v, std::string_view what) {
  if (!v.is_string()) return fail("{} is not a string", what);
  return v.get<std::string>();
}

std::string dump_compact(const OrderedJson& v) {
  // An indent of -1 keeps the text on one line; replace writes U+FFFD for invalid UTF-8, where the
  // default handler would throw.
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string dump_pretty(const OrderedJson& v) {
  return v.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace kelvane_base::json
