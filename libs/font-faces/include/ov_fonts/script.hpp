#pragma once
// Writing scripts a font face can display, each decided by a fixed list of
// characters that must all have a glyph.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ov_fonts::script {

enum class Script : std::uint8_t {
  Latin,
  Arabic,
  Hebrew,
  Greek,
  Cyrillic,
  Armenian,
  Georgian,
  Devanagari,
  Bengali,
  Tamil,
  Thai,
  Han,
  Kana,
  Hangul,
};

inline constexpr std::array<Script, 14> ALL_SCRIPTS{
    Script::Latin,      Script::Arabic,  Script::Hebrew, Script::Greek, Script::Cyrillic,
    Script::Armenian,   Script::Georgian, Script::Devanagari, Script::Bengali, Script::Tamil,
    Script::Thai,       Script::Han,     Script::Kana,   Script::Hangul,
};

std::string_view name(Script script);

// The characters that must all be mapped, ranges ascending, strings in order.
std::vector<char32_t> required_chars(Script script);

}  // namespace ov_fonts::script
