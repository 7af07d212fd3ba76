#include "kelvane_launcher_ui/toolkit/window.hpp"

#include "kelvane_launcher_ui/toolkit/runner.hpp"

#include "gl_font_texture.hpp"
#include "gl_pictures.hpp"

#include "kelvane_base/log.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

#include <atomic>
#include <cmath>
#include <mutex>

namespace kelvane_launcher_ui::toolkit {

namespace {


// Set by every input callback; the loop draws when it finds it set.
std::atomic<bool> g_woken{false};

void mark(GLFWwindow*) { g_woken = true; }
void on_cursor(GLFWwindow* w, double, double) { mark(w); }
void on_button(GLFWwindow* w, int, int, int) { mark(w); }
void on_scroll(GLFWwindow* w, double, double) { mark(w); }
void on_key(GLFWwindow* w, int, int, int, int) { mark(w); }
void on_char(GLFWwindow* w, unsigned) { mark(w); }
void on_focus(GLFWwindow* w, int) { mark(w); }
void on_enter(GLFWwindow* w, int) { mark(w); }
void on_refresh(GLFWwindow* w) { mark(w); }
void on_size(GLFWwindow* w, int, int) { mark(w); }

}  // namespace

struct Window::Impl {
  GLFWwindow* window = nullptr;
  std::uint64_t uploaded_generation = 0;
  std::unique_ptr<images::PictureStore> pictures;
};

kelvane_base::Result<std::unique_ptr<Window>> Window::open(const WindowOptions& options) {
  if (auto ready = window_system_ready(); !ready.ok()) return kelvane_base::fail("{}", ready.error());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!w) return kelvane_base::fail("The window could not be created.");
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);
  std::unique_ptr<Window> win(new Window());
  win->impl_ = std::make_unique<Impl>();
  win->impl_->window = w;
  win->options_ = options;
  win->ctx_ = std::make_unique<Context>();
  ImGui::SetCurrentContext(win->ctx_->imgui());
  // Ours first: ImGui's backend chains to the callbacks it finds installed.
  glfwSetCursorPosCallback(w, on_cursor);
  glfwSetMouseButtonCallback(w, on_button);
  glfwSetScrollCallback(w, on_scroll);
  glfwSetKeyCallback(w, on_key);
  glfwSetCharCallback(w, on_char);
  glfwSetWindowFocusCallback(w, on_focus);
  glfwSetCursorEnterCallback(w, on_enter);
  glfwSetWindowRefreshCallback(w, on_refresh);
  glfwSetFramebufferSizeCallback(w, on_size);
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  prepare_gl_font_texture();
  win->impl_->pictures = open_gl_pictures(*win->ctx_, &Window::wake);
  return win;
}

Window::~Window() {
  if (!impl_) return;
  ImGui::SetCurrentContext(ctx_->imgui());
  glfwMakeContextCurrent(impl_->window);
  close_gl_pictures(*ctx_, impl_->pictures);
  release_gl_font_texture(*ctx_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  glfwDestroyWindow(impl_->window);
}

void Window::wake() {
  g_woken = true;
  glfwPostEmptyEvent();
}

void Window::draw(const std::function<void(Ui&)>& body, FrameOutput& out) {
  ImGui::SetCurrentContext(ctx_->imgui());
  glfwMakeContextCurrent(impl_->window);
  ctx_->prepare_fonts();
  upload_gl_font_texture(*ctx_, impl_->uploaded_generation);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ctx_->set_window_maximized(glfwGetWindowAttrib(impl_->window, GLFW_MAXIMIZED) != 0);
  ctx_->begin_backend_frame(glfwGetTime());
  int w = 0, h = 0;
  glfwGetWindowSize(impl_->window, &w, &h);
  {
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(impl_->window, &fw, &fh);
    impl_->pictures->set_pixels_per_point(pixels_per_point(w, fw));
  }
  Ui root(*ctx_, {{0, 0}, {float(w), float(h)}});
  {
    // The window's own fill under everything.
    root.painter().rect_filled(root.max_rect(), 0, root.visuals().panel_fill);
  }
  body(root);
  out = ctx_->end_frame();
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(impl_->window, &fw, &fh);
  glViewport(0, 0, fw, fh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

RunStats Window::run(const std::function<void(Ui&)>& body, const std::function<bool()>& keep_running) {
  RunStats stats;
  bool need_frame = true;
  double deadline = INFINITY;  // of the next frame the body asked for; infinity: none
  while (!glfwWindowShouldClose(impl_->window)) {
    if (need_frame) {
      need_frame = false;
      g_woken = false;
      FrameOutput out;
      draw(body, out);
      glfwSwapBuffers(impl_->window);
      ++stats.frames;
      if (out.copied_text) glfwSetClipboardString(impl_->window, out.copied_text->c_str());
      for (const auto& url : out.open_urls)
        if (options_.open_url) options_.open_url(url);
      for (auto c : out.window_commands) {
        switch (c) {
          case WindowCommand::Close: glfwSetWindowShouldClose(impl_->window, GLFW_TRUE); break;
          case WindowCommand::Minimize: glfwIconifyWindow(impl_->window); break;
          case WindowCommand::Maximize: glfwMaximizeWindow(impl_->window); break;
          case WindowCommand::Restore: glfwRestoreWindow(impl_->window); break;
          case WindowCommand::Focus: glfwFocusWindow(impl_->window); break;
          case WindowCommand::StartDrag: break;  // the system title bar moves this window
          case WindowCommand::Show: glfwShowWindow(impl_->window); break;
          case WindowCommand::Hide: glfwHideWindow(impl_->window); break;
          case WindowCommand::Unminimize: glfwRestoreWindow(impl_->window); break;
          case WindowCommand::RequestAttention: glfwRequestWindowAttention(impl_->window); break;
          case WindowCommand::CancelClose: glfwSetWindowShouldClose(impl_->window, GLFW_FALSE); break;
        }
      }
      deadline = out.repaint_after ? glfwGetTime() + *out.repaint_after : INFINITY;
    }
    if (keep_running && !keep_running()) break;
    if (std::isfinite(deadline)) {
      double wait = deadline - glfwGetTime();
      if (wait > 0) glfwWaitEventsTimeout(wait);
      if (glfwGetTime() >= deadline) need_frame = true;
    } else {
      glfwWaitEvents();
    }
    if (g_woken.exchange(false)) need_frame = true;
  }
  return stats;
}

std::vector<std::uint8_t> Window::draw_and_read(const std::function<void(Ui&)>& body, int& width, int& height) {
  FrameOutput out;
  draw(body, out);
  glfwGetFramebufferSize(impl_->window, &width, &height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL reads bottom row first.
  std::vector<std::uint8_t> flipped(pixels.size());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.data() + (height - 1 - y) * row, row, flipped.data() + y * row);
  glfwSwapBuffers(impl_->window);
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
  for (int i = 0; i < std::max(1, frames); ++i) pixels = (*win)->draw_and_read(body, w, h);
  auto tmp = out;
  tmp += ".tmp";
  if (!stbi_write_png(tmp.c_str(), w, h, 4, pixels.data(), w * 4))
    return kelvane_base::fail("The picture could not be written ({}).", out.string());
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) return kelvane_base::fail("The picture could not be written ({}: {}).", out.string(), ec.message());
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_ui::toolkit
