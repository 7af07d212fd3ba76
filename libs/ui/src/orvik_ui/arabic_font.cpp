/*
 * Finds a font on the machine that covers Arabic and wraps it for the toolkit. FONT runs the
 * search once per process over the candidate paths and keeps the answer, even an empty one, so a
 * font installed later is noticed after a restart. A file that is missing, too large, unreadable
 * or without Arabic just moves the search on.
 */
#include "kelvane_launcher_ui/orvik_ui/arabic_font.hpp"

#include "ov_fonts/face.hpp"

#include <fstream>

namespace kelvane_launcher_ui::orvik_ui::arabic_font {

namespace fs = std::filesystem;

namespace {
// No system font comes near this; a larger file is not a font we want in memory.
constexpr std::uintmax_t MAX_FILE = 104'857'600;
}  // namespace

// The order is the preference, since find stops at the first match. Paths of other systems do no
// harm: they fail the regular-file check.
std::vector<fs::path> candidates() {
  std::vector<fs::path> out{
      "C:/Windows/Fonts/tahoma.ttf",
      "C:/Windows/Fonts/segoeui.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansArabic-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/System/Library/Fonts/Supplemental/Arial.ttf",
      "/System/Library/Fonts/Supplemental/Al Nile.ttc",
  };
#ifdef __linux__
  // Debian's other Noto Arabic families, for machines without the regular one.
  out.push_back("/usr/share/fonts/truetype/noto/NotoSansArabicUI-Regular.ttf");
  out.push_back("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf");
#endif
  return out;
}

std::optional<toolkit::FontEntryPtr> find(const std::vector<fs::path>& files) {
  for (const auto& path : files) {
    // With an error code these file queries report failure instead of throwing, so one bad path
    // cannot end the search.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    auto size = fs::file_size(path, ec);
    if (ec || size > MAX_FILE) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) continue;
    auto faces = ov_fonts::face::analyze_font_bytes(*bytes);
    if (!faces.ok()) continue;
    for (const auto& face : *faces) {
      if (!face.scripts.count(ov_fonts::script::Script::Arabic)) continue;
      auto entry = std::make_shared<toolkit::FontEntry>();
      // The piece is a bare pointer into the buffer. Sharing ownership through the entry keeps
      // those bytes alive as long as the entry, and the vector must not be resized.
      entry->pieces.push_back({bytes->data(), bytes->size()});
      entry->owned = bytes;
      // A collection file holds several faces, so the index says which one had Arabic.
      entry->face_index = face.collection_index;
      return toolkit::FontEntryPtr(entry);
    }
  }
  return std::nullopt;
}

const std::optional<toolkit::FontEntryPtr>& FONT() {
  static const std::optional<toolkit::FontEntryPtr> font = find(candidates());
  return font;
}

}  // namespace kelvane_launcher_ui::orvik_ui::arabic_font
