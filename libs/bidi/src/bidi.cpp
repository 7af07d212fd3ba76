/*
 * Splits UTF-8 text into pieces of one direction, puts them in left-to-right screen order and lays
 * them out as lines of measured galleys. pieces() gives each character a class, settles brackets
 * first and the remaining neutrals after them, then cuts the text into pieces in logical order.
 * BidiLayout::build does this per paragraph, wraps the pieces while they are still logical, and
 * calls visual_order on each finished line. The text inside a piece stays in logical order
 * throughout; the measure callback is told its direction instead. paint only aligns and draws what
 * build stored.
 */
#include "ov_dialogs/bidi.hpp"

#include "kelvane_base/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace ov_dialogs::bidi {
namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

struct Char {
  char32_t code;
  std::size_t begin;  // byte range in the text
  std::size_t end;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = kelvane_base::text::next_char(text, i);
    out.push_back({c, start, i});
  }
  return out;
}

// The result is never empty: empty text gives one empty paragraph, and "a\n\nb" gives three. build
// relies on this to produce a line for blank text. The views point into the given text.
std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find('\n', start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    // After a final newline start equals the text size, which substr accepts, so a last empty
    // paragraph follows.
    start = at + 1;
  }
}

bool has_arabic_block_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (in_arabic_blocks(kelvane_base::text::next_char(text, i))) return true;
  }
  return false;
}

// class_of makes these digits Ltr; bracket resolution has to tell them apart from letters.
bool is_digit(char32_t c) {
  return in(c, '0', '9') || in(c, 0x0660, 0x0669) || in(c, 0x06F0, 0x06F9);
}

// Matching brackets of a paragraph, as opening and closing indexes ordered
// by the opening one. A bracket without its partner pairs with nothing, and
// nesting deeper than 63 gives up on the rest, as the Unicode pairing does.
std::vector<std::pair<std::size_t, std::size_t>> bracket_pairs(const std::vector<Char>& chars,
                                                               const std::vector<Class>& classes) {
  constexpr std::size_t kDepth = 63;
  std::vector<std::pair<char32_t, std::size_t>> open;  // the closing partner expected, and where
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (classes[i] != Class::Neutral) continue;
    const auto c = static_cast<UChar32>(chars[i].code);
    const auto type = u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
    if (type == U_BPT_OPEN) {
      // Pairs closed before this point are kept; openings still waiting stay unpaired.
      if (open.size() == kDepth) break;
      open.emplace_back(static_cast<char32_t>(u_getBidiPairedBracket(c)), i);
    } else if (type == U_BPT_CLOSE) {
      // The innermost matching opening wins, and the resize drops it with everything opened after
      // it. In "([)]" the ")" pairs with "(", "[" is discarded, and "]" finds no partner. A
      // closing bracket without a match leaves the stack as it was.
      for (std::size_t k = open.size(); k-- > 0;) {
        if (open[k].first != chars[i].code) continue;
        out.emplace_back(open[k].second, i);
        open.resize(k);
        break;
      }
    }
  }
  // Pairs were collected in order of their closing bracket. The resolver needs an outer pair
  // before those inside it, as its result counts as strong context for them.
  std::sort(out.begin(), out.end());
  return out;
}

// A left-to-right phrase keeps its brackets in a line of the other
// direction: "Debian 12 (bookworm)" must not lose its closing bracket to the
// far end of an Arabic line. A pair takes the base direction when the text
// inside has a strong character of it; else the other direction when the
// text inside has one of that and so does the nearest strong character
// before the pair; else it stays neutral. Digits count as the nearest letter
// before them, since they read with it.
void resolve_bracket_pairs(const std::vector<Char>& chars, std::vector<Class>& classes, Class base) {
  const auto pairs = bracket_pairs(chars, classes);
  if (pairs.empty()) return;
  // A working copy in which digits carry the direction of the letter before them, or the base when
  // there is none. The digits in classes stay Ltr, so in "نسخة (1.2)" on a right-to-left base the
  // brackets become Rtl while the number still reads left to right.
  std::vector<Class> as(classes);
  Class letter = base;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (is_digit(chars[i].code))
      as[i] = letter;
    else if (classes[i] != Class::Neutral)
      letter = classes[i];
  }
  for (const auto& [open, close] : pairs) {
    bool has_base = false;
    bool has_other = false;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (as[i] == Class::Neutral) continue;
      has_base = has_base || as[i] == base;
      has_other = has_other || as[i] != base;
    }
    // Such a pair is left to the neutral pass in pieces().
    if (!has_base && !has_other) continue;
    Class resolved = base;
    if (!has_base) {
      // Reaching the start of the paragraph counts as the base, so "(ok)" on a right-to-left base
      // gets Rtl brackets, while "Debian 12 (bookworm)" finds the 2, which counts as Ltr after
      // "Debian".
      Class before = base;  // pairs already resolved count as strong
      for (std::size_t i = open; i-- > 0;) {
        if (as[i] != Class::Neutral) {
          before = as[i];
          break;
        }
      }
      resolved = before;
    }
    // classes is the result for the caller; as lets later pairs see this one.
    classes[open] = as[open] = resolved;
    classes[close] = as[close] = resolved;
  }
}

}  // namespace

bool in_arabic_blocks(char32_t c) {
  return in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x077F) || in(c, 0x08A0, 0x08FF) || in(c, 0xFB50, 0xFDFF) ||
         in(c, 0xFE70, 0xFEFF);
}

// The digit test must come first, because Arabic-Indic digits lie inside the Arabic blocks and
// would otherwise become Rtl. Alphabetic characters outside those blocks count as Ltr, Hebrew
// letters included.
Class class_of(char32_t c) {
  if (in(c, '0', '9') || in(c, 0x0660, 0x0669) || in(c, 0x06F0, 0x06F9)) return Class::Ltr;
  if (in_arabic_blocks(c)) return c == 0x066B || c == 0x066C ? Class::Neutral : Class::Rtl;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return Class::Ltr;
  return Class::Neutral;
}

// Digits count as strong here, so "123 عربي" gives false, as does text with no strong character.
bool first_strong_rtl(std::string_view text) {
  for (const auto& c : decode(text)) {
    const Class k = class_of(c.code);
    if (k != Class::Neutral) return k == Class::Rtl;
  }
  return false;
}

std::vector<Piece> pieces(std::string_view text, bool rtl) {
  const auto chars = decode(text);
  const Class base = rtl ? Class::Rtl : Class::Ltr;
  std::vector<Class> classes(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) classes[i] = class_of(chars[i].code);
  // This must run before the neutral pass, since bracket_pairs skips brackets that already have a
  // direction.
  resolve_bracket_pairs(chars, classes, base);

  for (std::size_t i = 0; i < chars.size();) {
    if (classes[i] != Class::Neutral) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && classes[j] == Class::Neutral) ++j;
    // The text's edges count as the base. A run between equal neighbours joins them, otherwise it
    // takes the base: in "نص (Name" on a left-to-right base, " (" becomes Ltr.
    const Class before = i == 0 ? base : classes[i - 1];
    const Class after = j == chars.size() ? base : classes[j];
    const Class resolved = before == after ? before : base;
    std::fill(classes.begin() + static_cast<std::ptrdiff_t>(i), classes.begin() + static_cast<std::ptrdiff_t>(j),
              resolved);
    i = j;
  }

  std::vector<Piece> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const bool char_rtl = classes[i] == Class::Rtl;
    const bool is_space = chars[i].code == U' ';
    // Within right-to-left text, brackets and punctuation from outside the Arabic blocks get
    // pieces apart from the letters.
    const bool block_change =
        char_rtl && i > 0 && in_arabic_blocks(chars[i].code) != in_arabic_blocks(chars[i - 1].code);
    const auto piece_text = text.substr(chars[i].begin, chars[i].end - chars[i].begin);
    // Testing the previous piece as well keeps a space alone on both sides, so two spaces make two
    // pieces; build counts on one character per space piece.
    if (out.empty() || out.back().rtl != char_rtl || is_space || out.back().space || block_change) {
      out.push_back(Piece{std::string(piece_text), char_rtl, is_space});
    } else {
      out.back().text += piece_text;
    }
  }
  return out;
}

// Returns logical piece indexes from left to right on screen. "Save As حفظ" on a right-to-left
// base has levels 2 2 2 1 1: reversing level 2 gives 2 1 0 3 4, then reversing the whole gives 4 3
// 0 1 2, so the Latin words keep their order.
std::vector<std::size_t> visual_order(const std::vector<Piece>& list, bool rtl) {
  std::vector<int> levels(list.size());
  int highest = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    levels[i] = list[i].rtl ? 1 : (rtl ? 2 : 0);
    highest = std::max(highest, levels[i]);
  }
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Going from high to low is what turns nested runs back into reading order.
  for (int level = highest; level >= 1; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return order;
}

std::string visual_string(std::string_view text, bool rtl) {
  const auto list = pieces(text, rtl);
  std::string out;
  out.reserve(text.size());
  for (const auto i : visual_order(list, rtl)) out += list[i].text;
  return out;
}

// Swaps the characters but not their order. In "(نص)" the closing bracket lands leftmost, so it
// has to be drawn as "(" for the pair to enclose the word.
std::string mirror_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = kelvane_base::text::next_char(text, i);
    switch (c) {
      case U'(': c = U')'; break;
      case U')': c = U'('; break;
      case U'<': c = U'>'; break;
      case U'>': c = U'<'; break;
      case U'[': c = U']'; break;
      case U']': c = U'['; break;
      case U'{': c = U'}'; break;
      case U'}': c = U'{'; break;
      case U'\u00AB': c = U'\u00BB'; break;
      case U'\u00BB': c = U'\u00AB'; break;
      default: break;
    }
    kelvane_base::text::append_utf8(out, c);
  }
  return out;
}

// A space gives no galleys, so build must advance by its width itself. The galleys of other pieces
// are listed from left to right.
std::vector<GalleyPtr> piece_galleys(const Piece& piece, const Measure& measure) {
  std::vector<GalleyPtr> out;
  if (piece.space) return out;
  if (piece.rtl) {
    out.push_back(measure(mirror_brackets(piece.text), true));
  } else if (!has_arabic_block_char(piece.text)) {
    out.push_back(measure(piece.text, false));
  } else {
    // Arabic-Indic digits: one block per character so they stay left to right.
    for (std::size_t i = 0; i < piece.text.size();) {
      const std::size_t start = i;
      kelvane_base::text::next_char(piece.text, i);
      out.push_back(measure(std::string_view(piece.text).substr(start, i - start), false));
    }
  }
  return out;
}

BidiLayout BidiLayout::build(const Measure& measure, std::string_view text, bool rtl, float max_width) {
  const float base_height = measure(" ", false)->height;
  // The width a space adds between letters, held to at least 1 so that words stay apart.
  const float space_width = std::max(measure("a a", false)->width - measure("aa", false)->width, 1.0f);

  BidiLayout layout;
  for (const auto paragraph : split_paragraphs(text)) {
    const auto list = pieces(paragraph, rtl);
    std::vector<std::vector<GalleyPtr>> blocks(list.size());
    std::vector<float> widths(list.size(), 0.0f);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].space) {
        widths[i] = space_width;  // a space piece is exactly one character
        continue;
      }
      blocks[i] = piece_galleys(list[i], measure);
      for (const auto& g : blocks[i]) widths[i] += g->width;
    }

    // Break into ranges of pieces; a word never breaks inside.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Lines break only at spaces of the base direction, so a phrase of the other direction moves
    // as a whole, even when it is wider than the line.
    const auto base_space = [&](std::size_t i) { return list[i].space && list[i].rtl == rtl; };
    std::size_t line_start = 0;
    float x = 0;
    std::size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && base_space(i)) x += widths[i++];
      if (i == list.size()) break;
      std::size_t j = i;
      float word = 0;
      while (j < list.size() && !base_space(j)) word += widths[j++];
      bool holds_word = false;
      // Without this check an overlong first word would leave an empty line before it. With 10 per
      // character and a limit of 75, "aaa bbb ccc" reaches 80 after the second space; adding 30
      // exceeds the limit, so "ccc" starts a new line.
      for (std::size_t k = line_start; k < i; ++k) holds_word = holds_word || !list[k].space;
      if (x + word > max_width && holds_word) {
        ranges.emplace_back(line_start, i);
        line_start = i;
        x = 0;
      }
      x += word;
      i = j;
    }
    // Added even for an empty paragraph, which keeps its blank line.
    ranges.emplace_back(line_start, list.size());

    for (auto [begin, end] : ranges) {
      while (begin < end && list[begin].space) ++begin;
      while (end > begin && list[end - 1].space) --end;
      // Spaces are trimmed before ordering; a trailing one on a right-to-left base would otherwise
      // move to the left edge and shift the line.
      std::vector<Piece> line_pieces(list.begin() + static_cast<std::ptrdiff_t>(begin),
                                     list.begin() + static_cast<std::ptrdiff_t>(end));
      Line line;
      float line_x = 0;
      float tallest = base_height;
      for (const auto k : visual_order(line_pieces, rtl)) {
        // visual_order counts from the start of the line, while blocks and widths use paragraph
        // indexes.
        const std::size_t p = begin + k;
        if (list[p].space) {
          line_x += widths[p];
          continue;
        }
        for (const auto& g : blocks[p]) {
          line.items.emplace_back(g, line_x);
          line_x += g->width;
          tallest = std::max(tallest, g->height);
        }
      }
      line.width = line_x;
      line.height = tallest + LINE_GAP;
      layout.width = std::max(layout.width, line.width);
      layout.height += line.height;
      layout.lines.push_back(std::move(line));
    }
  }
  return layout;
}

// Start means the left edge whatever the text direction. A line wider than the rectangle runs past
// it, since nothing is clipped here.
void BidiLayout::paint(const Rect& rect, Align align,
                       const std::function<void(const Galley& galley, float x, float y)>& draw) const {
  float y = rect.y;
  for (const auto& line : lines) {
    float left = rect.x;
    if (align == Align::Center) left = rect.x + rect.width / 2 - line.width / 2;
    if (align == Align::End) left = rect.x + rect.width - line.width;
    for (const auto& [galley, offset] : line.items) {
      if (galley->text.empty()) continue;
      // Centres the galley in the line without its gap: in a line of height 22 with a gap of 2, a
      // galley 12 high is drawn 4 below the top.
      draw(*galley, left + offset, y + (line.height - LINE_GAP - galley->height) / 2);
    }
    y += line.height;
  }
}

}  // namespace ov_dialogs::bidi
