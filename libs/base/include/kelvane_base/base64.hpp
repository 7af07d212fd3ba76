#pragma once
// Base64, standard alphabet, canonical padding only: no white space, no
// missing or extra "=", no stray bits in the last character.
#include "kelvane_base/result.hpp"

#include <string>
#include <string_view>

namespace kelvane_base::base64 {

std::string encode(std::string_view bytes);
Result<std::string> decode_strict(std::string_view text);

}  // namespace kelvane_base::base64
