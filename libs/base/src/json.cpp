#include "kelvane_base/json.hpp"

#include <set>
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

  explicit StrictBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& literal) {
    // nlohmann turns an integer literal that overflows 64 bits into a float;
    // a literal without '.', 'e' or 'E' was meant as an integer.
    if (literal.find_first_of(".eE") == string_t::npos) {
      return fail_with("integer out of range: " + literal);
    }
    return put(Json(v));
  }
  bool string(string_t& s) { return put(Json(std::move(s))); }
  bool binary(binary_t&) { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (!open(Json::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) return fail_with("duplicate key \"" + k + "\"");
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    (void)pos;
    return false;
  }

  Json root;
  std::string error_;

 private:
  bool fail_with(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return false;
  }
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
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
    if (stack_.size() >= max_depth_) return fail_with("nesting deeper than " + std::to_string(max_depth_));
    stack_.push_back(place(std::move(container)));
    return true;
  }

  std::size_t max_depth_;
  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

}  // namespace

Result<Json> parse_strict(std::string_view text, std::size_t max_depth) {
  // nlohmann's reader takes a NUL byte for the end of the input and would
  // accept whatever follows it; JSON text never holds a raw NUL.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("invalid JSON (NUL byte at offset {})", nul);
  StrictBuilder b(max_depth);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return fail("invalid JSON ({})", e.what());
  }
  if (!ok) return fail("invalid JSON ({})", b.error_.empty() ? std::string("malformed") : b.error_);
  return std::move(b.root);
}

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
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  return nullptr;
}

bool Record::absent(std::string_view field) const {
  const Json* v = find(field);
  return v == nullptr || v->is_null();
}

Result<std::uint64_t> get_u64(const Json& v, std::string_view what, std::uint64_t min,
                              std::uint64_t max) {
  std::uint64_t n;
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
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string dump_pretty(const OrderedJson& v) {
  return v.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace kelvane_base::json
