#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr std::uint32_t FRONT_LAYERS_ID = 0x6672'6e74;  // "frnt"
constexpr std::uint32_t OVER_DIALOGS_ID = 0x6f76'6572;  // "over"

struct OverDialogs {
  std::uint64_t last_frame = 0;
};

struct FrontLayers {
  std::uint64_t frame = 0;
  std::vector<ImGuiWindow*> windows;
};

}  // namespace

namespace detail {

void note_front_layer(Context& ctx, ImGuiWindow* window) {
  auto& layers = ctx.memory<FrontLayers>(FRONT_LAYERS_ID);
  if (layers.frame != ctx.frame_number()) {
    layers.frame = ctx.frame_number();
    layers.windows.clear();
  }
  layers.windows.push_back(window);
}

bool over_dialogs_lately(Context& ctx) {
  const auto* o = ctx.memory_get<OverDialogs>(OVER_DIALOGS_ID);
  return o && o->last_frame != 0 && o->last_frame + 1 >= ctx.frame_number();
}

void raise_front_layers(Context& ctx) {
  const auto* layers = ctx.memory_get<FrontLayers>(FRONT_LAYERS_ID);
  if (!layers || layers->frame != ctx.frame_number()) return;
  for (ImGuiWindow* w : layers->windows) ImGui::BringWindowToDisplayFront(w);
}

}  // namespace detail

void foreground_area(Context& ctx, std::string_view id, const Rect& rect, const std::function<void(Ui&)>& body,
                     bool over_dialogs, bool holds_focus) {
  if (!ctx.in_frame()) {
    Ui ui(ctx, rect);
    ui.push_id(id, body);
    return;
  }
  ImGuiWindow* outer = ImGui::GetCurrentWindow();
  const std::string name = "##" + std::string(id);
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar(4);
  ImGuiWindow* area = ImGui::GetCurrentWindow();
  // In front of the window's content, whatever was opened over it in the
  // meantime; the menus and dialogs of this frame go back over it below.
  ImGui::BringWindowToDisplayFront(area);
  {
    std::optional<detail::FocusLayer> layer;
    if (holds_focus) layer.emplace(ctx, ctx.id_of(id), rect);
    Ui ui(ctx, rect);
    ui.push_id(id, body);
  }
  ImGui::End();
  if (over_dialogs)
    ctx.memory<OverDialogs>(OVER_DIALOGS_ID).last_frame = ctx.frame_number();
  else
    detail::raise_front_layers(ctx);
  // A click on the region must not keep the keyboard away from the window
  // underneath, whose items are reached by keyboard navigation; it goes back
  // once the press is over (focusing earlier would cancel the press).
  const ImGuiContext& g = *ctx.imgui();
  if (g.NavWindow == area && g.ActiveId == 0 && outer) ImGui::FocusWindow(outer);
}

}  // namespace kelvane_launcher_ui::toolkit
