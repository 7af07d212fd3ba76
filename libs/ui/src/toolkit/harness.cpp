/*
 * Runs the toolkit frame by frame on a made-up input and clock; presses, clicks and settling are
 * sequences of such frames. Keys, typed text and scrolling last one frame, while the other input
 * stays until changed.
 */
#include "kelvane_launcher_ui/toolkit/harness.hpp"

namespace kelvane_launcher_ui::toolkit {

Harness::Harness(Vec2 size) {
  input_.screen_size = size;
  input_.time = 1.0;
  ctx_.set_record_drawn(true);
}

FrameOutput Harness::frame(const Body& body) {
  input_.time += 1.0 / 60.0;
  ctx_.begin_frame(input_);
  input_.keys.clear();
  input_.text_typed.clear();
  input_.scroll_delta = {};
  Ui root(ctx_, {{0, 0}, input_.screen_size});
  body(root);
  FrameOutput out = ctx_.end_frame();
  if (out.copied_text) input_.clipboard = *out.copied_text;
  return out;
}

void Harness::press(Key::Code k, Modifiers m, const Body& body) {
  const Modifiers before = input_.modifiers;
  input_.modifiers = m;
  key(k, true);
  frame(body);
  key(k, false);
  input_.modifiers = before;
  frame(body);
}

FrameOutput Harness::settle(const Body& body, int max_frames) {
  FrameOutput out;
  for (int i = 0; i < max_frames; ++i) {
    out = frame(body);
    // Zero asks for another frame at once; no value or a later time counts as settled.
    if (!out.repaint_after || *out.repaint_after > 0) break;
  }
  return out;
}

void Harness::click(const Rect& r, const Body& body) {
  set_pointer(r.center());
  frame(body);
  set_pointer_down(true);
  frame(body);
  // The release reaches the toolkit with the caller's next frame.
  set_pointer_down(false);
}

}  // namespace kelvane_launcher_ui::toolkit
