#pragma once
// Runs frames of the toolkit without a window: the font atlas is built but
// nothing is rendered. Tests inject pointer and keys and find widgets by the
// labels they gave the accessibility list.
#include "kelvane_launcher_ui/toolkit.hpp"

#include <functional>
#include <string_view>

namespace kelvane_launcher_ui::toolkit {

class Harness {
 public:
  using Body = std::function<void(Ui&)>;

  explicit Harness(Vec2 size = {800, 600});
  Context& ctx() { return ctx_; }

  // One frame; the body draws into a region covering the screen.
  FrameOutput frame(const Body& body);
  // Frames until nothing asks for an immediate repaint (at most max_frames),
  // as a window would draw after an event.
  FrameOutput settle(const Body& body, int max_frames = 6);

  void set_pointer(std::optional<Vec2> p) { input_.pointer = p; }
  void set_pointer_down(bool down) { input_.pointer_down = down; }
  void key(Key::Code k, bool down) { input_.keys.push_back({k, down}); }
  void advance(double seconds) { input_.time += seconds; }
  // Moves to the centre of the rectangle, presses and releases over frames.
  void click(const Rect& r, const Body& body);

  const AccessNode* find(std::string_view label, std::optional<Role> role = {}) const {
    return ctx_.find_by_label(label, role);
  }

 private:
  Context ctx_;
  RawInput input_;
};

}  // namespace kelvane_launcher_ui::toolkit
