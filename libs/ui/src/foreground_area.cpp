#include "kelvane_launcher_ui/toolkit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace kelvane_launcher_ui::toolkit {

void foreground_area(Context& ctx, std::string_view id, const Rect& rect, const std::function<void(Ui&)>& body) {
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
  // Whatever was opened in the meantime, this region stays in front.
  ImGui::BringWindowToDisplayFront(area);
  {
    Ui ui(ctx, rect);
    ui.push_id(id, body);
  }
  ImGui::End();
  // A click on the region must not keep the keyboard away from the window
  // underneath, whose items are reached by keyboard navigation; it goes back
  // once the press is over (focusing earlier would cancel the press).
  const ImGuiContext& g = *ctx.imgui();
  if (g.NavWindow == area && g.ActiveId == 0 && outer) ImGui::FocusWindow(outer);
}

}  // namespace kelvane_launcher_ui::toolkit
