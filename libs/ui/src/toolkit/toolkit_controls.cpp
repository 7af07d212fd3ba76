/*
 * Draws a checkbox and a selectable row, and eases a boolean into a position between 0 and 1. Both
 * controls lay out their text first, since its size decides the rectangle they reserve, then act
 * on the returned response, paint inside its rectangle and describe themselves. The animation
 * keeps its state in the context's memory under the caller's id and asks for repaints until it
 * reaches its target.
 */
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "toolkit_private.hpp"

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::toolkit {

namespace {

// One per id in the context's memory, so two animations sharing an id would also share their
// position.
struct AnimatedBool {
  bool known = false;
  bool value = false;
  float position = 0;  // 0 false, 1 true
  double time = 0;     // input time of the last step
};

}  // namespace

Response checkbox(Ui& ui, bool& value, std::string_view text, std::string_view description) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const float box = ctx.text_style(TextStyle::Body).size;
  const float gap = ui.spacing().icon_spacing;
  const Galley g = ctx.layout(TextBlock::plain(std::string(text), ctx.text_style(TextStyle::Body), v.text_color()));
  const float height = std::max(box, g.size.y);
  Response r = ui.allocate_exact({box + (text.empty() ? 0 : gap + g.size.x), height}, Sense::Click);
  // Flipped before painting, so the frame of the click already draws and describes the new state.
  if (r.clicked && r.enabled) value = !value;
  const WidgetVisuals& wv = ui.widget_visuals(r);
  const Painter p = ui.painter();
  const Rect mark = Rect::from_min_size({r.rect.min.x, r.rect.center().y - box / 2}, {box, box});
  if (value) {
    p.rect(mark, wv.rounding, v.selection_bg, wv.bg_stroke);
    // The tick is a sixteenth of the box on either side of its path: a box of 16 gets a stroke of
    // 2, and below 12 the minimum of 1.5 holds.
    const Stroke s{std::max(1.5f, box / 8), v.selection_stroke.color};
    const Vec2 a{mark.min.x + box * 0.22f, mark.min.y + box * 0.52f};
    const Vec2 b{mark.min.x + box * 0.42f, mark.min.y + box * 0.72f};
    const Vec2 c{mark.min.x + box * 0.78f, mark.min.y + box * 0.3f};
    p.line(a, b, s);
    p.line(b, c, s);
  } else {
    // Without a stroke of its own, an empty box borrows the noninteractive one.
    const Stroke outline = wv.bg_stroke.width > 0 ? wv.bg_stroke : v.noninteractive.bg_stroke;
    p.rect(mark, wv.rounding, v.text_edit_bg_color, outline);
  }
  if (!text.empty()) p.galley({mark.max.x + gap, r.rect.center().y - g.size.y / 2}, g);
  if (r.hovered && r.enabled) ctx.set_cursor(Cursor::PointingHand);
  ctx.describe({Role::Checkbox, std::string(description.empty() ? text : description), r.enabled, value, r.rect});
  return r;
}

Response selectable_label(Ui& ui, bool selected, std::string_view text) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const Vec2 pad = ui.spacing().button_padding;
  const Galley g = detail::button_text(ui, text, v.text_color());
  // In a menu or a drop-down list, every choice is as wide as the list.
  const float width = detail::menu_row_width(ui, g.size.x + 2 * pad.x);
  Response r = ui.allocate_exact({width, g.size.y + 2 * pad.y}, Sense::Click);
  const bool highlighted = detail::menu_row_keys(ui, r);
  const Painter p = ui.painter();
  // The selection fill would hide the keyboard highlight, so a selected row shows it as an
  // outline.
  if (selected && highlighted && !r.hovered)
    p.rect(r.rect, v.inactive.rounding, v.selection_bg, v.selection_stroke);
  else if (selected)
    p.rect_filled(r.rect, v.inactive.rounding, v.selection_bg);
  else if (r.hovered || r.held || highlighted)
    p.rect_filled(r.rect, v.hovered.rounding,
                  r.hovered || r.held ? ui.widget_visuals(r).weak_bg_fill : v.hovered.weak_bg_fill);
  const Color32 ink = selected ? v.selection_stroke.color : v.text_color();
  // The ink is part of the laid-out text, so a different colour needs a second layout.
  const Galley shown = ink == v.text_color() ? g : detail::button_text(ui, text, ink);
  p.galley({r.rect.min.x + pad.x, r.rect.min.y + pad.y}, shown);
  ctx.describe({Role::Button, std::string(text), r.enabled, selected, r.rect});
  if (r.clicked && r.enabled && ui.menu_id()) close_menus(ui);
  return r;
}

float animate_bool(Context& ctx, std::uint32_t id, bool value) {
  return animate_bool_with_time(ctx, id, value, ctx.style().animation_time);
}

float animate_bool_with_time(Context& ctx, std::uint32_t id, bool value, float seconds) {
  auto& a = ctx.memory<AnimatedBool>(id);
  const float target = value ? 1.0f : 0.0f;
  const double now = ctx.input_time();
  if (!a.known) {
    // The first value shows at once: nothing moved yet.
    a = {true, value, target, now};
    return target;
  }
  const double elapsed = std::max(0.0, now - a.time);
  // Noted even at rest, so a later flip is timed from the previous call and not from the end of
  // the last movement.
  a.time = now;
  a.value = value;
  // A duration of zero must end here, before the division below.
  if (seconds <= 0 || ctx.animations_jump()) {
    a.position = target;
  } else if (a.position != target) {
    const float step = static_cast<float>(elapsed / seconds);
    // With 0.2 seconds and 0.05 elapsed, the step is 0.25. Clamping lands exactly on the target,
    // which ends the repaints; a flip midway turns back from the current position.
    a.position = target > a.position ? std::min(target, a.position + step) : std::max(target, a.position - step);
  }
  if (a.position != target) ctx.request_repaint();
  return a.position;
}

}  // namespace kelvane_launcher_ui::toolkit
