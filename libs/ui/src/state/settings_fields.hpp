#pragma once
// Field readers shared by the settings record and the branded block. They
// are strict about values: a value of another kind is an error naming the
// field and its record, never a silent default.
#include "kelvane_base/result.hpp"
#include "kelvane_base/struct_text.hpp"
#include "kelvane_base/text.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::settings_fields {

namespace st = kelvane_base::struct_text;
using kelvane_base::fail;
using kelvane_base::Result;

inline Result<bool> flag(const st::Value& v, std::string_view key, std::string_view record) {
  if (auto b = v.as_bool()) return *b;
  return fail("invalid type for `{}` in {}: expected a boolean", key, record);
}

inline Result<std::string> text(const st::Value& v, std::string_view key, std::string_view record) {
  if (const auto* t = v.as_text()) return *t;
  return fail("invalid type for `{}` in {}: expected a string", key, record);
}

// A list of texts read as an ordered set: repeats collapse, order is the set's.
inline Result<std::set<std::string>> text_set(const st::Value& v, std::string_view key,
                                              std::string_view record) {
  if (!v.is(st::Value::Kind::List))
    return fail("invalid type for `{}` in {}: expected a sequence", key, record);
  std::set<std::string> out;
  for (const auto& item : v.items()) {
    auto t = text(item, key, record);
    if (!t) return t.error_value();
    out.insert(std::move(*t));
  }
  return out;
}

inline st::Value text_list(const std::set<std::string>& set) {
  std::vector<st::Value> items;
  items.reserve(set.size());
  for (const auto& s : set) items.push_back(st::Value::text(s));
  return st::Value::list(std::move(items));
}

// The reader refuses a whole document that is not UTF-8, so a text that is
// not UTF-8 must never be written: it would cost every other setting on
// the next start. The first such text's field is named.
inline const std::string* first_invalid_text(const st::Value& v) {
  using K = st::Value::Kind;
  switch (v.kind()) {
    case K::Text:
      return kelvane_base::text::is_valid_utf8(*v.as_text()) ? nullptr : v.as_text();
    case K::Option:
      return v.has_value() ? first_invalid_text(*v.inner()) : nullptr;
    case K::List:
    case K::Tuple:
      for (const auto& item : v.items())
        if (const auto* bad = first_invalid_text(item)) return bad;
      return nullptr;
    case K::Map:
      for (const auto& [k, item] : v.entries()) {
        if (const auto* bad = first_invalid_text(k)) return bad;
        if (const auto* bad = first_invalid_text(item)) return bad;
      }
      return nullptr;
    case K::Record:
      for (const auto& [k, item] : v.fields())
        if (const auto* bad = first_invalid_text(item)) return bad;
      return nullptr;
    default: return nullptr;
  }
}

// The top-level field whose value holds a text that is not UTF-8, or empty.
inline std::string field_with_invalid_text(const st::Value& record) {
  for (const auto& [key, item] : record.fields())
    if (first_invalid_text(item)) return key;
  return {};
}

}  // namespace kelvane_launcher_ui::settings_fields
