#pragma once
// The built-in catalog, generated at build time from libs/core/data.
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <string_view>

namespace kelvane_launcher_core::catalog::provider::orvik {

extern const Catalog ORVIK;

// The core repository's products as a pretty-printed JSON array of product
// records, each with its "repo_id"; read by the repository-product catalog.
extern const std::string_view SNAPSHOT_JSON;

}  // namespace kelvane_launcher_core::catalog::provider::orvik
