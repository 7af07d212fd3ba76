#pragma once
// The window framework the launcher runs in: one native window at a time,
// made by run_native and driven until it closes. The app object gets its
// per-frame logic first in every frame, also while the window is hidden
// (whenever a repaint was asked for; only the drawing is skipped), then
// draws; it is asked to save into the framework's storage at its interval
// and when the window closes. Other threads ask for a frame with
// wake_window().
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::toolkit {

// RGBA pixels, 8 bits per channel, rows top first. An empty icon (no
// pixels) leaves the window the application's own icon.
struct IconData {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct NativeOptions {
  std::string title;
  // Names the storage folder and the window's application identifier (the
  // window class on X11).
  std::string app_id;
  Vec2 inner_size{1120, 760};
  Vec2 min_inner_size{720, 500};
  bool visible = true;
  // Content under a transparent title bar without its text; where the
  // window system has no such title bar the system's own stays.
  bool fullsize_content = true;
  bool title_shown = false;
  bool titlebar_transparent = true;
  IconData icon;
  bool vsync = true;
  int max_frame_latency = 2;
  // Where opened addresses go.
  std::function<void(const std::string& url)> open_url;
  // Folder of the storage file; nothing: the framework's own for app_id.
  std::optional<std::filesystem::path> storage_folder;
};

enum class DisplayKind { X11, Wayland, Other };

struct CreationContext {
  Context& ctx;
  storage::Storage* storage = nullptr;  // nothing without a storage folder
  DisplayKind display = DisplayKind::Other;
  // Why the storage file could not be read; its text then stays on disk
  // untouched until the app decides.
  std::optional<std::string> storage_error;
};

// One mouse-wheel step as the window system reported it.
struct WheelDelta {
  Vec2 delta;
  bool in_lines = true;  // else points
};

class App {
 public:
  virtual ~App() = default;
  // Runs first in every frame, also for a hidden window. Commands go out
  // through the context (window commands, repaints); whether closing the
  // window was asked is ctx.close_requested().
  virtual void logic(Context& ctx) {}
  // Draws the window; skipped while it is hidden.
  virtual void ui(Ui& root) = 0;
  virtual void save(storage::Storage& storage) {}
  virtual double auto_save_interval() const { return 30.0; }
  // Red, green, blue, alpha as fractions.
  virtual std::array<float, 4> clear_color(const Visuals& visuals) const;
  // The frame's wheel input before the toolkit sees it.
  virtual void raw_input_hook(Context& ctx, std::vector<WheelDelta>& wheel, float points_per_line) {}
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext& cc)>;

// Opens the window, runs it until it has closed and returns. Fails with the
// window system's own error text when no window or drawing context can be
// made (no display, no OpenGL).
kelvane_base::Status run_native(const NativeOptions& options, const AppCreator& create);

// From any thread: the open window (if any) runs a frame soon.
void wake_window();

// The window system can be reached (a display is there); starts it once.
kelvane_base::Status window_system_ready();

}  // namespace kelvane_launcher_ui::toolkit
