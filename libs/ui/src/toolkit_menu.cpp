#include "kelvane_launcher_ui/toolkit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace kelvane_launcher_ui::toolkit {

namespace {

// Open state of one menu popup and where it was last drawn, so that a press
// can be judged inside or outside before the popup is drawn again.
struct MenuState {
  bool open = false;
  bool close_requested = false;
  Rect last_rect;
  bool has_rect = false;
};

}  // namespace

bool Ui::menu_open(Context& ctx, std::uint32_t id) {
  auto* state = ctx.memory_get<MenuState>(id);
  return state && state->open;
}

void Ui::close_menu() {
  if (menu_id_ == 0) return;
  if (auto* state = ctx_->memory_get<MenuState>(menu_id_)) state->close_requested = true;
}

void Ui::menu_popup(std::uint32_t id, const Rect& anchor, bool toggle, float min_width,
                    const std::function<void(Ui&)>& body) {
  auto& state = ctx_->memory<MenuState>(id);
  if (!ctx_->in_frame()) return;
  if (state.close_requested) {
    state.open = false;
    state.close_requested = false;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // The press that ends with a click on the anchor must not close the popup
  // first and let the click open it again: the anchor's own press is left to
  // the toggle.
  if (state.open && io.MouseClicked[0]) {
    const Vec2 p{io.MousePos.x, io.MousePos.y};
    const bool inside = (state.has_rect && state.last_rect.contains(p)) || anchor.contains(p);
    if (!inside) state.open = false;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && state.open) state.open = false;
  if (toggle) state.open = !state.open;
  if (!state.open) {
    state.has_rect = false;
    return;
  }

  const Visuals& v = visuals();
  const float margin = spacing_.menu_margin;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float screen_right = vp->Pos.x + vp->Size.x;
  Vec2 pos{anchor.min.x, anchor.max.y};
  if (state.has_rect) pos.x = std::max(vp->Pos.x, std::min(pos.x, screen_right - state.last_rect.width()));

  char name[32];
  std::snprintf(name, sizeof name, "##menu%08x", id);
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);

  const float inner_min = std::max(0.0f, min_width - 2 * margin);
  Ui content(*ctx_, {{pos.x + margin, pos.y + margin}, {pos.x + margin + std::max(inner_min, 4000.0f), pos.y + 4000.0f}},
             Direction::TopDown);
  content.spacing_ = spacing_;
  content.enabled_ = enabled_;
  content.id_base_ = (id ^ 0x6d656e75u) | 1u;
  content.menu_id_ = id;
  body(content);
  if (state.close_requested) {
    // Chosen items close the menu now; it is not drawn again.
    state.open = false;
    state.close_requested = false;
  }

  const Rect used = content.min_rect();
  const float width = std::max(min_width, used.width() + 2 * margin);
  const float height = std::max(0.0f, used.max.y - pos.y) + margin;
  const Rect frame{pos, {pos.x + width, pos.y + height}};
  // The window grows to its content through this item.
  ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y));
  ImGui::Dummy(ImVec2(width, height));

  list->ChannelsSetCurrent(0);
  Painter painter(*ctx_, list, frame);
  painter.shadow(frame, v.popup_shadow);
  painter.rect(frame, v.menu_rounding, v.window_fill, v.window_stroke);
  list->ChannelsMerge();
  ImGui::End();
  state.last_rect = frame;
  state.has_rect = true;
}

}  // namespace kelvane_launcher_ui::toolkit
