// Inside the window library a folder includes only itself and the folders
// below it: toolkit (with i18n and orvik_ui) -> widgets -> state -> views ->
// dialogs -> branded, generic. views/frame.cpp composes the whole frame and
// may include any folder. The scan reads the sources and public headers as
// they are on disk, so a new include that points up fails here by name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string_view folder;
  std::string_view group;  // folders of one group include each other freely
  int rank;
};

constexpr std::array<Layer, 9> LAYERS = {{
    {"toolkit", "toolkit", 0},
    {"i18n", "toolkit", 0},
    {"orvik_ui", "toolkit", 0},
    {"widgets", "widgets", 1},
    {"state", "state", 2},
    {"views", "views", 3},
    {"dialogs", "dialogs", 4},
    // Two shells side by side: neither includes the other.
    {"branded", "branded", 5},
    {"generic", "generic", 5},
}};

std::optional<Layer> layer(std::string_view folder) {
  for (const Layer& l : LAYERS)
    if (l.folder == folder) return l;
  return std::nullopt;
}

// Whether `file` (its path under src/ or include/kelvane_launcher_ui/, the
// first part its folder) may include a header of folder `to`.
bool allowed(std::string_view file, std::string_view to) {
  if (file == "views/frame.cpp") return layer(to).has_value();
  const auto from = layer(file.substr(0, file.find('/')));
  const auto target = layer(to);
  if (!from || !target) return false;
  return from->group == target->group || target->rank < from->rank;
}

// Every include of a window header under `root` that breaks the order, as
// "<label>/<file>:<line>: <include>". Files outside the layer folders are
// named too: the order cannot be checked for them.
std::vector<std::string> upward_includes(const fs::path& root, std::string_view label) {
  static const std::regex INCLUDE(R"re(^\s*#\s*include\s*[<"](kelvane_launcher_ui/([A-Za-z0-9_]+)/[^>"]*)[>"])re");
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().lexically_relative(root).generic_string();
    const std::string named = std::string(label) + "/" + file;
    if (file.find('/') == std::string::npos || !layer(file.substr(0, file.find('/')))) {
      out.push_back(named + ": is in no layer folder");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, INCLUDE)) continue;
      if (allowed(file, m[2].str())) continue;
      out.push_back(named + ":" + std::to_string(number) + ": " + line);
    }
  }
  return out;
}

TEST(IncludeLayers, FolderMayIncludeItselfAndTheFoldersBelowIt) {
  struct Case {
    std::string_view file;
    std::string_view to;
    bool ok;
  } cases[] = {
      {"widgets/buttons.cpp", "toolkit", true},
      {"widgets/buttons.cpp", "widgets", true},
      {"widgets/fit.hpp", "state", false},
      {"state/app.hpp", "branded", false},
      {"state/app.cpp", "views", false},
      {"views/cards.cpp", "state", true},
      {"views/cards.cpp", "dialogs", false},
      {"dialogs/about.cpp", "views", true},
      {"branded/rows.cpp", "dialogs", true},
      {"generic/table.cpp", "views", true},
      {"branded/rows.cpp", "generic", false},
      {"generic/table.cpp", "branded", false},
      {"i18n/lang.cpp", "toolkit", true},
      {"toolkit/ui.cpp", "orvik_ui", true},
      {"toolkit/ui.cpp", "widgets", false},
      {"views/frame.cpp", "branded", true},
      {"views/frame.cpp", "nowhere", false},
      {"views/other.cpp", "nowhere", false},
      {"misc/x.cpp", "toolkit", false},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed(c.file, c.to), c.ok) << c.file << " -> " << c.to;
}

TEST(IncludeLayers, ScanNamesTheFileAndTheIncludeThatPointsUp) {
  const fs::path root = fs::temp_directory_path() / ("kelvane-layers-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("widgets/badge.cpp",
        "#include \"kelvane_launcher_ui/widgets/badge.hpp\"\n"
        "// #include \"kelvane_launcher_ui/views/words.hpp\" in a comment\n"
        "#  include <kelvane_launcher_ui/state/model.hpp>\n");
  write("views/frame.cpp", "#include \"kelvane_launcher_ui/branded/shell.hpp\"\n");
  write("views/cards.cpp", "#include \"kelvane_launcher_ui/toolkit/ui.hpp\"\n#include \"other/state/x.hpp\"\n");
  write("loose.cpp", "int x;\n");

  auto found = upward_includes(root, "src");
  std::sort(found.begin(), found.end());
  const std::vector<std::string> want = {
      "src/loose.cpp: is in no layer folder",
      "src/widgets/badge.cpp:3: #  include <kelvane_launcher_ui/state/model.hpp>",
  };
  EXPECT_EQ(found, want);
  fs::remove_all(root);
}

TEST(IncludeLayers, IncludesPointDownInTheWindowLibrary) {
  const fs::path src(KELVANE_UI_SOURCES);
  std::vector<std::string> found = upward_includes(src, "src");
  for (std::string& f : upward_includes(src.parent_path() / "include" / "kelvane_launcher_ui", "include"))
    found.push_back(std::move(f));
  for (const std::string& f : found) ADD_FAILURE() << f;
}

}  // namespace
