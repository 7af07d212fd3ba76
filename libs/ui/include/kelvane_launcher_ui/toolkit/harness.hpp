#pragma once
// Runs frames of the toolkit without a window: the font atlas is built but
// nothing is rendered. Tests inject pointer and keys and find widgets by the
// labels they gave the accessibility list.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <functional>
#include <string>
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
  // Modifiers held from the next frame on.
  void set_modifiers(Modifiers m) { input_.modifiers = m; }
  // Presses the key with the modifiers in one frame and lets it go in the
  // next; the modifiers are released with it.
  void press(Key::Code k, Modifiers m, const Body& body);
  void press(Key::Code k, const Body& body) { press(k, Modifiers{}, body); }
  // Characters the window system delivers in the next frame.
  void type(std::string_view text) { input_.text_typed.append(text); }
  // The system clipboard: what a paste finds; a copy of the frame lands here.
  void set_clipboard(std::string text) { input_.clipboard = std::move(text); }
  const std::string& clipboard() const { return input_.clipboard; }
  // Mouse wheel notches for the next frame (positive y: up).
  void scroll(Vec2 notches) { input_.scroll_delta = notches; }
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
