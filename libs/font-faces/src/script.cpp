/*
 * Defines which characters a font must map before it counts as covering a script, and the display
 * name of each script. required_chars builds its list afresh on every call, from inclusive code
 * point ranges where the letters are contiguous and from sample UTF-8 text where they are not or
 * where a full set would be too large.
 */
#include "ov_fonts/script.hpp"

#include "kelvane_base/text.hpp"

namespace ov_fonts::script {
namespace {

// Both ends are included, so 0x41 to 0x5A adds 26 letters.
void add_range(std::vector<char32_t>& out, char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) out.push_back(c);
}

void add_text(std::vector<char32_t>& out, std::string_view utf8) {
  // The loop has no increment of its own: next_char moves i past the character it decodes.
  for (std::size_t i = 0; i < utf8.size();) out.push_back(kelvane_base::text::next_char(utf8, i));
}

}  // namespace

std::string_view name(Script script) {
  switch (script) {
    case Script::Latin: return "Latin";
    case Script::Arabic: return "Arabic";
    case Script::Hebrew: return "Hebrew";
    case Script::Greek: return "Greek";
    case Script::Cyrillic: return "Cyrillic";
    case Script::Armenian: return "Armenian";
    case Script::Georgian: return "Georgian";
    case Script::Devanagari: return "Devanagari";
    case Script::Bengali: return "Bengali";
    case Script::Tamil: return "Tamil";
    case Script::Thai: return "Thai";
    case Script::Han: return "Han";
    case Script::Kana: return "Kana";
    case Script::Hangul: return "Hangul";
  }
  return "";
}

std::vector<char32_t> required_chars(Script script) {
  std::vector<char32_t> out;
  switch (script) {
    case Script::Latin:
      add_range(out, 0x41, 0x5A);
      add_range(out, 0x61, 0x7A);
      break;
    case Script::Arabic:
      add_range(out, 0x0621, 0x063A);
      add_range(out, 0x0641, 0x064A);
      break;
    case Script::Hebrew: add_range(out, 0x05D0, 0x05EA); break;
    case Script::Greek:
      // U+03A2 is unassigned (there is no capital final sigma).
      add_range(out, 0x0391, 0x03A1);
      add_range(out, 0x03A3, 0x03A9);
      add_range(out, 0x03B1, 0x03C9);
      break;
    case Script::Cyrillic: add_range(out, 0x0410, 0x044F); break;
    case Script::Armenian: add_range(out, 0x0531, 0x0556); break;
    case Script::Georgian: add_range(out, 0x10D0, 0x10F0); break;
    case Script::Devanagari: add_range(out, 0x0905, 0x0939); break;
    case Script::Bengali:
      // The range spans 37 code points, and the five skipped ones are unassigned in Unicode.
      // Requiring them would keep ordinary Bengali fonts from matching, so 32 remain.
      for (char32_t c = 0x0995; c <= 0x09B9; ++c) {
        if (c != 0x09A9 && c != 0x09B1 && c != 0x09B3 && c != 0x09B4 && c != 0x09B5) out.push_back(c);
      }
      break;
    case Script::Tamil: add_text(out, "அஆஇஈஉஊஎஏஐஒஓஔகஙசஞடணதநபமயரலவழளறன"); break;
    case Script::Thai: add_range(out, 0x0E01, 0x0E2E); break;
    // A small sample of common characters stands for the script, so coverage here does not promise
    // a full Han repertoire.
    case Script::Han: add_text(out, "一二三人大中日月山水木火土上下天"); break;
    case Script::Kana:
      // All 46 basic hiragana plus the first ten katakana, 56 in total.
      add_text(out,
               "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
               "アイウエオカキクケコ");
      break;
    case Script::Hangul: add_text(out, "가나다라마바사아자차카타파하한국어"); break;
  }
  return out;
}

}  // namespace ov_fonts::script
