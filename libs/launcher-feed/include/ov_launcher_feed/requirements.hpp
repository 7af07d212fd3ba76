#pragma once
// The JSON form of build requirements and platform keys inside signed
// documents. The types belong to the machine library; this is how signed
// documents carry them.
#include "ov_launcher_feed/error.hpp"

#include "kelvane_base/json.hpp"
#include "ov_machine/model.hpp"

#include <optional>
#include <string_view>

namespace ov_launcher_feed {

using ov_machine::model::GpuRequirement;
using ov_machine::model::MinOs;
using ov_machine::model::Platform;
using ov_machine::model::Requirements;

// A missing value (nullptr) or null is "no requirements"; an empty object is
// present requirements with every field absent. Any reading failure is
// `Error::Unreadable`.
kelvane_base::Result<std::optional<Requirements>, Error> read_requirements(const kelvane_base::json::Json* value);

// One of the six platform texts, exactly; anything else is `Error::Unreadable`.
kelvane_base::Result<Platform, Error> read_platform(const kelvane_base::json::Json& value);

// Field-by-field equality: absent equals only absent, an absent `gpu` differs
// from "none", an empty `cpu_features` equals a missing one, texts compare
// byte for byte.
inline bool same_requirements(const std::optional<Requirements>& a,
                              const std::optional<Requirements>& b) {
  return a == b;
}

}  // namespace ov_launcher_feed
