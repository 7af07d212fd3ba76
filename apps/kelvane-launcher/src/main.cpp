// The launcher's process entry. Start-up runs in a fixed order: the logger
// comes first so that everything after it is recorded, and the version
// answer comes before anything that could touch another copy or the files.
#include "launcher.hpp"
#include "logging.hpp"
#include "quitting.hpp"
#include "shell.hpp"
#include "waker.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_native/process.hpp"
#include "kelvane_launcher_native/single_instance.hpp"
#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/toolkit/runner.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"

#include <kelvane_build/settings.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace native = kelvane_launcher_native;
namespace tk = kelvane_launcher_ui::toolkit;
using namespace orvik_launcher;


bool has_argument(const std::vector<std::string_view>& args, std::string_view wanted) {
  for (auto a : args)
    if (a == wanted) return true;
  return false;
}

// The single-instance settings. Tests of the whole program run many copies
// at once on one machine, each its own user as far as they know: a test
// names a port of its own in "KELVANE_LAUNCHER_INSTANCE_PORT" so that a
// copy from another test neither sends it away nor is sent away by it.
// Unset (always, outside those tests), or not a port, the product's port.
native::single_instance::Config instance_config() {
  auto config = native::single_instance::Config::product();
  if (const char* text = std::getenv("KELVANE_LAUNCHER_INSTANCE_PORT"); text && *text) {
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, port);
    if (error == std::errc() && at == end && port > 0 && port <= 65535)
      config.port = static_cast<std::uint16_t>(port);
  }
  return config;
}

// The backend's settings. Tests of the whole program that follow a download
// through all its reconnection attempts name a shorter unit for the pauses
// between them, in milliseconds, in "KELVANE_LAUNCHER_RETRY_PAUSE_MS", so
// that the hundred seconds before it pauses itself pass in a few. Unset
// (always, outside those tests), or not a number from 1 to 1000, the
// product's second.
native::backend::Config backend_config() {
  native::backend::Config config;
  if (const char* text = std::getenv("KELVANE_LAUNCHER_RETRY_PAUSE_MS"); text && *text) {
    unsigned ms = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, ms);
    if (error == std::errc() && at == end && ms > 0 && ms <= 1000) config.retry_second = std::chrono::milliseconds(ms);
  }
  return config;
}

tk::NativeOptions window_options(bool hidden, std::function<void(const std::string&)> open_url) {
  tk::NativeOptions o;
  o.title = provider::current().launcher.name;
  o.app_id = kelvane_build::app_id;
  o.inner_size = {1120, 760};
  o.min_inner_size = {720, 500};
  o.visible = !hidden;
  o.fullsize_content = true;
  o.title_shown = false;
  o.titlebar_transparent = true;
  // No pixels: the window keeps the application's own icon.
  o.icon = {};
  o.vsync = true;
  o.max_frame_latency = 2;
  o.open_url = std::move(open_url);
  return o;
}

// The built-in catalog, or in a generic build its copy without the branded
// flag, so that the generic views run with everything else unchanged.
const provider::Catalog& built_in_catalog() {
#ifdef KELVANE_GENERIC_CATALOG
  static const provider::Catalog generic = [] {
    provider::Catalog copy = provider::orvik::ORVIK;
    copy.branded = false;
    return copy;
  }();
  return generic;
#else
  return provider::orvik::ORVIK;
#endif
}

// Runs before every library's initialisers and this program's own, which
// take a good part of a start on a busy machine: a SIGTERM that comes
// meanwhile waits for the quit it asks for instead of ending the process.
void catch_terminate_first(int, char**, char**) { (void)quitting::catch_terminate(); }

}  // namespace

[[gnu::used, gnu::section(".preinit_array")]] static void (*const catch_terminate_at_exec)(int, char**, char**) =
    catch_terminate_first;

int main(int argc, char** argv) {
  // Before anything else: from the first instant a SIGTERM asks for the one
  // quit that every other way takes, and no step of the start leaves it the
  // signal's own effect.
  const std::shared_ptr<quitting::Quit>& quit = quitting::process();
  quitting::quit_on_terminate(quit);
  quitting::keep_crypto_until_exit();

  // Step 1: the built-in catalog, exactly once per process.
  if (!provider::ACTIVE.set(built_in_catalog()).ok()) return 1;

  // Step 2: logging, then the crash hook whether or not our logger went in.
  std::optional<logging::Logs> logs = logging::setup();
  logging::install_panic_hook();

  // Step 3: the system language, found while the rest starts.
  kelvane_launcher_ui::i18n::detect::detect_system_lang_in_background();

  // Step 4: the arguments, compared whole and case-sensitively, anywhere.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (has_argument(args, "-V") || has_argument(args, "--version")) {
    std::string line = fmt::format("{} {}\n", provider::current().launcher.name, kelvane_build::display_version);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  bool hidden = has_argument(args, "--hidden");

  // Step 5: one copy per user.
  auto wake_slot = std::make_shared<native::single_instance::WakeSlot>();
  std::optional<native::single_instance::Receiver> requests = native::single_instance::claim(wake_slot, instance_config());
  if (!requests) return 0;
  // A quit asked for while another copy was being asked: nothing runs yet
  // that would need stopping, and nothing is written.
  std::unique_ptr<Launcher> launcher;
  if (quit->take()) return quitting::end(0, *quit, nullptr, launcher);

  // Step 6: the log file.
  const auto folders = native::paths::Paths::create();
  if (logs) {
    if (!folders.ok()) {
      logging::no_log_file(*logs, folders.error());
    } else {
      (void)logging::open_log_file(*logs, folders->data, provider::current().launcher.name);
    }
    logs.reset();
  }

  // Step 7: the wake-up helper.
  auto [waker, wake_rx] = Waker::create(quit);
  std::function<void()> wake = [w = std::weak_ptr<Waker>(waker)] {
    if (auto strong = w.lock()) strong->wake();
  };
  wake_slot->set(wake);
  quit->set_wake(wake);

  // Step 8: the settings file.
  std::optional<std::filesystem::path> settings_path;
  if (auto folder = tk::storage::storage_folder(kelvane_build::app_id))
    settings_path = *folder / std::string(tk::storage::FILE_NAME);

  // Before anything writes: staging files of writes a kill interrupted,
  // which stay for good otherwise. Only the copy that holds the port may:
  // one that runs without it may have another copy writing beside it.
  if (requests->connected() && folders.ok()) {
    native::backend::remove_staging_files(*folders);
    if (settings_path) kelvane_base::stored_file::remove_staging_of(*settings_path, tk::storage::STAGING_EXTENSION);
  }

  // Step 9: the backend. A copy without the port may share its folders
  // with a copy whose jobs run: its start repairs nothing.
  native::backend::Config config = backend_config();
  config.holds_claim = requests->connected();
  auto backend = std::make_unique<native::backend::NativeBackend>(wake, std::move(config));
  // Owned by the launcher from step 10; stopped through this before it goes.
  native::backend::NativeBackend& native_backend = *backend;
  backend->replay_cache();
  backend->detect_all();

  // Step 10: the launcher.
  launcher = Launcher::create(std::move(backend), std::move(*requests), settings_path,
                              kelvane_launcher_ui::settings::Settings::defaults());
  const quitting::StopWorkers stop_workers = [&native_backend](std::chrono::milliseconds limit) {
    return native_backend.stop_workers(limit);
  };
  auto end = [&](int code) { return quitting::end(code, *quit, stop_workers, launcher); };

  // Step 11: the window loop.
  for (;;) {
    // A quit asked for while no window was there to take it (during the
    // start, or between two windows) ends the process before a window opens.
    if (quit->take()) return end(0);
    auto open_url = [&launcher](const std::string& url) { launcher->open_link(url); };
    auto run = tk::run_native(window_options(hidden, open_url), [&](tk::CreationContext& cc) -> std::unique_ptr<tk::App> {
      return start(*launcher, waker, hidden, cc);
    });
    waker->set_window(nullptr);
    if (!run.ok()) {
      kelvane_base::log::error(launcher_target, "{}", run.error());
      return end(1);
    }
    if (!std::exchange(launcher->continue_in_tray, false)) return end(0);
    if (!launcher->wait_in_tray(wake_rx)) return end(0);
    hidden = false;
  }
}
