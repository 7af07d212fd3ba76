#pragma once
// Finding a Chinese or Japanese system font: the candidate files, the face
// inside a collection, and the metrics that align it with the text font.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_launcher_ui::cjk_font {

struct Candidate {
  std::filesystem::path path;
  std::string face;  // family name wanted inside the file
  bool operator==(const Candidate&) const = default;
};

inline constexpr std::uintmax_t MAX_FONT_FILE = 104'857'600;

std::vector<Candidate> chinese_candidates();
std::vector<Candidate> japanese_candidates();
// The Debian Noto CJK files tried after the macOS candidates.
std::vector<Candidate> linux_candidates(i18n::lang::Cjk kind);

// Font files of that name in the on-demand font assets, sorted.
std::vector<std::filesystem::path> mac_font_assets(std::string_view file_name,
                                                   const std::filesystem::path& root = "/System/Library/AssetsV2");

// (ascent, line height) over units per em; (0, 0) when unreadable.
std::pair<float, float> face_metrics(std::span<const std::uint8_t> bytes, std::uint32_t face);

// The face to use for a family name: the first "Regular" match, else the first match.
std::optional<std::uint32_t> face_index(std::span<const std::uint8_t> bytes, std::string_view family);

// Tries the candidates in order; the font entry of the first that yields a
// face (uncached; cjk_font in theme.hpp caches per language).
std::optional<toolkit::FontEntryPtr> load(const std::vector<Candidate>& candidates, i18n::lang::Cjk kind);

}  // namespace kelvane_launcher_ui::cjk_font
