/*
 * Reads the sfnt container behind TrueType and OpenType fonts and collections. Face::parse picks
 * the directory for one face, checks that it lies inside the data and requires usable head, hhea
 * and maxp tables before handing out a Face. The constructor collects the Unicode cmap subtables,
 * which glyph_index then searches in file order. Table access goes through Reader, which returns
 * nullopt for out-of-range offsets. Tables, name records and subtables are views into the caller's
 * buffer, so that buffer must outlive them.
 */
#include "ov_fonts/sfnt.hpp"

#include "kelvane_base/text.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

namespace ov_fonts::sfnt {
namespace {

constexpr std::uint32_t TRUETYPE = 0x00010000;
constexpr std::uint32_t APPLE_TRUE = tag("true");
constexpr std::uint32_t OPENTYPE = tag("OTTO");
constexpr std::uint32_t COLLECTION = tag("ttcf");

// Big-endian reads that fail instead of reading past the end.
struct Reader {
  Bytes data;
  // Subtracting after the first test avoids computing offset + n, which could wrap for huge values
  // and pass as in range.
  bool has(std::size_t offset, std::size_t n) const { return offset <= data.size() && n <= data.size() - offset; }
  std::optional<std::uint16_t> u16(std::size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
  }
  std::optional<std::uint32_t> u32(std::size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return (std::uint32_t(data[offset]) << 24) | (std::uint32_t(data[offset + 1]) << 16) |
           (std::uint32_t(data[offset + 2]) << 8) | std::uint32_t(data[offset + 3]);
  }
  std::optional<Bytes> slice(std::size_t offset, std::size_t n) const {
    if (!has(offset, n)) return std::nullopt;
    return data.subspan(offset, n);
  }
};

// Strict decoding: an odd length or an unpaired surrogate rejects the whole string instead of
// inserting a replacement character.
std::optional<std::string> decode_utf16be(Bytes text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char32_t unit = (char32_t(text[i]) << 8) | text[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= text.size()) return std::nullopt;
      const char32_t low = (char32_t(text[i + 2]) << 8) | text[i + 3];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each surrogate carries ten bits. For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low surrogate, on top of the loop's own step of 2.
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
    kelvane_base::text::append_utf8(out, unit);
  }
  return out;
}

std::optional<std::string> decode_mac_roman(Bytes text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("macintosh", &status), ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // A Mac Roman byte becomes at most three UTF-8 bytes. Four input bytes get a 13-byte buffer,
  // which is cut to the written length at the end.
  std::string out(text.size() * 3 + 1, '\0');
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) return std::nullopt;
  char* target = out.data();
  const char* source = reinterpret_cast<const char*>(text.data());
  // ICU accepts null pivot arguments only with flush set, so the whole string must be converted in
  // this one call.
  ucnv_convertEx(utf8, conv.get(), &target, out.data() + out.size(), &source, source + text.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &status);
  ucnv_close(utf8);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

// Used for name records. It also accepts platform 3 encoding 0 (symbol), which
// find_unicode_subtables leaves out for character mapping.
bool is_unicode_encoding(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10));
}

// cmap subtable lookups; each reads only inside the bytes from the subtable's
// start to the end of the cmap table.
std::optional<std::uint16_t> lookup_format0(const Reader& r, char32_t c) {
  if (c > 255) return std::nullopt;
  // One glyph byte per character follows a 6-byte header.
  const auto g = r.slice(6 + c, 1);
  if (!g) return std::nullopt;
  return (*g)[0];
}

std::optional<std::uint16_t> lookup_format4(const Reader& r, char32_t c) {
  if (c > 0xFFFF) return std::nullopt;
  const auto seg_x2 = r.u16(6);
  if (!seg_x2 || *seg_x2 < 2) return std::nullopt;
  const std::size_t segs = *seg_x2 / 2;
  // Four parallel arrays of 16-bit values, with a 2-byte pad after the end codes. With two
  // segments they start at 14, 20, 24 and 28.
  const std::size_t ends = 14, starts = 16 + 2 * segs, deltas = 16 + 4 * segs, ranges = 16 + 6 * segs;
  // Binary search for the first segment whose end is at or above c.
  std::size_t lo = 0, hi = segs;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto end = r.u16(ends + 2 * mid);
    if (!end) return std::nullopt;
    if (*end < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo == segs) return std::nullopt;
  const auto start = r.u16(starts + 2 * lo);
  const auto delta = r.u16(deltas + 2 * lo);
  const auto range = r.u16(ranges + 2 * lo);
  // The search only guarantees c <= end. A c below start falls in the gap between two segments and
  // has no glyph.
  if (!start || !delta || !range || c < *start) return std::nullopt;
  // The delta is added modulo 65536, so it can act as a negative number: 0x41 + 0xFFC0 wraps to
  // glyph 1.
  if (*range == 0) return static_cast<std::uint16_t>((c + *delta) & 0xFFFF);
  // A nonzero range offset counts from the position of its own entry in the ranges array, not from
  // the start of the subtable.
  const std::size_t at = ranges + 2 * lo + *range + 2 * (c - *start);
  const auto glyph = r.u16(at);
  // Zero means no glyph and must be tested before the delta is added, or it would turn into a
  // real-looking glyph number.
  if (!glyph || *glyph == 0) return std::nullopt;
  return static_cast<std::uint16_t>((*glyph + *delta) & 0xFFFF);
}

std::optional<std::uint16_t> lookup_format6(const Reader& r, char32_t c) {
  const auto first = r.u16(6);
  const auto count = r.u16(8);
  // Testing c < first beforehand keeps the unsigned subtraction from wrapping.
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(10 + 2 * (c - *first));
}

std::optional<std::uint16_t> lookup_format10(const Reader& r, char32_t c) {
  const auto first = r.u32(12);
  const auto count = r.u32(16);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  // Widening before doubling keeps a large index from overflowing 32 bits on 64-bit builds.
  return r.u16(20 + 2 * std::size_t(c - *first));
}

// Serves formats 12 and 13, which share a layout of sorted 12-byte groups: start, end, glyph. In
// format 12 the glyph number advances with the character, so a group from 0x41 with glyph 10 maps
// 0x43 to 12. In format 13 the whole group shares glyph 10.
std::optional<std::uint16_t> lookup_groups(const Reader& r, char32_t c, bool many_to_one) {
  const auto groups = r.u32(12);
  if (!groups) return std::nullopt;
  // Only the groups that fit in the table count, whatever the header says.
  const std::size_t fit = r.data.size() >= 16 ? (r.data.size() - 16) / 12 : 0;
  std::size_t lo = 0, hi = std::min<std::size_t>(*groups, fit);
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t at = 16 + 12 * mid;
    // These reads are dereferenced unchecked because mid stays below fit, which places the whole
    // group inside the data.
    const auto start = *r.u32(at);
    const auto end = *r.u32(at + 4);
    if (c < start) {
      hi = mid;
    } else if (c > end) {
      lo = mid + 1;
    } else {
      const auto glyph = *r.u32(at + 8);
      const std::uint64_t g = many_to_one ? glyph : std::uint64_t(glyph) + (c - start);
      // The sum is held in 64 bits so that it cannot wrap, and a glyph number beyond 16 bits is
      // treated as no mapping.
      if (g > 0xFFFF) return std::nullopt;
      return static_cast<std::uint16_t>(g);
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> lookup(Bytes subtable, char32_t c) {
  const Reader r{subtable};
  const auto format = r.u16(0);
  if (!format) return std::nullopt;
  std::optional<std::uint16_t> g;
  switch (*format) {
    case 0: g = lookup_format0(r, c); break;
    case 4: g = lookup_format4(r, c); break;
    case 6: g = lookup_format6(r, c); break;
    case 10: g = lookup_format10(r, c); break;
    case 12: g = lookup_groups(r, c, false); break;
    case 13: g = lookup_groups(r, c, true); break;
    default: return std::nullopt;
  }
  // Glyph 0 is the missing-glyph shape, so it counts as unmapped and lets glyph_index try the next
  // subtable.
  if (!g || *g == 0) return std::nullopt;
  return g;
}

}  // namespace

std::optional<std::string> NameRecord::decode() const {
  if (is_unicode_encoding(platform_id, encoding_id)) return decode_utf16be(text);
  // Mac encoding 0 is Roman. Other Mac scripts and unlisted encodings give nullopt, and names_for
  // skips such records.
  if (platform_id == 1 && encoding_id == 0) return decode_mac_roman(text);
  return std::nullopt;
}

Face::Face(Bytes data, std::uint32_t directory, std::uint16_t num_tables)
    : data_(data), directory_(directory), num_tables_(num_tables) {
  // Must run after the three members are set, since it calls table(), which reads them.
  find_unicode_subtables();
}

// Returns a message instead of a Face on failure. For a plain font, index 0 is the sole valid
// index.
std::variant<Face, std::string> Face::parse(Bytes data, std::uint32_t index) {
  const Reader r{data};
  const auto magic = r.u32(0);
  if (!magic) return std::string("not a font file (too short)");
  std::uint32_t directory = 0;
  if (*magic == COLLECTION) {
    const auto count = r.u32(8);
    if (!count) return std::string("malformed font collection header");
    if (index >= *count) return std::string("face index is out of bounds");
    const auto offset = r.u32(12 + 4 * std::size_t(index));
    if (!offset) return std::string("malformed font collection header");
    directory = *offset;
    // The collection entry must lead to a font header. This also rules out a collection nested in
    // a collection.
    const auto inner = r.u32(directory);
    if (!inner || (*inner != TRUETYPE && *inner != OPENTYPE && *inner != APPLE_TRUE)) {
      return std::string("unknown font magic");
    }
  } else if (*magic == TRUETYPE || *magic == OPENTYPE || *magic == APPLE_TRUE) {
    if (index != 0) return std::string("face index is out of bounds");
  } else {
    return std::string("unknown font magic");
  }
  const auto num_tables = r.u16(directory + 4);
  // Checks the full directory at once: a 12-byte header and 16 bytes per table record.
  if (!num_tables || !r.has(directory + 12, std::size_t(*num_tables) * 16)) {
    return std::string("malformed font (table directory outside the file)");
  }
  Face face(data, directory, *num_tables);
  const auto head = face.table(tag("head"));
  if (!head || head->size() < 54) return std::string("the head table is missing or malformed");
  const auto units = Reader{*head}.u16(18);
  // The units-per-em value must lie in the range the OpenType specification allows.
  if (!units || *units < 16 || *units > 16384) return std::string("the head table is missing or malformed");
  const auto hhea = face.table(tag("hhea"));
  if (!hhea || hhea->size() < 36) return std::string("the hhea table is missing or malformed");
  const auto maxp = face.table(tag("maxp"));
  // The glyph count sits at offset 4. A missing value is treated like zero, and a font without
  // glyphs is rejected.
  if (!maxp || maxp->size() < 6 || Reader{*maxp}.u16(4).value_or(0) == 0) {
    return std::string("the maxp table is missing or malformed");
  }
  return face;
}

// Finds a table by tag. The directory should be sorted, so a binary search comes first, and the
// linear pass afterwards still finds tables in an unsorted directory. A record whose range leaves
// the file gives nullopt, as an absent table does.
std::optional<Bytes> Face::table(std::uint32_t wanted) const {
  const Reader r{data_};
  auto record_at = [&](std::size_t i) -> std::optional<Bytes> {
    // A record holds tag, checksum, offset and length, four bytes apiece. Offsets count from the
    // start of the file, also inside a collection.
    const std::size_t rec = directory_ + 12 + 16 * i;
    const auto offset = r.u32(rec + 8);
    const auto length = r.u32(rec + 12);
    if (!offset || !length) return std::nullopt;
    return r.slice(*offset, *length);
  };
  std::size_t lo = 0, hi = num_tables_;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto t = r.u32(directory_ + 12 + 16 * mid);
    if (!t) return std::nullopt;
    if (*t == wanted) return record_at(mid);
    if (*t < wanted) lo = mid + 1;
    else hi = mid;
  }
  for (std::size_t i = 0; i < num_tables_; ++i) {
    if (r.u32(directory_ + 12 + 16 * i) == wanted) return record_at(i);
  }
  return std::nullopt;
}

// Collects records up to the first malformed one. Those read before it are kept, and the ones
// after it are dropped even if they are well formed.
std::vector<NameRecord> Face::name_records() const {
  std::vector<NameRecord> out;
  const auto name = table(tag("name"));
  if (!name) return out;
  const Reader r{*name};
  const auto count = r.u16(2);
  const auto storage = r.u16(4);
  if (!count || !storage) return out;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = 6 + 12 * i;
    const auto platform = r.u16(at);
    const auto encoding = r.u16(at + 2);
    const auto language = r.u16(at + 4);
    const auto id = r.u16(at + 6);
    const auto length = r.u16(at + 8);
    const auto offset = r.u16(at + 10);
    // The offset is the last field of the record, so once it could be read the other five are
    // present and may be dereferenced.
    if (!offset || *platform > 4) break;
    const auto text = r.slice(std::size_t(*storage) + *offset, *length);
    if (!text) break;
    out.push_back(NameRecord{*platform, *encoding, *language, *id, *text});
  }
  return out;
}

void Face::find_unicode_subtables() {
  const auto cmap = table(tag("cmap"));
  if (!cmap) return;
  const Reader r{*cmap};
  const auto count = r.u16(2);
  if (!count) return;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = 4 + 8 * i;
    const auto platform = r.u16(at);
    const auto encoding = r.u16(at + 2);
    const auto offset = r.u32(at + 4);
    // As in name_records, the last field being readable proves the earlier ones are.
    if (!offset) break;
    if (!(*platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10)))) continue;
    if (*offset >= cmap->size()) continue;
    // The view runs to the end of cmap and ignores the subtable's own length field, so a wrong
    // length does not hide mappings.
    unicode_subtables_.push_back(cmap->subspan(*offset));
  }
}

std::optional<std::uint16_t> Face::glyph_index(char32_t c) const {
  // The first subtable that yields a nonzero glyph wins, so file order matters when two disagree.
  for (const auto subtable : unicode_subtables_) {
    if (auto g = lookup(subtable, c)) return g;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> Face::os2_weight() const {
  const auto os2 = table(tag("OS/2"));
  if (!os2) return std::nullopt;
  const Reader r{*os2};
  const auto version = r.u16(0);
  if (!version) return std::nullopt;
  // The table must have the full size its version calls for, or no weight is reported. A 50-byte
  // version 1 table falls short of 86, and analyze_face then uses 400. Versions above 4 need 100
  // bytes.
  std::size_t needed = 100;
  switch (*version) {
    case 0: needed = 68; break;
    case 1: needed = 86; break;
    case 2: case 3: case 4: needed = 96; break;
    default: break;
  }
  if (os2->size() < needed) return std::nullopt;
  return r.u16(4);
}

std::optional<Bytes> Face::post() const {
  const auto post = table(tag("post"));
  // The 32-byte minimum covers the fixed header and is what lets analyze_face read the angle and
  // pitch fields unchecked.
  if (!post || post->size() < 32) return std::nullopt;
  return post;
}

}  // namespace ov_fonts::sfnt
