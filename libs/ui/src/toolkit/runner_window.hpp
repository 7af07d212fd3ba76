#pragma once
// The one set-up of a native window, in runner.cpp: the GLFW window with its
// OpenGL 3 context, the input callbacks, the toolkit context with its drawing
// backends, the font texture and the picture store. run_native drives one
// through its frame loop; the hidden windows of tests (Window) are the same
// window drawn frame by frame.
#include "kelvane_launcher_ui/toolkit/runner.hpp"

#include "gl_pictures.hpp"

#include <array>
#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace kelvane_launcher_ui::toolkit {

class RunnerWindow {
 public:
  // Of the options only the window's own are read: title, app_id, the
  // sizes, visible, icon and vsync. Fails with the window system's own
  // error text.
  static kelvane_base::Result<std::unique_ptr<RunnerWindow>> open(const NativeOptions& options);
  ~RunnerWindow();
  RunnerWindow(const RunnerWindow&) = delete;
  RunnerWindow& operator=(const RunnerWindow&) = delete;

  GLFWwindow* glfw() const { return window_; }
  Context& ctx() { return *ctx_; }

  // The window's OpenGL context and the toolkit's context become current.
  void make_current();
  // Fonts rebuilt and uploaded when the last frame asked for more, the
  // drawing backends' frame begun, the pixel density and maximized state
  // handed to the context. The caller begins the toolkit's frame next.
  void begin_frame();
  // The frame's draw lists painted over the clear colour (red, green, blue,
  // alpha as fractions); the caller swaps the buffers.
  void render(const std::array<float, 4>& clear);

 private:
  RunnerWindow() = default;

  GLFWwindow* window_ = nullptr;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<images::PictureStore> pictures_;
  std::uint64_t uploaded_generation_ = 0;
};

// Takes the mark that input callbacks and wake_window() set: true when
// something asked for a frame since the last take.
bool take_wake();

}  // namespace kelvane_launcher_ui::toolkit
