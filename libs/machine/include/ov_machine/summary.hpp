#pragma once
// The "This computer" panel's lines, worded here beside the record rather
// than in the window's catalogs. Pure; callable from any thread.
#include "ov_machine/model.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov_machine::summary {

// (label, value) pairs in panel order; Arabic when the code's primary subtag
// is "ar" in any letter case, English otherwise.
std::vector<std::pair<std::string, std::string>> summary(const model::Profile& profile,
                                                         std::string_view language);

}  // namespace ov_machine::summary
