/*
 * Turns raw font bytes into FaceInfo records. analyze_font_bytes works out how many faces the data
 * can hold and calls analyze_face on each index, which parses that face and fills in names,
 * classification, weight, slant, pitch and script coverage. Names go through names_for, which
 * ranks English and Unicode records first, so the front entry serves as the main name and the rest
 * become aliases. Missing tables lead to defaults, while a face that does not parse yields a
 * FontError.
 */
#include "ov_fonts/face.hpp"

#include "kelvane_base/text.hpp"

#include <algorithm>

namespace ov_fonts::face {
namespace {

constexpr std::uint16_t TYPOGRAPHIC_FAMILY = 16;
constexpr std::uint16_t FAMILY = 1;
constexpr std::uint16_t TYPOGRAPHIC_SUBFAMILY = 17;
constexpr std::uint16_t SUBFAMILY = 2;
constexpr std::uint16_t FULL_NAME = 4;
constexpr std::uint16_t US_ENGLISH = 0x0409;

// Language 0 on platform 1 is English. Platform 0 records count as preferred whatever their
// language.
bool preferred(const sfnt::NameRecord& r) {
  return r.platform_id == 0 || (r.platform_id == 1 && r.language_id == 0) ||
         (r.platform_id == 3 && r.language_id == US_ENGLISH);
}

std::optional<std::string> first(const sfnt::Face& face, std::uint16_t id) {
  auto names = names_for(face, id);
  if (names.empty()) return std::nullopt;
  return std::move(names.front());
}

// Neither reader checks bounds, so callers must test the table size first.
std::uint16_t be16(sfnt::Bytes b, std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }
std::uint32_t be32(sfnt::Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}

}  // namespace

std::vector<std::string> names_for(const sfnt::Face& face, std::uint16_t name_id) {
  std::vector<std::string> first_group;
  std::vector<std::string> second_group;
  for (const auto& record : face.name_records()) {
    if (record.name_id != name_id) continue;
    const auto text = record.decode();
    if (!text) continue;
    const auto trimmed = kelvane_base::text::trim(*text);
    if (trimmed.empty()) continue;
    (preferred(record) ? first_group : second_group).emplace_back(trimmed);
  }
  std::vector<std::string> out;
  // Walking the preferred group first puts its names ahead, with file order kept inside each
  // group. Duplicates keep their earliest place.
  for (auto* group : {&first_group, &second_group}) {
    for (auto& name : *group) {
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
  }
  return out;
}

std::set<script::Script> face_scripts(const sfnt::Face& face) {
  std::set<script::Script> out;
  // Without a cmap no script can be covered, so the result is empty and not an error.
  if (!face.has_cmap()) return out;
  for (const auto s : script::ALL_SCRIPTS) {
    const auto chars = script::required_chars(s);
    const bool covered = std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return face.glyph_index(c).has_value(); });
    if (covered) out.insert(s);
  }
  return out;
}

FontResult<FaceInfo> analyze_face(sfnt::Bytes bytes, std::uint32_t index) {
  auto parsed = sfnt::Face::parse(bytes, index);
  if (auto* error = std::get_if<std::string>(&parsed)) return FontError{FontError::Kind::Parse, *error};
  const auto& face = std::get<sfnt::Face>(parsed);

  FaceInfo info;
  info.collection_index = index;
  // The typographic family (16) beats the legacy family (1), which may carry style words to fit
  // four-style menus.
  info.family = first(face, TYPOGRAPHIC_FAMILY).value_or(first(face, FAMILY).value_or("Unknown"));
  for (const auto id : {TYPOGRAPHIC_FAMILY, FAMILY}) {
    for (auto& name : names_for(face, id)) {
      if (name == info.family) continue;
      if (std::find(info.family_aliases.begin(), info.family_aliases.end(), name) != info.family_aliases.end()) continue;
      info.family_aliases.push_back(std::move(name));
    }
  }
  info.style = first(face, TYPOGRAPHIC_SUBFAMILY).value_or(first(face, SUBFAMILY).value_or("Regular"));
  info.full_name = first(face, FULL_NAME).value_or(info.family + " " + info.style);

  const auto os2 = face.table(sfnt::tag("OS/2"));
  // The ten PANOSE bytes start at offset 32, so 42 bytes are enough here, even when the table is
  // too short for os2_weight.
  if (os2 && os2->size() >= 42) {
    info.family_class = static_cast<std::int16_t>(be16(*os2, 30));
    std::copy_n(os2->begin() + 32, 10, info.panose.begin());
  }
  info.weight = face.os2_weight().value_or(400);
  // Bit 0 of the selection flags at offset 62 marks italic, which needs 64 bytes.
  const bool os2_italic = os2 && os2->size() >= 64 && (be16(*os2, 62) & 1) != 0;
  const auto post = face.post();
  // The fixed offsets 4 and 12 are in range because Face::post returns no table under 32 bytes.
  info.italic = os2_italic || (post && be32(*post, 4) != 0);
  info.monospace = post && be32(*post, 12) != 0;
  info.scripts = face_scripts(face);
  return info;
}

FontResult<std::vector<FaceInfo>> analyze_font_bytes(sfnt::Bytes bytes,
                                                     const std::optional<std::filesystem::path>& path) {
  std::size_t count = 1;
  if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "ttcf")) {
    const std::uint32_t declared = be32(bytes, 8);
    if (declared == 0) return FontError{FontError::Kind::Empty, "the font collection declares no faces"};
    // A corrupt header may declare billions of faces; only the offsets that
    // fit in the file can name one.
    count = std::min<std::size_t>(declared, (bytes.size() - 12) / 4);
  }
  std::vector<FaceInfo> faces;
  std::optional<FontError> last_error;
  for (std::size_t i = 0; i < count; ++i) {
    auto face = analyze_face(bytes, static_cast<std::uint32_t>(i));
    if (face.ok()) {
      (*face).path = path;
      faces.push_back(std::move(*face));
    } else {
      last_error = face.error();
    }
  }
  // One readable face is enough for success. An error surfaces when none parsed, and then it is
  // the last one met.
  if (!faces.empty()) return faces;
  if (last_error) return *last_error;
  // Reached when no offset fits: a 12-byte header gives (12 - 12) / 4 = 0, so the loop does not
  // run.
  return FontError{FontError::Kind::Parse, "malformed font collection header"};
}

}  // namespace ov_fonts::face
