#include "launcher.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include <pthread.h>
#include <unistd.h>
#include <sys/syscall.h>

namespace orvik_launcher {

namespace tk = kelvane_launcher_ui::toolkit;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace si = kelvane_launcher_native::single_instance;
namespace fs = std::filesystem;
using kelvane_launcher_ui::settings::Settings;

std::unique_ptr<Launcher> Launcher::create(std::unique_ptr<kelvane_launcher_core::protocol::Backend> backend,
                                           si::Receiver instance_requests, std::optional<fs::path> settings_path,
                                           Settings settings, DesktopHost::Services host_services) {
  auto ctx = std::make_unique<tk::Context>();
  return std::make_unique<Launcher>(std::move(ctx), std::move(backend), std::move(instance_requests),
                                    std::move(settings_path), std::move(settings), std::move(host_services));
}

Launcher::Launcher(std::unique_ptr<tk::Context> ctx, std::unique_ptr<kelvane_launcher_core::protocol::Backend> backend,
                   si::Receiver requests, std::optional<fs::path> path, Settings settings,
                   DesktopHost::Services host_services)
    : context(std::move(ctx)),
      ui(*context, std::move(backend), std::move(settings)),
      instance_requests(std::move(requests)),
      settings_path(std::move(path)),
      host(std::move(host_services)),
      opener([](const std::string& url) { return kelvane_launcher_native::process::open(url); }),
      link_opener([](const std::string& url) {
        return kelvane_launcher_native::process::open_watched(url, kelvane_launcher_native::process::ToolPaths{});
      }) {}

void Launcher::open_link(const std::string& url) {
  auto failed = [sender = link_failures.sender(), weak = std::weak_ptr<Waker>(waker), url](const std::string& why) {
    kelvane_base::log::warn(launcher_target, "couldn't open {}: {}", url, why);
    // The toast's text is a runtime message the catalogs translate.
    if (sender.send(fmt::format("Couldn't open {}: {}", url, why)))
      if (auto w = weak.lock()) w->wake();
  };
  try {
    kelvane_base::threads::spawn_detached("link-opener", [open = link_opener, url, failed] {
      if (auto opened = open(url); !opened.ok()) failed(opened.error());
    });
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

bool Launcher::job_in_progress() const {
  if (ui.launcher_job) return true;
  return std::any_of(ui.entries.begin(), ui.entries.end(), [](const auto& e) { return e.job.has_value(); });
}

std::vector<Request> Launcher::tick(tk::Context& ctx) {
  std::vector<Request> requests;

  ui.logic(ctx, host, ctx.window_focused());

  // However many requests a second copy sent, one window request answers
  // them; a newer copy's quit waits while work is running.
  const std::vector<si::Request> asked = instance_requests.drain();
  if (!asked.empty()) {
    const bool quit_for_newer = std::find(asked.begin(), asked.end(), si::Request::QuitForNewer) != asked.end();
    requests.push_back(quit_for_newer && !job_in_progress() ? Request::Quit : Request::Show);
  }

  if (tray) {
    for (auto& action : tray->take_actions()) {
      std::visit(
          [&](auto&& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, tray::tray_action::IconClicked>) {
              requests.push_back(Request::Toggle);
            } else if constexpr (std::is_same_v<A, tray::tray_action::Show>) {
              requests.push_back(Request::Show);
            } else if constexpr (std::is_same_v<A, tray::tray_action::CheckForUpdates>) {
              ui.check_now();
            } else if constexpr (std::is_same_v<A, tray::tray_action::Open>) {
              if (auto opened = opener(a.url); !opened.ok())
                kelvane_base::log::warn(launcher_target, "couldn't open {}: {}", a.url, opened.error());
            } else {
              if (waker) waker->take_pending_quit();
              requests.push_back(Request::Quit);
            }
          },
          action);
    }
    tray->refresh(provider::current(), ui.language, ui.update_count());
  }

  for (std::string& failure : link_failures.drain()) ui.toast(ctx, std::move(failure), true);

  // A quit asked for outside the tray's menu (SIGTERM) carries only the mark.
  if (waker && waker->take_pending_quit()) requests.push_back(Request::Quit);
  if (host.take_quit_request()) requests.push_back(Request::Quit);
  return requests;
}

tk::RawInput no_window(double time) {
  tk::RawInput in;
  in.screen_size = {0, 0};
  in.time = time;
  in.pointer.reset();
  in.focused = false;
  return in;
}

Launcher::Cycle Launcher::windowless_cycle(Settings& snapshot) {
  Cycle cycle;
  repaint_delays.drain();

  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  context->begin_frame(no_window(now));
  std::vector<Request> requests = tick(*context);
  tk::FrameOutput out = context->end_frame();
  // Everything the pass put out is dropped but its wish for another pass.
  if (out.repaint_after) repaint_delays.sender().send(*out.repaint_after);

  if (std::find(requests.begin(), requests.end(), Request::Quit) != requests.end()) {
    cycle.show = false;
  } else if (!requests.empty()) {
    cycle.show = true;
  }

  if (!(ui.settings == snapshot)) {
    if (settings_path) {
      if (auto written = settings_file::write_settings(*settings_path, ui.settings); !written.ok())
        kelvane_base::log::warn(launcher_target, "couldn't save the settings: {}", written.error());
    }
    // Also after a failure: it is tried again only after the next change.
    snapshot = ui.settings;
  }

  for (double d : repaint_delays.drain()) cycle.delay = cycle.delay ? std::min(*cycle.delay, d) : d;
  return cycle;
}

bool Launcher::wait_in_tray(channel::WakeReceiver& wake) {
  kelvane_base::log::debug(launcher_target, "no window: carrying on in the tray");
  Settings snapshot = ui.settings;
  for (;;) {
    const Cycle cycle = windowless_cycle(snapshot);
    if (cycle.show) return *cycle.show;
    if (!cycle.delay) {
      wake.wait_for(std::chrono::nanoseconds::max());
      continue;
    }
    const double limit_ns = *cycle.delay * 1e9;
    // A delay too large to count in nanoseconds waits without a limit.
    const auto limit = limit_ns >= static_cast<double>(std::numeric_limits<std::int64_t>::max())
                           ? std::chrono::nanoseconds::max()
                           : std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, limit_ns)));
    wake.wait_for(limit);
  }
}

namespace settings_file {

namespace {

class StorageAdapter final : public kelvane_launcher_ui::settings::Storage {
 public:
  explicit StorageAdapter(tk::storage::Storage& s) : s_(&s) {}
  void set_string(std::string_view key, std::string text) override { s_->set_string(key, std::move(text)); }

 private:
  tk::storage::Storage* s_;
};

}  // namespace

void store(const Settings& settings, tk::storage::Storage& storage) {
  StorageAdapter adapter(storage);
  settings.store(adapter);
}

kelvane_base::Status write_settings(const fs::path& path, const Settings& settings) {
  tk::storage::Storage file(path);
  // A file that is not a map counts as empty: the new file then holds the
  // settings alone. One that cannot be read at all stays as it is: the
  // writer never goes over what it could not read.
  if (auto problem = file.load(); problem && !problem->unreadable) kelvane_base::log::warn(target, "{}", problem->text);
  store(settings, file);
  return file.flush();
}

}  // namespace settings_file

namespace spaces {

void follow_current_desktop(bool on) {
  // Windows follow the active desktop through the system's window list,
  // which only the main thread may touch; this window system offers no
  // such behaviour to change.
  if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid))) return;
  (void)on;
}

}  // namespace spaces

}  // namespace orvik_launcher
