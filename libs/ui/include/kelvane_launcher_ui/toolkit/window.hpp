#pragma once
// The runner's window (GLFW with OpenGL 3, set up as run_native sets up
// the launcher's) drawn frame by frame by its caller: the hidden windows of
// screenshot tests and benchmarks. Run, it draws toolkit frames only when
// asked: after an input event, a repaint request, or when the earliest
// requested "repaint after" time comes. Between frames it sleeps in the
// event wait, so an idle window uses no processor time.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kelvane_launcher_ui::toolkit {

struct WindowOptions {
  std::string title = "Kelvane";
  int width = 960;
  int height = 640;
  bool visible = true;
  // Where opened addresses go; the desktop shell hands them to the system.
  std::function<void(const std::string& url)> open_url;
};

struct RunStats {
  std::uint64_t frames = 0;
};

class Window {
 public:
  static kelvane_base::Result<std::unique_ptr<Window>> open(const WindowOptions& options);
  ~Window();

  Context& ctx();
  // Draws frames until the window is closed, a Close command is sent, or
  // keep_running answers false (asked after every wake-up).
  RunStats run(const std::function<void(Ui&)>& body,
               const std::function<bool()>& keep_running = nullptr);
  // Draws one frame and reads it back as RGBA rows, top row first.
  std::vector<std::uint8_t> draw_and_read(const std::function<void(Ui&)>& body, int& width, int& height);
  // Wakes the event wait from another thread (as wake_window() does).
  static void wake();

 private:
  Window() = default;
  void draw(const std::function<void(Ui&)>& body, FrameOutput& out);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  WindowOptions options_;
};

// Draws `frames` frames of the body in a hidden window and writes the last
// one as a PNG file. Needs an X server (DISPLAY).
kelvane_base::Status render_png(const std::function<void(Context&)>& setup,
                                const std::function<void(Ui&)>& body, int width, int height,
                                const std::filesystem::path& out, int frames = 3);

}  // namespace kelvane_launcher_ui::toolkit
