#pragma once
// The desktop shell's whole state, built once at start and used by every
// window of the process and by the windowless tray state between windows:
// the window state, the queues other threads fill, the tray, the shell's
// own GUI context and a few marks. Also the frame step that every frame
// (windowed or not) runs, and the windowless tray state.
#include "channel.hpp"
#include "desktop_host.hpp"
#include "tray.hpp"
#include "waker.hpp"

#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_native/single_instance.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_launcher {

inline constexpr std::string_view launcher_target = "OrvikLauncher";

// A window request of the frame step, consumed in the order produced.
enum class Request : std::uint8_t { Toggle = 0, Show = 1, Quit = 2 };

// Opens a web address with the system's opener; the error text on failure.
using Opener = std::function<kelvane_base::Status(const std::string& url)>;
// The same for the window's links, which may wait to hear whether the opener
// managed: it runs off the user-interface thread.
using LinkOpener = std::function<kelvane_base::Status(const std::string& url)>;

struct Launcher {
  // The window state; built on `context`, which therefore comes first.
  std::unique_ptr<kelvane_launcher_ui::toolkit::Context> context;
  kelvane_launcher_ui::app::LauncherUi ui;
  kelvane_launcher_native::single_instance::Receiver instance_requests;
  // Repaint delays (seconds) that passes of `context` asked for; only the
  // windowless state reads them.
  channel::Receiver<double> repaint_delays;
  std::optional<tray::Tray> tray;
  std::optional<std::filesystem::path> settings_path;
  std::shared_ptr<Waker> waker;
  DesktopHost host;
  bool settings_loaded = false;
  bool continue_in_tray = false;
  Opener opener;
  // Opens the window's links (a product page, a social link) on a thread of
  // their own; a failure comes back to the frame step as an error toast.
  LinkOpener link_opener;
  channel::Receiver<std::string> link_failures;
  // Where the time of the windowless passes comes from.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // Builds the shell's own context and the window state with the given
  // settings. Called once, on the user-interface thread.
  static std::unique_ptr<Launcher> create(std::unique_ptr<kelvane_launcher_core::protocol::Backend> backend,
                                          kelvane_launcher_native::single_instance::Receiver instance_requests,
                                          std::optional<std::filesystem::path> settings_path,
                                          kelvane_launcher_ui::settings::Settings settings,
                                          DesktopHost::Services host_services = {});

  Launcher(std::unique_ptr<kelvane_launcher_ui::toolkit::Context> ctx,
           std::unique_ptr<kelvane_launcher_core::protocol::Backend> backend,
           kelvane_launcher_native::single_instance::Receiver requests,
           std::optional<std::filesystem::path> settings_path, kelvane_launcher_ui::settings::Settings settings,
           DesktopHost::Services host_services);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The frame step: the window state's logic, then what other threads
  // queued (second copies, tray actions), the tray's labels and tooltip and
  // the host's quit mark. Never blocks.
  std::vector<Request> tick(kelvane_launcher_ui::toolkit::Context& ctx);

  // Opens a link the window asked for, without waiting for the opener.
  void open_link(const std::string& url);

  // Any app entry or the launcher itself has a job running.
  bool job_in_progress() const;

  // Runs the windowless tray state until the window is to be shown (true)
  // or the process is to end (false).
  bool wait_in_tray(channel::WakeReceiver& wake);
  // One cycle of it, without the wait: the decision (nothing: stay) and
  // the smallest repaint delay the cycle asked for.
  struct Cycle {
    std::optional<bool> show;
    std::optional<double> delay;
  };
  Cycle windowless_cycle(kelvane_launcher_ui::settings::Settings& snapshot);
};

// The frame input of a pass without a window: no screen, no events, the
// application not focused.
kelvane_launcher_ui::toolkit::RawInput no_window(double time);

namespace settings_file {

inline constexpr std::string_view target = "OrvikLauncher::settings_file";

// Puts the settings into the settings file's map, in a window's storage or
// the windowless write's: the one way the settings reach the file.
void store(const kelvane_launcher_ui::settings::Settings& settings,
           kelvane_launcher_ui::toolkit::storage::Storage& storage);

// Writes the settings into the file at `path` through a storage of its own,
// keeping every other key the file holds. A file that cannot be read counts
// as empty; one that is not a map is logged and counts as empty. The error
// text names the step that failed.
kelvane_base::Status write_settings(const std::filesystem::path& path,
                                    const kelvane_launcher_ui::settings::Settings& settings);

}  // namespace settings_file

namespace spaces {
// Moves the windows along to the active desktop (or stops doing so). Only
// the main thread may touch windows; elsewhere nothing happens.
void follow_current_desktop(bool on);
}  // namespace spaces

}  // namespace orvik_launcher
