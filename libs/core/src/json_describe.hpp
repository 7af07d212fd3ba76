#pragma once
// Names a JSON value the way type errors of record readers show it:
// string "x", integer `5`, floating point `1.5`, boolean `true`, null,
// sequence, map.
#include "kelvane_base/json.hpp"
#include "kelvane_base/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace kelvane_launcher_core::detail {

inline std::string describe_json(const kelvane_base::json::Json& v) {
  using Json = kelvane_base::json::Json;
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string:
      // Bounded: the value may be anything a file held.
      return fmt::format("string \"{}\"", kelvane_base::text::shorten(v.get_ref<const std::string&>(), 64));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace kelvane_launcher_core::detail
