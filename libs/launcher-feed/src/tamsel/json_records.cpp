#include "tamsel/json_records.hpp"

#include <limits>

namespace ov_launcher_feed::tamsel::detail {

namespace {

class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (stack_.size() >= max_depth) return false;
    Json* p = put_container(Json::object());
    return p != nullptr;
  }
  bool key(Json::string_t& k) {
    Json& obj = *stack_.back();
    if (obj.contains(k)) doc_.duplicates.emplace(obj.get_ptr<Json::object_t*>(), k);
    pending_ = &obj[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= max_depth) return false;
    return put_container(Json::array()) != nullptr;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  Document& doc_;
  std::vector<Json*> stack_;
  Json* pending_ = nullptr;
  bool has_root_ = false;

  Json* place(Json v) {
    if (stack_.empty()) {
      if (has_root_) return nullptr;
      has_root_ = true;
      doc_.root = std::move(v);
      return &doc_.root;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // A later value for a repeated key replaces the earlier one.
    *pending_ = std::move(v);
    return pending_;
  }
  bool put(Json v) { return place(std::move(v)) != nullptr; }
  Json* put_container(Json v) {
    Json* p = place(std::move(v));
    if (p) stack_.push_back(p);
    return p;
  }
};

}  // namespace

std::optional<Document> parse(std::string_view text) {
  Document doc;
  Builder b(doc);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true))
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return doc;
}

std::optional<Record> Record::open(const Document& doc, const Json& v,
                                   std::vector<std::string_view> fields) {
  if (v.is_array()) {
    if (v.size() != fields.size()) return std::nullopt;
  } else if (v.is_object()) {
    const void* id = v.get_ptr<const Json::object_t*>();
    for (auto f : fields)
      if (doc.duplicates.contains({id, std::string(f)})) return std::nullopt;
  } else {
    return std::nullopt;
  }
  Record r;
  r.value_ = &v;
  r.fields_ = std::move(fields);
  return r;
}

const Json* Record::find(std::string_view field) const {
  if (value_->is_array()) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == field) return &(*value_)[i];
    return nullptr;
  }
  auto it = value_->find(std::string(field));
  return it == value_->end() ? nullptr : &*it;
}

std::optional<std::string> get_text(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> get_u64(const Json* v, std::uint64_t max) {
  if (!v) return std::nullopt;
  std::uint64_t n;
  if (v->is_number_unsigned()) {
    n = v->get<std::uint64_t>();
  } else if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i < 0) return std::nullopt;
    n = static_cast<std::uint64_t>(i);
  } else {
    return std::nullopt;
  }
  if (n > max) return std::nullopt;
  return n;
}

std::optional<std::int64_t> get_i64(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace ov_launcher_feed::tamsel::detail
