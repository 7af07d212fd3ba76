#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"

#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr std::uint32_t FOCUS_BOOK_ID = 0x666f'6373;  // "focs"
// Stops drawn outside every region (the toasts) come after all regions.
constexpr std::size_t NO_REGION = std::numeric_limits<std::size_t>::max();
// Half a point either way is still "above" or "beside".
constexpr float SLACK = 0.5f;
// The ring lies this far outside the control, this wide.
constexpr float RING_GAP = 2.0f;
constexpr float RING_WIDTH = 2.0f;

struct DrawnStop {
  focus::Stop stop;
  std::uint32_t layer = 0;
  std::uint32_t text_item = 0;  // the ImGui item of a text field, else 0
};

// The keyboard focus across frames, and what this frame drew of it.
struct FocusBook {
  std::uint32_t focused = 0;
  bool shown = false;
  std::uint64_t moved_at = 0;  // the frame the focus last moved in
  // A text field the focus moved onto, which takes the keyboard when drawn.
  std::uint32_t wants_keyboard = 0;
  bool rtl = false;

  // This frame.
  std::uint64_t frame = 0;
  std::vector<DrawnStop> stops;
  std::vector<Rect> regions;
  std::vector<std::size_t> region_stack;
  std::vector<std::uint32_t> layer_stack;
  std::vector<std::pair<std::uint32_t, Rect>> group_stack;
  std::uint32_t groups = 0;
  std::uint32_t top_layer = 0;
  bool activated = false;  // Enter or Space acted on a control in this frame
  // Where the focused control was drawn: its ring goes on top at the end,
  // if its layer is the topmost one (the keyboard acts nowhere beneath).
  std::optional<Rect> ring;
  Rect ring_clip;
  ImDrawList* ring_list = nullptr;
  std::uint32_t ring_layer = 0;
  std::vector<std::uint32_t> layers;  // drawn in this frame

  // The last frame's, which Tab moves through (this frame's controls are
  // not drawn yet when its keys are read).
  std::vector<DrawnStop> last_stops;
  std::vector<Rect> last_regions;
  std::uint32_t last_top_layer = 0;
  std::vector<std::uint32_t> last_layers;
  bool last_rtl = false;

  // Input of a frame that could not use it, for the next one.
  std::vector<KeyPress> carried_presses;
  // Tab presses before any control was drawn, for the first frame after one.
  std::vector<KeyPress> waiting_tabs;
  std::vector<ImWchar> carried_text;
};

FocusBook& book_of(Context& ctx) { return ctx.memory<FocusBook>(FOCUS_BOOK_ID); }

bool overlaps_vertically(const Rect& a, const Rect& b) {
  return a.min.y < b.max.y - SLACK && b.min.y < a.max.y - SLACK;
}

// `a` comes before `b` when reading: above it, or beside it at the reading start.
bool reads_before(const Rect& a, const Rect& b, bool rtl) {
  if (a.max.y <= b.min.y + SLACK) return true;
  if (!overlaps_vertically(a, b)) return false;
  return rtl ? a.max.x > b.max.x + SLACK : a.min.x < b.min.x - SLACK;
}

// Two controls sit on one line: much the same height, side by side.
bool same_line(const Rect& a, const Rect& b) {
  const float ha = a.height(), hb = b.height();
  if (ha <= 0 || hb <= 0) return false;
  const float low = std::min(ha, hb), high = std::max(ha, hb);
  if (high > 2 * low) return false;
  const float shared = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
  return shared >= low / 2;
}

bool is_text_input_active(const Context& ctx) {
  const ImGuiContext* g = ctx.imgui();
  return g && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
}

// The ids of the stops Tab moves through: the last frame's, in the topmost
// layer that holds the focus, in reading order.
std::vector<std::uint32_t> tab_order(const FocusBook& book) {
  std::vector<focus::Stop> stops;
  for (const DrawnStop& s : book.last_stops)
    if (s.layer == book.last_top_layer) stops.push_back(s.stop);
  std::vector<std::uint32_t> ids;
  for (std::size_t i : focus::reading_order(stops, book.last_regions, book.last_rtl)) ids.push_back(stops[i].id);
  return ids;
}

const DrawnStop* last_stop(const FocusBook& book, std::uint32_t id) {
  for (const DrawnStop& s : book.last_stops)
    if (s.stop.id == id) return &s;
  return nullptr;
}

std::uint32_t current_layer(const FocusBook& book) { return book.layer_stack.empty() ? 0 : book.layer_stack.back(); }

// The focus is on the control `id` drawn at `rect` in the current layer, and
// the ring shows it from this frame on.
void show_at(Context& ctx, FocusBook& book, std::uint32_t id, const Rect& rect) {
  if (book.focused != id) book.moved_at = ctx.frame_number();
  book.focused = id;
  book.shown = true;
  book.ring = rect;
  book.ring_layer = current_layer(book);
  ImDrawList* list = ImGui::GetWindowDrawList();
  book.ring_list = list;
  const ImVec2 a = list->GetClipRectMin(), b = list->GetClipRectMax();
  book.ring_clip = {{a.x, a.y}, {b.x, b.y}};
  detail::NavItem& nav = detail::nav_item(ctx);
  nav = {ctx.frame_number(), nav.serial + 1, id, rect};
}

}  // namespace

namespace focus {

std::vector<std::size_t> reading_order(std::span<const Stop> stops, std::span<const Rect> regions, bool rtl) {
  // Regions: repeatedly the first (in drawing order) that no other remaining
  // one reads before; a tie that goes round in a circle takes the first.
  std::vector<std::size_t> used;
  for (const Stop& s : stops)
    if (std::find(used.begin(), used.end(), s.region) == used.end()) used.push_back(s.region);
  std::vector<std::size_t> ordered;
  std::vector<std::size_t> remaining;
  for (std::size_t r : used)
    if (r < regions.size()) remaining.push_back(r);
  while (!remaining.empty()) {
    std::size_t pick = 0;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
      bool first = true;
      for (std::size_t j = 0; j < remaining.size() && first; ++j)
        if (j != i && reads_before(regions[remaining[j]], regions[remaining[i]], rtl) &&
            !reads_before(regions[remaining[i]], regions[remaining[j]], rtl))
          first = false;
      if (first) {
        pick = i;
        break;
      }
    }
    ordered.push_back(remaining[pick]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  for (std::size_t r : used)
    if (r >= regions.size()) ordered.push_back(r);

  std::vector<std::size_t> out;
  out.reserve(stops.size());
  for (std::size_t region : ordered) {
    std::vector<std::size_t> in_region;
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (stops[i].region == region) in_region.push_back(i);
    // Units: a group's stops, drawn one after another, or a stop alone.
    struct Unit {
      Rect rect;
      std::vector<std::size_t> members;
    };
    std::vector<Unit> units;
    for (std::size_t i : in_region) {
      const Stop& st = stops[i];
      if (st.group != 0 && !units.empty() && stops[units.back().members.front()].group == st.group) {
        units.back().members.push_back(i);
        continue;
      }
      units.push_back({st.group != 0 ? st.group_rect : st.rect, {i}});
    }
    // Runs of units on one line, each read in the reading direction.
    std::size_t start = 0;
    while (start < units.size()) {
      std::size_t end = start + 1;
      while (end < units.size() && same_line(units[start].rect, units[end].rect)) ++end;
      std::stable_sort(units.begin() + static_cast<std::ptrdiff_t>(start), units.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const Unit& a, const Unit& b) {
                         return rtl ? a.rect.max.x > b.rect.max.x : a.rect.min.x < b.rect.min.x;
                       });
      start = end;
    }
    for (const Unit& u : units) {
      // Inside a group its own lines read the same way.
      std::vector<std::size_t> members = u.members;
      std::size_t from = 0;
      while (from < members.size()) {
        std::size_t to = from + 1;
        while (to < members.size() && same_line(stops[members[from]].rect, stops[members[to]].rect)) ++to;
        std::stable_sort(members.begin() + static_cast<std::ptrdiff_t>(from),
                         members.begin() + static_cast<std::ptrdiff_t>(to), [&](std::size_t a, std::size_t b) {
                           return rtl ? stops[a].rect.max.x > stops[b].rect.max.x
                                      : stops[a].rect.min.x < stops[b].rect.min.x;
                         });
        from = to;
      }
      out.insert(out.end(), members.begin(), members.end());
    }
  }
  return out;
}

std::optional<std::uint32_t> step(std::span<const std::uint32_t> order, std::uint32_t current, bool backwards) {
  if (order.empty()) return std::nullopt;
  const auto at = std::find(order.begin(), order.end(), current);
  if (at == order.end()) return backwards ? order.back() : order.front();
  const std::size_t i = static_cast<std::size_t>(at - order.begin());
  const std::size_t n = order.size();
  return order[backwards ? (i + n - 1) % n : (i + 1) % n];
}

void set_right_to_left(Context& ctx, bool rtl) { book_of(ctx).rtl = rtl; }

bool right_to_left(const Context& ctx) {
  const auto* book = const_cast<Context&>(ctx).memory_get<FocusBook>(FOCUS_BOOK_ID);
  return book && book->rtl;
}

Group::Group(Context& ctx, const Rect& rect) : ctx_(&ctx) {
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number()) {
    ctx_ = nullptr;
    return;
  }
  book.group_stack.emplace_back(++book.groups, rect);
}

Group::~Group() {
  if (!ctx_) return;
  FocusBook& book = book_of(*ctx_);
  if (!book.group_stack.empty()) book.group_stack.pop_back();
}

std::uint32_t focused(const Context& ctx) {
  const auto* book = const_cast<Context&>(ctx).memory_get<FocusBook>(FOCUS_BOOK_ID);
  return book ? book->focused : 0;
}

bool shown(const Context& ctx) {
  const auto* book = const_cast<Context&>(ctx).memory_get<FocusBook>(FOCUS_BOOK_ID);
  return book && book->focused != 0 && book->shown;
}

bool stop(Ui& ui, std::uint32_t id, const Rect& rect) {
  if (!ui.enabled() || ui.menu_id() != 0) return false;
  return detail::focus_stop(ui.ctx(), id, rect, false, 0, false).shown;
}

void tooltip_under(Ui& ui, const Rect& control, std::string_view text) {
  if (text.empty()) return;
  detail::draw_tooltip(ui, Vec2{control.min.x, control.max.y + 4}, text);
}

void give(Context& ctx, std::uint32_t id, bool show) {
  FocusBook& book = book_of(ctx);
  book.moved_at = ctx.frame_number();
  book.focused = id;
  book.shown = show;
}

void start_here(Ui& ui, const Response& control) {
  Context& ctx = ui.ctx();
  if (!ctx.in_frame() || !control.enabled || control.id == 0) return;
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number() || book.layer_stack.empty()) return;
  const std::uint32_t layer = current_layer(book);
  auto holds_focus = [&](const std::vector<DrawnStop>& stops) {
    return std::any_of(stops.begin(), stops.end(),
                       [&](const DrawnStop& s) { return s.layer == layer && s.stop.id == book.focused; });
  };
  const bool opened_now = std::find(book.last_layers.begin(), book.last_layers.end(), layer) == book.last_layers.end();
  if (opened_now) {
    // Only a control of its own that took the focus as it opened (a field
    // asking for the keyboard) keeps it.
    if (book.moved_at == book.frame && holds_focus(book.stops)) return;
  } else {
    // A layer under another one leaves the focus where it is.
    if (book.last_top_layer != layer || holds_focus(book.stops) || holds_focus(book.last_stops)) return;
  }
  show_at(ctx, book, control.id, control.rect);
}

void move_here(Ui& ui, const Response& control) {
  Context& ctx = ui.ctx();
  if (!ctx.in_frame() || control.id == 0) return;
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number()) return;
  show_at(ctx, book, control.id, control.rect);
}

void defer_input(Context& ctx) {
  if (!ctx.in_frame()) return;
  FocusBook& book = book_of(ctx);
  for (KeyPress& p : ctx.key_presses())
    if (!p.taken) {
      book.carried_presses.push_back(p);
      p.taken = true;
    }
  if (!book.carried_presses.empty()) ctx.request_repaint();
  detail::carry_typed_text(ctx);
}

}  // namespace focus

namespace detail {

void carry_typed_text(Context& ctx) {
  if (!ctx.in_frame()) return;
  FocusBook& book = book_of(ctx);
  const ImVector<ImWchar>& queue = ctx.imgui()->IO.InputQueueCharacters;
  book.carried_text.assign(queue.begin(), queue.end());
  // Nothing else may ask for the frame that takes them.
  if (!book.carried_text.empty()) ctx.request_repaint();
}

void focus_frame_start(Context& ctx) {
  FocusBook& book = book_of(ctx);
  book.last_stops = std::move(book.stops);
  book.last_regions = std::move(book.regions);
  book.last_top_layer = book.top_layer;
  book.last_layers = std::move(book.layers);
  book.layers.clear();
  book.last_rtl = book.rtl;
  book.stops.clear();
  book.regions.clear();
  book.region_stack.clear();
  book.layer_stack.clear();
  book.group_stack.clear();
  book.groups = 0;
  book.top_layer = 0;
  book.ring.reset();
  book.ring_list = nullptr;
  book.activated = false;
  book.frame = ctx.frame_number();

  // What a frame that drew nothing left behind comes first.
  if (!book.carried_presses.empty()) {
    std::vector<KeyPress>& presses = ctx.key_presses();
    presses.insert(presses.begin(), book.carried_presses.begin(), book.carried_presses.end());
    book.carried_presses.clear();
  }
  if (!book.carried_text.empty() && ctx.imgui()) {
    ImVector<ImWchar>& queue = ctx.imgui()->IO.InputQueueCharacters;
    ImVector<ImWchar> joined;
    for (ImWchar c : book.carried_text) joined.push_back(c);
    for (ImWchar c : queue) joined.push_back(c);
    queue.swap(joined);
    book.carried_text.clear();
  }

  // While a menu is open its rows take the keys.
  if (menu_open_lately(ctx)) return;
  const int tab = native_key(Key::Tab);
  std::vector<std::uint32_t> order;
  bool ordered = false;
  for (KeyPress& p : ctx.key_presses()) {
    if (p.native_key != tab || p.taken || p.modifiers.ctrl || p.modifiers.alt || p.modifiers.command) continue;
    if (!ordered) {
      order = tab_order(book);
      ordered = true;
    }
    // No control drawn yet (the window's first frames): the press waits for
    // a frame that knows where to go.
    if (order.empty()) {
      book.waiting_tabs.push_back(p);
      p.taken = true;
      continue;
    }
    p.taken = true;
    const std::uint32_t before = book.focused;
    if (auto next = focus::step(order, book.focused, p.modifiers.shift)) {
      book.focused = *next;
      book.moved_at = book.frame;
      book.shown = true;
      const DrawnStop* s = last_stop(book, *next);
      book.wants_keyboard = s && s->text_item ? *next : 0;
    }
    // A field left by Tab gives up the keyboard.
    if (const DrawnStop* left = last_stop(book, before);
        left && left->text_item && book.focused != before && ctx.imgui() && ctx.imgui()->ActiveId == left->text_item)
      ImGui::ClearActiveID();
  }
}

void focus_frame_end(Context& ctx) {
  FocusBook& book = book_of(ctx);
  if (!book.waiting_tabs.empty() && !book.stops.empty()) {
    book.carried_presses.insert(book.carried_presses.end(), book.waiting_tabs.begin(), book.waiting_tabs.end());
    book.waiting_tabs.clear();
    ctx.request_repaint();
  }
  // The focus is on a control under a dialog: no ring, as no key acts there.
  if (book.ring && book.ring_layer != book.top_layer) book.ring.reset();
  if (!book.ring || !book.ring_list || !book.shown) return;
  // Around the control, or inside its edge where the room outside it is cut
  // off (a control at the window's edge, a header cell as high as its bar),
  // so that the ring shows all round.
  const ImVec2 screen = ctx.imgui()->IO.DisplaySize;
  const Rect clip = book.ring_clip.expand(RING_GAP + RING_WIDTH);
  const Rect room{{std::max(clip.min.x, 0.0f), std::max(clip.min.y, 0.0f)},
                  {std::min(clip.max.x, screen.x), std::min(clip.max.y, screen.y)}};
  const Rect around = book.ring->expand(RING_GAP);
  const Rect ring{{std::max(around.min.x, room.min.x), std::max(around.min.y, room.min.y)},
                  {std::min(around.max.x, room.max.x), std::min(around.max.y, room.max.y)}};
  if (ring.width() <= 2 * RING_WIDTH || ring.height() <= 2 * RING_WIDTH) return;
  ImDrawList* list = book.ring_list;
  // The selection's colour: the window's accent, plain on either theme.
  const Stroke stroke{RING_WIDTH, ctx.style().visuals.selection_bg};
  list->PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  list->AddRect(ImVec2(ring.min.x + RING_WIDTH / 2, ring.min.y + RING_WIDTH / 2),
                ImVec2(ring.max.x - RING_WIDTH / 2, ring.max.y - RING_WIDTH / 2), stroke.color.to_imgui(), 0.0f, 0,
                RING_WIDTH);
  list->PopClipRect();
  ctx.note_rect({ring, TRANSPARENT, stroke});
}

FocusAnswer focus_stop(Context& ctx, std::uint32_t id, const Rect& rect, bool pointer_clicked,
                       std::uint32_t text_item, bool actionable) {
  FocusAnswer out;
  if (!ctx.in_frame()) return out;
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number()) return out;
  const std::uint32_t layer = current_layer(book);
  const std::size_t region = book.region_stack.empty() ? NO_REGION : book.region_stack.back();
  focus::Stop stop{id, rect, region, 0, {}};
  if (!book.group_stack.empty()) std::tie(stop.group, stop.group_rect) = book.group_stack.back();
  book.stops.push_back({stop, layer, text_item});

  if (pointer_clicked) {
    book.moved_at = book.frame;
    book.focused = id;
    book.shown = false;
    book.wants_keyboard = 0;
    book.ring.reset();
  }
  if (book.focused != id) return out;

  // Enter or Space acts on the focused control, unless a menu has the keys,
  // a field is being edited, or a dialog came up over it.
  const bool reachable = layer == book.last_top_layer;
  if (actionable && reachable && !pointer_clicked && !menu_open_lately(ctx) && !is_text_input_active(ctx) &&
      !ctx.modifiers().ctrl && !ctx.modifiers().alt && !ctx.modifiers().command) {
    const bool enter = take_key(ctx, Key::Enter);
    const bool space = !enter && take_key(ctx, Key::Space);
    if (enter || space) {
      out.activated = true;
      book.activated = true;
      book.shown = true;
      if (text_item) book.wants_keyboard = id;
    }
  }
  if (book.wants_keyboard == id) {
    out.take_keyboard = true;
    book.wants_keyboard = 0;
  }
  out.shown = book.shown;
  if (book.shown) show_at(ctx, book, id, rect);
  return out;
}

bool keyboard_activated_now(Context& ctx) {
  const auto* book = ctx.memory_get<FocusBook>(FOCUS_BOOK_ID);
  return book && book->frame == ctx.frame_number() && book->activated;
}

bool focus_marks(Context& ctx, const AccessNode& node) {
  const auto* book = ctx.memory_get<FocusBook>(FOCUS_BOOK_ID);
  if (!book || !book->shown || !book->ring || book->frame != ctx.frame_number()) return false;
  // A badge that the focus stops at is described as a label of its rectangle.
  if (node.role == Role::Image || node.role == Role::Window) return false;
  return node.rect.min == book->ring->min && node.rect.max == book->ring->max;
}

FocusRegion::FocusRegion(Context& ctx, const Rect& rect) : ctx_(&ctx) {
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number()) {
    ctx_ = nullptr;
    return;
  }
  book.regions.push_back(rect);
  book.region_stack.push_back(book.regions.size() - 1);
}

FocusRegion::~FocusRegion() {
  if (!ctx_) return;
  FocusBook& book = book_of(*ctx_);
  if (!book.region_stack.empty()) book.region_stack.pop_back();
}

FocusLayer::FocusLayer(Context& ctx, std::uint32_t id, const Rect& rect) : region_(ctx, rect), ctx_(&ctx) {
  FocusBook& book = book_of(ctx);
  if (book.frame != ctx.frame_number()) {
    ctx_ = nullptr;
    return;
  }
  id = id == 0 ? 1 : id;
  book.layer_stack.push_back(id);
  book.layers.push_back(id);
  // Drawn later is on top: the last layer of the frame has the keys next.
  book.top_layer = id;
}

FocusLayer::~FocusLayer() {
  if (!ctx_) return;
  FocusBook& book = book_of(*ctx_);
  if (!book.layer_stack.empty()) book.layer_stack.pop_back();
}

}  // namespace detail

}  // namespace kelvane_launcher_ui::toolkit
