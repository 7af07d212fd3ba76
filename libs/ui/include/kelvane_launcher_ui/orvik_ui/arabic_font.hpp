#pragma once
// The system font used for Arabic text, found once per process.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::orvik_ui::arabic_font {

// The files tried, in order. On Linux the Debian Noto Arabic paths follow,
// so that Arabic renders on the machines we build and test on.
std::vector<std::filesystem::path> candidates();

// The first candidate with a face covering Arabic: the whole file with that
// face's index. Computed on the first call, then reused.
const std::optional<toolkit::FontEntryPtr>& FONT();

// The search itself, over any list of files (nothing is cached).
std::optional<toolkit::FontEntryPtr> find(const std::vector<std::filesystem::path>& files);

}  // namespace kelvane_launcher_ui::orvik_ui::arabic_font
