/*
 * Opens a GLFW window through RunnerWindow and draws toolkit frames into it, either continuously
 * or a fixed number of times for a picture. Both ways go through draw(), which leaves the finished
 * frame in the back buffer without swapping. run() then swaps, carries out what the frame asked
 * for and sleeps until a wake or a deadline calls for another frame. render_png() uses a hidden
 * window and draw_and_read(), which copies the pixels out before it swaps.
 */
#include "kelvane_launcher_ui/toolkit/window.hpp"

#include "runner_window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::toolkit {

// The runner's own window, drawn frame by frame instead of by its loop.
struct Window::Impl {
  std::unique_ptr<RunnerWindow> window;
};

kelvane_base::Result<std::unique_ptr<Window>> Window::open(const WindowOptions& options) {
  NativeOptions native;
  native.title = options.title;
  native.inner_size = {static_cast<float>(options.width), static_cast<float>(options.height)};
  native.min_inner_size = {0, 0};
  native.visible = options.visible;
  auto opened = RunnerWindow::open(native);
  // Nothing has been built yet at this point, so a failed open returns just the error; past this
  // line impl_->window is set, and the other methods use it unchecked.
  if (!opened.ok()) return opened.error_value();
  std::unique_ptr<Window> win(new Window());
  win->impl_ = std::make_unique<Impl>();
  win->impl_->window = std::move(*opened);
  // Kept because run() needs options_.open_url after this call has returned.
  win->options_ = options;
  return win;
}

// Defined here, where Impl is a complete type, because destroying impl_ needs it.
Window::~Window() = default;

Context& Window::ctx() { return impl_->window->ctx(); }

void Window::wake() { wake_window(); }

void Window::draw(const std::function<void(Ui&)>& body, FrameOutput& out) {
  RunnerWindow& window = *impl_->window;
  window.begin_frame();
  Context& ctx = window.ctx();
  ctx.begin_backend_frame(glfwGetTime());
  int w = 0, h = 0;
  // The size is in screen coordinates, the units the Ui lays out in; draw_and_read() asks for
  // framebuffer pixels instead, which can be more on a scaled display.
  glfwGetWindowSize(window.glfw(), &w, &h);
  Ui root(ctx, {{0, 0}, {float(w), float(h)}});
  {
    // The window's own fill under everything.
    root.painter().rect_filled(root.max_rect(), 0, root.visuals().panel_fill);
  }
  body(root);
  // The frame must be ended before it is rendered; this also hands its requests (clipboard, links,
  // window commands, repaint time) to the caller.
  out = ctx.end_frame();
  window.render({0, 0, 0, 1});
}

RunStats Window::run(const std::function<void(Ui&)>& body, const std::function<bool()>& keep_running) {
  RunStats stats;
  GLFWwindow* const window = impl_->window->glfw();
  bool need_frame = true;
  double deadline = INFINITY;  // of the next frame the body asked for; infinity: none
  while (!glfwWindowShouldClose(window)) {
    if (need_frame) {
      need_frame = false;
      // Taken before drawing, so that a wake raised while the body runs is still there for the
      // check at the bottom of the loop.
      take_wake();
      FrameOutput out;
      draw(body, out);
      glfwSwapBuffers(window);
      ++stats.frames;
      if (out.copied_text) glfwSetClipboardString(window, out.copied_text->c_str());
      for (const auto& url : out.open_urls)
        if (options_.open_url) options_.open_url(url);
      // Commands run in the order the body issued them, so the later one wins: Close followed by
      // CancelClose leaves the window open.
      for (auto c : out.window_commands) {
        switch (c) {
          case WindowCommand::Close: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
          case WindowCommand::Minimize: glfwIconifyWindow(window); break;
          case WindowCommand::Maximize: glfwMaximizeWindow(window); break;
          case WindowCommand::Restore: glfwRestoreWindow(window); break;
          case WindowCommand::Focus: glfwFocusWindow(window); break;
          case WindowCommand::StartDrag: break;  // the system title bar moves this window
          case WindowCommand::Show: glfwShowWindow(window); break;
          case WindowCommand::Hide: glfwHideWindow(window); break;
          case WindowCommand::Unminimize: glfwRestoreWindow(window); break;
          case WindowCommand::RequestAttention: glfwRequestWindowAttention(window); break;
          case WindowCommand::CancelClose: glfwSetWindowShouldClose(window, GLFW_FALSE); break;
        }
      }
      // Turns a delay into a point in time: 0.5 asked for at 10.0 gives 10.5. If an unrelated
      // event ends the wait at 10.2, the next pass draws nothing and waits the remaining 0.3.
      deadline = out.repaint_after ? glfwGetTime() + *out.repaint_after : INFINITY;
    }
    // Asked on every pass, including those that drew nothing.
    if (keep_running && !keep_running()) break;
    if (std::isfinite(deadline)) {
      double wait = deadline - glfwGetTime();
      if (wait > 0) glfwWaitEventsTimeout(wait);
      if (glfwGetTime() >= deadline) need_frame = true;
    } else {
      glfwWaitEvents();
    }
    if (take_wake()) need_frame = true;
  }
  return stats;
}

std::vector<std::uint8_t> Window::draw_and_read(const std::function<void(Ui&)>& body, int& width, int& height) {
  FrameOutput out;
  draw(body, out);
  GLFWwindow* const window = impl_->window->glfw();
  glfwGetFramebufferSize(window, &width, &height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  // Rows come without padding, so row y starts at y * width * 4, which the flip below relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL reads bottom row first.
  std::vector<std::uint8_t> flipped(pixels.size());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // With a height of 3, output row 0 comes from read row 2, row 1 from 1 and row 2 from 0.
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.data() + (height - 1 - y) * row, row, flipped.data() + y * row);
  glfwSwapBuffers(window);
  return flipped;
}

kelvane_base::Status render_png(const std::function<void(Context&)>& setup,
                                const std::function<void(Ui&)>& body, int width, int height,
                                const std::filesystem::path& out, int frames) {
  WindowOptions opts;
  opts.width = width;
  opts.height = height;
  opts.visible = false;
  auto win = Window::open(opts);
  if (!win.ok()) return kelvane_base::fail("{}", win.error());
  if (setup) setup((*win)->ctx());
  std::vector<std::uint8_t> pixels;
  int w = 0, h = 0;
  // At least one frame is drawn even for zero or negative `frames`, and only the last one is kept.
  // Earlier frames let things settle that depend on the frame before, such as a menu placed by its
  // last width.
  for (int i = 0; i < std::max(1, frames); ++i) pixels = (*win)->draw_and_read(body, w, h);
  auto tmp = out;
  // The picture is written beside its target and renamed once complete, so `out` never holds a
  // half-written file.
  tmp += ".tmp";
  if (!stbi_write_png(tmp.c_str(), w, h, 4, pixels.data(), w * 4))
    return kelvane_base::fail("The picture could not be written ({}).", out.string());
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) return kelvane_base::fail("The picture could not be written ({}: {}).", out.string(), ec.message());
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_ui::toolkit
