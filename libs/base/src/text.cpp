/*
 * Decodes, repairs, cuts and compares text held as UTF-8 bytes, using ICU for decoding and
 * character classes. `next_char` is the shared decoder: repairing, escaping and trimming walk a
 * string by calling it with an index that it moves past each character. Ill-formed bytes come back
 * from it as U+FFFD, so code that must tell them from a genuine U+FFFD runs its own decoding loop.
 * No state is kept. Functions that return a `std::string_view` point into the caller's bytes,
 * which must outlive the result.
 */
#include "kelvane_base/text.hpp"

#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane_base::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t j = 0;
  while (j < n) {
    UChar32 c;
    U8_NEXT(p, j, n, c);
    if (c < 0) return false;
  }
  return true;
}

// Well-formed input is copied unchanged. Otherwise each ill-formed sequence becomes one U+FFFD:
// "a\xFFb" turns into "a", EF BF BD, "b". A single bad byte grows to three, hence the spare room
// in the reservation.
std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = next_char(s, i);
    if (c == U'\uFFFD') {
      out += "\xEF\xBF\xBD";  // also a genuine U+FFFD, which is the same bytes
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// Needs `i < s.size()`, since the macro reads a byte before it checks anything. It moves `i`
// forward even over ill-formed bytes, which is what makes the callers' loops end.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto j = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, j, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(j);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool err = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), err);
  // Surrogates and values above U+10FFFF have no UTF-8 form, so U+FFFD is appended in their place.
  if (err) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string_view prefix_at_boundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // `s[cut]` is the first byte left out, and is in range because `s` is longer than the limit.
  // With bytes 61 C3 A9 and a limit of 2, A9 is a continuation byte, so the cut moves to 1 and
  // just "a" remains.
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // straddles the limit.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::string shorten(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::string out(prefix_at_boundary(s, max_bytes));
  // The ellipsis takes three bytes on top of the limit, so a shortened result can be up to
  // `max_bytes + 3` bytes long.
  out += "\xE2\x80\xA6";
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool has_control(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t j = 0;
  while (j < n) {
    UChar32 c;
    U8_NEXT(p, j, n, c);
    // Ill-formed bytes count as a control here. Going through `next_char` would hide them behind
    // U+FFFD. The direction marks that `escape_controls` escapes do not count.
    if (c < 0 || is_control(static_cast<char32_t>(c))) return true;
  }
  return false;
}

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = next_char(s, i);
    // The marks that turn the direction of what follows count too: they
    // could make a name read as something else.
    const bool direction = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (is_control(c) || direction) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
      out += escaped;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    char32_t c = next_char(s, j);
    if (!is_white_space(c)) break;
    start = j;
  }
  std::size_t end = s.size();
  while (end > start) {
    // A character is at most four bytes; step back to its lead byte.
    std::size_t b = end - 1;
    while (b > start && end - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t j = b;
    char32_t c = next_char(s, j);
    // Stray bytes after a white-space character decode as that character
    // too; only a character that ends exactly at `end` may be trimmed.
    if (j != end || !is_white_space(c)) break;
    // Reached when the character fills `b` to `end` exactly. For a trailing U+3000 (E3 80 80), `b`
    // goes back two bytes to E3, and all three are dropped at once.
    end = b;
  }
  return s.substr(start, end - start);
}

// Gives one part more than there are separators and keeps empty ones: "a,,b" gives "a", "" and
// "b", and an empty input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Folds A to Z alone, whatever the locale, so bytes of non-ASCII characters must match exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kelvane_base::text
