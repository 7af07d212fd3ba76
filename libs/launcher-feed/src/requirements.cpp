/*
 * Turns two JSON values into typed launcher data, reporting whatever cannot be converted as
 * Unreadable.
 */
#include "ov_launcher_feed/requirements.hpp"

namespace ov_launcher_feed {

kelvane_base::Result<std::optional<Requirements>, Error> read_requirements(const kelvane_base::json::Json* value) {
  // An absent or null value is a success holding nothing, so callers can tell "no requirements"
  // from bad ones.
  if (value == nullptr || value->is_null()) return std::optional<Requirements>{};
  auto r = Requirements::from_json_value(*value);
  if (!r) return Error::Unreadable;
  return std::optional<Requirements>(std::move(*r));
}

kelvane_base::Result<Platform, Error> read_platform(const kelvane_base::json::Json& value) {
  if (!value.is_string()) return Error::Unreadable;
  auto p = ov_machine::model::platform_from_text(value.get_ref<const std::string&>());
  if (!p) return Error::Unreadable;
  return *p;
}

}  // namespace ov_launcher_feed
