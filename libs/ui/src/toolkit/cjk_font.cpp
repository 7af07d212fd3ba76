/*
 * Finds a system font for Chinese or Japanese text and prepares it for use beside the built-in
 * font. The candidate functions list files with the family name expected in each, in order of
 * preference. load walks such a list, reads a file, asks face_index for the matching face and uses
 * face_metrics to line it up vertically with the built-in font. The first candidate that passes
 * each step wins; the others are skipped, and an empty result means none was usable.
 */
#include "kelvane_launcher_ui/toolkit/cjk_font.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"
#include "ov_fonts/sfnt.hpp"

#include <algorithm>
#include <fstream>
#include <variant>

namespace kelvane_launcher_ui::cjk_font {

namespace fs = std::filesystem;
using i18n::lang::Cjk;

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::cjk_font";
constexpr std::uint32_t MAX_FACES = 64;

// Font tables store numbers high byte first: bytes 0x03 0xE8 read as 1000. There is no bounds
// check, so callers must test the table size beforehand.
std::uint16_t u16(ov_fonts::sfnt::Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// The same two bytes read as signed, which descents need: 0xFF88 becomes -120.
std::int16_t i16(ov_fonts::sfnt::Bytes b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }

// Collects the decoded texts for two name ids, in any language the font carries. Records that do
// not decode are left out.
std::vector<std::string> names(const ov_fonts::sfnt::Face& face, std::uint16_t first, std::uint16_t second) {
  std::vector<std::string> out;
  auto records = face.name_records();
  for (std::uint16_t id : {first, second})
    for (const auto& r : records)
      if (r.name_id == id)
        if (auto text = r.decode()) out.push_back(std::move(*text));
  return out;
}

// Folds only A to Z, so the result does not depend on the locale and bytes of non-Latin names must
// match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view language_name(Cjk kind) { return kind == Cjk::Chinese ? "Chinese" : "Japanese"; }

// Wording for the warning in load only. Files are searched from the candidate lists, so a change
// there should be repeated here.
std::string_view looked_for(Cjk kind) {
  return kind == Cjk::Chinese
             ? "PingFang SC, Hiragino Sans GB, Heiti SC, Microsoft YaHei, SimSun, Noto Sans CJK SC and WenQuanYi"
             : "Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, Noto Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic";
}

}  // namespace

std::vector<fs::path> mac_font_assets(std::string_view file_name, const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator top(root, ec), end;
  for (; !ec && top != end; top.increment(ec)) {
    auto name = top->path().filename().string();
    if (!kelvane_base::text::is_valid_utf8(name) || !name.starts_with("com_apple_MobileAsset_Font")) continue;
    std::error_code ec2;
    fs::directory_iterator inner(top->path(), ec2);
    for (; !ec2 && inner != end; inner.increment(ec2)) {
      auto entry = inner->path().filename().string();
      // The size test rejects an entry named just ".asset", with nothing before the suffix.
      if (entry.size() <= 6 || !entry.ends_with(".asset")) continue;
      auto file = inner->path() / "AssetData" / fs::path(std::u8string(file_name.begin(), file_name.end()));
      std::error_code ec3;
      if (fs::is_regular_file(file, ec3)) out.push_back(file);
    }
  }
  // Directory iteration has no defined order; sorting makes the same font win on each run.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Candidate> chinese_candidates() {
  std::vector<Candidate> out{{"/System/Library/Fonts/PingFang.ttc", "PingFang SC"}};
  for (auto& p : mac_font_assets("PingFang.ttc")) out.push_back({p, "PingFang SC"});
  out.push_back({"/System/Library/Fonts/Hiragino Sans GB.ttc", "Hiragino Sans GB W3"});
  out.push_back({"/System/Library/Fonts/STHeiti Medium.ttc", "Heiti SC"});
  return out;
}

std::vector<Candidate> japanese_candidates() {
  std::vector<Candidate> out;
  // Each weight's system path and downloaded copies come before the next weight, so any usable W3
  // file beats W4 and W6. Going through u8string marks the names as UTF-8 whatever the platform's
  // narrow encoding is.
  for (std::string_view weight : {"ヒラギノ角ゴシック W3.ttc", "ヒラギノ角ゴシック W4.ttc", "ヒラギノ角ゴシック W6.ttc"}) {
    out.push_back({fs::path("/System/Library/Fonts") / fs::path(std::u8string(weight.begin(), weight.end())),
                   "Hiragino Sans"});
    for (auto& p : mac_font_assets(weight)) out.push_back({p, "Hiragino Sans"});
  }
  std::string_view maru = "/System/Library/Fonts/ヒラギノ丸ゴ ProN W4.ttc";
  out.push_back({fs::path(std::u8string(maru.begin(), maru.end())), "Hiragino Maru Gothic ProN"});
  return out;
}

// Both languages use the same collection files; the face name alone selects the regional variant
// inside.
std::vector<Candidate> linux_candidates(Cjk kind) {
  std::string face = kind == Cjk::Chinese ? "Noto Sans CJK SC" : "Noto Sans CJK JP";
  return {{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", face},
          {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", face}};
}

// Returns ascent and line height as fractions of the em, or zeros if the face cannot be parsed or
// has no usable em size. With 1000 units per em, ascent 880, descent -120 and gap 0, the result is
// 0.88 and 1.0.
std::pair<float, float> face_metrics(std::span<const std::uint8_t> bytes, std::uint32_t index) {
  auto parsed = ov_fonts::sfnt::Face::parse(bytes, index);
  if (!std::holds_alternative<ov_fonts::sfnt::Face>(parsed)) return {0, 0};
  const auto& face = std::get<ov_fonts::sfnt::Face>(parsed);
  auto head = face.table(ov_fonts::sfnt::tag("head"));
  // Units per em occupy bytes 18 and 19, hence the minimum of 20.
  if (!head || head->size() < 20) return {0, 0};
  float upem = u16(*head, 18);
  if (upem == 0) return {0, 0};
  auto os2 = face.table(ov_fonts::sfnt::tag("OS/2"));
  auto hhea = face.table(ov_fonts::sfnt::tag("hhea"));
  // The last field read below starts at byte 76, so 78 bytes cover every OS/2 access.
  bool has_os2 = os2 && os2->size() >= 78;
  float asc = 0, desc = 0, gap = 0;
  // Bit 7 of the selection flags asks for the typographic metrics; without it the hhea values are
  // used.
  if (has_os2 && (u16(*os2, 62) & 0x80)) {
    asc = i16(*os2, 68), desc = i16(*os2, 70), gap = i16(*os2, 72);
  } else if (hhea && hhea->size() >= 36) {
    asc = i16(*hhea, 4), desc = i16(*hhea, 6), gap = i16(*hhea, 8);
  }
  if (asc == 0 && desc == 0 && has_os2) {
    asc = i16(*os2, 68), desc = i16(*os2, 70), gap = i16(*os2, 72);
    // The Windows descent is stored as a positive distance below the baseline, so it is negated to
    // match the other sources.
    if (asc == 0 && desc == 0) asc = u16(*os2, 74), desc = -float(u16(*os2, 76));
  }
  // The descent is negative here, so subtracting it adds to the height.
  return {asc / upem, (asc - desc + gap) / upem};
}

// Prefers the family's regular face and otherwise takes its first one. If face 0 is bold and face
// 1 regular, the answer is 1; with no regular face it is 0.
std::optional<std::uint32_t> face_index(std::span<const std::uint8_t> bytes, std::string_view family) {
  std::optional<std::uint32_t> first;
  for (std::uint32_t i = 0; i < MAX_FACES; ++i) {
    auto parsed = ov_fonts::sfnt::Face::parse(bytes, i);
    // The first index that does not parse ends the search, which is how a file with fewer than
    // MAX_FACES faces stops.
    if (!std::holds_alternative<ov_fonts::sfnt::Face>(parsed)) break;
    const auto& face = std::get<ov_fonts::sfnt::Face>(parsed);
    // Ids 16 and 17 are the typographic family and style, 1 and 2 the older pair. A match on
    // either is enough.
    auto fam = names(face, 16, 1);
    if (std::none_of(fam.begin(), fam.end(), [&](const std::string& n) { return ascii_iequal(n, family); }))
      continue;
    auto sub = names(face, 17, 2);
    if (std::any_of(sub.begin(), sub.end(), [](const std::string& n) { return ascii_iequal(n, "regular"); }))
      return i;
    if (!first) first = i;
  }
  return first;
}

std::optional<toolkit::FontEntryPtr> load(const std::vector<Candidate>& candidates, Cjk kind) {
  for (const auto& c : candidates) {
    std::error_code ec;
    // A missing file is normal, since the lists cover several systems, so it is skipped without a
    // log line.
    if (!fs::is_regular_file(c.path, ec)) continue;
    auto size = fs::file_size(c.path, ec);
    if (ec) {
      kelvane_base::log::warn(TARGET, "couldn't read {}: {}", c.path.string(), ec.message());
      continue;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > MAX_FONT_FILE) {
      kelvane_base::log::warn(TARGET, "{} is too large to load as a font ({} bytes)", c.path.string(), size);
      continue;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    std::ifstream in(c.path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size)) ||
        static_cast<std::uintmax_t>(in.gcount()) != size) {
      kelvane_base::log::warn(TARGET, "couldn't read {}: {}", c.path.string(),
                              in ? "the file changed while it was read" : std::strerror(errno));
      continue;
    }
    auto index = face_index(*bytes, c.face);
    if (!index) {
      kelvane_base::log::debug(TARGET, "no {} face in {}", c.face, c.path.string());
      continue;
    }
    kelvane_base::log::info(TARGET, "{} text uses {} from {} (face {})", language_name(kind), c.face,
                            c.path.string(), *index);
    const auto& inter = builtin_fonts::instances()[0].pieces[0];
    auto [a0, h0] = face_metrics({inter.data, inter.size}, 0);
    auto [a, h] = face_metrics(*bytes, *index);
    auto entry = std::make_shared<toolkit::FontEntry>();
    entry->pieces.push_back({bytes->data(), bytes->size()});
    // The piece above points into this buffer, so the entry shares ownership to keep the bytes
    // alive as long as it exists.
    entry->owned = bytes;
    entry->face_index = *index;
    entry->variation = {{"wght", 400}};
    // Difference between the two fonts in how far the middle of the line lies above the baseline.
    // With a0 0.95, h0 1.2, a 0.88 and h 1.0 it is 0.07 - 0.1 = -0.03 em.
    entry->y_offset_factor = (a0 - a) + 0.5f * (h - h0);
    return toolkit::FontEntryPtr(entry);
  }
  kelvane_base::log::warn(TARGET, "no {} font found on this system (looked for {})", language_name(kind),
                          looked_for(kind));
  return std::nullopt;
}

}  // namespace kelvane_launcher_ui::cjk_font
