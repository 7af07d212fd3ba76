/*
 * Lays widgets out along a moving cursor and turns each placed rectangle into a Response. A
 * widget's size goes through place(), which advances the cursor and grows the used bounds, and
 * then through interact(), which asks ImGui about pointer and focus. Nested scopes are child
 * regions that copy the parent's state, run a body and hand their used bounds back through take().
 * Outside a frame, placing and measuring still work while input goes unread, so layout code must
 * not depend on a response. Ids come from the scope's base plus a counter or a salt, and tie a
 * widget to its memory between frames.
 */
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::toolkit {

namespace {

// The order of the arguments matters, so a scope's base and a counter cannot be swapped. A zero
// hash becomes 1, so a derived id is never 0.
std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = a ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
  return h == 0 ? 1 : h;
}

// The running hover of one widget: when it began, and the last frame that saw it. Frame 0 means
// that no hover is running.
struct HoverSince {
  double since = 0;
  std::uint64_t frame = 0;
};

// Whether the widget was being dragged when last handled, so that interact() can tell the start of
// a drag from its continuation.
struct DragMark {
  bool dragging = false;
};

}  // namespace

// A new region starts unfaded by its parent and with the context's own spacing and id seed; the
// functions that make children overwrite these afterwards.
Ui::Ui(Context& ctx, Rect max_rect, Direction dir, bool wrap)
    : ctx_(&ctx), max_rect_(max_rect), dir_(dir), wrap_(wrap), spacing_(ctx.style().spacing),
      id_base_(ctx.id_seed() ? ctx.id_seed() : 0x5eed) {
  cursor_ = dir == Direction::RightToLeft ? Vec2{max_rect.max.x, max_rect.min.y} : max_rect.min;
  // Empty bounds at the cursor stand in until something is placed; any_ tells the two apart.
  used_ = {cursor_, cursor_};
}

// The room left from the cursor on, not clamped: the gap after an item counts as spent, so an item
// 95 high in a region of 100 with a spacing of 8 leaves -3. Callers that need a size must clamp it
// themselves.
Vec2 Ui::available() const {
  switch (dir_) {
    case Direction::TopDown: return {max_rect_.max.x - cursor_.x, max_rect_.max.y - cursor_.y};
    case Direction::LeftToRight: return {max_rect_.max.x - cursor_.x, max_rect_.max.y - cursor_.y};
    case Direction::RightToLeft: return {cursor_.x - max_rect_.min.x, max_rect_.max.y - cursor_.y};
  }
  return {};
}

// In a wrapping row an item too wide for the rest of the line can move to the next one, so the
// whole line counts as its room.
float Ui::line_room() const {
  if (wrap_ && dir_ != Direction::TopDown) return max_rect_.width();
  return available().x;
}

// The rectangle may reach past the region: nothing is cut here. The cursor moves past the item and
// its spacing, while used_ covers the item alone.
Rect Ui::place(Vec2 size) {
  size.x = std::max(0.0f, size.x);
  size.y = std::max(0.0f, size.y);
  Rect r;
  switch (dir_) {
    case Direction::TopDown:
      r = Rect::from_min_size(cursor_, size);
      cursor_.y = r.max.y + spacing_.item_spacing.y;
      break;
    case Direction::LeftToRight:
      // An item at the start of a line never wraps, or one wider than the region would leave an
      // empty line above itself. In a region from 0 to 100 with the cursor at 70, an item 40 wide
      // would end at 110, so it moves to x 0 below the tallest item of the line.
      if (wrap_ && cursor_.x > max_rect_.min.x && cursor_.x + size.x > max_rect_.max.x) {
        cursor_ = {max_rect_.min.x, cursor_.y + row_extent_ + spacing_.item_spacing.y};
        row_extent_ = 0;
      }
      r = Rect::from_min_size(cursor_, size);
      cursor_.x = r.max.x + spacing_.item_spacing.x;
      row_extent_ = std::max(row_extent_, size.y);
      break;
    case Direction::RightToLeft:
      if (wrap_ && cursor_.x < max_rect_.max.x && cursor_.x - size.x < max_rect_.min.x) {
        cursor_ = {max_rect_.max.x, cursor_.y + row_extent_ + spacing_.item_spacing.y};
        row_extent_ = 0;
      }
      r = {{cursor_.x - size.x, cursor_.y}, {cursor_.x, cursor_.y + size.y}};
      cursor_.x = r.min.x - spacing_.item_spacing.x;
      row_extent_ = std::max(row_extent_, size.y);
      break;
  }
  // The first item replaces the bounds instead of joining them, so space added before it does not
  // count as used.
  if (!any_) {
    used_ = r;
    any_ = true;
  } else {
    used_.min = {std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)};
    used_.max = {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)};
  }
  return r;
}

// Moves only the cursor. Space at the end of a child is therefore not seen by its parent, and a
// child holding nothing but space counts as empty.
void Ui::add_space(float points) {
  switch (dir_) {
    case Direction::TopDown: cursor_.y += points; break;
    case Direction::LeftToRight: cursor_.x += points; break;
    case Direction::RightToLeft: cursor_.x -= points; break;
  }
}

// Hashes the salt onto the scope's base and leaves the counter alone: the same salt in the same
// scope gives the same id, whatever was drawn before it.
std::uint32_t Ui::make_id(std::string_view salt) const {
  std::uint32_t h = id_base_;
  for (unsigned char c : salt) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

// The id depends on how many ids and children the scope handed out before. A widget that comes and
// goes shifts the ids of those after it, and with them their remembered state; push_id shields its
// content from that.
std::uint32_t Ui::next_auto_id() { return mix(id_base_, ++auto_id_); }

Response Ui::allocate_exact(Vec2 size, Sense sense) {
  Rect rect = place(size);
  return interact(rect, next_auto_id(), sense);
}

// ImGui cuts the rectangle to the current clip but does not ask whether another window covers it.
bool Ui::rect_hovered(const Rect& rect) const {
  if (!ctx_->in_frame()) return false;
  return ImGui::IsMouseHoveringRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y));
}

Response Ui::interact(const Rect& rect, std::uint32_t id, Sense sense, bool yield_to_later, bool focusable) {
  Response r;
  r.rect = rect;
  r.id = id;
  r.enabled = enabled_;
  if (!ctx_->in_frame()) return r;
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  if (!enabled_) ImGui::BeginDisabled(true);
  ImVec2 sz(rect.width(), rect.height());
  // ImGui's invisible button does not accept a zero size, so an empty rectangle is only a dummy,
  // whatever sense was asked for.
  if (sense == Sense::Hover || sz.x <= 0 || sz.y <= 0) {
    ImGui::Dummy(sz);
    r.hovered = enabled_ && ImGui::IsItemHovered();
    // ImGui reports no hover for a disabled item. The plain rectangle test lets hover text still
    // show over it.
    if (!enabled_) r.hovered = ImGui::IsMouseHoveringRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y));
  } else {
    ImGui::PushID(static_cast<int>(r.id));
    // All items share one label, so the pushed id alone tells them apart: two controls with the
    // same id in a window would be one item to ImGui.
    r.clicked = ImGui::InvisibleButton(
        "##item", sz,
        ImGuiButtonFlags_MouseButtonLeft | (yield_to_later ? ImGuiButtonFlags_AllowItemOverlap : 0));
    if (yield_to_later) ImGui::SetItemAllowOverlap();
    ImGui::PopID();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiID item = ImGui::GetItemID();
    r.hovered = ImGui::IsItemHovered();
    // A widget added later over it had the pointer in the last frame.
    if (yield_to_later && g.HoveredIdPreviousFrame != 0 && g.HoveredIdPreviousFrame != item) r.hovered = false;
    r.held = ImGui::IsItemActive() && g.IO.MouseDown[0];
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(0);
    // Menu rows have the menu's own keys; a disabled control is no stop.
    if (focusable && enabled_ && menu_id_ == 0 && sense != Sense::Drag) {
      // Runs after the button, since a pointer click found there moves the focus here. Enter or
      // Space then counts as a click, so callers need to check only `clicked`.
      const detail::FocusAnswer focus = detail::focus_stop(*ctx_, r.id, rect, r.clicked);
      r.has_focus = focus.shown;
      if (focus.activated) r.clicked = r.activated_by_keyboard = true;
    }
    if (sense == Sense::Drag || sense == Sense::ClickAndDrag) {
      auto& mark = ctx_->memory<DragMark>(r.id);
      bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(0);
      // True in a single frame per drag, the one where the mark still says no.
      r.drag_started = dragging && !mark.dragging;
      mark.dragging = dragging;
      if (sense == Sense::Drag) r.clicked = r.clicked && r.activated_by_keyboard;
    }
    if (!enabled_) r.clicked = r.held = r.double_clicked = r.drag_started = false;
  }
  if (!enabled_) ImGui::EndDisabled();
  return r;
}

// Tests against the clip in force now, so rows scrolled out of a scroll area count as hidden;
// text() then skips the drawing but keeps the space.
bool Ui::is_rect_visible(const Rect& r) const {
  if (!ctx_->in_frame()) return false;
  ImVec4 clip = ImGui::GetWindowDrawList()->GetClipRectMax().x > 0
                    ? ImVec4(ImGui::GetWindowDrawList()->GetClipRectMin().x, ImGui::GetWindowDrawList()->GetClipRectMin().y,
                             ImGui::GetWindowDrawList()->GetClipRectMax().x, ImGui::GetWindowDrawList()->GetClipRectMax().y)
                    : ImVec4(0, 0, 0, 0);
  return r.intersects({{clip.x, clip.y}, {clip.z, clip.w}});
}

// Fading and disabling multiply: a scope at 0.5 with a disabled alpha of 0.4 draws at 0.2.
float Ui::opacity() const {
  return enabled_ ? opacity_ : opacity_ * std::clamp(visuals().disabled_alpha, 0.0f, 1.0f);
}

Painter Ui::painter() const {
  Painter p = enabled_painter();
  return Painter(*ctx_, p.raw(), p.clip_rect(), opacity());
}

// Leaves out the dimming of a disabled region but keeps the fading of its scopes. The clip is read
// at this moment, so push a clip rectangle before asking for the painter.
Painter Ui::enabled_painter() const {
  if (!ctx_->in_frame()) return Painter(*ctx_, nullptr, {});
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImVec2 a = list->GetClipRectMin(), b = list->GetClipRectMax();
  return Painter(*ctx_, list, {{a.x, a.y}, {b.x, b.y}}, opacity_);
}

// Covers what is left from the cursor on and does not move the parent: pass the child to take()
// afterwards, or the next item lands on top of it. A wrapping child starts its new lines at its
// own left edge, not the parent's.
Ui Ui::child(Direction dir, bool wrap) {
  Rect r;
  switch (dir_) {
    case Direction::TopDown:
    case Direction::LeftToRight: r = {cursor_, max_rect_.max}; break;
    case Direction::RightToLeft: r = {{max_rect_.min.x, cursor_.y}, {cursor_.x, max_rect_.max.y}}; break;
  }
  if (dir_ == Direction::TopDown) r.min.x = max_rect_.min.x;
  Ui c(*ctx_, r, dir, wrap);
  c.enabled_ = enabled_;
  c.opacity_ = opacity_;
  c.spacing_ = spacing_;
  c.id_base_ = mix(id_base_, ++auto_id_);
  c.menu_id_ = menu_id_;
  return c;
}

// For a rectangle the caller chose itself. The parent's cursor and bounds stay as they are unless
// the caller accounts for the content.
Ui Ui::child_at(const Rect& rect, Direction dir, bool wrap) {
  Ui c(*ctx_, rect, dir, wrap);
  c.enabled_ = enabled_;
  c.opacity_ = opacity_;
  c.spacing_ = spacing_;
  c.id_base_ = mix(id_base_, ++auto_id_);
  c.menu_id_ = menu_id_;
  return c;
}

// A child that placed nothing leaves no gap. Otherwise the cursor goes one spacing past what the
// child used, not past the room it was offered; in a row, its depth below the row's top also
// counts towards the line height.
void Ui::take(const Ui& c) {
  if (!c.any_) return;
  const Rect& u = c.used_;
  switch (dir_) {
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, u.max.y + spacing_.item_spacing.y); break;
    case Direction::LeftToRight:
      cursor_.x = u.max.x + spacing_.item_spacing.x;
      row_extent_ = std::max(row_extent_, u.max.y - cursor_.y);
      break;
    case Direction::RightToLeft:
      cursor_.x = u.min.x - spacing_.item_spacing.x;
      row_extent_ = std::max(row_extent_, u.max.y - cursor_.y);
      break;
  }
  if (!any_) {
    used_ = u;
    any_ = true;
  } else {
    used_.min = {std::min(used_.min.x, u.min.x), std::min(used_.min.y, u.min.y)};
    used_.max = {std::max(used_.max.x, u.max.x), std::max(used_.max.y, u.max.y)};
  }
}

void Ui::horizontal(const std::function<void(Ui&)>& body) {
  Ui c = child(Direction::LeftToRight);
  body(c);
  take(c);
}

void Ui::horizontal_wrapped(const std::function<void(Ui&)>& body) {
  Ui c = child(Direction::LeftToRight, true);
  body(c);
  take(c);
}

void Ui::right_to_left(const std::function<void(Ui&)>& body) {
  Ui c = child(Direction::RightToLeft);
  body(c);
  take(c);
}

void Ui::vertical(const std::function<void(Ui&)>& body) {
  Ui c = child(Direction::TopDown);
  body(c);
  take(c);
}

// The size is fixed before the body runs, and the child is not taken back: content that overflows
// does not push later items away.
void Ui::allocate_ui(Vec2 size, Direction dir, const std::function<void(Ui&)>& body) {
  Rect r = place(size);
  Ui c(*ctx_, r, dir);
  c.enabled_ = enabled_;
  c.opacity_ = opacity_;
  c.spacing_ = spacing_;
  c.id_base_ = mix(id_base_, ++auto_id_);
  c.menu_id_ = menu_id_;
  body(c);
}

// Can only disable: passing true inside a disabled region leaves it disabled.
void Ui::add_enabled_scope(bool enabled, const std::function<void(Ui&)>& body) {
  Ui c = child(dir_, wrap_);
  c.enabled_ = enabled_ && enabled;
  body(c);
  take(c);
}

void Ui::add_faded_scope(float opacity, const std::function<void(Ui&)>& body) {
  Ui c = child(dir_, wrap_);
  c.opacity_ = opacity_ * std::clamp(opacity, 0.0f, 1.0f);
  body(c);
  take(c);
}

// Children made inside derive their ids from the salted base, so they stay stable when siblings
// before this scope change.
void Ui::push_id(std::string_view salt, const std::function<void(Ui&)>& body) {
  Ui c = child(dir_, wrap_);
  c.id_base_ = make_id(salt);
  body(c);
  take(c);
}

void Ui::on_hover_cursor(const Response& r, Cursor c) {
  if (r.hovered) ctx_->set_cursor(c);
}

void Ui::on_hover_text(const Response& r, std::string_view text) {
  if (!ctx_->in_frame()) return;
  auto& mark = ctx_->memory<HoverSince>(r.id ^ 0x70017u);
  if (!r.hovered) {
    mark.frame = 0;
    return;
  }
  // A frame without hover handling restarts the wait. So does a second call for the same response
  // in one frame, so call this once per response and frame.
  if (mark.frame == 0 || mark.frame + 1 != ctx_->frame_number()) mark.since = ctx_->input_time();
  mark.frame = ctx_->frame_number();
  double waited = ctx_->input_time() - mark.since;
  if (waited < Context::TOOLTIP_DELAY) {
    // A resting pointer causes no new frame by itself, so one is asked for when the remaining wait
    // is over.
    ctx_->request_repaint_after(Context::TOOLTIP_DELAY - waited);
    return;
  }
  detail::draw_tooltip(*this, std::nullopt, text);
}

namespace detail {

void draw_tooltip(Ui& ui, std::optional<Vec2> at, std::string_view text) {
  Context& ctx = ui.ctx();
  if (!ctx.in_frame()) return;
  auto block = TextBlock::plain(std::string(text), ctx.text_style(TextStyle::Body), ui.visuals().text_color());
  block.wrap = true;
  block.max_width = 320;
  Galley g = ctx.layout(block);
  if (at) ImGui::SetNextWindowPos(ImVec2(at->x, at->y));
  ImGui::BeginTooltip();
  // A tooltip is hidden in the frame it appears in, while it measures
  // itself: the next frame, which shows it, is drawn at once, not only when
  // the pointer moves again.
  if (ImGui::IsWindowAppearing()) ctx.request_layout_pass();
  ImVec2 top = ImGui::GetCursorScreenPos();
  // Painting into the draw list does not make the window grow; the dummy reserves the text's size
  // for it.
  ImGui::Dummy(ImVec2(g.size.x, g.size.y));
  Painter(ctx, ImGui::GetWindowDrawList(), {}, ui.opacity()).galley({top.x, top.y}, g);
  // Read out as well as shown: what the tooltip says is a label of the frame.
  ctx.describe({Role::Label, std::string(text), true, false, Rect::from_min_size({top.x, top.y}, g.size)});
  ImGui::EndTooltip();
}

}  // namespace detail

const WidgetVisuals& Ui::widget_visuals(const Response& r) const {
  const Visuals& v = visuals();
  switch (r.state()) {
    case WidgetState::NonInteractive: return v.noninteractive;
    case WidgetState::Inactive: return v.inactive;
    case WidgetState::Hovered: return v.hovered;
    case WidgetState::Active: return v.active;
    case WidgetState::Open: return v.open;
  }
  return v.inactive;
}

namespace {

// What hovering a text shows: its whole text where it is shortened, with
// the place's own hover text under it.
std::string hover_of(const Galley& g, std::string_view hint) {
  // An empty answer means that no tooltip is wanted.
  if (!g.elided) return std::string(hint);
  return hint.empty() ? g.full_text : g.full_text + "\n" + std::string(hint);
}

}  // namespace

Response Ui::text(const TextBlock& block, Sense sense, std::string_view hint) {
  TextBlock b = block;
  // At least 10 points are offered even where the row is used up, so available room of -3 still
  // lays the text out at 10, unless the block asks for less.
  if (b.wrap || b.ellipsis) b.max_width = std::min(b.max_width, std::max(10.0f, available().x));
  Galley g = ctx_->layout(b);
  Response r = allocate_exact(g.size, sense);
  if (is_rect_visible(r.rect)) painter().galley(r.rect.min, g);
  ctx_->describe({Role::Label, g.full_text, r.enabled, false, r.rect});
  if (const std::string hover = hover_of(g, hint); !hover.empty()) on_hover_text(r, hover);
  return r;
}

// Places the text and its padding without drawing it: the caller paints the returned galley, which
// is the shortened one if the room was too small.
Ui::FittedText Ui::fitted_text(const TextBlock& block, Vec2 padding, std::optional<float> height, Sense sense,
                               std::string_view hint) {
  Galley g = ctx_->layout(block);
  const float natural = g.size.x + padding.x;
  // A place measured for the text itself may come out a hair narrower.
  const float room = line_room();
  // With a room of 100, a natural width of 100.3 is kept, while 120 becomes 100 and, with a
  // padding of 16, leaves 84 for the text. The padding is kept even when the room is smaller than
  // that.
  const float width = natural <= room + 0.5f ? natural : std::max(room, padding.x);
  Response r = allocate_exact({width, height.value_or(g.size.y + padding.y)}, sense);
  if (width < natural)
    g = fit_line(block, width - padding.x, r, hint);
  else if (!hint.empty())
    on_hover_text(r, hint);
  return {r, std::move(g)};
}

// Forces a single shortened line and sets the hover text on `over` itself, so callers must not add
// the hint a second time.
Galley Ui::fit_line(TextBlock block, float width, const Response& over, std::string_view hint) {
  block.wrap = false;
  block.ellipsis = true;
  block.max_width = std::max(0.0f, width);
  Galley g = ctx_->layout(block);
  if (const std::string hover = hover_of(g, hint); !hover.empty()) on_hover_text(over, hover);
  return g;
}

}  // namespace kelvane_launcher_ui::toolkit
