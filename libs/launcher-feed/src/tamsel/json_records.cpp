/*
 * Parses a document while noting repeated keys, then gives readers a uniform view of records
 * written as objects or as arrays. A Document must outlive the Records opened on it, because they
 * point into its tree. The get_ helpers accept the null that find returns, so a missing field and
 * one of the wrong type fail alike.
 */
#include "tamsel/json_records.hpp"

#include <limits>

namespace ov_launcher_feed::tamsel::detail {

std::optional<Document> parse(std::string_view text) {
  namespace json = kelvane_base::json;
  // Only white space may follow the document, so a NUL byte and anything
  // after it is refused; an integer beyond 64 bits is out of range, not a float.
  auto parsed = json::parse(text, json::ParseOptions{.max_depth = max_depth,
                                                     .duplicate_keys = json::DuplicateKeys::Record});
  if (!parsed.ok()) return std::nullopt;
  Document doc;
  for (json::RepeatedKey& repeated : parsed->repeated) {
    doc.duplicates.emplace(repeated.object, std::move(repeated.key));
  }
  // Duplicates are keyed by object address, so the tree is moved: a copy would hold its objects
  // elsewhere and the lookups in Record::open would miss.
  doc.root = std::move(parsed->root);
  return doc;
}

std::optional<Record> Record::open(const Document& doc, const Json& v,
                                   std::vector<std::string_view> fields) {
  if (v.is_array()) {
    if (v.size() != fields.size()) return std::nullopt;
  } else if (v.is_object()) {
    const void* id = v.get_ptr<const Json::object_t*>();
    // Only the listed fields are checked, so a repeated unknown key does no harm.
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
    // In array form the position in fields_ names the value; open has made both lengths equal.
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
    // 2^63 is the first value refused; a plain cast would turn it negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace ov_launcher_feed::tamsel::detail
