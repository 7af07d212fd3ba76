#pragma once
// Strict JSON for signed documents, with one exception the formats allow: in
// a few objects that are maps (not records) a name given twice keeps the
// later value. Everything else follows kelvane_base::json::parse_strict.
#include "kelvane_base/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_launcher_feed::detail {

using Step = kelvane_base::json::PathStep;

// Called with the path from the document root to an object in which a key
// repeats; true lets the later value replace the earlier one.
using DuplicatePolicy = bool (*)(const std::vector<Step>& path);

std::optional<kelvane_base::json::Json> parse_document(std::string_view text,
                                                       DuplicatePolicy allow_duplicate,
                                                       std::size_t max_depth = 64);

}  // namespace ov_launcher_feed::detail
