#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::toolkit {

namespace {

// Temporary-memory identifiers of the layer's own bookkeeping.
constexpr std::uint32_t MODAL_ORDER_ID = 0x6d6f'646c;  // "modl"
// Content taller than this is not laid out any further.
constexpr float UNBOUNDED = 1.0e6f;
// The least room left between a box and the window's top and bottom edges.
constexpr float EDGE_GAP = 16.0f;

// Which modal windows were shown, bottom to top, in this frame and the last.
struct ModalOrder {
  std::uint64_t frame = 0;
  std::vector<std::uint32_t> shown;
  std::vector<std::uint32_t> previous;
  // Whether a popup was open when the first modal window of the frame was
  // shown, in this frame and the last: the toolkit closes a popup on Escape
  // before anything of the frame runs, and that press still belongs to it.
  std::optional<bool> popup_sample;
  bool popup_before = false;
};

struct ContentHeight {
  float height = 0;
};

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

ModalOrder& order_of(Context& ctx) {
  auto& order = ctx.memory<ModalOrder>(MODAL_ORDER_ID);
  if (order.frame != ctx.frame_number()) {
    order.previous = std::move(order.shown);
    order.shown.clear();
    order.popup_before = order.popup_sample.value_or(false);
    order.popup_sample.reset();
    order.frame = ctx.frame_number();
  }
  return order;
}

// Asks for one more frame when a measured height changed, so the layout that
// depends on it settles without waiting for input.
void remember(Context& ctx, ContentHeight& memo, float height) {
  if (std::abs(memo.height - height) > 0.25f) ctx.request_layout_pass();
  memo.height = height;
}

}  // namespace

ModalResponse modal(Context& ctx, std::string_view identity, const ModalFrame& frame, float width,
                    std::optional<float> max_height, const std::function<void(Ui&)>& body) {
  ModalResponse out;
  const std::uint32_t id = ctx.id_of(identity);
  ModalOrder& order = order_of(ctx);
  auto seen = std::find(order.previous.begin(), order.previous.end(), id);
  out.topmost = seen == order.previous.end() || std::next(seen) == order.previous.end();
  order.shown.push_back(id);
  if (!ctx.in_frame()) return out;
  if (!order.popup_sample) order.popup_sample = ctx.imgui()->OpenPopupStack.Size > 0;

  const ImGuiIO& io = ImGui::GetIO();
  const Vec2 screen{io.DisplaySize.x, io.DisplaySize.y};
  auto& memo = ctx.memory<ContentHeight>(id);
  width = std::max(0.0f, width);
  const float m = frame.inner_margin;
  // However tall its content, a box fits the window: what does not fit
  // scrolls inside it.
  float tallest = std::max(0.0f, screen.y - 2 * (m + EDGE_GAP));
  if (max_height) tallest = std::min(tallest, std::max(0.0f, *max_height));
  const float content_h = std::min(memo.height, tallest);
  const Vec2 box_size{width + 2 * m, content_h + 2 * m};
  const Vec2 box_min{std::floor((screen.x - box_size.x) / 2), std::floor((screen.y - box_size.y) / 2)};
  out.rect = Rect::from_min_size(box_min, box_size);

  const std::string name = "##modal/" + std::string(identity);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(iv(screen));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Everything drawn before this frame's modal windows lies below them; a
  // later modal window of the same frame goes above this one.
  ImGui::BringWindowToDisplayFront(window);
  detail::note_front_layer(ctx, window);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Taking the focus back from an open drop-down or menu would drop the
  // press on its entry before the release completes the click.
  if (out.topmost && g.NavWindow != window && g.OpenPopupStack.Size == 0 && !detail::menu_open_lately(ctx) &&
      !detail::over_dialogs_lately(ctx))
    ImGui::FocusWindow(window);

  const bool hovered = g.HoveredWindow == window;
  const Vec2 pointer{io.MousePos.x, io.MousePos.y};
  const Vec2 pressed_at{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  out.backdrop_clicked = hovered && io.MouseReleased[0] && !out.rect.contains(pointer) &&
                         !out.rect.contains(pressed_at);

  Painter painter(ctx, window->DrawList, {{0, 0}, screen});
  painter.rect_filled({{0, 0}, screen}, 0, frame.backdrop);
  painter.shadow(out.rect, frame.shadow);
  painter.rect(out.rect, frame.rounding, frame.fill, frame.stroke);

  const Vec2 top{box_min.x + m, box_min.y + m};
  const Rect clip{top, {top.x + width, top.y + content_h}};
  ImGui::PushClipRect(iv(clip.min), iv(clip.max), true);
  Ui content(ctx, {top, {top.x + width, top.y + UNBOUNDED}}, Direction::TopDown);
  float used = 0;  // the content's height in this frame
  {
    const detail::FocusLayer layer(ctx, id, out.rect);
    content.push_id(identity, [&](Ui& inside) {
      // The box is as tall as the content was in the last frame (at most
      // `tallest`); the scroll area fills it.
      ScrollOptions scroll;
      scroll.shrink_width = false;
      scroll.shrink_height = false;
      scroll.max_height = content_h;
      // The bar sits in the middle of the box's right margin.
      scroll.bar_beside = std::max(0.0f, (m - inside.spacing().scroll_bar_width) / 2);
      scroll_area(inside, inside.make_id("modal-body"), scroll, [&](Ui& inner) {
        body(inner);
        used = inner.min_rect().max.y - inner.max_rect().min.y;
      });
    });
  }
  ImGui::PopClipRect();
  remember(ctx, memo, std::max(0.0f, used));
  ImGui::End();
  return out;
}

Vec2 screen_size(const Context& ctx) {
  if (!ctx.imgui()) return {};
  const ImVec2 size = ctx.imgui()->IO.DisplaySize;
  return {size.x, size.y};
}

bool popup_open(Context& ctx) {
  if (!ctx.imgui()) return false;
  if (ctx.imgui()->OpenPopupStack.Size > 0 || detail::menu_open_lately(ctx)) return true;
  const ModalOrder* order = ctx.memory_get<ModalOrder>(MODAL_ORDER_ID);
  return order && order->frame == ctx.frame_number() && order->popup_before;
}

}  // namespace kelvane_launcher_ui::toolkit
