// The keyboard alone, in the running program under a private X server: what
// is typed reaches the field whole and in order however slowly the window
// draws, the ring is always in sight, and Enter acts where the ring shows;
// a quick click counts where it was made however slowly the window draws.
// The window is read through its accessibility list and its pixels;
// screenshots of each place are kept as test artifacts.
#include "servers.hpp"

#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_native_testing/signed_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace storage = kelvane_launcher_ui::toolkit::storage;
namespace tr = kelvane_launcher_ui::i18n::translate;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::Pixels;
using desktop_test::read;
using desktop_test::X11;
using kelvane_launcher_ui::settings::Settings;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";

class Keyboard : public desktop_test::DesktopRun {
 protected:
  Keyboard() : DesktopRun("keyboard") {}

  // Every frame takes this much longer than it would, as on a machine whose
  // processors are busy with other work: keys typed at a few milliseconds
  // each pile up between two frames.
  std::map<std::string, std::string> slow_env(int frame_ms) const {
    auto e = dump_env();
    e["KELVANE_LAUNCHER_FRAME_DELAY"] = std::to_string(frame_ms);
    return e;
  }

};

// A repository served on loopback whose address is typed into the
// add-repository dialog, with its key, while every frame takes 150 ms and
// the keys come 4 ms apart: letters, capitals, Backspaces and a Control+A
// that selects what the field held, all whole and in order. Enter in the
// field fetches and verifies, and Enter again adds the verified repository,
// on which the ring stands.
TEST_F(Keyboard, WhatIsTypedIntoTheAddRepositoryDialogArrivesWholeWhileFramesAreSlow) {
  const fs::path www = home_ / "www";
  fs::create_directories(www);
  servers::Nginx nginx(www, "", nullptr, true);
  ASSERT_TRUE(nginx.ok());
  kt::SignedSite site(www, nginx.url(""));
  const kt::Ed25519Key key = kt::Ed25519Key::generate();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (const char* platform : {"macos-x64", "macos-arm64"}) {
    kt::Build b;
    b.product = "sketchpad";
    b.platform = platform;
    b.version = "3.1.0";
    b.file = "sketchpad-3.1.0.dmg";
    b.app = {"Sketchpad.app", "org.demo.sketchpad", "3.1.0", "#!/bin/sh\nexit 0\n"};
    b.app.build_version = kt::machine_version(b);
    site.add_build("extra", b);
  }
  site.publish_index("extra", kt::signer(key), {now - 60, now + 3600});
  kt::Product product;
  product.id = "sketchpad";
  product.name = "Sketchpad";
  product.app_id = "org.demo.sketchpad";
  product.channel_index = site.index_url("extra");
  kt::RepositoryOptions o;
  o.created = now - 60;
  o.expires = now + 3600;
  o.name = {{"Typed extras", "إضافات مكتوبة"}};
  const std::string url = site.publish_repository("repos/extra/catalog.json", "typed", {product}, kt::signer(key), o);
  ASSERT_EQ(url, nginx.url("/repos/extra/catalog.json"));

  auto e = slow_env(150);
  // The site is on loopback and speaks plain HTTP, which the launcher takes
  // only with its test switch on; the signature is checked all the same.
  e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1";
  e["OVLAUNCHER_ALLOW_UNSIGNED"] = "1";
  Launched app(home_, {}, e);
  std::optional<Window> w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_named("File")) << app.stderr_text();
  x_->point_at(*w, 560, 20);

  // To the settings and their "Add repository…" by the keyboard alone.
  ASSERT_TRUE(tab_to([](const Node& n) { return n.name == "\u2699"; }, 12)) << read(dump_file());
  x_->key(XK_Return);
  ASSERT_TRUE(wait_named("This computer", "Label")) << "the settings opened";
  ASSERT_TRUE(tab_to([](const Node& n) { return n.name == "Add repository\u2026"; }, 60)) << read(dump_file());
  x_->key(XK_Return);
  // The address field has the keyboard (a field that has it is listed as
  // selected).
  ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "TextEdit" && n.name == "Repository URL (HTTPS)" && n.selected; }))
      << read(dump_file());

  // Something typed first, then selected with Control+A and typed over;
  // the address with two slips put right with Backspaces on the way.
  constexpr auto GAP = 4ms;
  x_->type_text("wrong address", GAP);
  x_->events({{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}});
  const std::string port = std::to_string(nginx.port());
  x_->type_text("http://127.0.0.1:" + port + "/reposs\b/extraa\b/catalog.jsno\b\bon", GAP);
  x_->type_text("\t", GAP);
  ASSERT_TRUE(wait_node([](const Node& n) {
    return n.role == "TextEdit" && n.name == "Ed25519 public key (base64, 32 bytes)" && n.selected;
  })) << "Tab took the keyboard to the key's field\n" << read(dump_file());
  x_->type_text(key.public_b64(), GAP);
  x_->key(XK_Return);

  const auto verified = wait_named("Verified repository", "Label", 30s);
  if (!verified) {
    std::string shown;
    for (const auto& n : nodes())
      if (n.role == "Label") shown += "\n  " + n.name;
    std::string requests;
    for (const auto& r : nginx.access_log()) requests += "\n  " + r;
    FAIL() << "the repository was not verified; the dialog shows:" << shown << "\nthe server was asked for:" << requests;
  }
  EXPECT_TRUE(wait_named(url, "Label")) << "the address arrived as typed";
  EXPECT_TRUE(wait_named(key.public_b64(), "Label")) << "the key arrived as typed";

  // The ring is on the button that adds it, and Enter presses it.
  const auto add = still_focus(*w);
  ASSERT_TRUE(add) << read(dump_file());
  keep(add->second, "keys-add-repository-verified.png");
  EXPECT_EQ(add->first.name, "Add repository");
  EXPECT_GE(ring_shown(add->second, add->first), ALL_ROUND) << "the ring shows all round it";
  x_->key(XK_Return);
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("Verified repository", "Label", 10ms); }, 10s))
      << "the dialog closed";
  EXPECT_TRUE(wait_named("Typed extras", "Label", 10s)) << "the settings list the repository\n" << read(dump_file());
  look(*w, "keys-add-repository-added.png",
       [](const Pixels& p) { return desktop_test::ink_in(p, 0, 0, p.width, p.height, 12).share() > 0.05; });
  quit(app, *w, 10s);
  EXPECT_NE(read(settings_file()).find(url), std::string::npos) << "the repository is kept in the settings";
}

// The uninstall confirmation opens with the ring on its "Uninstall" button:
// Enter confirms at once, without a Tab first, and the app goes.
TEST_F(Keyboard, EnterConfirmsTheUninstallDialogWhereTheRingShows) {
  const fs::path app_bundle = home_ / "Applications" / "Wrenfold Tamsel.app";
  fs::create_directories(app_bundle / "Contents" / "MacOS");
  std::ofstream(app_bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleShortVersionString</key><string>3.1.0</string></dict></plist>\n";
  Launched app(home_, {}, dump_env());
  std::optional<Window> w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();
  // The installed apps only: Tamsel's card, with its menu.
  const auto installed = wait_node([](const Node& n) { return n.role == "Button" && n.name == "Installed"; });
  ASSERT_TRUE(installed) << read(dump_file());
  click(*w, *installed);
  std::optional<Node> dots;
  ASSERT_TRUE(X11::wait_for(
      [&] {
        const auto list = nodes();
        const bool only_tamsel = std::none_of(list.begin(), list.end(), [](const Node& n) {
          return n.role == "Button" && n.name.ends_with(" details") && n.name.find("Tamsel") == std::string::npos;
        });
        dots.reset();
        for (const auto& n : list)
          if (n.role == "Button" && n.name == "\u2026") dots = n;
        return only_tamsel && dots;
      },
      20s))
      << read(dump_file());
  // The menu by the keyboard too: Tab to the "…", Enter opens it.
  ASSERT_TRUE(tab_to([](const Node& n) { return n.name == "\u2026"; }, 40)) << read(dump_file());
  x_->key(XK_Return);
  const auto entry = wait_named("Uninstall\u2026", "Button", 10s);
  ASSERT_TRUE(entry) << read(dump_file());
  click_uncovered(*w, *entry);
  const auto confirm = wait_node([](const Node& n) { return n.role == "Button" && n.name == "Uninstall"; });
  ASSERT_TRUE(confirm) << "the confirmation opened\n" << read(dump_file());
  const auto ringed = still_focus(*w);
  ASSERT_TRUE(ringed) << read(dump_file());
  keep(ringed->second, "keys-uninstall-confirm.png");
  EXPECT_EQ(ringed->first.name, "Uninstall") << "the ring is on the button Enter presses";
  EXPECT_GE(ring_shown(ringed->second, ringed->first), ALL_ROUND);
  x_->key(XK_Return);
  EXPECT_TRUE(X11::wait_for([&] { return !fs::exists(app_bundle); }, 20s)) << "Enter confirmed the uninstall";
  EXPECT_TRUE(X11::wait_for([&] { return !wait_named("Uninstall", "Button", 10ms); }, 20s)) << "the dialog closed";
  quit(app, *w, 10s);
}

// Tab after Tab through the main window of either program, round and
// round, at the window's first size and at its smallest: the ring is always
// in sight, all round the control it stands on, inside the window.
TEST_F(Keyboard, TabNeverTakesTheRingOutOfSight) {
  const struct {
    const char* name;
    const char* path;
  } programs[] = {{"branded", KELVANE_LAUNCHER_EXE}, {"generic", KELVANE_GENERIC_LAUNCHER_EXE}};
  for (const auto& program : programs) {
    Launched app(home_, {}, with_frames(dump_env()), program.path);
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "Button"; })) << app.stderr_text();
    for (const bool smallest : {false, true}) {
      const std::string at = std::string(program.name) + (smallest ? "-720" : "");
      SCOPED_TRACE(at);
      if (smallest) {
        // The window's minimum (this X server has no window manager to keep
        // it from getting smaller).
        XResizeWindow(x_->display(), *w, 720, 500);
        XSync(x_->display(), False);
        // The first Tab goes by the controls of the program's last frame:
        // pressed before it has drawn one at this size, it may land on a
        // control the narrow window no longer has.
        ASSERT_TRUE(laid_out_at(app, *w, 720)) << read(dump_file());
      }
      x_->point_at(*w, 360, 20);
      std::optional<Node> last;
      for (int i = 1; i <= 40; ++i) {
        x_->key(XK_Tab);
        const std::optional<Node> moved = wait_focus_moved(last);
        ASSERT_TRUE(moved) << "Tab " << i << " took the ring out of sight after \"" << (last ? last->name : "")
                           << "\"\n" << read(dump_file());
        const auto still = still_focus(*w);
        ASSERT_TRUE(still) << "Tab " << i << " to \"" << moved->name << "\": the ring is gone\n" << read(dump_file());
        const auto& [n, p] = *still;
        const bool taller = n.y1 - n.y0 > p.height / 2;
        const double shown = ring_shown(p, n);
        EXPECT_TRUE(n.x0 >= 0 && n.y0 >= 0 && n.x1 <= p.width && (taller ? n.y0 < p.height / 2 : n.y1 <= p.height))
            << "Tab " << i << ": \"" << n.name << "\" lies inside the window";
        EXPECT_GE(shown, ALL_ROUND) << "Tab " << i << ": the ring shows all round \"" << n.name << "\"";
        if (shown < ALL_ROUND || i == 40) keep(p, "keys-tab-walk-" + at + "-" + std::to_string(i) + ".png");
        last = n;
      }
    }
    quit(app, *w);
  }
}

// The arrow keys move the navigation panel's selection and the ring with
// it; Enter then acts on the selected row and keeps it.
TEST_F(Keyboard, TheArrowsMoveTheRingWithTheSelectionAndEnterKeepsIt) {
  Launched app(home_, {}, with_frames(dump_env()));
  std::optional<Window> w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_named("File")) << app.stderr_text();
  x_->point_at(*w, 560, 20);
  ASSERT_TRUE(tab_to([](const Node& n) { return n.name == "All apps"; }, 20)) << read(dump_file());
  x_->key(XK_Down);
  x_->key(XK_Down);
  ASSERT_TRUE(wait_node([](const Node& n) { return n.selected && n.name == "Updates available"; }))
      << "the arrows moved the selection\n" << read(dump_file());
  const auto row = still_focus(*w);
  ASSERT_TRUE(row) << read(dump_file());
  keep(row->second, "keys-navigation-arrows.png");
  EXPECT_EQ(row->first.name, "Updates available") << "the ring moved with the selection";
  EXPECT_GE(ring_shown(row->second, row->first), ALL_ROUND);
  x_->key(XK_Return);
  // A frame that began after the press has acted on it.
  ASSERT_TRUE(drawn_after(app, *w));
  const auto selected = wait_node([](const Node& n) { return n.role == "Button" && n.selected && n.name == "Updates available"; });
  EXPECT_TRUE(selected) << "Enter kept the selection\n" << read(dump_file());
  EXPECT_FALSE(wait_node([](const Node& n) { return n.selected && n.name == "All apps"; }, 10ms));
  quit(app, *w);
}

// One Escape closes the settings in the smallest window while every frame
// takes 150 ms: the press waits for a frame to take it, and the dialog goes
// in that frame. In German and Arabic, whose settings a busy run once
// counted open after Escape (it had read the window's status line, which
// changed under them once the first check ended, as the dialog's own).
TEST_F(Keyboard, OneEscapeClosesTheSettingsWhileFramesAreSlow) {
  for (const char* code : {"de", "ar"}) {
    SCOPED_TRACE(code);
    const auto lang = kelvane_launcher_ui::i18n::lang::Lang::from_code(code);
    ASSERT_TRUE(lang);
    const std::string done(tr::t(*lang, "Done"));
    auto e = slow_env(150);
    e["KELVANE_LAUNCHER_LOCALE"] = std::string(code) + (std::string(code) == "de" ? "_DE.UTF-8" : "_EG.UTF-8");
    Launched app(home_, {}, e);
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    XResizeWindow(x_->display(), *w, 720, 500);
    XSync(x_->display(), False);
    // Laid out in the smallest window: the title bar is as wide as it.
    ASSERT_TRUE(wait_node([](const Node& n) { return n.clip_y0 == 0 && n.clip_y1 == 48 && n.clip_x1 == 720; }))
        << read(dump_file());
    const auto gear = wait_named("\u2699");
    ASSERT_TRUE(gear) << read(dump_file());
    // The picture once it holds still (the window draws only on a change).
    std::optional<Pixels> last;
    auto still = [&](const Pixels& p) {
      const bool same = last && last->rgb == p.rgb && p.width == 720;
      last = p;
      return same;
    };
    const Pixels before = look(*w, std::string("keys-escape-before-") + code + ".png", still);
    click(*w, *gear);
    ASSERT_TRUE(wait_named(done, "Button", 10s)) << "the settings opened\n" << read(dump_file());
    // Kept once on the screen: the backdrop has dimmed the title bar.
    look(*w, std::string("keys-escape-settings-") + code + ".png",
         [&](const Pixels& p) { return still(p) && p.at(700, 30) != before.at(700, 30); });
    x_->key(XK_Escape);
    EXPECT_TRUE(X11::wait_for([&] { return !nodes().empty() && !wait_named(done, "Button", 10ms); }, 20s))
        << "one Escape closed the settings\n" << read(dump_file());
    quit(app, *w);
  }
}

// A click on the settings' gear while every frame takes 300 ms, the pointer
// moving on the moment the button is let go, to a place where nothing
// answers a click: the press and the release come while a frame is being
// made, and count where they were made, not where the pointer is when the
// next frame begins, so the settings open.
TEST_F(Keyboard, AClickWhileFramesAreSlowActsWhereItWasMadeThoughThePointerMovesOnAtOnce) {
  Launched app(home_, {}, slow_env(300));
  std::optional<Window> w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();
  XResizeWindow(x_->display(), *w, 720, 500);
  XSync(x_->display(), False);
  ASSERT_TRUE(wait_node([](const Node& n) { return n.clip_y0 == 0 && n.clip_y1 == 48 && n.clip_x1 == 720; }))
      << read(dump_file());
  const auto gear = wait_named("\u2699");
  ASSERT_TRUE(gear) << read(dump_file());
  std::optional<Pixels> last;
  auto still = [&](const Pixels& p) {
    const bool same = last && last->rgb == p.rgb && p.width == 720;
    last = p;
    return same;
  };
  const Pixels before = look(*w, "clicks-slow-before.png", still);
  // Below the title bar, on no control.
  const auto list = nodes();
  std::optional<std::pair<int, int>> away;
  for (int y = 490; y > 60 && !away; y -= 10)
    for (int x = 10; x < 710 && !away; x += 20)
      if (std::none_of(list.begin(), list.end(), [&](const Node& n) {
            return n.role != "Label" && n.role != "Window" && n.x0 <= x && x < n.x1 && n.y0 <= y && y < n.y1;
          }))
        away.emplace(x, y);
  ASSERT_TRUE(away) << read(dump_file());
  x_->click_and_leave(*w, gear->cx(), gear->cy(), away->first, away->second);
  EXPECT_TRUE(wait_named("Done", "Button", 10s)) << "the settings opened\n" << read(dump_file());
  // Kept once on the screen: the backdrop has dimmed the title bar.
  look(*w, "clicks-slow-settings.png", [&](const Pixels& p) { return still(p) && p.at(700, 30) != before.at(700, 30); });
  quit(app, *w);
}

}  // namespace
