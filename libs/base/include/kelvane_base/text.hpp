#pragma once
// UTF-8 text helpers on ICU's Unicode properties.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_base::text {

bool is_valid_utf8(std::string_view s);
// s with every invalid sequence replaced by U+FFFD (one per maximal invalid
// subsequence); valid text comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// Cuts s at the last character boundary at or below max_bytes and appends
// "…" when anything was cut; s shorter than that is returned unchanged.
std::string shorten(std::string_view s, std::size_t max_bytes);

// The longest prefix of s of at most max_bytes that ends on a character boundary.
std::string_view prefix_at_boundary(std::string_view s, std::size_t max_bytes);

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view s);

// True for characters of general category Cc (C0, DEL, C1).
bool is_control(char32_t c);
// True when any character of s is a control character (invalid UTF-8 counts too).
bool has_control(std::string_view s);
bool is_white_space(char32_t c);
// s as plain text on one line, for the log and the window when it comes
// from a file another program may have written: control characters and the
// marks that turn the text's direction are written as "\u{XXXX}", invalid
// sequences as U+FFFD.
std::string escape_controls(std::string_view s);

// Decodes one character at s[i]; advances i. Returns U+FFFD on malformed input.
char32_t next_char(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// The pieces of s between separators; an empty s gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep);

std::string to_lower_ascii(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace kelvane_base::text
