#include "kelvane_launcher_ui/toolkit/runner.hpp"

#include "gl_font_texture.hpp"
#include "gl_pictures.hpp"
#include "input_queue.hpp"
#include "runner_window.hpp"

#include "kelvane_base/log.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <fmt/format.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <mutex>
#include <thread>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::toolkit::runner";

std::mutex g_error_mutex;
std::string g_last_error;

std::string last_error() {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  return g_last_error;
}

// Frames in a row that are left unshown while their layout settles.
constexpr int MOST_UNSHOWN_FRAMES = 4;
// A window waits hidden for its first frame with final fonts; should they
// never come, it shows after this long all the same rather than never.
constexpr double LONGEST_HIDDEN_START = 10.0;

// Set by every input callback and by wake_window(); the loop runs a frame
// when it finds it set.
std::atomic<bool> g_woken{false};

// The state of the window that run_native drives, reached from GLFW's
// callbacks; other windows (the hidden ones of tests) have none.
struct Running {
  GLFWwindow* window = nullptr;
  Context* ctx = nullptr;
  std::vector<WheelDelta> wheel;
  bool close_pending = false;
  // Every key and character event, in order, until the frames take them.
  input::Queue input;
  // Every mouse button event, with where it happened, the same way.
  input::Pointer pointer;
  // A move or resize drag that the app started from its own title bar.
  enum class Drag { None, Move, Resize } drag = Drag::None;
  ResizeDirection resize_dir = ResizeDirection::SouthEast;
  double grab_x = 0, grab_y = 0;  // pointer in screen coordinates when the drag began
  int start_x = 0, start_y = 0, start_w = 0, start_h = 0;
};
Running* g_running = nullptr;

Running* running_of(GLFWwindow* w) { return g_running && g_running->window == w ? g_running : nullptr; }

void mark() {
  g_woken = true;
}

void screen_pointer(GLFWwindow* w, double& x, double& y) {
  double cx = 0, cy = 0;
  int wx = 0, wy = 0;
  glfwGetCursorPos(w, &cx, &cy);
  glfwGetWindowPos(w, &wx, &wy);
  x = wx + cx;
  y = wy + cy;
}

void follow_drag(GLFWwindow* w) {
  Running* running = running_of(w);
  if (!running || running->drag == Running::Drag::None) return;
  if (glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
    running->drag = Running::Drag::None;
    return;
  }
  double x = 0, y = 0;
  screen_pointer(w, x, y);
  const int dx = static_cast<int>(std::lround(x - running->grab_x));
  const int dy = static_cast<int>(std::lround(y - running->grab_y));
  const Running& r = *running;
  if (r.drag == Running::Drag::Move) {
    glfwSetWindowPos(w, r.start_x + dx, r.start_y + dy);
    return;
  }
  int nx = r.start_x, ny = r.start_y, nw = r.start_w, nh = r.start_h;
  const auto d = r.resize_dir;
  const bool west = d == ResizeDirection::West || d == ResizeDirection::NorthWest || d == ResizeDirection::SouthWest;
  const bool east = d == ResizeDirection::East || d == ResizeDirection::NorthEast || d == ResizeDirection::SouthEast;
  const bool north = d == ResizeDirection::North || d == ResizeDirection::NorthWest || d == ResizeDirection::NorthEast;
  const bool south = d == ResizeDirection::South || d == ResizeDirection::SouthWest || d == ResizeDirection::SouthEast;
  if (east) nw = r.start_w + dx;
  if (south) nh = r.start_h + dy;
  if (west) {
    nw = r.start_w - dx;
    nx = r.start_x + dx;
  }
  if (north) {
    nh = r.start_h - dy;
    ny = r.start_y + dy;
  }
  if (nw < 1 || nh < 1) return;
  glfwSetWindowSize(w, nw, nh);
  if (west || north) glfwSetWindowPos(w, nx, ny);
}

void on_cursor(GLFWwindow* w, double x, double y) {
  if (Running* running = running_of(w)) running->pointer.moved({static_cast<float>(x), static_cast<float>(y)});
  follow_drag(w);
  mark();
}
void on_button(GLFWwindow* w, int button, int action, int mods) {
  // Each press and release waits for the frame that takes it, which sees
  // the pointer where it happened.
  Running* running = running_of(w);
  if (running) running->pointer.button(button, action == GLFW_PRESS);
  else ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  if (running && action == GLFW_RELEASE && button == GLFW_MOUSE_BUTTON_LEFT) running->drag = Running::Drag::None;
  mark();
}
void on_scroll(GLFWwindow* w, double x, double y) {
  // Held until the frame, where the app's input hook may rewrite them.
  if (Running* running = running_of(w)) running->wheel.push_back({{static_cast<float>(x), static_cast<float>(y)}, true});
  else ImGui_ImplGlfw_ScrollCallback(w, x, y);
  mark();
}
Modifiers modifiers_of(int mods) {
  return {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0,
          (mods & GLFW_MOD_SUPER) != 0};
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  // Each event waits in the queue for the frame that can take it; each press
  // keeps the modifiers held at that moment (a quick Control+F whose Control
  // comes up before the frame still counts).
  if (Running* running = running_of(w)) {
    const input::KeyAction a = action == GLFW_PRESS     ? input::KeyAction::Press
                               : action == GLFW_RELEASE ? input::KeyAction::Release
                                                        : input::KeyAction::Repeat;
    running->input.push(input::KeyEvent{key, a, modifiers_of(mods)});
  } else {
    ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
  }
  mark();
}
void on_char(GLFWwindow* w, unsigned c) {
  if (Running* running = running_of(w)) running->input.push(input::CharEvent{static_cast<char32_t>(c)});
  else ImGui_ImplGlfw_CharCallback(w, c);
  mark();
}

// Hands the key events the next frame can take to ImGui and the toolkit.
void feed_frame(GLFWwindow* w, Running& running) {
  const input::FrameInput taken = running.input.take_frame();
  for (const auto& [key, down] : taken.keys) ImGui_ImplGlfw_KeyCallback(w, key, 0, down ? GLFW_PRESS : GLFW_RELEASE, 0);
  for (const KeyPress& p : taken.presses) running.ctx->queue_key_press(p.native_key, p.modifiers);
  for (char32_t c : taken.text) ImGui_ImplGlfw_CharCallback(w, static_cast<unsigned>(c));
}
// Gives ImGui the mouse the frame takes, over what the backend read from
// the window system as the frame began.
void feed_pointer(const input::PointerFrame& taken) {
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < input::PointerFrame::BUTTONS; ++i) io.MouseDown[i] = taken.down[static_cast<std::size_t>(i)];
  if (taken.at) io.MousePos = ImVec2(taken.at->x, taken.at->y);
}
void on_focus(GLFWwindow* w, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  mark();
}
void on_enter(GLFWwindow* w, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  mark();
}
void on_refresh(GLFWwindow*) { mark(); }
void on_size(GLFWwindow*, int, int) { mark(); }
void on_close(GLFWwindow* w) {
  // The app decides in its next frame whether the close goes through.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  if (Running* running = running_of(w)) running->close_pending = true;
  mark();
}

std::atomic<bool> g_glfw_up{false};

bool is_visible(GLFWwindow* w) { return glfwGetWindowAttrib(w, GLFW_VISIBLE) != 0; }

}  // namespace

std::array<float, 4> App::clear_color(const Visuals& visuals) const {
  const Color32 c = visuals.panel_fill;
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
}

kelvane_base::Status window_system_ready() {
  static std::once_flag once;
  static bool ok = false;
  static std::string why;
  std::call_once(once, [] {
    glfwSetErrorCallback([](int code, const char* text) {
      std::lock_guard<std::mutex> lock(g_error_mutex);
      g_last_error = text ? text : "error " + std::to_string(code);
    });
    ok = glfwInit() == GLFW_TRUE;
    if (!ok) why = last_error();
    g_glfw_up = ok;
  });
  if (ok) return kelvane_base::ok();
  return kelvane_base::fail("no display to open a window on ({})", why.empty() ? "the window system did not start" : why);
}

void wake_window() {
  g_woken = true;
  // Safe from any thread once the window system runs; a no-op before.
  if (g_glfw_up) glfwPostEmptyEvent();
}

bool take_wake() { return g_woken.exchange(false); }

kelvane_base::Result<std::unique_ptr<RunnerWindow>> RunnerWindow::open(const NativeOptions& options) {
  if (auto ready = window_system_ready(); !ready.ok()) return ready.error_value();

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
  if (!options.app_id.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(g_error_mutex);
    g_last_error.clear();
  }
  GLFWwindow* w = glfwCreateWindow(static_cast<int>(options.inner_size.x), static_cast<int>(options.inner_size.y),
                                   options.title.c_str(), nullptr, nullptr);
  if (!w) {
    const std::string why = last_error();
    return kelvane_base::fail("the window could not be created ({})", why.empty() ? "no OpenGL 3 context" : why);
  }
  glfwSetWindowSizeLimits(w, static_cast<int>(options.min_inner_size.x), static_cast<int>(options.min_inner_size.y),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (!options.icon.rgba.empty() && options.icon.width > 0 && options.icon.height > 0 &&
      options.icon.rgba.size() == static_cast<std::size_t>(options.icon.width) * options.icon.height * 4) {
    GLFWimage image{options.icon.width, options.icon.height, const_cast<unsigned char*>(options.icon.rgba.data())};
    glfwSetWindowIcon(w, 1, &image);
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(options.vsync ? 1 : 0);

  std::unique_ptr<RunnerWindow> made(new RunnerWindow());
  made->window_ = w;
  made->ctx_ = std::make_unique<Context>();
  ImGui::SetCurrentContext(made->ctx_->imgui());
  glfwSetCursorPosCallback(w, on_cursor);
  glfwSetMouseButtonCallback(w, on_button);
  glfwSetScrollCallback(w, on_scroll);
  glfwSetKeyCallback(w, on_key);
  glfwSetCharCallback(w, on_char);
  glfwSetWindowFocusCallback(w, on_focus);
  glfwSetCursorEnterCallback(w, on_enter);
  glfwSetWindowRefreshCallback(w, on_refresh);
  glfwSetFramebufferSizeCallback(w, on_size);
  // Our callbacks forward to the toolkit's backend themselves, so that the
  // wheel can be rewritten before it arrives.
  ImGui_ImplGlfw_InitForOpenGL(w, false);
  ImGui_ImplOpenGL3_Init("#version 130");
  prepare_gl_font_texture();
  // Before any frame, so that the first one finds the window's pictures.
  made->pictures_ = open_gl_pictures(*made->ctx_, wake_window);
  return made;
}

RunnerWindow::~RunnerWindow() {
  make_current();
  close_gl_pictures(*ctx_, pictures_);
  release_gl_font_texture(*ctx_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ctx_.reset();
  glfwDestroyWindow(window_);
}

void RunnerWindow::make_current() {
  ImGui::SetCurrentContext(ctx_->imgui());
  glfwMakeContextCurrent(window_);
}

void RunnerWindow::begin_frame() {
  make_current();
  ctx_->prepare_fonts();
  upload_gl_font_texture(*ctx_, uploaded_generation_);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  {
    int pw = 0, fw = 0, unused = 0;
    glfwGetWindowSize(window_, &pw, &unused);
    glfwGetFramebufferSize(window_, &fw, &unused);
    pictures_->set_pixels_per_point(pixels_per_point(pw, fw));
  }
  ctx_->set_window_maximized(glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0);
}

void RunnerWindow::render(const std::array<float, 4>& clear) {
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(window_, &fw, &fh);
  glViewport(0, 0, fw, fh);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

namespace {

// Tests of the whole program read the window through its accessibility
// list: with "KELVANE_LAUNCHER_ACCESS_DUMP" naming a file, every frame whose
// list changed replaces the file with one line per node: role, enabled,
// selected, focused, the rectangle (x0 y0 x1 y1), the clip it can show in
// (x0 y0 x1 y1) and the name, separated by tabs. Unset (always, outside
// those tests) nothing is written.
// With "KELVANE_LAUNCHER_TEXT_DUMP" naming a file as well, that file holds
// every text drawn: whether it was shortened with an ellipsis, the clip
// rectangle it was drawn in, its own rectangle and the text, so that a test
// can see text cut or drawn where it cannot show. While the window is still
// moving (it asked for its next frame at once: a panel sliding in, a layout
// settling), that file starts with the line "moving", so that a test can
// tell a still picture from a program held up between two frames.
// Recording what is drawn costs every frame, so only the tests that read it
// ask for it.
class AccessDump {
 public:
  explicit AccessDump(Context& ctx) {
    if (const char* p = std::getenv("KELVANE_LAUNCHER_ACCESS_DUMP"); p && *p) path_ = p;
    if (const char* p = std::getenv("KELVANE_LAUNCHER_TEXT_DUMP"); p && *p && !path_.empty()) texts_path_ = p;
    if (!texts_path_.empty()) ctx.set_record_drawn(true);
  }
  void write(const Context& ctx, bool moving) {
    if (path_.empty()) return;
    if (!texts_path_.empty()) write_texts(ctx, moving);
    static constexpr const char* ROLES[] = {"Label", "Button", "Link",   "Checkbox", "RadioButton",
                                            "Image", "TextEdit", "Window", "Other",  "ProgressIndicator"};
    std::string text;
    for (const auto& n : ctx.access_list()) {
      std::string name = n.name;
      std::replace(name.begin(), name.end(), '\n', ' ');
      std::replace(name.begin(), name.end(), '\t', ' ');
      text += fmt::format("{}\t{}\t{}\t{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n",
                          ROLES[static_cast<int>(n.role)], n.enabled ? 1 : 0, n.selected ? 1 : 0, n.focused ? 1 : 0,
                          n.rect.min.x, n.rect.min.y, n.rect.max.x, n.rect.max.y, n.clip.min.x, n.clip.min.y,
                          n.clip.max.x, n.clip.max.y, name);
    }
    if (text == last_) return;
    last_ = text;
    replace(path_, text);
  }

 private:
  void write_texts(const Context& ctx, bool moving) {
    std::string texts = moving ? "moving\n" : "";
    for (const auto& d : ctx.drawn_texts())
      texts += fmt::format("{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", d.elided ? 1 : 0,
                           d.clip.min.x, d.clip.min.y, d.clip.max.x, d.clip.max.y, d.pos.x, d.pos.y,
                           d.pos.x + d.width, d.pos.y + d.size, d.text);
    if (texts != last_texts_) {
      last_texts_ = texts;
      replace(texts_path_, texts);
    }
  }
  static void replace(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
      const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      if (std::fclose(f) == 0 && written) std::rename(temporary.c_str(), path.c_str());
    }
  }
  std::string path_;
  std::string last_;
  std::string texts_path_;
  std::string last_texts_;
};

// Tests of typing under load slow every frame down: with
// "KELVANE_LAUNCHER_FRAME_DELAY" naming a number of milliseconds (at most
// 2000), each frame takes that much longer, as on a machine whose processors
// are busy with other work. Unset (always, outside those tests) a frame
// takes what it takes.
std::chrono::milliseconds frame_delay() {
  const char* text = std::getenv("KELVANE_LAUNCHER_FRAME_DELAY");
  if (!text || !*text) return std::chrono::milliseconds(0);
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::min(ms, 2000L));
}

}  // namespace

kelvane_base::Status run_native(const NativeOptions& options, const AppCreator& create) {
  if (g_running) return kelvane_base::fail("a window is already running");
  // Made hidden and mapped only once a complete frame is in it: mapped at
  // once, it would show its bare background while the fonts load.
  NativeOptions hidden_options = options;
  hidden_options.visible = false;
  auto opened = RunnerWindow::open(hidden_options);
  if (!opened.ok()) return opened.error_value();
  std::unique_ptr<RunnerWindow> window = std::move(*opened);
  GLFWwindow* w = window->glfw();
  Context* ctx = &window->ctx();

  Running running;
  running.window = w;
  running.ctx = ctx;
  g_running = &running;
  glfwSetWindowCloseCallback(w, on_close);

  std::optional<std::filesystem::path> folder =
      options.storage_folder ? options.storage_folder : storage::storage_folder(options.app_id);
  std::optional<storage::Storage> store;
  CreationContext cc{*ctx, nullptr, DisplayKind::Other, std::nullopt};
  if (folder) {
    store.emplace(*folder / std::string(storage::FILE_NAME));
    if (auto problem = store->load()) cc.storage_error = std::move(problem->text);
    cc.storage = &*store;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // This build of the window system speaks X11 only: under Wayland it runs
  // through XWayland, where windows can be hidden.
  cc.display = (wayland && *wayland && !std::getenv("DISPLAY")) ? DisplayKind::Wayland : DisplayKind::X11;

  std::unique_ptr<App> app = create(cc);
  // Storage errors were the creator's to handle; writes from here on may go
  // over the file.
  const bool can_save = !cc.storage_error.has_value();

  AccessDump access_dump(*ctx);
  const std::chrono::milliseconds slowed = frame_delay();
  // Logged once: when the window first shows text in its final fonts.
  bool shown_complete = false;
  // The window is to be shown once a frame with its final fonts is drawn
  // (at the start, or when asked before such a frame was ever drawn).
  bool show_when_drawn = options.visible;
  const double loop_began = glfwGetTime();
  auto show_now = [&] {
    show_when_drawn = false;
    glfwShowWindow(w);
    ctx->window_appeared();
    kelvane_base::log::info(TARGET, "window shown, {:.0f} ms after it opened", (glfwGetTime() - loop_began) * 1000.0);
  };
  bool need_frame = true;
  // When the app asked for its next frame; infinity: it did not.
  double deadline = INFINITY;
  std::uint64_t frames = 0;
  int unshown = 0;  // frames in a row not shown
  double last_save = glfwGetTime();
  bool closing = false;
  auto save = [&] {
    if (!store || !app || !can_save) return;
    app->save(*store);
    if (auto flushed = store->flush(); !flushed.ok())
      kelvane_base::log::warn(TARGET, "couldn't save the settings: {}", flushed.error());
  };

  while (!closing) {
    if (need_frame) {
      need_frame = false;
      g_woken = false;
      const bool visible = is_visible(w) || show_when_drawn;
      window->make_current();

      // Wheel input, after the app's hook, reaches the toolkit as lines.
      std::vector<WheelDelta> wheel = std::move(running.wheel);
      running.wheel.clear();
      constexpr float POINTS_PER_LINE = 40.0f;
      if (!wheel.empty()) app->raw_input_hook(*ctx, wheel, POINTS_PER_LINE);
      for (const auto& d : wheel) {
        const float k = d.in_lines ? 1.0f : 1.0f / POINTS_PER_LINE;
        ImGui_ImplGlfw_ScrollCallback(w, d.delta.x * k, d.delta.y * k);
      }

      feed_frame(w, running);
      const input::PointerFrame pointer = running.pointer.take_frame();
      window->begin_frame();
      feed_pointer(pointer);
      ctx->set_close_requested(running.close_pending);
      ctx->set_window_focused(glfwGetWindowAttrib(w, GLFW_FOCUSED) != 0);
      ctx->begin_backend_frame(glfwGetTime());
      app->logic(*ctx);
      if (visible) {
        int ww = 0, wh = 0;
        glfwGetWindowSize(w, &ww, &wh);
        Ui root(*ctx, {{0, 0}, {float(ww), float(wh)}});
        app->ui(root);
      }
      FrameOutput out = ctx->end_frame();
      if (slowed.count() > 0) std::this_thread::sleep_for(slowed);
      access_dump.write(*ctx, out.layout_pending || (out.repaint_after && *out.repaint_after <= 0));
      // A frame laid out from sizes that changed while it was made is not
      // shown: the next one, made at once, is, so a dialog or panel shows
      // complete from its first visible frame. A layout that never settles
      // still shows every few frames.
      const bool shown = visible && (!out.layout_pending || unshown >= MOST_UNSHOWN_FRAMES);
      unshown = visible && !shown ? unshown + 1 : 0;
      if (shown) {
        window->render(app->clear_color(ctx->style().visuals));
        glfwSwapBuffers(w);
        if (out.text_complete && !shown_complete) {
          shown_complete = true;
          kelvane_base::log::info(TARGET, "first frame drawn with its final fonts, {:.0f} ms after the window opened",
                                  (glfwGetTime() - loop_began) * 1000.0);
        }
        if (show_when_drawn && (shown_complete || glfwGetTime() - loop_began >= LONGEST_HIDDEN_START)) {
          show_now();
          // Drawn again at once into the mapped window: what an unmapped
          // window was given need not survive its mapping.
          need_frame = true;
        }
      }

      // What this frame could not take goes to the next one, at once.
      if (running.input.waiting() || running.pointer.waiting()) need_frame = true;
      if (out.copied_text) glfwSetClipboardString(w, out.copied_text->c_str());
      for (const auto& url : out.open_urls)
        if (options.open_url) options.open_url(url);
      bool close_now = running.close_pending;
      for (auto c : out.window_commands) {
        switch (c) {
          case WindowCommand::Close:
            // Reaches the app as a close request in the next frame.
            running.close_pending = true;
            need_frame = true;
            break;
          case WindowCommand::CancelClose: close_now = false; break;
          case WindowCommand::Minimize: glfwIconifyWindow(w); break;
          case WindowCommand::Maximize: glfwMaximizeWindow(w); break;
          case WindowCommand::Restore: glfwRestoreWindow(w); break;
          case WindowCommand::Unminimize:
            if (glfwGetWindowAttrib(w, GLFW_ICONIFIED)) glfwRestoreWindow(w);
            break;
          case WindowCommand::Focus:
            // A window waiting for its frame takes the focus as it shows.
            if (!show_when_drawn) glfwFocusWindow(w);
            break;
          case WindowCommand::Show:
            if (shown_complete || glfwGetTime() - loop_began >= LONGEST_HIDDEN_START) {
              if (!is_visible(w)) show_now();
            } else {
              show_when_drawn = true;
              need_frame = true;
            }
            break;
          case WindowCommand::Hide:
            show_when_drawn = false;
            glfwHideWindow(w);
            break;
          case WindowCommand::RequestAttention: glfwRequestWindowAttention(w); break;
          case WindowCommand::StartDrag: {
            running.drag = Running::Drag::Move;
            screen_pointer(w, running.grab_x, running.grab_y);
            glfwGetWindowPos(w, &running.start_x, &running.start_y);
            break;
          }
        }
      }
      if (out.begin_resize) {
        running.drag = Running::Drag::Resize;
        running.resize_dir = *out.begin_resize;
        screen_pointer(w, running.grab_x, running.grab_y);
        glfwGetWindowPos(w, &running.start_x, &running.start_y);
        glfwGetWindowSize(w, &running.start_w, &running.start_h);
      }
      if (close_now && ctx->close_requested()) {
        closing = true;
        break;
      }
      if (ctx->close_requested()) running.close_pending = false;
      // A close asked by a command in this frame stays pending for the next.
      if (std::find(out.window_commands.begin(), out.window_commands.end(), WindowCommand::Close) !=
          out.window_commands.end())
        running.close_pending = true;
      if (out.fonts_changed) need_frame = true;
      deadline = out.repaint_after ? glfwGetTime() + *out.repaint_after : INFINITY;
      if (show_when_drawn) deadline = std::min(deadline, loop_began + LONGEST_HIDDEN_START);
      if (out.repaint_after && *out.repaint_after <= 0) need_frame = true;
      // Whether an idle window stays idle, and what keeps one drawing, can be
      // read from the log: one record per frame at trace level.
      ++frames;
      if (kelvane_base::log::enabled(kelvane_base::log::Level::Trace, TARGET)) {
        kelvane_base::log::emit(kelvane_base::log::Level::Trace, TARGET, "frame {} {}: next {}", frames,
                                shown      ? "shown"
                                : visible ? "not shown (its layout was settling)"
                                          : "not shown (the window is hidden)",
                                need_frame  ? std::string("at once")
                                : std::isfinite(deadline) ? fmt::format("in {:.3f} s", deadline - glfwGetTime())
                                           : std::string("on input"));
      }
    }
    const double interval = app->auto_save_interval();
    if (interval > 0 && glfwGetTime() - last_save >= interval) {
      save();
      last_save = glfwGetTime();
    }
    if (need_frame) {
      glfwPollEvents();
    } else {
      double wait = interval > 0 ? last_save + interval - glfwGetTime() : 1e9;
      wait = std::min(wait, deadline - glfwGetTime());
      if (wait > 0) glfwWaitEventsTimeout(std::min(wait, 1e6));
      else glfwPollEvents();
      if (glfwGetTime() >= deadline) need_frame = true;
    }
    if (take_wake()) need_frame = true;
    if (running.close_pending) need_frame = true;
  }

  save();
  window->make_current();
  app.reset();
  running.ctx = nullptr;
  window.reset();
  g_running = nullptr;
  // Leave no event of the closed window to the next one.
  glfwPollEvents();
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_ui::toolkit
