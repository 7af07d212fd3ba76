/*
 * Docks panels around the edges of a region and gives what is left to a central one. The layout
 * starts from the root's full rectangle; top, bottom and side panels each cut a strip off the
 * remaining space before drawing their body, so call order decides which panel spans a corner, and
 * the central panel comes last. Top and bottom panels without a given height use the content
 * height remembered from the previous pass. Side panels can be dragged wider or narrower, and hand
 * the resulting width back to the caller.
 */
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvane_launcher_ui::toolkit {

namespace {

// Half the width of the strip on a side panel's inner edge that takes a drag.
constexpr float GRIP = 4.0f;

// A panel's content height in the last frame, for panels as high as their content.
struct PanelMemo {
  // Without the margins, which panel_height adds back; 0 until the panel has been drawn once.
  float content = 0;
};

// Where on the edge the pointer took hold of it, for the drag that follows.
struct EdgeDrag {
  bool dragging = false;
  float grab = 0;
};

// The panel side that faces the remaining space, where the separator goes.
enum class Edge { Top, Bottom, Left, Right };

// Keys the memory kept between frames, so two panels under one root need different ids.
std::uint32_t panel_id(Ui& root, std::string_view id) { return root.make_id(std::string("panel/").append(id)); }

Rect shrink(const Rect& r, const Margin& m) {
  Rect inner{{r.min.x + m.left, r.min.y + m.top}, {r.max.x - m.right, r.max.y - m.bottom}};
  // Margins wider than the panel leave an empty rectangle, not an inverted one: 10 wide with
  // margins of 8 and 8 gives 8 to 2, raised to 8 to 8.
  inner.max.x = std::max(inner.min.x, inner.max.x);
  inner.max.y = std::max(inner.min.y, inner.max.y);
  return inner;
}

// Paints the panel, lays out its body inside the margins, clipped to the
// panel, and answers the height its content took.
float draw_panel(Ui& root, std::string_view id, const Rect& rect, const PanelFrame& frame,
                 std::optional<Edge> inner_edge, const std::function<void(Ui&)>& body, bool highlight_edge = false) {
  const Visuals& v = root.visuals();
  const Painter p = root.painter();
  p.rect_filled(rect, 0, frame.fill.value_or(v.panel_fill));
  float content = 0;
  Context& ctx = root.ctx();
  const Rect inner = shrink(rect, frame.inner_margin);
  const detail::FocusRegion region(ctx, rect);
  root.push_id(id, [&](Ui& scope) {
    if (ctx.in_frame()) ImGui::PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y), true);
    Ui ui = scope.child_at({inner.min, {inner.max.x, std::max(inner.max.y, inner.min.y)}}, Direction::TopDown);
    body(ui);
    if (ctx.in_frame()) ImGui::PopClipRect();
    // Measured from the content, not from the panel, so it can exceed the current height and let
    // the panel grow in the next pass.
    content = std::max(0.0f, ui.min_rect().max.y - inner.min.y);
  });
  if (frame.separator && inner_edge) {
    Stroke s = highlight_edge ? v.hovered.bg_stroke : v.noninteractive.bg_stroke;
    s.width = std::max(s.width, 1.0f);
    // Half the stroke's width inwards, so that the whole line lies within the panel.
    const float h = s.width / 2;
    switch (*inner_edge) {
      case Edge::Top: p.line({rect.min.x, rect.min.y + h}, {rect.max.x, rect.min.y + h}, s); break;
      case Edge::Bottom: p.line({rect.min.x, rect.max.y - h}, {rect.max.x, rect.max.y - h}, s); break;
      case Edge::Left: p.line({rect.min.x + h, rect.min.y}, {rect.min.x + h, rect.max.y}, s); break;
      case Edge::Right: p.line({rect.max.x - h, rect.min.y}, {rect.max.x - h, rect.max.y}, s); break;
    }
  }
  return content;
}

// The panel's height: the given one, else its content's of the last frame.
// A change of content height asks for one more frame so the layout settles.
float panel_height(Context& ctx, std::uint32_t pid, std::optional<float> height, const PanelFrame& frame) {
  if (height) return std::max(0.0f, *height);
  return ctx.memory<PanelMemo>(pid).content + frame.inner_margin.top + frame.inner_margin.bottom;
}

void remember_content(Context& ctx, std::uint32_t pid, std::optional<float> height, float content) {
  if (height) return;
  auto& memo = ctx.memory<PanelMemo>(pid);
  // Smaller changes are stored without another pass: 40 to 40.2 waits for the next frame, 40 to 41
  // does not.
  if (std::abs(memo.content - content) > 0.25f) ctx.request_layout_pass();
  memo.content = content;
}

}  // namespace

PanelLayout::PanelLayout(Ui& root) : root_(&root), remaining_(root.max_rect()) {}

Rect PanelLayout::top(std::string_view id, std::optional<float> height, const PanelFrame& frame,
                      const std::function<void(Ui&)>& body) {
  Context& ctx = root_->ctx();
  const std::uint32_t pid = panel_id(*root_, id);
  // Never more than the space left, so later panels may get no height at all.
  const float h = std::min(panel_height(ctx, pid, height, frame), std::max(0.0f, remaining_.height()));
  const Rect rect{remaining_.min, {remaining_.max.x, remaining_.min.y + h}};
  remaining_.min.y += h;
  const float content = draw_panel(*root_, id, rect, frame, Edge::Bottom, body);
  remember_content(ctx, pid, height, content);
  return rect;
}

Rect PanelLayout::bottom(std::string_view id, std::optional<float> height, const PanelFrame& frame,
                         const std::function<void(Ui&)>& body) {
  Context& ctx = root_->ctx();
  const std::uint32_t pid = panel_id(*root_, id);
  const float h = std::min(panel_height(ctx, pid, height, frame), std::max(0.0f, remaining_.height()));
  const Rect rect{{remaining_.min.x, remaining_.max.y - h}, remaining_.max};
  remaining_.max.y -= h;
  const float content = draw_panel(*root_, id, rect, frame, Edge::Top, body);
  remember_content(ctx, pid, height, content);
  return rect;
}

float PanelLayout::side(std::string_view id, Side side, float width, float min_width, float max_width,
                        bool resizable, const PanelFrame& frame, const std::function<void(Ui&)>& body) {
  Context& ctx = root_->ctx();
  const std::uint32_t pid = panel_id(*root_, id);
  // std::clamp needs its lower bound not to exceed the upper one; on a conflict the minimum wins.
  max_width = std::max(min_width, max_width);
  const auto clamp = [&](float w) { return std::clamp(w, min_width, max_width); };
  float w = clamp(width);
  bool edge_active = false;
  if (resizable) {
    const float edge = side == Side::Left ? remaining_.min.x + w : remaining_.max.x - w;
    const Rect grip{{edge - GRIP, remaining_.min.y}, {edge + GRIP, remaining_.max.y}};
    const Response r = root_->interact(grip, pid ^ 0x65646765u, Sense::Drag);
    auto& drag = ctx.memory<EdgeDrag>(pid);
    if (r.held && ctx.in_frame()) {
      const float x = ImGui::GetIO().MousePos.x;
      // Keeps the edge from jumping to the pointer: taken at 203 with the edge at 200, grab is 3,
      // and moving to 253 puts the edge at 250.
      if (!drag.dragging) drag = {true, x - edge};
      const float to = x - drag.grab;
      w = clamp(side == Side::Left ? to - remaining_.min.x : remaining_.max.x - to);
    } else {
      // The next drag must measure its own offset.
      drag.dragging = false;
    }
    edge_active = r.hovered || r.held;
    if (edge_active) ctx.set_cursor(Cursor::ResizeHorizontal);
  }
  // Only the drawn width yields to a lack of space; the returned one does not. With w 300 and 200
  // left, 200 is drawn and 300 returned, so the panel regains its width when there is room.
  const float shown = std::min(w, std::max(0.0f, remaining_.width()));
  Rect rect;
  if (side == Side::Left) {
    rect = {remaining_.min, {remaining_.min.x + shown, remaining_.max.y}};
    remaining_.min.x += shown;
  } else {
    rect = {{remaining_.max.x - shown, remaining_.min.y}, remaining_.max};
    remaining_.max.x -= shown;
  }
  draw_panel(*root_, id, rect, frame, side == Side::Left ? Edge::Right : Edge::Left, body, edge_active);
  return w;
}

Rect PanelLayout::central(const PanelFrame& frame, const std::function<void(Ui&)>& body) {
  // The remaining space is not reduced here, so a panel added afterwards would overlap this one.
  const Rect rect = remaining_;
  draw_panel(*root_, "central", rect, frame, std::nullopt, body);
  return rect;
}

}  // namespace kelvane_launcher_ui::toolkit
