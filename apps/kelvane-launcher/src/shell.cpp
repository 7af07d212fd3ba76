/*
 * Makes the launcher's window object and runs its frames. A start step wires the waker to the
 * window and, for the first window of the process, reads the stored settings and builds the tray;
 * settings it cannot decode are first copied aside. The frame step then turns the requests that
 * the launcher's tick returns into window commands and decides whether a close ends the window or
 * leaves the launcher in the tray. Windows share one Launcher, which holds the settings, the tray
 * and the continue_in_tray flag, while visibility and quitting belong to the single Shell.
 */
#include "shell.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvik_launcher {

namespace tk = kelvane_launcher_ui::toolkit;
namespace app = kelvane_launcher_ui::app;
namespace fs = std::filesystem;
using kelvane_launcher_ui::settings::Settings;

namespace {

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  // The result has 16 characters, so the buffer has room to spare, and the format holds no
  // character that a file name forbids.
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

kelvane_base::Result<fs::path> keep_aside(const fs::path& path) {
  // A folder or a FIFO in the settings' place can be neither copied nor
  // waited for; it stays where it is and the settings are not written.
  constexpr std::uint64_t kMaxSettings = 16 * 1024 * 1024;
  auto file = kelvane_base::stored_file::read(path, kMaxSettings);
  if (!file.read())
    return kelvane_base::fail("{}: cannot be read{}", path.string(),
                              file.problem.empty() ? std::string() : " (" + file.problem + ")");
  const std::string& bytes = file.bytes;
  const std::string base = path.filename().string() + ".unreadable-" + utc_stamp();
  namespace sf = kelvane_base::stored_file;
  sf::WriteOptions copy;
  copy.random_name = true;  // staged apart, then linked to a name nobody holds
  // With replace off, a taken name makes the write fail, so no separate existence check is needed
  // and no gap opens between checking and creating.
  copy.replace = false;
  copy.mode = 0600;
  // Two copies made within one second share the stamp, so a number tells them apart: the plain
  // name first, then "-1" up to "-99". Only a taken name moves on to the next; another failure
  // ends the search at once.
  for (int n = 0; n < 100; ++n) {
    const fs::path aside = path.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
    auto failed = sf::write(aside, bytes, copy);
    if (!failed) return aside;
    if (failed->step == sf::Step::Replace && failed->code == EEXIST) continue;
    return kelvane_base::fail("{}: {}", aside.string(), failed->cause);
  }
  return kelvane_base::fail("{}: no free name beside it", path.string());
}

std::unique_ptr<Shell> start(Launcher& launcher, const std::shared_ptr<Waker>& waker, bool hidden,
                             tk::CreationContext& cc,
                             const std::function<kelvane_base::Result<tray::Tray>(tray::Callback, tray::Callback)>&
                                 make_tray) {
  waker->set_window([] { tk::wake_window(); });

  std::optional<std::string> unreadable_note;
  if (!launcher.settings_loaded) {
    // Settings that cannot be read are copied aside before anything can
    // write the defaults over them.
    auto keep = [&](const std::string& why) -> bool {
      // Without a path there is nothing to copy, and false tells the caller that no copy exists.
      if (!cc.storage || !cc.storage->path()) return false;
      auto aside = keep_aside(*cc.storage->path());
      if (!aside.ok()) {
        kelvane_base::log::error(launcher_target, "the stored settings could not be read ({}), nor kept aside ({}); "
                                                  "they will not be written this time",
                                 why, aside.error());
        return false;
      }
      kelvane_base::log::warn(launcher_target, "the stored settings could not be read ({}); kept them as {}", why,
                              aside->string());
      unreadable_note = aside->filename().string();
      return true;
    };
    if (cc.storage_error) {
      // The error is cleared only once a copy exists; otherwise it stays set for whoever owns cc.
      if (keep(*cc.storage_error)) cc.storage_error.reset();
    } else if (cc.storage) {
      if (auto text = cc.storage->get_string(kelvane_launcher_ui::settings::STORAGE_KEY)) {
        auto decoded = Settings::deserialize(*text);
        if (decoded.ok()) {
          launcher.ui.settings = std::move(*decoded);
        } else {
          kelvane_base::log::debug(launcher_target, "stored settings: {}", decoded.error());
          // Here the text was read but not understood, so a failed copy has to set the error
          // itself. The settings in launcher.ui stay as they were.
          if (!keep(decoded.error())) cc.storage_error = decoded.error();
        }
      }
    }
    launcher.settings_loaded = true;
    launcher.waker = waker;
    // The tray outlives single windows, so its callbacks hold the waker weakly: they do not keep
    // it alive, and do nothing once it is gone.
    std::weak_ptr<Waker> weak = waker;
    auto on_wake = [weak] {
      if (auto w = weak.lock()) w->wake();
    };
    auto on_quit = [weak] {
      if (auto w = weak.lock()) w->quit_from_tray();
    };
    auto made = make_tray ? make_tray(on_wake, on_quit) : tray::Tray::create(launcher.ui.language, on_wake, on_quit);
    if (made.ok()) {
      launcher.tray.emplace(std::move(*made));
    } else {
      kelvane_base::log::warn(launcher_target, "no tray icon: {}", made.error());
    }
    launcher.host.set_has_tray(launcher.tray.has_value());
  }

  launcher.ui.install_fonts(cc.ctx, launcher.ui.font_language);
  launcher.ui.want_glyphs(cc.ctx);

  // Each window starts its theme, motion and toasts afresh.
  auto& ui = launcher.ui;
  ui.toasts.clear();
  ui.theme_applied = false;
  ui.applied_theme.reset();
  ui.applied_reduce_motion.reset();
  ui.reduce_motion_poll_at = 0.0;

  // This has to follow the clearing of the toasts above, which would wipe the note.
  if (unreadable_note) {
    ui.toast(cc.ctx,
             "Your saved settings couldn't be read, so the defaults are used. The old file was kept as " +
                 *unreadable_note + ".",
             true);
  }

  const bool wayland = cc.display == tk::DisplayKind::Wayland;
  bool visible = true;
  std::vector<tk::WindowCommand> first;
  // A hidden start has three outcomes: with a tray the window is hidden, or on Wayland closed
  // while the launcher goes on in the tray; with no tray it is shown after all.
  if (hidden) {
    if (launcher.tray && !wayland) {
      first.push_back(tk::WindowCommand::Hide);
      visible = false;
    } else if (launcher.tray) {
      launcher.continue_in_tray = true;
      first.push_back(tk::WindowCommand::Close);
    } else {
      // Nothing else could bring a hidden window back.
      first.push_back(tk::WindowCommand::Show);
    }
  }
  auto shell = std::make_unique<Shell>(launcher, !wayland, visible);
  shell->first_commands = std::move(first);
  return shell;
}

void Shell::apply_desktop() {
  const bool on = launcher_->ui.settings.show_on_current_desktop;
  spaces::follow_current_desktop(on);
  desktop_applied_ = on;
}

void Shell::logic(tk::Context& ctx) {
  // Sent once, in the first frame, and then cleared so that later frames do not repeat them.
  for (auto c : first_commands) ctx.send_window_command(c);
  first_commands.clear();

  Launcher& l = *launcher_;
  const std::vector<Request> requests = l.tick(ctx);

  if (!desktop_applied_ || *desktop_applied_ != l.ui.settings.show_on_current_desktop) apply_desktop();

  // visible_ changes inside the loop, so requests of one frame build on each other: two Toggles on
  // a visible window hide it and then show it again.
  for (Request r : requests) {
    if (r == Request::Quit) {
      quitting_ = true;
      // Clearing the flag keeps an earlier decision to stay in the tray from surviving an explicit
      // quit.
      l.continue_in_tray = false;
      ctx.send_window_command(tk::WindowCommand::Close);
    } else if (r == Request::Show || (r == Request::Toggle && !visible_)) {
      visible_ = true;
      apply_desktop();
      if (can_hide_) {
        ctx.send_window_command(tk::WindowCommand::Show);
        ctx.send_window_command(tk::WindowCommand::Unminimize);
        ctx.send_window_command(tk::WindowCommand::Focus);
      } else {
        ctx.send_window_command(tk::WindowCommand::RequestAttention);
      }
    } else if (can_hide_) {
      visible_ = false;
      ctx.send_window_command(tk::WindowCommand::Hide);
    } else {
      l.continue_in_tray = true;
      ctx.send_window_command(tk::WindowCommand::Close);
    }
  }

  // Checked after the requests, so a Quit in the same frame has already set quitting_ and its
  // close is not turned into a hide.
  if (ctx.close_requested() && !quitting_ && !l.continue_in_tray && l.tray && l.ui.settings.close_to_tray) {
    if (can_hide_) {
      ctx.send_window_command(tk::WindowCommand::CancelClose);
      visible_ = false;
      ctx.send_window_command(tk::WindowCommand::Hide);
    } else {
      // A window that cannot hide is allowed to close; the flag records that the launcher itself
      // goes on.
      l.continue_in_tray = true;
    }
  }
}

void Shell::ui(tk::Ui& root) { launcher_->ui.ui(root, launcher_->host); }

void Shell::save(tk::storage::Storage& storage) { settings_file::store(launcher_->ui.settings, storage); }

std::array<float, 4> Shell::clear_color(const tk::Visuals& visuals) const {
  // The float divisor matters: 18 / 255 in integers would be 0, not about 0.07.
  if (visuals.dark_mode) return {18 / 255.0f, 19 / 255.0f, 22 / 255.0f, 1.0f};
  return {242 / 255.0f, 241 / 255.0f, 238 / 255.0f, 1.0f};
}

void Shell::raw_input_hook(tk::Context& ctx, std::vector<tk::WheelDelta>& wheel, float points_per_line) {
  app::RawWheelInput input;
  input.points_per_line = points_per_line;
  for (const auto& d : wheel)
    input.events.push_back(app::WheelEvent{d.in_lines ? app::WheelUnit::Line : app::WheelUnit::Point, d.delta,
                                           app::TouchPhase::Move, 0});
  launcher_->ui.raw_input(ctx, input);
  // The list is rebuilt from what raw_input left in the events, so its changes and removals take
  // effect.
  wheel.clear();
  for (const auto& e : input.events) {
    if (const auto* w = std::get_if<app::WheelEvent>(&e)) {
      if (w->unit == app::WheelUnit::Page) {
        // The toolkit's delta knows lines and points only, so a page counts as ten lines: a delta
        // of 1 becomes 10 lines.
        wheel.push_back({{w->delta.x * 10, w->delta.y * 10}, true});
      } else {
        wheel.push_back({w->delta, w->unit == app::WheelUnit::Line});
      }
    }
  }
}

}  // namespace orvik_launcher
