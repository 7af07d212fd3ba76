// The launcher as a user meets it: the built program started under a
// private X server, looked at through screenshots and driven by the X
// server's test input. Nothing leaves the machine: every address goes
// through a proxy address on loopback where nothing answers.
#include "access_list.hpp"
#include "private_bus.hpp"
#include "servers.hpp"
#include "sni_desktop.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"

#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace storage = kelvane_launcher_ui::toolkit::storage;
using desktop_test::EXIT_SLACK;
using desktop_test::Pixels;
using desktop_test::X11;
using desktop_test::DeadPort;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::parse_nodes;
using desktop_test::read;
using desktop_test::same;
using kelvane_launcher_ui::settings::Settings;
using kelvane_launcher_ui::settings::ViewMode;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";

// Share of pixels in the rectangle that differ from the colour at its corner.
double busy(const Pixels& p, int x0, int y0, int x1, int y1) {
  return desktop_test::ink_in(p, x0, y0, x1, y1, 12).share();
}

// Pixels of the accent colour (a saturated blue) between two columns, below
// the title bar.
std::size_t accent(const Pixels& p, int x0, int x1) {
  std::size_t n = 0;
  for (int y = 48; y < p.height; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = p.at(x, y);
      // The accent's blue is full; the catalog icons' darker blue, blended
      // with their white marks at the edges, stays well below it.
      if (c[2] > 210 && c[2] > c[0] + 100 && c[2] > c[1] + 40) ++n;
    }
  return n;
}

class Desktop : public desktop_test::DesktopRun {
 protected:
  Desktop() : DesktopRun("desktop") {}

  std::map<std::string, std::string> env() const { return base_env(); }

  // The control the keyboard's focus shows on, once it left the one named
  // `before`.
  std::optional<Node> wait_focus_change(const std::string& before) const {
    std::optional<Node> found;
    X11::wait_for(
        [&] {
          found = focused();
          return found && found->name != before;
        },
        45s);  // a loaded machine draws slowly; the bound only says the key was lost
    return found && found->name != before ? found : std::nullopt;
  }

  // The launcher's window once it is shown and has drawn its shell. A start
  // takes over five seconds when other builds and tests load the machine.
  std::optional<Window> shown(std::chrono::milliseconds limit = 60s) { return shown_window(TITLE, limit); }
};

// The launcher with a desktop panel on a bus of the test's own: the tray
// icon registers with the panel, whose menu the test clicks over the bus.
class DesktopWithTray : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped()) return;
    if (!kelvane_test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    auto failed = bus_.start();
    ASSERT_FALSE(failed) << *failed;
    auto panel_failed = panel_.start(bus_.address(), true);
    ASSERT_FALSE(panel_failed) << *panel_failed;
  }

  std::map<std::string, std::string> tray_env() const {
    auto e = with_frames(env());
    e["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    return e;
  }

  // The service name of the launcher's tray item once it registered.
  std::string item() {
    if (!panel_.wait_for_registrations(1)) return {};
    return panel_.registrations().front().service;
  }

  // Chooses the menu entry with this label, as a click in the panel does.
  void choose(const std::string& label) {
    const std::string service = item();
    ASSERT_FALSE(service.empty()) << "no tray item registered";
    ASSERT_TRUE(panel_.choose(service, label)) << "no menu entry " << label;
  }

  // Whether a start that is to stay hidden has: its window made its first
  // frames and came to rest (its last frame asked for no next one at once),
  // hidden in every one of them (each is recorded, started with_frames()),
  // and the X server shows no window of it.
  bool stayed_hidden(const Launched& app) {
    static constexpr std::string_view FRAME = "kelvane_launcher_ui::toolkit::runner] frame ";
    const bool settled = X11::wait_for([&] { return resting(app); }, 60s);
    const std::string log = app.stderr_text();
    if (!settled) {
      ADD_FAILURE() << "the window's first frames did not come to rest\n" << log;
      return false;
    }
    for (std::size_t at = log.find(FRAME); at != std::string::npos; at = log.find(FRAME, at + 1)) {
      const std::string record = log.substr(at, log.find('\n', at) - at);
      if (record.find("(the window is hidden)") == std::string::npos) {
        ADD_FAILURE() << "a frame showed: " << record;
        return false;
      }
    }
    const auto w = x_->find(TITLE);
    return !(w && x_->viewable(*w));
  }

  kelvane_test::PrivateBus bus_;
  kelvane_test::PanelDesktop panel_;
};

TEST_F(Desktop, StartsWithTheBrandedShellAndQuitsWhenClosedWithoutATray) {
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const Pixels p = look(*w, "desktop-branded-en.png", [](const Pixels& p) { return accent(p, 0, 230) > 200; });
  ASSERT_EQ(p.width, 1120);
  ASSERT_EQ(p.height, 760);
  // Title bar and footer share the window's background; the selected
  // navigation row, filled with the accent colour, sits at the left edge.
  const auto title = p.at(p.width / 2, 6);
  EXPECT_TRUE(same(p.at(p.width - 10, p.height - 6), title, 6));
  EXPECT_GT(accent(p, 0, 230), 200) << "selected navigation row on the left\n" << app.stderr_text();
  EXPECT_EQ(accent(p, p.width - 230, p.width), 0);
  EXPECT_GT(busy(p, 0, 0, p.width, 48), 0.002) << "the launcher's name in the title bar";
  EXPECT_GT(busy(p, 400, 160, p.width - 20, p.height - 60), 0.01) << "the app list";

  quit(app, *w);
  EXPECT_TRUE(fs::exists(settings_file())) << "settings saved when the window closed";
}

TEST_F(Desktop, ASecondStartHandsOverToTheFirst) {
  Launched first(home_, {}, env());
  ASSERT_TRUE(shown()) << first.stderr_text();
  Launched second(home_, {}, env());
  EXPECT_EQ(second.wait(60s), std::optional<int>(0)) << second.stderr_text();
  // The first copy goes on after the hand-over: a third start is handed
  // over to it as well, which a copy that had ended could not take (the
  // third would stay, as the only one).
  Launched third(home_, {}, env());
  EXPECT_EQ(third.wait(60s), std::optional<int>(0)) << "the first copy keeps running\n" << third.stderr_text();
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first copy keeps running";
  EXPECT_TRUE(shown());
}

// SIGTERM (as at logout) at any moment of a start: while it asks another
// copy that never answers, and from the first instant the program runs
// code of its own (before its libraries set themselves up) through the
// building of the backend and the window to its first frames. Every time the program ends by itself with code 0 within the
// quit's limit, never by the signal, and the stored settings are as they
// were.
TEST_F(Desktop, ASigtermAtAnyMomentOfTheStartEndsItWithCodeZero) {
  Settings mine = Settings::defaults();
  mine.view = ViewMode::Table;
  mine.hidden.insert("ovmail");
  ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *mine.serialize()}}).ok());
  // The stored settings, when the file reads whole.
  auto stored = [&]() -> std::optional<Settings> {
    storage::Storage saved(settings_file());
    if (saved.load()) return std::nullopt;
    auto settings = Settings::deserialize(saved.get_string("settings").value_or(""));
    if (!settings.ok()) return std::nullopt;
    return *settings;
  };

  struct Case {
    std::chrono::milliseconds after;  // after the handler is in place (or the other copy is asked)
    bool other_copy_hangs;            // the single-instance port's holder never answers
  };
  std::vector<Case> cases{{0ms, true}};
  for (auto d : {0, 1, 2, 4, 7, 10, 15, 20, 30, 40, 60, 80, 100, 150, 200, 300, 400, 500, 600, 800})
    cases.push_back({std::chrono::milliseconds(d), false});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.after.count() << " ms" << (c.other_copy_hangs ? ", another copy hangs" : ""));
    std::atomic<bool> let_go{false};
    std::optional<servers::ScriptedServer> holder;
    auto e = env();
    if (c.other_copy_hangs) {
      // Takes the hello and never answers; the start waits on it.
      holder.emplace(
          [&](int, const std::string&, int) {
            for (auto end = std::chrono::steady_clock::now() + 30s; !let_go && std::chrono::steady_clock::now() < end;)
              std::this_thread::sleep_for(10ms);
          },
          true);
      e["KELVANE_LAUNCHER_INSTANCE_PORT"] = std::to_string(holder->port());
    }
    Launched app(home_, {}, e);
    if (holder) {
      ASSERT_TRUE(X11::wait_for([&] { return holder->connections() > 0; }, 20s)) << "the start asks the holder";
    } else {
      // The first instant the program runs code of its own: until then the
      // system is still loading its libraries, and nothing can take a
      // signal.
      ASSERT_TRUE(X11::wait_for([&] { return app.catches(SIGTERM); }, 20s)) << app.stderr_text();
    }
    std::this_thread::sleep_for(c.after);
    // The limit counts from the signal, however far the start has got.
    const auto sent = std::chrono::steady_clock::now();
    app.terminate();
    const auto code = app.wait(kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK);
    const auto took = std::chrono::steady_clock::now() - sent;
    let_go = true;
    EXPECT_EQ(code, std::optional<int>(0)) << "128 + 15 is an end by the signal\n" << app.stderr_text();
    EXPECT_LT(took, kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK) << "within the quit's limit";
    // The user's choices are kept (what the program notes by itself, such
    // as the time of a check or the apps it has shown, may be added).
    const auto kept = stored();
    ASSERT_TRUE(kept) << "the settings file reads whole";
    EXPECT_EQ(kept->view, mine.view);
    EXPECT_EQ(kept->hidden, mine.hidden);
    for (const char* report : {"Sanitizer", "runtime error:", "internal error", "terminate called"})
      EXPECT_EQ(app.stderr_text().find(report), std::string::npos) << report;
  }
}

TEST_F(Desktop, HiddenStartWithoutATrayShowsTheWindowAfterAll) {
  Launched app(home_, {"--hidden"}, env());
  ASSERT_TRUE(shown()) << app.stderr_text();
  EXPECT_NE(app.stderr_text().find("no tray icon"), std::string::npos);
}

TEST_F(Desktop, SettingsSurviveARestartAndArabicRunsRightToLeft) {
  Settings arabic = Settings::defaults();
  arabic.language = "ar";
  ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *arabic.serialize()}}).ok());
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    const Pixels p =
        look(*w, "desktop-branded-ar.png", [](const Pixels& p) { return accent(p, p.width - 230, p.width) > 200; });
    EXPECT_GT(accent(p, p.width - 230, p.width), 200) << "selected navigation row on the right";
    EXPECT_EQ(accent(p, 0, 230), 0);
    x_->close(*w);
    ASSERT_EQ(app.wait(5000ms), std::optional<int>(0));
  }
  storage::Storage saved(settings_file());
  ASSERT_FALSE(saved.load());
  auto settings = Settings::deserialize(saved.get_string("settings").value_or(""));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->language, "ar");
}

TEST_F(Desktop, UnreadableSettingsAreKeptAsideAndTheLauncherStarts) {
  fs::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << "{\n    \"settings\": \"(language: oops\",\n}";
  const std::string original = read(settings_file());
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  // The window may be mapped a moment before the creation step has kept the
  // old text aside; the log line follows the finished copy.
  EXPECT_TRUE(X11::wait_for([&] { return app.stderr_text().find("kept them as") != std::string::npos; }, 20s))
      << app.stderr_text();
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(settings_file().parent_path()))
    if (e.path().filename().string().starts_with("app.ron.unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside.front()), original);
  x_->close(*w);
  ASSERT_EQ(app.wait(5000ms), std::optional<int>(0));
  storage::Storage saved(settings_file());
  EXPECT_FALSE(saved.load()) << "a readable file replaces the old text once it is safe";
}

// The toast that says so speaks the user's language.
TEST_F(Desktop, TheUnreadableSettingsToastIsTranslated) {
  fs::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << "{\n    \"settings\": \"(language: oops\",\n}";
  auto e = dump_env();
  e["KELVANE_LAUNCHER_LOCALE"] = "de_DE.UTF-8";
  Launched app(home_, {}, e);
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto toast = wait_node([](const Node& n) {
    return n.role == "Button" && n.name.rfind("Ihre gespeicherten Einstellungen konnten nicht gelesen werden", 0) == 0;
  });
  ASSERT_TRUE(toast) << read(dump_file());
  EXPECT_NE(toast->name.find("app.ron.unreadable-"), std::string::npos) << toast->name;
  quit(app, *w);
}

// One window, one language: the category each card names (the core
// repository's taglines) reads as the navigation panel's row for it does,
// in German, French and Russian alike, and so does the core repository's
// name in the settings; no English category or name is left.
TEST_F(Desktop, CardsAndTheSettingsNameCategoriesAndTheCoreRepositoryInTheWindowsLanguage) {
  const char* const categories[] = {"Platform", "Desktop",   "Creative", "Productivity", "Communication",
                                    "Security", "Utilities", "Developer", "Reading",     "Travel"};
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    SCOPED_TRACE(locale);
    const std::string code = std::string(locale).substr(0, 2);
    const auto lang = *kelvane_launcher_ui::i18n::lang::Lang::from_code(code);
    const std::string creative(kelvane_launcher_ui::i18n::translate::t(lang, "Creative"));
    ASSERT_NE(creative, "Creative");
    auto e = dump_env();
    e["KELVANE_LAUNCHER_LOCALE"] = locale;
    Launched app(home_, {}, e);
    auto w = shown(30s);
    ASSERT_TRUE(w) << app.stderr_text();
    // The panel's row and the card of a creative app.
    ASSERT_TRUE(X11::wait_for(
        [&] {
          const auto list = nodes();
          const bool row = std::any_of(list.begin(), list.end(),
                                       [&](const Node& n) { return n.role == "Button" && n.name == creative; });
          const auto cards = std::count_if(list.begin(), list.end(),
                                           [&](const Node& n) { return n.role == "Label" && n.name == creative; });
          return row && cards >= 1;
        },
        20s))
        << read(dump_file());
    for (const Node& n : nodes())
      for (const char* english : categories)
        EXPECT_FALSE(n.name == english && std::string(kelvane_launcher_ui::i18n::translate::t(lang, english)) != english)
            << "\"" << english << "\" (" << n.role << ") is left in English";
    look(*w, "desktop-categories-" + code + ".png", [](const Pixels& p) { return busy(p, 0, 0, p.width, p.height) > 0.05; });

    // The settings' list of repositories, brought into sight by the
    // keyboard: Tab from the gear to the button under the list.
    const std::string core(kelvane_launcher_ui::i18n::translate::t(lang, "Orvik repository"));
    const std::string add(kelvane_launcher_ui::i18n::translate::t(lang, "Add repository\u2026"));
    ASSERT_NE(core, "Orvik repository");
    const auto gear = wait_named("\u2699");
    ASSERT_TRUE(gear);
    click(*w, *gear);
    ASSERT_TRUE(wait_named(core, "Label")) << read(dump_file());
    EXPECT_FALSE(wait_named("Orvik repository", "Label", 10ms)) << "the core repository's name is left in English";
    std::string last;
    for (int i = 0; i < 40 && last != add; ++i) {
      x_->key(XK_Tab);
      if (const auto now = wait_focus_change(last)) last = now->name;
    }
    EXPECT_EQ(last, add) << read(dump_file());
    // Once the list scrolled the button into sight, with the ring round it.
    if (const auto still = still_focus(*w)) keep(still->second, "desktop-settings-repositories-" + code + ".png");
    quit(app, *w);
  }
}

TEST_F(Desktop, ControlFFocusesTheSearchAndTypingFiltersTheList) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  auto list = [](const Pixels& p) { return busy(p, 400, 200, p.width - 20, p.height - 60); };
  const Pixels before =
      look(*w, "desktop-search-before.png", [](const Pixels& p) { return accent(p, 0, 230) > 200; });
  const double list_before = list(before);
  x_->point_at(*w, 700, 400);
  x_->key(XK_f, {XK_Control_L});
  // The field takes the keyboard in the frame after the shortcut, which
  // lists it as selected.
  ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "TextEdit" && n.selected; }))
      << "Ctrl+F puts the keyboard in the search";
  x_->type("zzqx");
  const Pixels after = look(*w, "desktop-search-after.png", [&](const Pixels& p) { return list(p) < list_before / 2; });
  const double list_after = list(after);
  EXPECT_LT(list_after, list_before / 2) << "no app matches, the rows are gone";
}

// The window's frames as a user sees them: the program logs every frame it
// makes at trace level, and writes its accessibility list for the clicks.
class DesktopFrames : public Desktop {
 protected:
  std::map<std::string, std::string> frames_env() const {
    auto e = dump_env();
    e["SPDLOG_LEVEL"] =
        std::string(kelvane_base::log::default_filter_text).append(",kelvane_launcher_ui::toolkit::runner=trace");
    return e;
  }

  static std::size_t frames(const Launched& app) {
    const std::string log = app.stderr_text();
    std::size_t n = 0;
    for (std::size_t at = log.find(FRAME); at != std::string::npos; at = log.find(FRAME, at + 1)) ++n;
    return n;
  }
  // The last records of the frames, for a failure's message.
  static std::string last_frames(const Launched& app) {
    const std::string log = app.stderr_text();
    std::size_t at = log.size();
    for (int i = 0; i < 8 && at != std::string::npos && at > 0; ++i) at = log.rfind(FRAME, at - 1);
    return at == std::string::npos ? log : log.substr(log.rfind('\n', at) + 1);
  }
  // Waits until no frame came for `quiet` and the last one asked for no
  // other at once (one that builds fonts takes a while to come).
  static bool wait_idle(const Launched& app, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t seen = frames(app);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      const std::size_t now = frames(app);
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since >= quiet) {
        const std::string log = app.stderr_text();
        const std::size_t last = log.rfind(FRAME);
        if (last == std::string::npos || log.find("next at once", last) == std::string::npos) return true;
      }
    }
    return false;
  }

  std::optional<desktop_test::Node> node(const std::function<bool(const desktop_test::Node&)>& pred,
                                         std::chrono::milliseconds limit = 10s) const {
    std::optional<desktop_test::Node> found;
    X11::wait_for(
        [&] {
          for (const auto& n : desktop_test::parse_nodes(read(dump_file())))
            if (pred(n)) {
              found = n;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }
  // A card of the list's first row; a click beside its name opens the
  // app's details.
  std::optional<desktop_test::Node> first_card() const {
    return node([](const desktop_test::Node& n) {
      return n.role == "Button" && n.name.ends_with(" details") && n.y0 >= 100 && n.y1 < 760;
    });
  }
  std::optional<desktop_test::Node> button(const std::string& name) const {
    return node([&](const desktop_test::Node& n) { return n.role == "Button" && n.enabled && n.name == name; });
  }

  // The first picture after the click that `changed` tells apart from what
  // was there before: the first visible frame of what the click opened.
  Pixels first_change(Window w, const std::function<bool(const Pixels&)>& changed) {
    Pixels p;
    X11::wait_for(
        [&] {
          auto next = x_->shot(w);
          if (!next) return false;
          p = std::move(*next);
          return changed(p);
        },
        20s);
    return p;
  }

  static constexpr const char* FRAME = "kelvane_launcher_ui::toolkit::runner] frame ";
};

// The rectangle of the pixels that keep the window's background colour
// exactly: with a dialog's backdrop dimming everything else, the dialog.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box undimmed(const Pixels& p, std::array<int, 3> bg) {
  Box b{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (same(p.at(x, y), bg, 3)) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

bool same_box(const Box& a, const Box& b) {
  return std::abs(a.x0 - b.x0) <= 2 && std::abs(a.y0 - b.y0) <= 2 && std::abs(a.x1 - b.x1) <= 2 &&
         std::abs(a.y1 - b.y1) <= 2;
}

std::string describe(const Box& b) {
  return "(" + std::to_string(b.x0) + ", " + std::to_string(b.y0) + ") to (" + std::to_string(b.x1) + ", " +
         std::to_string(b.y1) + ")";
}

TEST_F(DesktopFrames, AnIdleWindowDrawsNoFramesAndAnOpenDialogOrDrawerNeither) {
  Launched app(home_, {}, frames_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  look(*w, "frames-idle.png", [](const Pixels& p) { return accent(p, 0, 230) > 200; });
  // Start-up's own work ends: the first check has failed (nothing answers),
  // and its toasts have gone.
  ASSERT_TRUE(node([](const desktop_test::Node& n) {
    return n.role == "Label" && n.name.rfind("Couldn't check for updates", 0) == 0;
  }, 60s)) << "the first check ended\n" << read(dump_file());
  ASSERT_TRUE(wait_idle(app, 2s, 60s)) << "the window keeps drawing:\n" << last_frames(app);
  std::size_t before = frames(app);
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(frames(app), before) << "frames while idle:\n" << last_frames(app);

  // Settings open, then an app's details drawer, each left alone.
  for (const char* opener : {"Settings", "drawer"}) {
    SCOPED_TRACE(opener);
    if (std::string(opener) == "drawer") {
      x_->key(XK_Escape);
      ASSERT_TRUE(wait_idle(app, 1s, 20s));
      auto card = first_card();
      ASSERT_TRUE(card);
      x_->click(*w, card->x1 - 40, card->y0 + 90);
    } else {
      auto gear = button(opener);
      ASSERT_TRUE(gear);
      x_->click(*w, gear->cx(), gear->cy());
    }
    // The drawer's pictures fail to come (nothing answers) a while after it
    // opened, and the window shows that.
    ASSERT_TRUE(wait_idle(app, 4s, 30s)) << "the window keeps drawing:\n" << last_frames(app);
    before = frames(app);
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(frames(app), before) << "frames while idle:\n" << last_frames(app);
  }
}

TEST_F(DesktopFrames, DialogsAndTheDrawerShowCompleteInTheirFirstVisibleFrame) {
  // The about box's logo holds still, so that its settled picture is one.
  Settings still = Settings::defaults();
  still.orvik.reduce_motion = true;
  ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *still.serialize()}}).ok());
  Launched app(home_, {}, frames_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const Pixels start = look(*w, "frames-start.png", [](const Pixels& p) { return accent(p, 0, 230) > 200; });
  ASSERT_TRUE(wait_idle(app, 2s, 60s)) << last_frames(app);
  // The title bar is filled with the window's background.
  const auto bg = start.at(start.width - 20, 10);
  auto dimmed = [&](const Pixels& p) { return !same(p.at(p.width - 20, 10), bg, 3); };

  // Each dialog's first picture holds its whole box and content: the same
  // box as once everything has settled, with its content in it.
  auto check_dialog = [&](const std::string& name, const Pixels& first) {
    ASSERT_TRUE(wait_idle(app, 1s, 30s)) << last_frames(app);
    const Pixels settled = *x_->shot(*w);
    keep(first, "frames-" + name + "-first.png");
    keep(settled, "frames-" + name + "-settled.png");
    const Box a = undimmed(first, bg), b = undimmed(settled, bg);
    EXPECT_TRUE(same_box(a, b)) << name << ": first " << describe(a) << ", settled " << describe(b);
    EXPECT_GT(b.y1 - b.y0, 200) << name << " " << describe(b);
    EXPECT_GT(busy(first, a.x0, a.y0, a.x1, a.y1), 0.02) << name << ": the first frame's box holds its content";
  };

  auto gear = button("Settings");
  ASSERT_TRUE(gear);
  x_->click(*w, gear->cx(), gear->cy());
  check_dialog("settings", first_change(*w, dimmed));
  x_->key(XK_Escape);
  ASSERT_TRUE(wait_idle(app, 1s, 20s));

  auto help = button("Help");
  ASSERT_TRUE(help);
  x_->click(*w, help->cx(), help->cy());
  auto about = button("About Orvik Launcher");
  ASSERT_TRUE(about);
  x_->click(*w, about->cx(), about->cy());
  check_dialog("about", first_change(*w, dimmed));

  // The licences page replaces the about page in the same box.
  const Box about_box = undimmed(*x_->shot(*w), bg);
  auto licences = button("Open-source licences");
  ASSERT_TRUE(licences);
  x_->click(*w, licences->cx(), licences->cy());
  check_dialog("licences",
               first_change(*w, [&](const Pixels& p) { return !same_box(undimmed(p, bg), about_box); }));
  x_->key(XK_Escape);
  ASSERT_TRUE(wait_idle(app, 1s, 20s));

  // The drawer slides in from the right edge and comes to rest half the
  // window wide with no input after the click: the frames stop only once
  // it is there.
  auto card = first_card();
  ASSERT_TRUE(card);
  x_->click(*w, card->x1 - 40, card->y0 + 90);
  ASSERT_TRUE(wait_idle(app, 1s, 30s)) << last_frames(app);
  const Pixels drawer = *x_->shot(*w);
  keep(drawer, "frames-drawer.png");
  // Left of the drawer the scrim dims the window; the drawer's own body is
  // mostly its undimmed background: the first column that mostly is.
  int edge = drawer.width;
  for (int x = 0; x < drawer.width && edge == drawer.width; ++x) {
    int plain = 0, rows = 0;
    for (int y = 440; y < drawer.height - 60; y += 4, ++rows) plain += same(drawer.at(x, y), bg, 3);
    if (plain * 2 > rows) edge = x;
  }
  EXPECT_NEAR(edge, drawer.width - 560, 3) << "the drawer's left edge";
}

// The keyboard alone: Tab walks the controls in reading order with a ring
// that a person can see, Shift+Tab walks back, Enter acts on the focused
// control, a dialog keeps Tab to itself and Escape closes it.
TEST_F(Desktop, TheKeyboardAloneWalksTheWindowWithAVisibleRing) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_named("File")) << app.stderr_text();
  x_->point_at(*w, 560, 20);

  std::vector<std::string> walk;
  std::string last;
  for (int i = 0; i < 6; ++i) {
    x_->key(XK_Tab);
    const auto now = wait_focus_change(last);
    ASSERT_TRUE(now) << "Tab " << i << " after " << last << "\n" << read(dump_file());
    last = now->name;
    walk.push_back(last);
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"File", "View", "Tools", "Help", "Refresh", "\u2699"}));

  // The ring: the accent colour all round the focused button, just outside it.
  const auto gear = wait_node([](const Node& n) { return n.focused && n.name == "\u2699"; });
  ASSERT_TRUE(gear);
  const Pixels ring = look(*w, "desktop-focus-ring.png", [&](const Pixels& p) { return ring_shown(p, *gear) >= ALL_ROUND; });
  EXPECT_GE(ring_shown(ring, *gear), ALL_ROUND) << "a ring all round";

  x_->key(XK_Tab, {XK_Shift_L});
  const auto back = wait_focus_change("\u2699");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Refresh");
  x_->key(XK_Tab);
  ASSERT_TRUE(wait_node([](const Node& n) { return n.focused && n.name == "\u2699"; }));

  // Enter on the settings button opens the settings; Tab stays in them.
  x_->key(XK_Return);
  ASSERT_TRUE(wait_named("This computer", "Label")) << "the settings dialog";
  last = "\u2699";
  for (int i = 0; i < 12; ++i) {
    x_->key(XK_Tab);
    const auto now = wait_focus_change(last);
    ASSERT_TRUE(now) << "Tab " << i << " in the dialog after " << last;
    for (const char* outside : {"File", "View", "Tools", "Help", "Refresh", "\u2699"})
      EXPECT_NE(now->name, outside) << "Tab " << i;
    last = now->name;
  }
  // Escape closes it (a field that has the keyboard gives it up first).
  for (int i = 0; i < 2 && wait_named("This computer", "Label", 300ms); ++i) x_->key(XK_Escape);
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("This computer", "Label", 10ms); }, 20s));
  quit(app, *w);
}

// In Arabic Tab reads each line from its right end: the menu bar from its
// last title to its first, then the toolbar under it from the right.
TEST_F(Desktop, InArabicTabReadsFromTheRight) {
  Settings arabic = Settings::defaults();
  arabic.language = "ar";
  ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *arabic.serialize()}}).ok());
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "Button" && n.name == "\u2699"; })) << app.stderr_text();
  x_->point_at(*w, 560, 20);
  std::vector<Node> seen;
  std::string last;
  for (int i = 0; i < 6; ++i) {
    x_->key(XK_Tab);
    const auto now = wait_focus_change(last);
    ASSERT_TRUE(now) << "Tab " << i << " after " << last << "\n" << read(dump_file());
    last = now->name;
    seen.push_back(*now);
  }
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(seen[i].y0, seen[0].y0) << seen[i].name << ": the menu bar first";
    EXPECT_LT(seen[i].x1, seen[i - 1].x1) << seen[i].name << " after " << seen[i - 1].name;
  }
  EXPECT_GT(seen[4].y0, seen[3].y0) << "then the toolbar";
  EXPECT_LT(seen[5].x1, seen[4].x1) << seen[5].name << " after " << seen[4].name;
  look(*w, "desktop-tab-ar.png", [](const Pixels&) { return true; });
  quit(app, *w);
}

// Control+F pressed the moment the window shows, with the letters typed
// right after it, and a Control+F whose Control comes up before the window
// draws again: none of it is lost.
TEST_F(Desktop, ControlFAndTheLettersTypedWithItAreNeverLost) {
  Launched app(home_, {}, with_frames(dump_env()));
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  x_->point_at(*w, 560, 20);
  x_->events({{XK_Control_L, true}, {XK_f, true}, {XK_f, false}, {XK_Control_L, false}});
  x_->type_fast("zzqx");
  EXPECT_TRUE(wait_named("No apps match", "Label", 20000ms)) << "the search took every letter\n" << app.stderr_text();

  // The field gives up the keyboard, emptied; then Control is held across
  // a frame and comes up together with F, and letters follow at once.
  x_->key(XK_Escape);
  EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "Button" && n.name.ends_with(" details"); }))
      << "Escape emptied the search";
  x_->events({{XK_Control_L, true}});
  ASSERT_TRUE(drawn_after(app, *w)) << "a frame while Control is held";
  x_->events({{XK_f, true}, {XK_f, false}, {XK_Control_L, false}});
  x_->type_fast("zzqx");
  EXPECT_TRUE(wait_named("No apps match", "Label", 20000ms)) << "the field had the keyboard again";
  // Four quick Backspaces: the window sees them one frame after another,
  // however slowly it draws.
  for (int i = 0; i < 4; ++i) x_->key(XK_BackSpace);
  EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "Button" && n.name.ends_with(" details"); }))
      << "the search field was emptied";
  quit(app, *w);
}

// Control+F over an earlier search selects it, so what is typed replaces it
// (not "zzqxmail"); Escape empties the field and gives up the keyboard.
TEST_F(Desktop, ControlFSelectsTheLastSearchAndEscapeEmptiesIt) {
  Launched app(home_, {}, with_frames(dump_env()));
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  // A field that has the keyboard is listed as selected.
  auto searching = [](const Node& n) { return n.role == "TextEdit" && n.selected; };
  auto mail = [](const Node& n) { return n.role == "Button" && n.name == "Orvik Mail details"; };
  auto notes = [](const Node& n) { return n.role == "Button" && n.name == "Orvik Notes details"; };
  x_->point_at(*w, 700, 400);
  x_->key(XK_f, {XK_Control_L});
  ASSERT_TRUE(wait_node(searching)) << "Ctrl+F puts the keyboard in the search";
  x_->type("zzqx");
  ASSERT_TRUE(wait_named("No apps match", "Label", 20000ms));
  x_->key(XK_f, {XK_Control_L});
  x_->type("mail");
  EXPECT_TRUE(X11::wait_for([&] { return wait_node(mail, 10ms) && !wait_node(notes, 10ms); }, 20s))
      << "the search reads \"mail\"\n" << read(dump_file());
  // Every letter typed has been taken by a frame drawn after this.
  ASSERT_TRUE(drawn_after(app, *w));
  EXPECT_TRUE(wait_node(mail, 10ms)) << read(dump_file());
  EXPECT_FALSE(wait_node(notes, 10ms)) << "only the mail app matches";
  look(*w, "desktop-search-replaced.png", [](const Pixels&) { return true; });

  x_->key(XK_Escape);
  EXPECT_TRUE(wait_node(notes)) << "Escape emptied the search: every app is listed again";
  EXPECT_TRUE(X11::wait_for([&] { return !wait_node(searching, 10ms); }, 10000ms)) << "the field left the keyboard";
  look(*w, "desktop-search-escaped.png", [](const Pixels&) { return true; });
  quit(app, *w);
}

// With the File menu open, a click on "View" opens the View menu, and a
// click on "Help" then the Help menu, as in any menu bar.
TEST_F(Desktop, AClickOnAnotherMenuTitleOpensThatMenu) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto file = wait_named("File");
  const auto view = wait_named("View");
  const auto help = wait_named("Help");
  ASSERT_TRUE(file && view && help) << app.stderr_text();
  x_->click(*w, file->cx(), file->cy());
  ASSERT_TRUE(wait_named("Quit")) << "the File menu opened";
  x_->click(*w, view->cx(), view->cy());
  EXPECT_TRUE(wait_named("Language")) << "the View menu opened\n" << read(dump_file());
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("Quit", "Button", 10ms); }, 20s)) << "the File menu closed";
  look(*w, "desktop-menu-switched.png", [](const Pixels&) { return true; });
  x_->click(*w, help->cx(), help->cy());
  EXPECT_TRUE(wait_named("Orvik Launcher product page")) << "the Help menu opened\n" << read(dump_file());
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("Language", "Button", 10ms); }, 20s))
      << "the View menu closed";
  quit(app, *w);
}

// Where the desktop's opener fails (here one that, like xdg-open finding no
// program for the target, ends with status 4), the downloads folder and a
// product page each say so in a toast instead of doing nothing.
TEST_F(Desktop, TheDownloadsFolderAndAProductPageSayWhyTheyDidNotOpen) {
  const fs::path bin = home_ / "bin";
  fs::create_directories(bin);
  const fs::path asked = home_ / "opener-asked.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" >>\"" << asked.string() << "\"\nexit 4\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  auto e = dump_env();
  const char* path = std::getenv("PATH");
  e["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  Launched app(home_, {}, e);
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  auto toast = [](const std::string& start, const std::string& end) {
    return [=](const Node& n) {
      return n.role == "Button" && n.name.starts_with(start) && n.name.ends_with(end);
    };
  };

  const auto file = wait_named("File");
  ASSERT_TRUE(file);
  x_->click(*w, file->cx(), file->cy());
  const auto folder = wait_named("Open downloads folder");
  ASSERT_TRUE(folder);
  x_->click(*w, folder->cx(), folder->cy());
  // The picture once this many error toasts are drawn in the toasts' column:
  // each has a red 6-point square at its leading edge.
  auto drawn = [&](const std::optional<Node>& n, std::size_t toasts) {
    return [n, toasts](const Pixels& p) {
      if (!n) return false;
      std::size_t red = 0;
      for (int y = 0; y < p.height; ++y)
        for (int x = std::max(0, n->x0); x < std::min(p.width, n->x0 + 30); ++x) {
          const auto c = p.at(x, y);
          if (c[0] > 170 && c[1] < 120 && c[2] < 120) ++red;
        }
      return red >= 24 * toasts;
    };
  };
  const auto folder_toast = wait_node(toast("Couldn't open ", "/downloads: open failed (exit status: 4)"), 30000ms);
  EXPECT_TRUE(folder_toast) << read(dump_file()) << app.stderr_text();
  look(*w, "desktop-open-folder-failed.png", drawn(folder_toast, 1));
  EXPECT_NE(read(asked).find("/downloads\n"), std::string::npos) << "the opener was asked for the folder";

  const auto help = wait_named("Help");
  ASSERT_TRUE(help);
  x_->click(*w, help->cx(), help->cy());
  const auto page = wait_named("Orvik Launcher product page");
  ASSERT_TRUE(page);
  x_->click(*w, page->cx(), page->cy());
  const auto page_toast = wait_node(toast("Couldn't open http", ": open failed (exit status: 4)"), 30000ms);
  EXPECT_TRUE(page_toast) << read(dump_file()) << app.stderr_text();
  look(*w, "desktop-product-page-failed.png", drawn(page_toast, 2));
  quit(app, *w);
}

// A menu is one panel: its entries are as wide as the menu, and the refresh
// shortcut sits at the trailing edge of its entry.
TEST_F(Desktop, TheFileMenuIsOnePanelWithItsShortcutAtTheEdge) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto file = wait_named("File");
  ASSERT_TRUE(file) << app.stderr_text();
  x_->click(*w, file->cx(), file->cy());
  ASSERT_TRUE(wait_named("Quit"));
  // The entries take the menu's width once it knows its widest (a frame on).
  std::optional<Node> refresh, folder, quit_entry;
  X11::wait_for(
      [&] {
        refresh = wait_named("Refresh catalog", "Button", 10ms);
        folder = wait_named("Open downloads folder", "Button", 10ms);
        quit_entry = wait_named("Quit", "Button", 10ms);
        return refresh && folder && quit_entry && folder->x1 == refresh->x1 && quit_entry->x1 == refresh->x1;
      },
      20s);
  ASSERT_TRUE(refresh && folder && quit_entry);
  for (const auto* entry : {&*folder, &*quit_entry}) {
    EXPECT_EQ(entry->x0, refresh->x0) << entry->name;
    EXPECT_EQ(entry->x1, refresh->x1) << entry->name;
  }
  const auto shortcut = wait_named("Ctrl+R", "Label");
  ASSERT_TRUE(shortcut);
  EXPECT_GT(shortcut->x0, refresh->cx()) << "at the trailing edge";
  EXPECT_GE(shortcut->y0, refresh->y0);
  EXPECT_LE(shortcut->y1, refresh->y1);
  x_->point_at(*w, 560, 20);  // off the entries: none drawn hovered
  // Text pixels (unlike the entry's own fill at its trailing padding) of
  // "Ctrl+R" in the last 70 points of the entry, beside the words at its start.
  auto ink_at = [&](const Pixels& p, int x0, int x1) {
    const auto fill = p.at(refresh->x1 - 2, refresh->y0 + 2);
    return desktop_test::ink_in(p, x0, refresh->y0 + 2, x1, refresh->y1 - 2, fill, 60).pixels;
  };
  const Pixels menu = look(*w, "desktop-file-menu.png", [&](const Pixels& p) { return ink_at(p, refresh->x1 - 70, refresh->x1) > 20; });
  EXPECT_GT(ink_at(menu, refresh->x1 - 70, refresh->x1 - 4), 20u) << "the shortcut at the trailing edge";
  EXPECT_EQ(ink_at(menu, refresh->x1 - 4, refresh->x1), 0u) << "inside the entry's padding";
  const int words_end = refresh->x0 + (refresh->x1 - refresh->x0) / 2;
  EXPECT_GT(ink_at(menu, refresh->x0, words_end), 20u) << "the entry's words at its start";
  // Escape closes the menu.
  x_->key(XK_Escape);
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("Quit", "Button", 10ms); }, 20s)) << read(dump_file());
  quit(app, *w);
}

// Settings > This computer on Linux describes this Linux computer.
TEST_F(Desktop, ThisComputerDescribesTheLinuxItRunsOn) {
  const std::string pretty = desktop_test::os_pretty_name();
  if (pretty.empty()) GTEST_SKIP() << "no /etc/os-release here";
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_named("Tools")) << app.stderr_text();
  // Tools > This computer…, from the keyboard: the menu opens on its first entry.
  x_->point_at(*w, 560, 20);
  std::string last;
  for (int i = 0; i < 3; ++i) {
    x_->key(XK_Tab);
    const auto now = wait_focus_change(last);
    ASSERT_TRUE(now) << "Tab " << i << " after " << last << "\n" << read(dump_file());
    last = now->name;
  }
  ASSERT_EQ(last, "Tools") << read(dump_file());
  x_->key(XK_Return);
  ASSERT_TRUE(wait_named("This computer\u2026")) << read(dump_file());
  x_->key(XK_Return);
  const auto distribution = wait_named("Distribution", "Label", 20000ms);
  ASSERT_TRUE(distribution) << "the Linux rows of the summary";
  const auto name = wait_named(pretty, "Label");
  ASSERT_TRUE(name);
  EXPECT_TRUE(wait_named("C library", "Label"));
  EXPECT_FALSE(wait_named("macOS", "Label", 10ms));
  EXPECT_FALSE(wait_named("Rosetta installed", "Label", 10ms));
  // Kept once the system's name is drawn where the list says (when the
  // dialog shows it without scrolling).
  look(*w, "desktop-this-computer.png", [&](const Pixels& p) {
    if (name->x0 < 1 || name->y0 < 0 || name->x1 > p.width || name->y1 > p.height) return true;
    return busy(p, name->x0 - 1, name->y0, name->x1, name->y1) > 0.05;
  });
  quit(app, *w);
}

TEST_F(DesktopWithTray, HiddenStartStaysInTheTrayUntilShowIsChosen) {
  Launched app(home_, {"--hidden"}, tray_env());
  ASSERT_FALSE(item().empty()) << app.stderr_text();
  EXPECT_TRUE(stayed_hidden(app)) << "the window stays hidden";
  choose("Show Orvik Launcher");
  EXPECT_TRUE(shown()) << app.stderr_text();
}

// What the panel draws of the running launcher's tray item: a rounded
// square that fills its 48 pixels, clear only in its corners.
TEST_F(DesktopWithTray, TheTrayIconIsARoundedSquare) {
  Launched app(home_, {}, tray_env());
  const std::string service = item();
  ASSERT_FALSE(service.empty()) << app.stderr_text();
  kelvane_test::Variant pixmaps =
      panel_.property(service, kelvane_test::sni::ITEM_PATH, kelvane_test::sni::ITEM_INTERFACE, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.v), 1u);
  kelvane_test::Variant pixmap = pixmaps.at(0);
  ASSERT_EQ(g_variant_get_int32(pixmap.at(0).v), 48);
  ASSERT_EQ(g_variant_get_int32(pixmap.at(1).v), 48);
  gsize size = 0;
  kelvane_test::Variant bytes = pixmap.at(2);
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.v, &size, 1));
  ASSERT_EQ(size, 48u * 48u * 4u);
  auto alpha = [&](int x, int y) { return argb[(static_cast<std::size_t>(y) * 48 + x) * 4]; };
  std::size_t clear = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      if (alpha(x, y) < 255) ++clear;
      const bool corner = (x < 10 || x >= 38) && (y < 10 || y >= 38);
      if (!corner) {
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y << ": nothing cut out of the square";
      }
    }
  for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}}) EXPECT_EQ(alpha(x, y), 0);
  EXPECT_GT(clear, 4u * 10u) << "rounded corners";
}

// WCAG's contrast ratio of two sRGB colours, 1 (none) to 21 (black on white).
double contrast(std::array<int, 3> a, std::array<int, 3> b) {
  auto luminance = [](std::array<int, 3> c) {
    double l[3];
    for (int i = 0; i < 3; ++i) {
      const double v = c[i] / 255.0;
      l[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  };
  double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
  return x > y ? x / y : y / x;
}

// A panel host draws the item's pixels as they are, with no tint: the icon
// must stand out on a dark panel as well as on a light one. Drawn over both
// (the PNG keeps them side by side, four times as large), the square shows
// on each: its edges and a good share of its area stand apart from the
// panel by at least 3:1, the contrast asked of graphics.
TEST_F(DesktopWithTray, TheTrayIconReadsOnDarkAndLightPanels) {
  Launched app(home_, {}, tray_env());
  const std::string service = item();
  ASSERT_FALSE(service.empty()) << app.stderr_text();
  kelvane_test::Variant pixmaps =
      panel_.property(service, kelvane_test::sni::ITEM_PATH, kelvane_test::sni::ITEM_INTERFACE, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  kelvane_test::Variant pixmap = pixmaps.at(0);
  const int side = g_variant_get_int32(pixmap.at(0).v);
  ASSERT_EQ(side, 48);
  ASSERT_EQ(g_variant_get_int32(pixmap.at(1).v), side);
  gsize size = 0;
  kelvane_test::Variant bytes = pixmap.at(2);
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.v, &size, 1));
  ASSERT_EQ(size, static_cast<gsize>(side) * side * 4);

  const struct {
    const char* name;
    std::array<int, 3> colour;
  } panels[] = {{"dark", {0x20, 0x20, 0x20}}, {"light", {0xF0, 0xF0, 0xF0}}};
  constexpr int SCALE = 4, MARGIN = 8;
  const int cell = side * SCALE + 2 * MARGIN;
  Pixels shot;
  shot.width = cell * 2;
  shot.height = cell;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);

  for (int p = 0; p < 2; ++p) {
    const auto& panel = panels[p];
    SCOPED_TRACE(panel.name);
    // The ARGB pixels over the panel's colour.
    auto over = [&](int x, int y) {
      const std::uint8_t* px = argb + (static_cast<std::size_t>(y) * side + x) * 4;
      std::array<int, 3> c{};
      for (int i = 0; i < 3; ++i) c[i] = (px[1 + i] * px[0] + panel.colour[i] * (255 - px[0]) + 127) / 255;
      return c;
    };
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) {
        const int ix = (x - MARGIN) / SCALE, iy = (y - MARGIN) / SCALE;
        const bool in = x >= MARGIN && y >= MARGIN && ix < side && iy < side;
        const auto c = in ? over(ix, iy) : panel.colour;
        for (int i = 0; i < 3; ++i)
          shot.rgb[(static_cast<std::size_t>(y) * shot.width + p * cell + x) * 3 + i] = static_cast<std::uint8_t>(c[i]);
      }

    auto stands_out = [&](int x, int y) { return contrast(over(x, y), panel.colour) >= 3.0; };
    // Each edge, walked in from its middle, shows within a few pixels.
    const int mid = side / 2;
    const std::pair<std::pair<int, int>, std::pair<int, int>> edges[] = {
        {{0, mid}, {1, 0}}, {{side - 1, mid}, {-1, 0}}, {{mid, 0}, {0, 1}}, {{mid, side - 1}, {0, -1}}};
    for (const auto& [start, step] : edges) {
      bool seen = false;
      for (int i = 0; i < 8 && !seen; ++i) seen = stands_out(start.first + step.first * i, start.second + step.second * i);
      EXPECT_TRUE(seen) << "the edge in from " << start.first << "," << start.second;
    }
    std::size_t area = 0, visible = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const std::uint8_t a = argb[(static_cast<std::size_t>(y) * side + x) * 4];
        if (a < 128) continue;
        ++area;
        if (stands_out(x, y)) ++visible;
      }
    ASSERT_GT(area, 0u);
    EXPECT_GE(visible * 5, area) << visible << " of " << area << " pixels stand out";
  }
  const fs::path file = fs::current_path() / "test-artifacts" / "tray_icon_on_panels.png";
  EXPECT_TRUE(shot.save_png(file));
  std::printf("screenshot: %s\n", file.c_str());
}

TEST_F(DesktopWithTray, ASecondStartShowsTheHiddenFirst) {
  Launched first(home_, {"--hidden"}, tray_env());
  ASSERT_FALSE(item().empty()) << first.stderr_text();
  EXPECT_TRUE(stayed_hidden(first));
  Launched second(home_, {}, tray_env());
  EXPECT_EQ(second.wait(30s), std::optional<int>(0)) << second.stderr_text();
  EXPECT_TRUE(shown()) << first.stderr_text();
}

TEST_F(DesktopWithTray, CloseHidesToTheTrayAndTheTraysQuitEndsTheProcess) {
  Launched app(home_, {}, tray_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_FALSE(item().empty());
  x_->close(*w);
  EXPECT_TRUE(X11::wait_for([&] { return !x_->viewable(*w); }, 20s)) << "hidden to the tray";
  EXPECT_FALSE(app.wait(500ms).has_value()) << "still running in the tray";
  choose("Quit Orvik Launcher");
  EXPECT_EQ(app.wait(5000ms), std::optional<int>(0)) << app.stderr_text();
}

// The program built with the unbranded catalog: the generic header,
// toolbar and list in the real frame.
class GenericDesktop : public Desktop {
 protected:
  // Starts the generic program with these settings, takes what it shows
  // once `ready` holds, and closes it.
  Pixels run(const std::string& language, ViewMode view, const std::string& name,
             const std::function<bool(const Pixels&)>& ready) {
    Settings s = Settings::defaults();
    s.language = language;
    s.view = view;
    s.theme = kelvane_launcher_ui::theme::ThemeChoice::Light;
    EXPECT_TRUE(storage::write_file(settings_file(), {{"settings", *s.serialize()}}).ok());
    Launched app(home_, {}, env(), KELVANE_GENERIC_LAUNCHER_EXE);
    auto w = shown();
    EXPECT_TRUE(w) << app.stderr_text();
    if (!w) return {};
    // Off every card and row, so that none is drawn hovered.
    x_->point_at(*w, 560, 752);
    Pixels p = look(*w, name, ready);
    quit(app, *w);
    return p;
  }
};

// The light palette's hairline over its background, and its ink.
// A divider on a whole pixel row, or one spread over two rows at half
// strength each, as the row's position puts it.
bool hairline(std::array<int, 3> c) { return same(c, {206, 205, 203}, 8) || same(c, {224, 223, 220}, 8); }
bool ink(std::array<int, 3> c) { return same(c, {16, 16, 20}, 10); }

// Runs of neighbouring positions for which `hit` holds, as their centres.
std::vector<int> runs(int from, int to, const std::function<bool(int)>& hit) {
  std::vector<int> out;
  int start = -1;
  for (int i = from; i <= to; ++i) {
    const bool h = i < to && hit(i);
    if (h && start < 0) start = i;
    if (!h && start >= 0) {
      out.push_back((start + i - 1) / 2);
      start = -1;
    }
  }
  return out;
}

// Columns that are hairline from y0 to y1: the grid's card borders.
std::vector<int> vertical_lines(const Pixels& p, int y0, int y1) {
  return runs(0, p.width, [&](int x) {
    for (int y = y0; y < y1; ++y)
      if (!hairline(p.at(x, y))) return false;
    return true;
  });
}

// Rows that are hairline from x0 to x1: the table's row dividers.
std::vector<int> horizontal_lines(const Pixels& p, int x0, int x1, int y0, int y1) {
  return runs(y0, y1, [&](int y) {
    for (int x = x0; x < x1; ++x)
      if (!hairline(p.at(x, y))) return false;
    return true;
  });
}

// The card number tags, filled with the products' colours, in the first
// card row: counted along the line that crosses most of their fill (above
// or below the numbers written in them).
std::size_t first_row_tags(const Pixels& p) {
  auto tag = [&](int x, int y) {
    const auto c = p.at(x, y);
    return c[2] > c[0] + 60 && c[2] > 100;
  };
  int best_y = 0;
  std::size_t best = 0;
  for (int y = 110; y < 170; ++y) {  // above the first row of app icons
    std::size_t n = 0;
    for (int x = 0; x < p.width; ++x) n += tag(x, y) ? 1 : 0;
    if (n > best) best = n, best_y = y;
  }
  if (best == 0) return 0;
  return runs(0, p.width, [&](int x) { return tag(x, best_y); }).size();
}

// The ink-filled pieces of the title bar between two columns: the
// "Launcher" tag and the selected view cell.
std::vector<std::pair<int, int>> ink_cells(const Pixels& p, int x0, int x1) {
  std::vector<std::pair<int, int>> out;
  int start = -1;
  for (int x = x0; x <= x1; ++x) {
    const bool h = x < x1 && ink(p.at(x, 15)) && ink(p.at(x, 33));
    if (h && start < 0) start = x;
    if (!h && start >= 0) {
      if (x - start > 20) out.emplace_back(start, x);
      start = -1;
    }
  }
  return out;
}

TEST_F(GenericDesktop, TheGenericBuildShowsTheGridAndTheTableInEnglishAndArabic) {
  std::map<std::string, int> tag_width;
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    // Ready once the card borders are drawn (the first frames wait for fonts).
    const Pixels grid = run(language, ViewMode::Grid, "desktop-generic-grid-" + language + ".png",
                            [](const Pixels& p) { return vertical_lines(p, 170, 390).size() >= 4; });
    ASSERT_EQ(grid.width, 1120);
    ASSERT_EQ(grid.height, 760);
    // Three columns at this width: two outer borders, two shared ones.
    const auto borders = vertical_lines(grid, 170, 390);
    ASSERT_EQ(borders.size(), 4u) << "card borders";
    EXPECT_LT(borders.front(), 40);
    EXPECT_GT(borders.back(), 1080);
    EXPECT_EQ(first_row_tags(grid), 3u) << "one number tag per card in the first row";
    // The title bar holds the "Launcher" tag and the selected Grid cell.
    const auto grid_ink = ink_cells(grid, 127, 1020);
    ASSERT_EQ(grid_ink.size(), 2u);
    tag_width[language] = grid_ink[0].second - grid_ink[0].first;

    const Pixels table = run(language, ViewMode::Table, "desktop-generic-table-" + language + ".png",
                             [](const Pixels& p) { return horizontal_lines(p, 30, 1090, 170, 720).size() >= 6; });
    ASSERT_EQ(table.width, 1120);
    // One row per app, each under a divider across the table, and no card
    // borders inside it.
    EXPECT_GE(horizontal_lines(table, 30, 1090, 170, 720).size(), 7u) << "row dividers";
    for (int x : vertical_lines(table, 170, 390))
      EXPECT_TRUE(x < 40 || x > 1080) << "a card border at " << x;
    EXPECT_EQ(first_row_tags(table), 0u) << "no number tags in the table";
    // The selected view cell moved from Grid to its neighbour Table.
    const auto table_ink = ink_cells(table, 127, 1020);
    ASSERT_EQ(table_ink.size(), 2u);
    EXPECT_GT(table_ink[1].first, grid_ink[1].first);
    EXPECT_EQ(table_ink[0].first, grid_ink[0].first) << "the Launcher tag stays";
  }
  // The tag holds the word of each language.
  EXPECT_NE(tag_width["en"], tag_width["ar"]);
}

TEST_F(Desktop, NoDisplayIsOneClearLineAndExitCodeOne) {
  auto e = env();
  e["DISPLAY"] = ":4242";
  Launched app(home_, {}, e);
  const auto code = app.wait(10000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  const std::string err = app.stderr_text();
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  const fs::path log = home_ / "Library/Application Support/OvLauncher/logs/ovlauncher.log";
  EXPECT_NE(read(log).find("no display"), std::string::npos) << "the log keeps it";
}

}  // namespace
