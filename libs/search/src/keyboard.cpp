/*
 * Converts text between the characters typed on a Latin keyboard and those the same keys type in
 * an Arabic layout. Both directions work from KEY_TABLE, one decoded character at a time, and pass
 * characters without a key through. The way to Arabic lower-cases first, while the way back drops
 * ignorable characters and joins lam-alef pairs, so a round trip need not restore its input.
 */
#include "ov_search/keyboard.hpp"

#include "ov_search/normalize.hpp"

#include "kelvane_base/text.hpp"

#include <vector>

namespace ov_search {

// Keys must be ASCII and not capitals, since arabic_for_key turns away anything from 0x80 up and
// its caller lower-cases first. Only the 'b' entry holds two characters.
const std::array<std::pair<char, std::string_view>, 34> KEY_TABLE{{
    {'`', "\u0630"}, {'q', "\u0636"}, {'w', "\u0635"}, {'e', "\u062B"}, {'r', "\u0642"},
    {'t', "\u0641"}, {'y', "\u063A"}, {'u', "\u0639"}, {'i', "\u0647"}, {'o', "\u062E"},
    {'p', "\u062D"}, {'[', "\u062C"}, {']', "\u062F"}, {'a', "\u0634"}, {'s', "\u0633"},
    {'d', "\u064A"}, {'f', "\u0628"}, {'g', "\u0644"}, {'h', "\u0627"}, {'j', "\u062A"},
    {'k', "\u0646"}, {'l', "\u0645"}, {';', "\u0643"}, {'\'', "\u0637"}, {'z', "\u0626"},
    {'x', "\u0621"}, {'c', "\u0624"}, {'v', "\u0631"}, {'b', "\u0644\u0627"}, {'n', "\u0649"},
    {'m', "\u0629"}, {',', "\u0648"}, {'.', "\u0632"}, {'/', "\u0638"},
}};

namespace {

std::string_view arabic_for_key(char32_t c) {
  if (c >= 0x80) return {};
  for (const auto& [key, arabic] : KEY_TABLE) {
    if (static_cast<char32_t>(key) == c) return arabic;
  }
  return {};
}

// The key whose one-character Arabic text is c, or 0.
char key_for_arabic(char32_t c) {
  for (const auto& [key, arabic] : KEY_TABLE) {
    std::size_t i = 0;
    // next_char moves i past the character it reads, so i reaches the end only for one-character
    // texts. The 'b' entry therefore never matches here, and a lone lam gives 'g'.
    const char32_t first = kelvane_base::text::next_char(arabic, i);
    if (i == arabic.size() && first == c) return key;
  }
  return 0;
}

bool is_alef_form(char32_t c) { return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627; }

}  // namespace

std::string qwerty_to_arabic(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_lower(lowered, kelvane_base::text::next_char(text, i));
  std::string out;
  out.reserve(lowered.size() * 2);
  for (std::size_t i = 0; i < lowered.size();) {
    const std::size_t start = i;
    const char32_t c = kelvane_base::text::next_char(lowered, i);
    const auto arabic = arabic_for_key(c);
    if (!arabic.empty()) {
      out += arabic;
    } else {
      out.append(lowered, start, i - start);
    }
  }
  return out;
}

std::string arabic_to_qwerty(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = kelvane_base::text::next_char(text, i);
    if (!is_ignorable(c)) chars.push_back(c);
  }
  std::string out;
  out.reserve(chars.size());
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    // Look ahead before the single-key lookup, or lam and alef would come out as 'g' and 'h'.
    // Since "gh" types the same pair, it comes back as 'b'.
    if (c == 0x0644 && k + 1 < chars.size() && is_alef_form(chars[k + 1])) {
      out.push_back('b');
      ++k;
      continue;
    }
    if (const char key = key_for_arabic(c)) {
      out.push_back(key);
    } else {
      kelvane_base::text::append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace ov_search
