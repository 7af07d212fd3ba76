#pragma once
// The window's accessibility list as the running program writes it (with
// "KELVANE_LAUNCHER_ACCESS_DUMP" naming the file): one node per line, role,
// enabled, selected, focused, the rectangle, the clip it can show in and the
// name, separated by tabs.
#include <sstream>
#include <string>
#include <vector>

namespace desktop_test {

struct Node {
  std::string role;
  bool enabled = true;
  bool selected = false;
  bool focused = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The part of the window it can show in.
  int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
  std::string name;
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

inline std::vector<Node> parse_nodes(const std::string& text) {
  constexpr int FIELDS = 12;
  std::vector<Node> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (int i = 0; i < FIELDS; ++i) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      f.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (f.size() != FIELDS) continue;
    Node n;
    n.role = f[0];
    n.enabled = f[1] == "1";
    n.selected = f[2] == "1";
    n.focused = f[3] == "1";
    n.x0 = std::stoi(f[4]);
    n.y0 = std::stoi(f[5]);
    n.x1 = std::stoi(f[6]);
    n.y1 = std::stoi(f[7]);
    n.clip_x0 = std::stoi(f[8]);
    n.clip_y0 = std::stoi(f[9]);
    n.clip_x1 = std::stoi(f[10]);
    n.clip_y1 = std::stoi(f[11]);
    n.name = line.substr(start);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace desktop_test
