#pragma once
// Describes every face of a font file held in memory: names, weight, slant,
// fixed pitch, classification bytes and the writing scripts it can display.
#include "ov_fonts/script.hpp"
#include "ov_fonts/sfnt.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace ov_fonts::face {

struct FaceInfo {
  std::string family;
  std::string style;
  std::string full_name;
  std::vector<std::string> family_aliases;
  std::optional<std::filesystem::path> path;
  std::uint32_t collection_index = 0;
  std::uint16_t weight = 400;
  bool italic = false;
  bool monospace = false;
  std::int16_t family_class = 0;
  std::array<std::uint8_t, 10> panose{};
  std::set<script::Script> scripts;  // ordered as the Script values
};

struct FontError {
  enum class Kind { Parse, Empty };
  Kind kind = Kind::Parse;
  std::string message;  // the parser's description for Parse
};

template <class T>
class FontResult {
 public:
  FontResult(T value) : v_(std::move(value)) {}
  FontResult(FontError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  const T& operator*() const { return std::get<0>(v_); }
  T& operator*() { return std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const FontError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, FontError> v_;
};

// Every face that parses, in face order; the last face error when none does.
FontResult<std::vector<FaceInfo>> analyze_font_bytes(sfnt::Bytes bytes,
                                                     const std::optional<std::filesystem::path>& path = {});
FontResult<FaceInfo> analyze_face(sfnt::Bytes bytes, std::uint32_t index);

// The face's names of one name ID: trimmed, English and Unicode-platform
// records first, without repeats.
std::vector<std::string> names_for(const sfnt::Face& face, std::uint16_t name_id);

// The scripts whose every required character has a glyph.
std::set<script::Script> face_scripts(const sfnt::Face& face);

}  // namespace ov_fonts::face
