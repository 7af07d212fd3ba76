#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr std::uint32_t WHEEL_TAKEN_ID = 0x7768'6c73;  // "whls"
// Points one notch of the mouse wheel scrolls.
constexpr float WHEEL_STEP = 50.0f;
// Content is laid out no further than this.
constexpr float UNBOUNDED = 1.0e6f;
constexpr float MIN_HANDLE = 16.0f;

struct ScrollState {
  Vec2 offset;   // shown in this frame
  Vec2 target;   // where the wheel sent it
  Vec2 from;     // where the running animation started
  double start = 0;
  float duration = 0;
  bool moving = false;
  Vec2 content;  // the content's size in the last frame
  // False until the content was measured once: an area that shrinks to its
  // content is as large as it may be until then, so that its first frame
  // shows the content instead of an empty area.
  bool measured = false;
  float grab = 0;  // where on the handle a drag took hold
  bool dragging_y = false, dragging_x = false;
  std::uint32_t nav_seen = 0;  // the navigation focus last brought into view
};

struct WheelTaken {
  std::uint64_t frame = 0;
};

float ease_out(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

void clamp_to(Vec2& v, Vec2 max) {
  v.x = std::clamp(v.x, 0.0f, std::max(0.0f, max.x));
  v.y = std::clamp(v.y, 0.0f, std::max(0.0f, max.y));
}

void start_move(Context& ctx, ScrollState& s, Vec2 to) {
  const ScrollAnimation& anim = ctx.style().scroll_animation;
  s.target = to;
  if (!anim.animated()) {
    s.offset = to;
    s.moving = false;
    return;
  }
  const float distance = std::hypot(to.x - s.offset.x, to.y - s.offset.y);
  s.from = s.offset;
  s.start = ctx.input_time();
  s.duration = std::clamp(distance / anim.points_per_second, anim.min_duration, anim.max_duration);
  s.moving = true;
  ctx.request_repaint();
}

void step(Context& ctx, ScrollState& s) {
  if (!s.moving) return;
  const float t = s.duration > 0 ? static_cast<float>((ctx.input_time() - s.start) / s.duration) : 1.0f;
  if (t >= 1.0f) {
    s.offset = s.target;
    s.moving = false;
    return;
  }
  const float k = ease_out(std::max(0.0f, t));
  s.offset = {s.from.x + (s.target.x - s.from.x) * k, s.from.y + (s.target.y - s.from.y) * k};
  ctx.request_repaint();
}

// A scroll bar along one axis: the track, the handle, a drag on either.
// Answers the new offset along that axis.
float scroll_bar(Ui& ui, std::uint32_t id, const Rect& track, bool vertical, float view, float content,
                 float offset, float& grab, bool& dragging) {
  const Visuals& v = ui.visuals();
  const float max_offset = std::max(0.0f, content - view);
  const float length = vertical ? track.height() : track.width();
  const float handle_len = std::clamp(length * view / std::max(content, 1.0f), std::min(MIN_HANDLE, length), length);
  const float travel = std::max(0.0f, length - handle_len);
  const float at = max_offset > 0 ? travel * offset / max_offset : 0.0f;
  const Rect handle = vertical ? Rect{{track.min.x, track.min.y + at}, {track.max.x, track.min.y + at + handle_len}}
                               : Rect{{track.min.x + at, track.min.y}, {track.min.x + at + handle_len, track.max.y}};
  const Response r = ui.interact(track, id, Sense::Drag);
  if (r.held && ui.ctx().in_frame()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const float p = vertical ? m.y : m.x;
    const float start = vertical ? track.min.y : track.min.x;
    if (!dragging) {
      // A press beside the handle brings the handle's middle under the pointer.
      const bool on_handle = handle.contains({m.x, m.y});
      grab = on_handle ? p - (start + at) : handle_len / 2;
      dragging = true;
    }
    if (travel > 0) offset = std::clamp((p - grab - start) / travel, 0.0f, 1.0f) * max_offset;
  } else {
    dragging = false;
  }
  const WidgetVisuals& wv = r.held ? v.active : r.hovered ? v.hovered : v.inactive;
  const Painter p = ui.painter();
  const float round = (vertical ? track.width() : track.height()) / 2;
  p.rect_filled(track, round, v.extreme_bg_color);
  const float a2 = max_offset > 0 ? travel * offset / max_offset : 0.0f;
  const Rect shown = vertical ? Rect{{track.min.x, track.min.y + a2}, {track.max.x, track.min.y + a2 + handle_len}}
                              : Rect{{track.min.x + a2, track.min.y}, {track.min.x + a2 + handle_len, track.max.y}};
  p.rect_filled(shown, round, wv.fg_stroke.color.gamma_multiply(0.5f));
  return offset;
}

}  // namespace

void scroll_area(Ui& ui, std::uint32_t id, const ScrollOptions& options, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  auto& s = ctx.memory<ScrollState>(id);
  const float bar = ui.spacing().scroll_bar_width;
  // What a vertical bar takes from the area's width.
  const float bar_in = options.bar_beside ? 0.0f : bar;
  const Vec2 avail{std::max(0.0f, ui.available().x), std::max(0.0f, ui.available().y)};
  const float limit_h = options.max_height ? std::min(avail.y, std::max(0.0f, *options.max_height)) : avail.y;

  // The area's size from the content's size of the last frame.
  bool over_y = false, over_x = false;
  float w = avail.x, h = limit_h;
  const bool shrink_width = options.shrink_width && s.measured;
  const bool shrink_height = options.shrink_height && s.measured;
  for (int pass = 0; pass < 2; ++pass) {
    const float bar_x = over_y ? bar_in : 0.0f, bar_y = over_x ? bar : 0.0f;
    w = shrink_width ? std::min(avail.x, s.content.x + bar_x) : avail.x;
    h = shrink_height ? std::min(limit_h, s.content.y + bar_y) : limit_h;
    over_y = options.vertical && s.content.y > h - bar_y + 0.5f;
    over_x = options.horizontal && s.content.x > w - bar_x + 0.5f;
  }
  const Response area = ui.allocate_exact({w, h}, Sense::Hover);
  const Rect rect = area.rect;
  const Vec2 view{std::max(0.0f, w - (over_y ? bar_in : 0.0f)), std::max(0.0f, h - (over_x ? bar : 0.0f))};
  const Vec2 max_offset{options.horizontal ? s.content.x - view.x : 0.0f,
                        options.vertical ? s.content.y - view.y : 0.0f};
  step(ctx, s);
  clamp_to(s.offset, max_offset);
  clamp_to(s.target, max_offset);

  // The content, shifted by the offset and cut to the view. It is laid out
  // in all the width available, so that an area that shrank to narrow
  // content of one frame can grow back when the content does.
  const Vec2 origin{rect.min.x - s.offset.x, rect.min.y - s.offset.y};
  const float layout_w = std::max(view.x, avail.x - (over_y ? bar_in : 0.0f));
  const Rect layout{origin, {options.horizontal ? origin.x + UNBOUNDED : rect.min.x + layout_w,
                             options.vertical ? origin.y + UNBOUNDED : rect.min.y + view.y}};
  Vec2 content{};
  const std::uint64_t nav_before = detail::nav_item(ctx).serial;
  ui.push_id("scroll/" + std::to_string(id), [&](Ui& scope) {
    const bool clip = ctx.in_frame();
    if (clip) ImGui::PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.min.x + view.x, rect.min.y + view.y), true);
    Ui inner = scope.child_at(layout, Direction::TopDown);
    body(inner);
    if (clip) ImGui::PopClipRect();
    const Rect used = inner.min_rect();
    content = {std::max(0.0f, used.max.x - origin.x), std::max(0.0f, used.max.y - origin.y)};
  });
  if (std::abs(content.x - s.content.x) > 0.25f || std::abs(content.y - s.content.y) > 0.25f || !s.measured)
    ctx.request_layout_pass();
  s.content = content;
  s.measured = true;
  if (!ctx.in_frame()) return;

  // The keyboard's focus moving onto an item of this area outside its view
  // scrolls it into view (the pointer's own clicks move the focus too, but
  // never show it, and never need it).
  const detail::NavItem& nav = detail::nav_item(ctx);
  if (nav.serial != nav_before && nav.frame == ctx.frame_number() && nav.id != s.nav_seen) {
    s.nav_seen = nav.id;
    {
      const float top = nav.rect.min.y - origin.y, bottom = nav.rect.max.y - origin.y;
      const float left = nav.rect.min.x - origin.x, right = nav.rect.max.x - origin.x;
      Vec2 to = s.target;
      if (options.vertical) {
        if (top < to.y) to.y = top;
        else if (bottom > to.y + view.y) to.y = std::min(top, bottom - view.y);
      }
      if (options.horizontal) {
        if (left < to.x) to.x = left;
        else if (right > to.x + view.x) to.x = std::min(left, right - view.x);
      }
      clamp_to(to, max_offset);
      if (to.x != s.target.x || to.y != s.target.y) start_move(ctx, s, to);
    }
  }

  // The wheel: the innermost area under the pointer that can still move
  // that way takes it (inner areas finish first).
  const ImGuiIO& io = ImGui::GetIO();
  Vec2 wheel{io.MouseWheelH, io.MouseWheel};
  if (io.KeyShift && wheel.x == 0) wheel = {wheel.y, 0};
  if (!options.vertical && options.horizontal && wheel.x == 0) wheel = {wheel.y, 0};
  if (!options.horizontal) wheel.x = 0;
  if (!options.vertical) wheel.y = 0;
  auto& taken = ctx.memory<WheelTaken>(WHEEL_TAKEN_ID);
  const Rect view_rect = Rect::from_min_size(rect.min, view);
  if ((wheel.x != 0 || wheel.y != 0) && taken.frame != ctx.frame_number() && ui.rect_hovered(view_rect) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    Vec2 to{s.target.x - wheel.x * WHEEL_STEP, s.target.y - wheel.y * WHEEL_STEP};
    clamp_to(to, max_offset);
    if (to.x != s.target.x || to.y != s.target.y) {
      taken.frame = ctx.frame_number();
      start_move(ctx, s, to);
    }
  }

  if (over_y) {
    const float left = options.bar_beside ? rect.max.x + *options.bar_beside : rect.max.x - bar;
    const Rect track{{left, rect.min.y}, {left + bar, rect.min.y + view.y}};
    // A bar beside the area lies outside the clip its region draws in.
    if (options.bar_beside) ImGui::PushClipRect(ImVec2(track.min.x, track.min.y), ImVec2(track.max.x, track.max.y), false);
    const float y = scroll_bar(ui, id ^ 0x79626172u, track, true, view.y, s.content.y, s.offset.y, s.grab,
                               s.dragging_y);
    if (options.bar_beside) ImGui::PopClipRect();
    if (s.dragging_y) s.offset.y = s.target.y = y, s.moving = false;
  }
  if (over_x) {
    const Rect track{{rect.min.x, rect.max.y - bar}, {rect.min.x + view.x, rect.max.y}};
    const float x = scroll_bar(ui, id ^ 0x78626172u, track, false, view.x, s.content.x, s.offset.x, s.grab,
                               s.dragging_x);
    if (s.dragging_x) s.offset.x = s.target.x = x, s.moving = false;
  }
}

void scroll_area(Ui& ui, std::string_view identity, float max_height, const std::function<void(Ui&)>& body) {
  ScrollOptions options;
  options.vertical = true;
  options.horizontal = false;
  options.shrink_width = false;
  options.shrink_height = true;
  options.max_height = std::max(0.0f, max_height);
  scroll_area(ui, ui.make_id(identity), options, body);
}

}  // namespace kelvane_launcher_ui::toolkit
