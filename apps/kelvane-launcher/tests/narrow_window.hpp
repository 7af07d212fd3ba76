#pragma once
// What a place of the window shows when the window is small: the running
// program's accessibility list says where each control is, and the list of
// drawn texts beside it (the file "KELVANE_LAUNCHER_TEXT_DUMP" names) says
// which texts were shortened with an ellipsis and what clip each was drawn
// in. A fault is a sentence naming the control or text.
#include "access_list.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace narrow_window {

using desktop_test::Node;

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One drawn text: the clip it was drawn in and its own rectangle.
struct Text {
  bool elided = false;
  Box clip, rect;
  std::string text;
};

inline std::vector<Text> parse_texts(const std::string& dump) {
  std::vector<Text> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    Text t;
    int elided = 0;
    if (!(f >> elided >> t.clip.x0 >> t.clip.y0 >> t.clip.x1 >> t.clip.y1 >> t.rect.x0 >> t.rect.y0 >> t.rect.x1 >>
          t.rect.y1))
      continue;
    t.elided = elided != 0;
    f.get();  // the tab before the text
    std::getline(f, t.text);
    out.push_back(std::move(t));
  }
  return out;
}

// A control is known by its role and name: a place that opened over the
// window brings controls the window did not have, while the window's own
// may shift a little meanwhile (its status line changes, a picture loads).
inline auto key(const Node& n) { return std::tie(n.role, n.name); }
inline auto key(const Text& t) { return std::tie(t.text, t.rect.x0, t.rect.y0); }

// What `now` holds that `before` did not: the controls or texts a place
// that opened over the window brought.
template <class T>
std::vector<T> added(const std::vector<T>& before, const std::vector<T>& now) {
  std::vector<T> out;
  for (const auto& n : now)
    if (std::none_of(before.begin(), before.end(), [&](const T& b) { return key(b) == key(n); })) out.push_back(n);
  return out;
}

// Two rectangles that overlap without one holding the other (a card holds
// its buttons, a button with its twin name shares its rectangle; a button
// does not run into its neighbour).
inline bool partly_overlap(const Node& a, const Node& b) {
  const int x0 = std::max(a.x0, b.x0), y0 = std::max(a.y0, b.y0);
  const int x1 = std::min(a.x1, b.x1), y1 = std::min(a.y1, b.y1);
  if (x1 - x0 <= 1 || y1 - y0 <= 1) return false;
  auto holds = [](const Node& o, const Node& i) { return o.x0 <= i.x0 && o.y0 <= i.y0 && o.x1 >= i.x1 && o.y1 >= i.y1; };
  return !holds(a, b) && !holds(b, a);
}

// The faults of one place in a window `width` x `height`: `controls` and
// `texts` are the place's own. Content a scroll area moved out of sight
// above or below is cut there on purpose and is left out; everything in
// sight lies whole inside the window, apart, and its texts are whole
// (unless `ellipsis_allowed`: places that shorten a long line by design;
// `cut_by_design` accepts texts that a box of fixed width, or a line that
// may not break where they stand, cuts by design).
inline std::vector<std::string> faults(const std::vector<Node>& controls, const std::vector<Text>& texts, int width,
                                       int height, bool ellipsis_allowed,
                                       const std::function<bool(const std::string&)>& cut_by_design = {}) {
  std::vector<std::string> out;
  std::vector<Node> seen;
  // A control with a text is in sight when it and its text lie whole inside
  // the clip the text is drawn in: one that a scroll area scrolled partly or wholly out of its
  // view is cut there on purpose, and the part in sight is all there is.
  // A text belongs to the smallest control around it (a button's label to
  // the button, not to the card or the label the button lies over).
  auto within = [](const Box& t, const Node& n) {
    return t.x0 >= n.x0 - 2 && t.x1 <= n.x1 + 2 && t.y0 >= n.y0 - 4 && t.y1 <= n.y1 + 4;
  };
  auto owner = [&](const Text& t) {
    const Node* best = nullptr;
    for (const auto& n : controls)
      if (within(t.rect, n) && (!best || (n.x1 - n.x0) * (n.y1 - n.y0) < (best->x1 - best->x0) * (best->y1 - best->y0)))
        best = &n;
    return best;
  };
  auto out_of_sight = [&](const Node& n) {
    static const std::set<std::string> WORDED = {"Label", "Button", "Link", "Checkbox", "RadioButton"};
    if (n.name.find_first_not_of(' ') == std::string::npos) return true;  // nothing to see
    if (!WORDED.count(n.role)) return false;
    bool any = false, whole = true;
    for (const Text& t : texts) {
      if (owner(t) != &n) continue;
      any = true;
      whole = whole && t.rect.y0 >= t.clip.y0 - 1 && t.rect.y1 <= t.clip.y1 + 1 && n.y0 >= t.clip.y0 - 1 &&
              n.y1 <= t.clip.y1 + 1;
    }
    return !any || !whole;
  };
  for (const auto& n : controls) {
    if (n.y1 <= 0 || n.y0 >= height || n.x1 <= n.x0 || n.y1 <= n.y0 || out_of_sight(n)) continue;
    if (n.x0 < -1 || n.x1 > width + 1)
      out.push_back("\"" + n.name + "\" (" + n.role + ") reaches past the window's side");
    if (n.y0 >= 0 && n.y1 <= height) seen.push_back(n);
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j)
      if (partly_overlap(seen[i], seen[j]))
        out.push_back("\"" + seen[i].name + "\" and \"" + seen[j].name + "\" overlap");
  for (const auto& t : texts) {
    const bool in_sight = t.rect.y0 >= t.clip.y0 - 1 && t.rect.y1 <= t.clip.y1 + 1;
    if (!in_sight || t.text.find_first_not_of(' ') == std::string::npos) continue;
    if (t.elided && !ellipsis_allowed) out.push_back("\"" + t.text + "\" is shortened with an ellipsis");
    const bool partly = t.rect.x1 > t.clip.x0 && t.rect.x0 < t.clip.x1;
    if (partly && !(cut_by_design && cut_by_design(t.text)) && (t.rect.x0 < t.clip.x0 - 1 || t.rect.x1 > t.clip.x1 + 1))
      out.push_back("\"" + t.text + "\" is cut at the side of its clip");
  }
  return out;
}

}  // namespace narrow_window
