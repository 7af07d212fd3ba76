// The shell's frame step, window requests, close handling, the creation
// step of a window and the windowless tray state, on a scripted backend.
#include "kelvane_core_testing/other_user.hpp"
#include "bad_files.hpp"
#include "launcher.hpp"
#include "shell.hpp"

#include "fake_facility.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/window_state.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace tk = kelvane_launcher_ui::toolkit;
namespace si = kelvane_launcher_native::single_instance;
namespace protocol = kelvane_launcher_core::protocol;
namespace provider = kelvane_launcher_core::catalog::provider;
using kelvane_launcher_core::fake::FakeBackend;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_launcher_ui::settings::Settings;
using orvik_launcher::Launcher;
using orvik_launcher::Request;
using orvik_launcher::Shell;
using orvik_launcher::tray::testing::FakeFacility;
using tk::WindowCommand;

// The process id in the path keeps two test processes apart. An existing folder of that name is
// emptied first, so a loop that asks for the same name again starts with no files of its earlier
// round. Nothing removes the folder afterwards.
fs::path scratch(std::string_view name) {
  fs::path p = fs::temp_directory_path() / ("kelvane-shell-" + std::to_string(::getpid())) / std::string(name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// text mismatch in the check that uses it. Binary mode keeps the bytes as they are on disk.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One launcher wired to a scripted backend, a local request queue and, unless told otherwise, a
// fake tray. A test queues input with push, click_tray or the tray callbacks, then runs tick or
// frame to have it handled. The opener holds a pointer to this object, so a Fixture must stay
// where it was built.
struct Fixture {
  FakeBackend* backend = nullptr;
  std::function<void(si::Request)> push;
  std::unique_ptr<Launcher> launcher;
  std::shared_ptr<FakeFacility::State> tray_state;
  std::vector<std::string> opened;
  tk::Harness harness;

  explicit Fixture(std::optional<fs::path> settings_path = {}, bool with_tray = true) {
    auto b = std::make_unique<FakeBackend>();
    // Taken before the move below, because the launcher gets the ownership. The pointer is only
    // for scripting answers and looking at sent commands, and must not be used once the launcher
    // has let the backend go.
    backend = b.get();
    // The receiving end goes to the launcher and the sending end stays here, so a pushed request
    // reaches it as one from a second copy would.
    auto q = si::local_queue();
    push = q.push;
    orvik_launcher::DesktopHost::Services services;
    services.reduce_motion = [] { return false; };
    launcher = Launcher::create(std::move(b), std::move(q.receiver), std::move(settings_path), Settings::defaults(),
                                std::move(services));
    // Records the address instead of opening a browser, and reports success. Tests that need a
    // failing open set link_opener, which is a separate hook.
    launcher->opener = [this](const std::string& url) {
      opened.push_back(url);
      return kelvane_base::ok();
    };
    if (with_tray) add_tray();
  }

  // A void function of its own because ASSERT_TRUE returns from the function it stands in, which a
  // constructor does not allow. A failure therefore leaves only this helper: the test goes on,
  // with no tray in the launcher.
  void add_tray() {
    auto facility = std::make_unique<FakeFacility>();
    // The state is shared, so it must be picked up before the facility is moved into the tray.
    // Afterwards the test reads tooltips and fires callbacks through the same object the tray
    // works on.
    tray_state = facility->s;
    auto made = orvik_launcher::tray::Tray::create(std::move(facility), provider::current(), Lang::english(),
                                                   orvik_launcher::tray::icon_png(), [] {}, [] {});
    ASSERT_TRUE(made.ok()) << made.error();
    launcher->tray.emplace(std::move(*made));
    // The tray is put in directly here, not through start, so the host has to be told about it
    // separately.
    launcher->host.set_has_tray(true);
  }

  // Looks the item up by its visible text, so the label has to match the menu's present wording.
  // The callback runs at once, but the launcher acts on the click only in its next tick or
  // windowless cycle.
  void click_tray(std::string_view label) { tray_state->on_menu(tray_state->id_of(label)); }

  // Runs the launcher's step without a Shell, so the result is the plain requests, before any of
  // them is turned into window commands. The harness frame is there because tick needs a live
  // context.
  std::vector<Request> tick() {
    std::vector<Request> out;
    harness.frame([&](tk::Ui& ui) { out = launcher->tick(ui.ctx()); });
    return out;
  }

  // One frame of the shell; `close` says that closing the window was asked.
  tk::FrameOutput frame(Shell& shell, bool close = false) {
    // The close flag is set on every frame, to false as well, so a close asked in one frame does
    // not carry over into the next. It has to be set before logic runs, which reads it.
    return harness.frame([&](tk::Ui& ui) {
      ui.ctx().set_close_requested(close);
      shell.logic(ui.ctx());
    });
  }

};

TEST(Tick, SecondCopyRequestsFoldIntoOneWindowRequest) {
  using R = si::Request;
  // Each row queues its requests before a single tick. Three Show requests give one Show, and Show
  // followed by QuitForNewer gives only Quit. With a job running, QuitForNewer turns into Show, so
  // a newer copy cannot cut off a download.
  struct Case {
    std::vector<R> asked;
    bool job;
    std::vector<Request> expected;
  } cases[] = {
      {{}, false, {}},
      {{R::Show, R::Show, R::Show}, false, {Request::Show}},
      {{R::QuitForNewer}, false, {Request::Quit}},
      {{R::QuitForNewer}, true, {Request::Show}},
      {{R::Show, R::QuitForNewer}, false, {Request::Quit}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The job is put on the first catalogue entry, so the catalogue must not be empty when the
    // launcher has just been made.
    if (c.job) f.launcher->ui.entries.front().job = protocol::JobPhase{protocol::job_phase::Downloading{0, 1}};
    for (auto r : c.asked) f.push(r);
    EXPECT_EQ(f.tick(), c.expected) << c.asked.size() << " requests, job " << c.job;
  }
}

TEST(Tick, LauncherSelfUpdateCountsAsAJob) {
  Fixture f;
  // No entry has a job here. The launcher's own download alone must turn the quit into a Show, as
  // an entry's job does.
  f.launcher->ui.launcher_job = protocol::JobPhase{protocol::job_phase::Downloading{0, 1}};
  f.push(si::Request::QuitForNewer);
  EXPECT_EQ(f.tick(), std::vector<Request>{Request::Show});
}

TEST(Tick, TrayActionsInArrivalOrder) {
  Fixture f;
  f.tray_state->on_icon({orvik_launcher::tray::IconEventKind::Click, orvik_launcher::tray::MouseButton::Left,
                         orvik_launcher::tray::ButtonState::Up});
  f.click_tray("Show Orvik Launcher");
  f.click_tray("Check for Updates");
  f.click_tray(provider::current().tray_visit);
  // The clicks so far are only queued, so clearing here loses none of their effects and leaves
  // just the commands sent by the tick below.
  f.backend->clear_sent();
  // Four actions give two requests: the icon click is the Toggle and the menu item the Show. The
  // update check goes to the backend and the visit to the opener, so neither appears in this list.
  EXPECT_EQ(f.tick(), (std::vector<Request>{Request::Toggle, Request::Show}));
  const auto checks = f.backend->sent_of<protocol::command::CheckForUpdates>();
  // Asks for at least one forced check rather than exactly one, so an unforced check sent in the
  // same tick does not fail the test.
  EXPECT_TRUE(std::any_of(checks.begin(), checks.end(), [](const auto& c) { return c.force; }));
  EXPECT_EQ(f.opened, std::vector<std::string>{std::string(provider::current().website)});
}

// A link of the window that the opener could not open is told in an error
// toast, in a frame after the opener gave up; one it opened says nothing.
TEST(Tick, ALinkTheOpenerCouldNotOpenBecomesAnErrorToast) {
  Fixture f;
  f.launcher->link_opener = [](const std::string& url) -> kelvane_base::Status {
    if (url.find("fails") != std::string::npos) return kelvane_base::fail("open failed (exit status: 4)");
    return kelvane_base::ok();
  };
  f.tick();
  f.launcher->open_link("https://orvik.example/opens");
  f.launcher->open_link("https://orvik.example/fails");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The failure is reported some time after open_link has returned, and a tick has to run to turn
  // it into a toast, so the loop alternates short sleeps with frames. The deadline makes a lost
  // report fail the size check below instead of hanging the test.
  while (f.launcher->ui.toasts.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.tick();
  }
  ASSERT_EQ(f.launcher->ui.toasts.size(), 1u);
  EXPECT_EQ(f.launcher->ui.toasts[0].text, "Couldn't open https://orvik.example/fails: open failed (exit status: 4)");
  EXPECT_TRUE(f.launcher->ui.toasts[0].error);
}

TEST(Tick, TrayQuitTakesThePendingMark) {
  Fixture f;
  orvik_launcher::quitting::Options options;
  // An hour's limit and an exit that does nothing keep the quit's own time limit from ending the
  // test process.
  options.limit = std::chrono::hours(1);
  options.exit = [](int) {};
  auto [waker, rx] = orvik_launcher::Waker::create(orvik_launcher::quitting::Quit::create(options));
  f.launcher->waker = waker;
  // The same quit is made known twice, by the mark and by the menu click. The tick must answer
  // with a single Quit and clear the mark, or a later frame would quit a second time.
  waker->quit_from_tray();
  f.click_tray("Quit Orvik Launcher");
  EXPECT_EQ(f.tick(), std::vector<Request>{Request::Quit});
  EXPECT_FALSE(waker->quit_pending());
}

// A SIGTERM carries only the mark, and may come before there is a window or
// a waker: the first frame that has one takes it, windowed or not.
TEST(Tick, AQuitAskedBeforeTheWindowIsTakenByTheFirstFrame) {
  for (bool windowless : {false, true}) {
    Fixture f;
    orvik_launcher::quitting::Options options;
    options.limit = std::chrono::hours(1);
    options.exit = [](int) {};
    auto quit = orvik_launcher::quitting::Quit::create(options);
    // Asked before the launcher has a waker, so the mark has to live in the Quit object itself.
    // The waker made from that object afterwards must still find it pending.
    quit->ask();
    f.launcher->waker = orvik_launcher::Waker::create(quit).first;
    if (windowless) {
      Settings snapshot = f.launcher->ui.settings;
      // In a windowless cycle an empty show means stay in the tray, true means open a window and
      // false means quit. The mark must therefore come out as false here.
      EXPECT_EQ(f.launcher->windowless_cycle(snapshot).show, std::optional<bool>(false));
    } else {
      EXPECT_EQ(f.tick(), std::vector<Request>{Request::Quit});
    }
    EXPECT_FALSE(quit->pending());
  }
}

TEST(Tick, FirstFrameLabelsTheTrayAndSetsTheTooltipOnce) {
  Fixture f;
  // Two frames, but one tooltip in the list: the second frame must not set the same text again.
  f.tick();
  f.tick();
  EXPECT_EQ(f.tray_state->tooltips, std::vector<std::string>{"Orvik Launcher"});
  EXPECT_EQ(f.launcher->tray->language(), "en");
}

TEST(Tick, HostQuitBecomesOneQuit) {
  Fixture f;
  // Two calls before one tick fold into one Quit, and the tick after that is empty because the
  // first one used the request up.
  f.launcher->host.quit();
  f.launcher->host.quit();
  EXPECT_EQ(f.tick(), std::vector<Request>{Request::Quit});
  EXPECT_TRUE(f.tick().empty());
}

TEST(ShellFrame, RequestsBecomeWindowCommands) {
  // The same icon click leads to three outcomes. A visible window that can hide gets Hide, and a
  // hidden one is shown, unminimized and focused. One that cannot hide is closed with
  // continue_in_tray set, which is what tells it apart from the last row, where a real quit also
  // sends Close. A Show request for a window that cannot hide only asks for attention.
  struct Case {
    bool can_hide;
    bool visible;
    std::function<void(Fixture&)> ask;
    std::vector<WindowCommand> expected;
    bool visible_after;
    bool continue_in_tray;
  } cases[] = {
      {true, true, [](Fixture& f) { f.click_tray("Show Orvik Launcher"); },
       {WindowCommand::Show, WindowCommand::Unminimize, WindowCommand::Focus}, true, false},
      {true, true,
       [](Fixture& f) {
         f.tray_state->on_icon({orvik_launcher::tray::IconEventKind::Click,
                                orvik_launcher::tray::MouseButton::Left, orvik_launcher::tray::ButtonState::Up});
       },
       {WindowCommand::Hide}, false, false},
      {true, false,
       [](Fixture& f) {
         f.tray_state->on_icon({orvik_launcher::tray::IconEventKind::Click,
                                orvik_launcher::tray::MouseButton::Left, orvik_launcher::tray::ButtonState::Up});
       },
       {WindowCommand::Show, WindowCommand::Unminimize, WindowCommand::Focus}, true, false},
      {false, true,
       [](Fixture& f) {
         f.tray_state->on_icon({orvik_launcher::tray::IconEventKind::Click,
                                orvik_launcher::tray::MouseButton::Left, orvik_launcher::tray::ButtonState::Up});
       },
       {WindowCommand::Close}, true, true},
      {false, true, [](Fixture& f) { f.click_tray("Show Orvik Launcher"); }, {WindowCommand::RequestAttention}, true,
       false},
      {true, true, [](Fixture& f) { f.launcher->host.quit(); }, {WindowCommand::Close}, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    Fixture f;
    Shell shell(*f.launcher, c.can_hide, c.visible);
    f.frame(shell);  // the first frame applies the desktop setting
    // Asked after the first frame, so that the commands compared below come from this request
    // alone.
    c.ask(f);
    const auto out = f.frame(shell);
    EXPECT_EQ(out.window_commands, c.expected) << "case " << n;
    EXPECT_EQ(shell.visible(), c.visible_after) << "case " << n;
    EXPECT_EQ(f.launcher->continue_in_tray, c.continue_in_tray) << "case " << n;
    ++n;
  }
}

TEST(ShellFrame, TwoIconClicksInOneFrameHideThenShow) {
  Fixture f;
  Shell shell(*f.launcher, true, true);
  const orvik_launcher::tray::IconEvent click{orvik_launcher::tray::IconEventKind::Click,
                                              orvik_launcher::tray::MouseButton::Left,
                                              orvik_launcher::tray::ButtonState::Up};
  // Visibility has to change as each request is handled, not at the end of the frame. The first
  // click hides the window, so the second finds it hidden and shows it; with the old value both
  // would hide.
  f.tray_state->on_icon(click);
  f.tray_state->on_icon(click);
  EXPECT_EQ(f.frame(shell).window_commands,
            (std::vector<WindowCommand>{WindowCommand::Hide, WindowCommand::Show, WindowCommand::Unminimize,
                                        WindowCommand::Focus}));
}

TEST(ShellFrame, CloseHidesToTheTrayOnlyWhenItShould) {
  // An empty command list means the close simply goes ahead. Hiding needs a tray, the setting and
  // a window that can hide, and CancelClose must come along with Hide or the window would be
  // destroyed. If only the ability to hide is lacking, the window closes and the launcher goes on
  // in the tray. A quit in the same frame overrides all of this.
  struct Case {
    bool tray;
    bool close_to_tray;
    bool can_hide;
    bool quitting;
    std::vector<WindowCommand> expected;
    bool continue_in_tray;
  } cases[] = {
      {true, true, true, false, {WindowCommand::CancelClose, WindowCommand::Hide}, false},
      {true, false, true, false, {}, false},
      {false, true, true, false, {}, false},
      {true, true, false, false, {}, true},
      {true, true, true, true, {WindowCommand::Close}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    Fixture f({}, c.tray);
    f.launcher->ui.settings.close_to_tray = c.close_to_tray;
    Shell shell(*f.launcher, c.can_hide, true);
    f.frame(shell);
    if (c.quitting) f.launcher->host.quit();
    const auto out = f.frame(shell, true);
    EXPECT_EQ(out.window_commands, c.expected) << "case " << n;
    EXPECT_EQ(f.launcher->continue_in_tray, c.continue_in_tray) << "case " << n;
    ++n;
  }
}

TEST(ShellFrame, ClearColourFollowsTheVisuals) {
  Fixture f;
  Shell shell(*f.launcher, true, true);
  const auto dark = shell.clear_color(tk::Visuals::dark());
  const auto light = shell.clear_color(tk::Visuals::light());
  // The components are fractions of 1, not bytes: 18 / 255 is about 0.071 and 238 / 255 about
  // 0.933. The last one, at index 3, must be 1 for an opaque background.
  EXPECT_FLOAT_EQ(dark[0], 18 / 255.0f);
  EXPECT_FLOAT_EQ(light[2], 238 / 255.0f);
  EXPECT_FLOAT_EQ(light[3], 1.0f);
}

// Writes the map and loads it back, so the storage handed to start holds what a saved file would.
// load returns a problem if there is one, so an empty result is success.
tk::storage::Storage stored(const fs::path& path, const tk::storage::Map& map) {
  EXPECT_TRUE(tk::storage::write_file(path, map).ok());
  tk::storage::Storage s(path);
  EXPECT_FALSE(s.load().has_value());
  return s;
}

TEST(Start, StoredSettingsReplaceTheDefaultsOnce) {
  const fs::path dir = scratch("start-stored");
  Settings mine = Settings::defaults();
  mine.language = "ar";
  mine.close_to_tray = false;
  auto storage = stored(dir / "app.ron", {{"settings", *mine.serialize()}, {"window", "x"}});
  Fixture f({}, false);
  tk::CreationContext cc{f.harness.ctx(), &storage, tk::DisplayKind::X11, std::nullopt};
  auto [waker, rx] = orvik_launcher::Waker::create();
  int trays = 0;
  auto fake_tray = [&](orvik_launcher::tray::Callback, orvik_launcher::tray::Callback)
      -> kelvane_base::Result<orvik_launcher::tray::Tray> {
    // Counts the attempts and then fails, which shows two things below: a missing tray does not
    // stop start, and the second window does not try again.
    ++trays;
    return kelvane_base::fail("no tray here");
  };
  auto shell = orvik_launcher::start(*f.launcher, waker, false, cc, fake_tray);
  EXPECT_EQ(f.launcher->ui.settings, mine);
  EXPECT_TRUE(f.launcher->settings_loaded);
  EXPECT_FALSE(f.launcher->host.has_tray());
  // A second window neither reads the settings again nor makes a tray.
  f.launcher->ui.settings.language = "en";
  // The storage still says "ar" while the running settings now say "en". If start read them again,
  // the user's change would be lost with every new window.
  auto again = orvik_launcher::start(*f.launcher, waker, false, cc, fake_tray);
  EXPECT_EQ(f.launcher->ui.settings.language, "en");
  EXPECT_EQ(trays, 1);
}

TEST(Start, UnreadableSettingsAreKeptAsideBeforeAnythingWritesOverThem) {
  // The first text is laid out as a map but its settings value breaks off, and the second is no
  // map at all. Both must take the same path: defaults kept, text copied aside, one toast.
  for (const std::string& text : {std::string("{\n    \"settings\": \"(language: 42\",\n}"), std::string("not a map")}) {
    const fs::path dir = scratch("start-unreadable");
    {
      std::ofstream(dir / "app.ron") << text;
    }
    tk::storage::Storage storage(dir / "app.ron");
    std::optional<std::string> error;
    if (auto problem = storage.load()) error = problem->text;
    Fixture f({}, false);
    // Settings as they were before start, to show that nothing of the broken text got into them.
    const Settings built = f.launcher->ui.settings;
    tk::CreationContext cc{f.harness.ctx(), &storage, tk::DisplayKind::X11, error};
    auto [waker, rx] = orvik_launcher::Waker::create();
    auto shell = orvik_launcher::start(
        *f.launcher, waker, false, cc,
        [](auto, auto) -> kelvane_base::Result<orvik_launcher::tray::Tray> { return kelvane_base::fail("none"); });
    EXPECT_EQ(f.launcher->ui.settings, built);
    EXPECT_FALSE(cc.storage_error.has_value()) << "the framework may save once the text is safe";
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("app.ron.unreadable-")) aside.push_back(e.path());
    // The folder is emptied for each text, so exactly one copy belongs to this round. The check
    // also guards the front() calls below.
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(read(aside.front()), text);
    ASSERT_EQ(f.launcher->ui.toasts.size(), 1u);
    EXPECT_NE(f.launcher->ui.toasts.front().text.find(aside.front().filename().string()), std::string::npos);
  }
}

TEST(Start, HiddenStartDependsOnTrayAndDisplay) {
  // A hidden start needs a way back to the window. With a tray, X11 hides it; on Wayland, where
  // can_hide is false, it is closed and the launcher goes on in the tray. Without a tray the
  // window is shown although hidden was asked, since nothing else could bring it up.
  struct Case {
    bool tray;
    tk::DisplayKind display;
    std::vector<WindowCommand> commands;
    bool visible;
    bool continue_in_tray;
  } cases[] = {
      {true, tk::DisplayKind::X11, {WindowCommand::Hide}, false, false},
      {true, tk::DisplayKind::Wayland, {WindowCommand::Close}, true, true},
      {false, tk::DisplayKind::X11, {WindowCommand::Show}, true, false},
  };
  for (const auto& c : cases) {
    Fixture f({}, false);
    tk::CreationContext cc{f.harness.ctx(), nullptr, c.display, std::nullopt};
    auto [waker, rx] = orvik_launcher::Waker::create();
    auto shell = orvik_launcher::start(
        *f.launcher, waker, true, cc,
        [&](orvik_launcher::tray::Callback, orvik_launcher::tray::Callback)
            -> kelvane_base::Result<orvik_launcher::tray::Tray> {
          if (!c.tray) return kelvane_base::fail("no tray here");
          return orvik_launcher::tray::Tray::create(std::make_unique<FakeFacility>(), provider::current(),
                                                    Lang::english(), orvik_launcher::tray::icon_png(), [] {}, [] {});
        });
    EXPECT_EQ(shell->first_commands, c.commands);
    EXPECT_EQ(shell->visible(), c.visible);
    EXPECT_EQ(shell->can_hide(), c.display != tk::DisplayKind::Wayland);
    EXPECT_EQ(f.launcher->continue_in_tray, c.continue_in_tray);
  }
}

TEST(Windowless, ShowAndQuitEndTheStay) {
  Fixture f;
  Settings snapshot = f.launcher->ui.settings;
  EXPECT_FALSE(f.launcher->windowless_cycle(snapshot).show.has_value());
  f.click_tray("Show Orvik Launcher");
  EXPECT_EQ(f.launcher->windowless_cycle(snapshot).show, std::optional<bool>(true));
  f.push(si::Request::Show);
  EXPECT_EQ(f.launcher->windowless_cycle(snapshot).show, std::optional<bool>(true));
  // Quit is clicked before Show, and still the answer is false: a later Show in the same cycle
  // does not undo a quit.
  f.click_tray("Quit Orvik Launcher");
  f.click_tray("Show Orvik Launcher");
  EXPECT_EQ(f.launcher->windowless_cycle(snapshot).show, std::optional<bool>(false));
}

TEST(Windowless, ChangedSettingsAreWrittenKeepingTheFrameworksKeys) {
  const fs::path dir = scratch("windowless-write");
  const fs::path file = dir / "app.ron";
  ASSERT_TRUE(tk::storage::write_file(file, {{"egui", "memory \"quoted\""}}).ok());
  Fixture f(file);
  Settings snapshot = f.launcher->ui.settings;
  // The settings equal the snapshot, so this cycle must write nothing. The file then still holds
  // only the framework's key, without "settings".
  f.launcher->windowless_cycle(snapshot);
  const auto untouched = fs::last_write_time(file);
  EXPECT_EQ(read(file), tk::storage::format({{"egui", "memory \"quoted\""}}));

  f.launcher->ui.settings.hidden.insert("some-app");
  // Now the settings differ from the snapshot, which is what triggers a write. The snapshot is
  // brought up to date in the same cycle, so the next one sees no change and leaves the file
  // alone.
  f.launcher->windowless_cycle(snapshot);
  auto written = tk::storage::parse(read(file));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->at("egui"), "memory \"quoted\"");
  auto settings = Settings::deserialize(written->at("settings"));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_TRUE(settings->hidden.contains("some-app"));
  EXPECT_EQ(snapshot, f.launcher->ui.settings);
  // No staging file ("app.ron.<six letters or digits>.ron.tmp") stays beside the settings.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("app.ron.", 0), 0u) << e.path();
  (void)untouched;
}

TEST(Windowless, AFileThatIsNotAMapIsReplacedByTheSettingsAlone) {
  const fs::path dir = scratch("windowless-junk");
  const fs::path file = dir / "app.ron";
  // Readable, but a list and not a map, so there are no keys to carry over. The new file therefore
  // has exactly one entry.
  std::ofstream(file) << "[1, 2]";
  Fixture f(file);
  Settings snapshot = f.launcher->ui.settings;
  f.launcher->ui.settings.notify = false;
  f.launcher->windowless_cycle(snapshot);
  auto written = tk::storage::parse(read(file));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->size(), 1u);
  EXPECT_TRUE(written->contains("settings"));
}

// Settings that cannot be read may be whole behind a permission, a link or
// a FIFO in their place: no write of the windowless state goes over them.
TEST(Windowless, AFileThatCannotBeReadIsNotWrittenOver) {
  const std::string held = tk::storage::format({{"settings", "(notify: false)"}});
  for (auto shape : {bad_files::Shape::Fifo, bad_files::Shape::Unreadable, bad_files::Shape::Folder}) {
    SCOPED_TRACE(bad_files::name(shape));
    const fs::path dir = scratch("windowless-unreadable");
    bad_files::place(dir / "app.ron", shape, held);
    bad_files::check(shape, dir, [&] {
      // Calls the writer directly rather than through a cycle, because a cycle does not hand back
      // the error. The write has to fail and leave what stands at the path as it was.
      auto written = orvik_launcher::settings_file::write_settings(dir / "app.ron", Settings::defaults());
      EXPECT_FALSE(written.ok());
      EXPECT_TRUE(bad_files::still_there(dir / "app.ron", shape, held));
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no staging file is left";
    });
  }
}

TEST(Windowless, AFailedWriteIsTriedAgainOnlyAfterTheNextChange) {
  const fs::path dir = scratch("windowless-readonly");
  // The folder must belong to the user the test switches to, since only an owner may change its
  // permissions. The switch itself is needed because permission bits do not hold back root.
  kelvane_testing::hand_over(dir);
  EXPECT_TRUE(kelvane_testing::as_unprivileged_user([&] {
    // Without the write bit nothing can be created in the folder, so making "sub" for the settings
    // file fails.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    Fixture f(dir / "sub" / "app.ron");
    Settings snapshot = f.launcher->ui.settings;
    f.launcher->ui.settings.notify = false;
    f.launcher->windowless_cycle(snapshot);
    // The snapshot moves on even though nothing was written. The next cycle then sees no
    // difference, so a disk that refuses writes is not tried again in every cycle.
    EXPECT_EQ(snapshot, f.launcher->ui.settings);
    EXPECT_FALSE(fs::exists(dir / "sub"));
    fs::permissions(dir, fs::perms::owner_all);
  }));
}

TEST(Windowless, NoWindowInputHasNoScreenAndNoFocus) {
  const auto in = orvik_launcher::no_window(3.5);
  EXPECT_EQ(in.screen_size, (tk::Vec2{0, 0}));
  EXPECT_FALSE(in.focused);
  EXPECT_FALSE(in.pointer.has_value());
  EXPECT_TRUE(in.keys.empty());
}

// The launcher lives on in the tray between windows, and every window has a
// context of its own: what the backend answers while no window is open must
// show in the next window's dialogs, as the first window left them.
TEST(Windowless, AnswersGivenWithoutAWindowShowInTheNextWindow) {
  namespace app = kelvane_launcher_ui::app;
  namespace ev = protocol::event;
  ov_launcher_feed::repositories::RepositoryConfig candidate;
  candidate.id = "community";
  candidate.name = {"Community apps", "تطبيقات المجتمع"};
  candidate.url = "https://community.example.org/repository.json";
  candidate.public_key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  // Leaves the add-repository form as it is while the user waits for an answer. The address and
  // key are the candidate's own, so the answer pushed later belongs to this form.
  auto verifying = [&](app::LauncherUi& ui, tk::Context&) {
    ui.dialog = app::dialog::Settings{};
    ui.add_repository.open = true;
    ui.add_repository.url = candidate.url;
    ui.add_repository.public_key = candidate.public_key;
    ui.add_repository.verifying = true;
  };
  const std::string refusal = "The repository document is not signed by this key.";
  // Each row sets up a dialog, answers it while no window exists, and names texts the next window
  // must show. A cache size of 1,500,000 bytes is expected as "1.5 MB", in decimal units. The
  // About row has no answers: there only the open page has to survive.
  struct Case {
    std::string name;
    std::function<void(app::LauncherUi&, tk::Context&)> leave_open;  // in the first window
    std::vector<protocol::Event> answers;                            // while no window is open
    std::vector<std::string> shown;                                  // in the next window
  } cases[] = {
      {"cache report", [](app::LauncherUi& ui, tk::Context&) { ui.dialog = app::dialog::Settings{}; },
       {ev::CacheReport{"/srv/cache/downloads", std::nullopt, 1'500'000, false}},
       {"/srv/cache/downloads", "1.5 MB"}},
      {"verified repository", verifying, {ev::RepositoryCandidate{candidate}},
       {"Verified repository", "Community apps", candidate.public_key}},
      {"refused repository", verifying,
       {ev::RepositoryCandidate{kelvane_base::Result<ov_launcher_feed::repositories::RepositoryConfig>(
           kelvane_base::fail(refusal))}},
       {"The repository could not be added.", refusal}},
      {"About on its licences page",
       [](app::LauncherUi& ui, tk::Context& ctx) {
         ui.open_about(ctx);
         ui.about.page = kelvane_launcher_ui::ov_about::Page::Licences;
       },
       {}, {"Back to About", "Third-party notices"}},
  };
  auto no_tray = [](auto, auto) -> kelvane_base::Result<orvik_launcher::tray::Tray> {
    return kelvane_base::fail("no tray here");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.launcher->ui.settings.language = "en";
    // The passes without a window count from the launcher's start, an hour
    // before the window system's clock began.
    f.launcher->started -= std::chrono::hours(1);
    auto [waker, rx] = orvik_launcher::Waker::create();
    auto window = [&](tk::Harness& h) {
      tk::CreationContext cc{h.ctx(), nullptr, tk::DisplayKind::X11, std::nullopt};
      return orvik_launcher::start(*f.launcher, waker, false, cc, no_tray);
    };
    auto draw = [&](tk::Harness& h, Shell& shell) {
      h.settle([&](tk::Ui& root) {
        shell.logic(root.ctx());
        shell.ui(root);
      });
    };
    {
      // The block ends the first window: its shell and then its context are destroyed before any
      // answer arrives. State kept in either of them would be gone for the next window.
      tk::Harness first({900, 1800});
      auto shell = window(first);
      draw(first, *shell);
      c.leave_open(f.launcher->ui, first.ctx());
      draw(first, *shell);
      draw(first, *shell);
    }

    for (const auto& answer : c.answers) f.backend->push(answer);
    Settings snapshot = f.launcher->ui.settings;
    // Takes the pushed answers in with no window open. Without this cycle the next window would
    // receive them itself and the test would prove nothing.
    f.launcher->windowless_cycle(snapshot);
    // Drops what was sent so far, so that a DownloadCache command found at the end can only come
    // from the next window.
    f.backend->clear_sent();

    tk::Harness next({900, 1800});
    auto shell = window(next);
    for (int i = 0; i < 3; ++i) draw(next, *shell);
    for (const auto& label : c.shown) EXPECT_NE(next.find(label), nullptr) << label;
    // The report's time is of the other clock; the window asks afresh and
    // shows the last report until the answer comes.
    if (c.name == "cache report") {
      EXPECT_FALSE(f.backend->sent_of<protocol::command::DownloadCache>().empty());
    }
  }
}

TEST(KeepAside, NeverOverwritesAnEarlierCopy) {
  const fs::path dir = scratch("keep-aside");
  std::ofstream(dir / "app.ron") << "first";
  auto a = orvik_launcher::keep_aside(dir / "app.ron");
  // Puts a new file at the same path, so that the second call has to find a name the first copy
  // has not taken.
  std::ofstream(dir / "app.ron") << "second";
  auto b = orvik_launcher::keep_aside(dir / "app.ron");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(read(*a), "first");
  EXPECT_EQ(read(*b), "second");
}

// A folder or a FIFO where the settings belong can be neither copied aside nor
// read; keeping aside fails at once, leaves it in place, and never waits.
TEST(KeepAside, FoldersAndFifosStayWhereTheyAre) {
  // Each odd shape gets a subfolder of its own, so a count of one entry there shows that no
  // partial copy was left beside it.
  const fs::path dir = scratch("keep-aside-odd");
  fs::create_directories(dir / "folder" / "app.ron");
  std::ofstream(dir / "folder" / "app.ron" / "inside") << "x";
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo" / "app.ron").c_str(), 0600), 0);
  for (const char* sub : {"folder", "fifo"}) {
    SCOPED_TRACE(sub);
    auto aside = orvik_launcher::keep_aside(dir / sub / "app.ron");
    ASSERT_FALSE(aside.ok());
    EXPECT_NE(aside.error().find("cannot be read"), std::string::npos) << aside.error();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / sub), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(fs::exists(dir / "folder" / "app.ron" / "inside"));
  // Asks only for the file's type. Opening the FIFO to look at it would block, as nothing writes
  // to it.
  EXPECT_EQ(fs::status(dir / "fifo" / "app.ron").type(), fs::file_type::fifo);
}

}  // namespace
