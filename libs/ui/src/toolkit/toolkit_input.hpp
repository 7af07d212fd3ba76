#pragma once
// How the toolkit feeds key input into ImGui: a test's raw input goes into
// the same key slots the ImGui GLFW backend uses, so that every key query
// answers alike in a test and in a window.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

struct ImGuiIO;

namespace kelvane_launcher_ui::toolkit::input {

// The ImGui key map the GLFW backend installs.
void map_keys_like_glfw(ImGuiIO& io);
// Applies one frame's raw keys, modifiers and typed text. A key that went
// down and up within the frame stays down for this frame (so ImGui sees the
// press) and comes up at the start of the next (`pending`).
void apply_raw_keys(ImGuiIO& io, const RawInput& in, std::vector<int>& pending, std::vector<KeyPress>& presses);
// The presses of a frame whose key states the backend set: one for every
// key that went down since the last frame. Call after ImGui's NewFrame.
void collect_backend_presses(const ImGuiIO& io, std::vector<KeyPress>& presses);
// Clipboard callbacks reading and writing the context (for test frames).
void use_context_clipboard(ImGuiIO& io, Context& ctx);

}  // namespace kelvane_launcher_ui::toolkit::input
