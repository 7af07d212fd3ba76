#pragma once
// Undoing a query typed with the wrong keyboard layout active, by key
// position between the US QWERTY and the Arabic layouts.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace ov_search {

// Key character and the Arabic text on the same key, in keyboard-row order.
extern const std::array<std::pair<char, std::string_view>, 34> KEY_TABLE;

std::string qwerty_to_arabic(std::string_view text);
std::string arabic_to_qwerty(std::string_view text);

}  // namespace ov_search
