#pragma once
// What a place of the window shows when the window is small: the running
// program's accessibility list says where each control is and what clip it
// can show in, and the list of drawn texts beside it (the file
// "KELVANE_LAUNCHER_TEXT_DUMP" names) says which texts were shortened with
// an ellipsis and what clip each was drawn in. A fault is a sentence naming
// the control or text.
#include "access_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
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
// does not run into its neighbour). Neighbouring cards share their border,
// a point wide, which the whole pixels of the list may make two.
inline bool partly_overlap(const Node& a, const Node& b) {
  const int x0 = std::max(a.x0, b.x0), y0 = std::max(a.y0, b.y0);
  const int x1 = std::min(a.x1, b.x1), y1 = std::min(a.y1, b.y1);
  if (x1 - x0 <= 2 || y1 - y0 <= 2) return false;
  auto holds = [](const Node& o, const Node& i) { return o.x0 <= i.x0 && o.y0 <= i.y0 && o.x1 >= i.x1 && o.y1 >= i.y1; };
  return !holds(a, b) && !holds(b, a);
}

// Whether the control lies whole inside the part of the window it can show
// in (its clip, within the window): in sight, where a click reaches all of it.
inline bool whole_in_sight(const Node& n, int width, int height) {
  return n.x0 >= std::max(n.clip_x0, 0) - 1 && n.y0 >= std::max(n.clip_y0, 0) - 1 &&
         n.x1 <= std::min(n.clip_x1, width) + 1 && n.y1 <= std::min(n.clip_y1, height) + 1;
}

// A control of a list told from the others of the same role and name by how
// many come before it: what a place shows, scrolled or not.
inline std::string ident(const std::vector<Node>& list, std::size_t i) {
  int before = 0;
  for (std::size_t j = 0; j < i; ++j) before += key(list[j]) == key(list[i]) ? 1 : 0;
  return list[i].role + "\t" + list[i].name + "\t" + std::to_string(before);
}

// Of the texts a place brought, those drawn inside it: in a clip that lies
// within the clips its controls show in. The window under a dialog moves
// and changes meanwhile (its list glides on, its status line changes); what
// it draws there lies under the dialog, in clips of its own.
inline std::vector<Text> own_texts(const std::vector<Node>& controls, const std::vector<Text>& texts) {
  if (controls.empty()) return texts;
  Box place{controls.front().clip_x0, controls.front().clip_y0, controls.front().clip_x1, controls.front().clip_y1};
  for (const Node& n : controls) {
    place.x0 = std::min(place.x0, n.clip_x0), place.y0 = std::min(place.y0, n.clip_y0);
    place.x1 = std::max(place.x1, n.clip_x1), place.y1 = std::max(place.y1, n.clip_y1);
  }
  std::vector<Text> out;
  for (const Text& t : texts)
    if (t.clip.x0 >= place.x0 - 2 && t.clip.y0 >= place.y0 - 2 && t.clip.x1 <= place.x1 + 2 && t.clip.y1 <= place.y1 + 2)
      out.push_back(t);
  return out;
}

// Of the controls a place brought (`own`, beside the window's `base`),
// those it draws itself: a menu, a dialog or the drawer shows its controls
// in clips of its own, while a control of the window that changed meanwhile
// (its status line once its check ends, a card that found its app
// installed) keeps a clip the window had.
inline std::vector<Node> in_own_clips(const std::vector<Node>& base, const std::vector<Node>& own) {
  auto clip = [](const Node& n) { return std::tie(n.clip_x0, n.clip_y0, n.clip_x1, n.clip_y1); };
  std::vector<Node> out;
  for (const Node& n : own)
    if (std::none_of(base.begin(), base.end(), [&](const Node& b) { return clip(b) == clip(n); })) out.push_back(n);
  return out;
}

// The control a text belongs to: the smallest one around it (a button's
// label to the button, not to the card it lies on); none when no control
// holds it.
inline const Node* owner(const std::vector<Node>& controls, const Text& t) {
  const Node* best = nullptr;
  for (const auto& n : controls)
    if (t.rect.x0 >= n.x0 - 2 && t.rect.x1 <= n.x1 + 2 && t.rect.y0 >= n.y0 - 4 && t.rect.y1 <= n.y1 + 4 &&
        (!best || (n.x1 - n.x0) * (n.y1 - n.y0) < (best->x1 - best->x0) * (best->y1 - best->y0)))
      best = &n;
  return best;
}

// The hover texts in `now` that show the whole text of the control `n` (in
// capitals where the control writes it so), maybe with the control's own
// hover text under it: labels somewhere else than `n`.
inline std::vector<Node> whole_on_hover(const std::vector<Node>& now, const Node& n, const std::string& capitals) {
  std::vector<Node> out;
  for (const Node& m : now)
    if (m.role == "Label" && m.y0 != n.y0 && (m.name.rfind(n.name, 0) == 0 || m.name.rfind(capitals, 0) == 0))
      out.push_back(m);
  return out;
}
inline bool shows_whole(const std::vector<Node>& now, const Node& n, const std::string& capitals) {
  return !whole_on_hover(now, n, capitals).empty();
}

// A text drawn partly over a control and partly beside it (a label running
// out of its button into its neighbour), where the text shows.
inline bool runs_out_of(const Text& t, const Node& n) {
  static const std::set<std::string> CONTROLS = {"Button", "Link", "Checkbox", "RadioButton", "TextEdit"};
  if (!CONTROLS.count(n.role)) return false;
  const int x0 = std::max(t.rect.x0, t.clip.x0), x1 = std::min(t.rect.x1, t.clip.x1);
  const int mid = (t.rect.y0 + t.rect.y1) / 2;
  if (x1 - x0 <= 2 || mid < n.y0 || mid > n.y1) return false;
  const bool starts_in = x0 >= n.x0 - 1 && x0 < n.x1 - 1, ends_in = x1 > n.x0 + 1 && x1 <= n.x1 + 1;
  return starts_in != ends_in && (starts_in ? x1 > n.x1 + 2 : x0 < n.x0 - 2) && x0 < n.x1 && x1 > n.x0;
}

// A right-to-left line breaks only at its own spaces: a Latin run in it (a
// machine's error message in the drawer's fit line, a catalog text shown as
// stored) stays whole on its line even where it is wider than the line.
inline std::function<bool(const Text&)> latin_in_arabic(const std::string& code) {
  if (code != "ar") return {};
  return [](const Text& t) {
    return std::all_of(t.text.begin(), t.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
}

// The faults of one place in a window `width` x `height`: `controls` and
// `texts` are the place's own. Content a scroll area moved out of sight
// (wholly or partly, beyond its clip) is cut there on purpose and is left
// out here (a dialog's controls are looked for by scrolling); everything in
// sight lies whole inside the window, apart, and its texts are whole and
// inside their controls (unless `ellipsis_allowed`: places that shorten a
// long line by design; `cut_by_design` accepts texts that a line that may
// not break where they stand, or a view that scrolls sideways, cuts by
// design).
inline std::vector<std::string> faults(const std::vector<Node>& controls, const std::vector<Text>& texts, int width,
                                       int height, bool ellipsis_allowed,
                                       const std::function<bool(const Text&)>& cut_by_design = {}) {
  std::vector<std::string> out;
  std::vector<Node> seen;
  for (const auto& n : controls) {
    if (n.name.find_first_not_of(' ') == std::string::npos) continue;  // nothing to see
    if (n.y1 <= 0 || n.y0 >= height || n.x1 <= n.x0 || n.y1 <= n.y0) continue;
    // Cut by the clip of an area inside the window (a scroll area's view),
    // not by the window's own edge.
    auto inner = [](int clip_edge, int window_edge) { return std::abs(clip_edge - window_edge) > 1; };
    const bool scrolled = (n.y0 < n.clip_y0 - 1 && inner(n.clip_y0, 0)) ||
                          (n.y1 > n.clip_y1 + 1 && inner(n.clip_y1, height)) ||
                          (n.x0 < n.clip_x0 - 1 && inner(n.clip_x0, 0)) || (n.x1 > n.clip_x1 + 1 && inner(n.clip_x1, width));
    if (scrolled) continue;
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
    const bool designed = cut_by_design && cut_by_design(t);
    if (partly && !designed && (t.rect.x0 < t.clip.x0 - 1 || t.rect.x1 > t.clip.x1 + 1))
      out.push_back("\"" + t.text + "\" is cut at the side of its clip" + (t.elided ? "" : " without \"\u2026\""));
    if (!designed)
      for (const auto& n : seen)
        if (runs_out_of(t, n)) {
          out.push_back("\"" + t.text + "\" runs out of \"" + n.name + "\" (" + n.role + ")");
          break;
        }
  }
  return out;
}

// A place's own controls and texts as one look shows them.
struct Lists {
  std::vector<Node> controls;
  std::vector<Text> texts;
};

// Every control of a dialog in sight, where a click reaches all of it:
// those the dialog does not show whole at once (`first`, its first look)
// are scrolled to with the wheel, over the middle of the clip that hides
// each, a step less than that clip is high, so that nothing is stepped
// over; what shows at each stop is checked as the first look was. A control
// taller than its clip (a long licence text) counts once its top and its
// foot have each been in sight. `now` gives the dialog's controls as they
// are; `wheel(x, y, notches, down)` turns the wheel and gives the dialog's
// lists once they came to rest, or nothing when nothing moved. Faults: the
// controls that never come into sight, and those of the stops.
template <class Now, class Wheel>
std::vector<std::string> reach(const std::vector<Node>& first, const Now& now, const Wheel& wheel, int width,
                               int height, bool ellipsis_allowed,
                               const std::function<bool(const Text&)>& cut_by_design) {
  struct Seen {
    bool top = false, foot = false;
  };
  std::map<std::string, Seen> seen;
  std::set<std::string> given_up;
  auto within_x = [&](const Node& n) {
    return n.x0 >= std::max(n.clip_x0, 0) - 1 && n.x1 <= std::min(n.clip_x1, width) + 1;
  };
  auto note = [&](const std::vector<Node>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Node& n = list[i];
      const auto it = seen.find(ident(list, i));
      if (it == seen.end() || !within_x(n)) continue;
      const int top = std::max(n.clip_y0, 0) - 1, foot = std::min(n.clip_y1, height) + 1;
      it->second.top = it->second.top || (n.y0 >= top && n.y0 <= foot);
      it->second.foot = it->second.foot || (n.y1 >= top && n.y1 <= foot);
    }
  };
  for (std::size_t i = 0; i < first.size(); ++i)
    if (first[i].name.find_first_not_of(' ') != std::string::npos) seen[ident(first, i)];
  note(first);
  std::vector<std::string> out;
  // Each try moves one control towards sight; one that will not come is
  // given up on when nothing moves.
  for (int tries = 0; tries < 80; ++tries) {
    const std::vector<Node> shown = now();
    std::optional<Node> target;
    std::string target_id;
    for (std::size_t i = 0; i < shown.size() && !target; ++i) {
      const std::string id = ident(shown, i);
      const auto it = seen.find(id);
      if (it != seen.end() && !(it->second.top && it->second.foot) && !given_up.count(id))
        target = shown[i], target_id = id;
    }
    if (!target) break;
    const int x0 = std::max(target->clip_x0, 0), x1 = std::min(target->clip_x1, width);
    const int y0 = std::max(target->clip_y0, 0), y1 = std::min(target->clip_y1, height);
    const int notches = std::max(1, (y1 - y0 - std::min(target->y1 - target->y0, y1 - y0) - 10) / 50);
    // Towards the part not seen yet: up to a top above the clip, else down.
    const bool down = !(target->y0 < y0 && !seen[target_id].top);
    const std::optional<Lists> stop = wheel((x0 + x1) / 2, (y0 + y1) / 2, notches, down);
    if (!stop) {
      given_up.insert(target_id);
      continue;
    }
    note(stop->controls);
    for (auto& f : faults(stop->controls, stop->texts, width, height, ellipsis_allowed, cut_by_design))
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  for (const auto& [id, s] : seen)
    if (!(s.top && s.foot)) {
      const std::string role = id.substr(0, id.find('\t'));
      const std::string shown = id.substr(role.size() + 1, id.rfind('\t') - role.size() - 1);
      out.push_back("\"" + shown + "\" (" + role + ") never comes whole into sight");
    }
  return out;
}

}  // namespace narrow_window
