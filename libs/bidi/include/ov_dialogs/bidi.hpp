#pragma once
// Lays out texts that mix Arabic with Latin words, digits and brackets: cuts
// them into runs of one direction, orders the runs of each line visually and
// wraps at a width. A small layout of its own, not the full Unicode
// bidirectional algorithm: three character classes, no explicit embeddings,
// two levels per paragraph and a fixed list of mirrored brackets. Matching
// bracket pairs are resolved as the Unicode algorithm resolves them, so a
// phrase of one direction keeps its brackets inside a line of the other.
//
// Measuring is passed in, so the layout runs without a window: the toolkit
// side lays each block out (for right-to-left blocks after shaping them with
// display_run from arabic_shaping.hpp when the toolkit cannot shape) and
// reports its size.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov_dialogs::bidi {

enum class Class { Ltr, Rtl, Neutral };

Class class_of(char32_t c);
bool in_arabic_blocks(char32_t c);

struct Piece {
  std::string text;  // logical order
  bool rtl = false;
  bool space = false;  // a single U+0020
  bool operator==(const Piece&) const = default;
};

// True when the text's first strongly directional character is right to
// left: the base on which a text of its own (a language's own name) reads,
// whatever the language around it. A text without one is left to right.
bool first_strong_rtl(std::string_view text);

std::vector<Piece> pieces(std::string_view text, bool rtl);
// Piece indexes in visual order, left to right on screen.
std::vector<std::size_t> visual_order(const std::vector<Piece>& pieces, bool rtl);
// The pieces' texts joined in visual order; characters inside a piece stay in
// logical order and nothing is mirrored.
std::string visual_string(std::string_view text, bool rtl);

// One block of text laid out by the toolkit without wrapping.
struct Galley {
  std::string text;  // as handed to the toolkit (brackets mirrored in right-to-left runs)
  bool rtl = false;  // a right-to-left run: the toolkit joins and orders its letters
  float width = 0;
  float height = 0;
  std::shared_ptr<const void> native;  // the toolkit's own laid-out object, if any
};
using GalleyPtr = std::shared_ptr<const Galley>;

// Lays a text out in the layout's font, unwrapped.
using Measure = std::function<GalleyPtr(std::string_view text, bool rtl)>;

// The blocks of one piece; none for a space piece.
std::vector<GalleyPtr> piece_galleys(const Piece& piece, const Measure& measure);

// Swaps the mirrored brackets ( ) < > [ ] { } « » of a right-to-left run.
std::string mirror_brackets(std::string_view text);

struct Line {
  std::vector<std::pair<GalleyPtr, float>> items;  // visual order, x from the line's start
  float width = 0;
  float height = 0;  // includes the 2-point gap
};

enum class Align { Start, Center, End };

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Text gap below every line, in points.
inline constexpr float LINE_GAP = 2.0f;

struct BidiLayout {
  std::vector<Line> lines;
  float width = 0;
  float height = 0;

  static BidiLayout build(const Measure& measure, std::string_view text, bool rtl, float max_width);

  // Calls draw for every non-empty block with its top-left corner.
  void paint(const Rect& rect, Align align,
             const std::function<void(const Galley& galley, float x, float y)>& draw) const;
};

}  // namespace ov_dialogs::bidi
