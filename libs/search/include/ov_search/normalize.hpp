#pragma once
// The comparison form of every text the search looks at: Arabic marks and
// invisible characters dropped, common Arabic letter variants and digit forms
// folded, lower-cased, and every run of non-alphanumeric characters reduced
// to one space (none at either end).
#include <string>
#include <string_view>

namespace ov_search {

std::string normalize(std::string_view text);

// Arabic honorifics, vowel and Quranic marks, tatweel, superscript alef,
// zero-width characters and directional controls: characters a user never
// types on purpose and that must not split or change a word.
bool is_ignorable(char32_t c);

// The full Unicode lower-case mapping of one character, appended to out.
void append_lower(std::string& out, char32_t c);

}  // namespace ov_search
