/*
 * Reduces text to a form in which spellings that differ only in case, Arabic vowel marks, digit
 * style or punctuation compare equal. Each character goes through a fixed chain in normalize: drop
 * it if ignorable, fold it, test for letter or number, then lower-case and append. is_ignorable
 * and append_lower also serve the conversions in keyboard.cpp, so a change to either reaches both.
 */
#include "ov_search/normalize.hpp"

#include "kelvane_base/text.hpp"

#include <unicode/uchar.h>

namespace ov_search {
namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

char32_t fold(char32_t c) {
  // Both digit blocks land on ASCII: U+0663 minus 0x0630 is 0x33, the digit 3.
  if (in(c, 0x0660, 0x0669)) return c - 0x0630;
  if (in(c, 0x06F0, 0x06F9)) return c - 0x06C0;
  switch (c) {
    case 0x0622: case 0x0623: case 0x0625: case 0x0671: return 0x0627;
    case 0x0629: return 0x0647;
    case 0x0649: return 0x064A;
    default: return c;
  }
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  const auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  const auto gc = u_charType(uc);
  return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

}  // namespace

bool is_ignorable(char32_t c) {
  return in(c, 0x0610, 0x061A) || c == 0x061C || c == 0x0640 || in(c, 0x064B, 0x065F) ||
         c == 0x0670 || in(c, 0x06D6, 0x06DC) || in(c, 0x06DF, 0x06E4) ||
         in(c, 0x06E7, 0x06E8) || in(c, 0x06EA, 0x06ED) || in(c, 0x08D3, 0x08FF) ||
         in(c, 0x200B, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069) ||
         c == 0xFEFF;
}

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  // The only unconditional lower-case mapping longer than one character.
  if (c == 0x0130) {
    out += "i\xCC\x87";
    return;
  }
  kelvane_base::text::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t raw = kelvane_base::text::next_char(text, i);
    // Must come before the letter test: U+200B is no letter and would otherwise split a word in
    // two.
    if (is_ignorable(raw)) continue;
    const char32_t c = fold(raw);
    if (!is_alphanumeric(c)) {
      pending = true;
      continue;
    }
    // A gap of any length becomes one space, written only once another word follows, so the result
    // has none at either end.
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    if (c == 0x00DF || c == 0x1E9E) {
      out += "ss";
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

}  // namespace ov_search
