#pragma once
// A small reader of OpenType/TrueType font files held in memory: collection
// headers, the table directory, and the name, OS/2, post and cmap tables.
// Every read is bounds-checked against the bytes given; nothing is copied.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ov_fonts::sfnt {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

struct NameRecord {
  std::uint16_t platform_id = 0;
  std::uint16_t encoding_id = 0;
  std::uint16_t language_id = 0;
  std::uint16_t name_id = 0;
  Bytes text;  // raw, still encoded
  // The text as UTF-8 when its encoding is a Unicode one or Mac Roman and it
  // decodes cleanly; nothing otherwise.
  std::optional<std::string> decode() const;
};

class Face {
 public:
  // Parses face `index` of a single font or a collection; the error is the
  // reason in English.
  static std::variant<Face, std::string> parse(Bytes data, std::uint32_t index);

  // The table's bytes, found by binary search in the sorted directory (with a
  // linear fallback for fonts whose directory is not sorted); nothing when
  // absent or not inside the file.
  std::optional<Bytes> table(std::uint32_t tag) const;

  // Name records in stored order, up to the first one that is malformed
  // (platform above 4, or text outside the table).
  std::vector<NameRecord> name_records() const;

  // Glyph of a character, trying each Unicode subtable of the cmap in turn;
  // nothing when no subtable maps it to a glyph other than 0.
  std::optional<std::uint16_t> glyph_index(char32_t c) const;
  bool has_cmap() const { return !unicode_subtables_.empty(); }

  // usWeightClass when the OS/2 table is long enough for its version.
  std::optional<std::uint16_t> os2_weight() const;
  // The post table when it is at least 32 bytes.
  std::optional<Bytes> post() const;

 private:
  Face(Bytes data, std::uint32_t directory, std::uint16_t num_tables);
  void find_unicode_subtables();

  Bytes data_;
  std::uint32_t directory_ = 0;  // offset of the table directory in data_
  std::uint16_t num_tables_ = 0;
  std::vector<Bytes> unicode_subtables_;
};

}  // namespace ov_fonts::sfnt
