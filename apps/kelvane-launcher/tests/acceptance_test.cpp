// The launcher's main paths end to end, as a user walks them: the built
// program under a private X server, driven by the X server's test input,
// read through its accessibility list, against a signed repository and
// channel that a real nginx serves on 127.0.0.1. Installs go through the
// real download, signature, trust-window and SHA-256 checks, and through
// the build's stand-ins for the macOS tools; every step is checked in the
// window and on disk. Everything that is not on this computer goes to a
// loopback port where nothing answers.
#include "access_list.hpp"
#include "private_bus.hpp"
#include "servers.hpp"
#include "sni_desktop.hpp"

#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_native_testing/signed_channel.hpp"

#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace storage = kelvane_launcher_ui::toolkit::storage;
using desktop_test::EXIT_SLACK;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::parse_nodes;
using desktop_test::Pixels;
using desktop_test::read;
using desktop_test::X11;
using kelvane_launcher_ui::settings::Settings;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";
constexpr const char* APP = "Sketchpad";
constexpr const char* BUNDLE_ID = "org.demo.sketchpad";
// The two releases of the app; how the launcher records their versions (the
// channel's machine version: patch × 100 + revision); and how the window
// names the installed build, as it names the release ("3.0.0 r1").
constexpr const char* UPSTREAM[] = {"3.0.0", "3.1.0"};
constexpr const char* RECORDED[] = {"3.0.1", "3.1.1"};
constexpr const char* SHOWN[] = {"Installed 3.0.0 r1", "Installed 3.1.0 r1"};

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Acceptance : public desktop_test::DesktopRun {
 protected:
  Acceptance() : DesktopRun("acceptance") {}

  void SetUp() override {
    DesktopRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;

    // The channel's files come slowly enough that an install can be seen
    // (and interrupted) on its way.
    nginx_ = std::make_unique<servers::Nginx>(www_.path(), "location /extras/channel/ { limit_rate 400k; }");
    ASSERT_TRUE(nginx_->ok());
    site_ = std::make_unique<kt::SignedSite>(www_.path(), site_url());
    publish(0);
    kt::Product product;
    product.id = "sketchpad";
    product.name = APP;
    product.app_id = BUNDLE_ID;
    product.channel_index = site_->index_url("extras");
    kt::RepositoryOptions o;
    o.created = now() - 60;
    o.expires = now() + 3600;
    std::vector<kt::Product> products{product};
    more_products(products);
    const std::string url = site_->publish_repository("repo/extras.json", "extras", products, kt::signer(key_), o);

    // The user added the repository in an earlier session.
    Settings settings = Settings::defaults();
    kelvane_launcher_ui::ov_settings::RepositoryConfig added;
    added.id = "extras";
    added.url = url;
    added.public_key = key_.public_b64();
    added.enabled = true;
    settings.orvik.repositories.push_back(added);
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *settings.serialize()}}).ok());
    stored_ = settings;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("access list:\n%s\n", read(dump_file()).c_str());
      const std::string log = read(data() / "logs/ovlauncher.log");
      std::printf("installed.json:\n%s\n", read(data() / "installed.json").c_str());
      std::printf("the launcher's log (its end):\n%s\n", log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
    }
    DesktopRun::TearDown();
  }

  // Where the launcher finds the signed site (the repository, the channel
  // and the builds); nginx's own address unless a test puts something
  // between them.
  virtual std::string site_url() { return nginx_->url(""); }
  // Products the repository lists beside the app, for the suites that need
  // them.
  virtual void more_products(std::vector<kt::Product>&) {}

  // Publishes release `r` of the app (both Mac architectures, so either
  // profile finds its build) and signs the channel afresh.
  void publish(int r) {
    for (const char* platform : {"macos-x64", "macos-arm64"}) {
      kt::Build b;
      b.product = "sketchpad";
      b.platform = platform;
      b.version = UPSTREAM[r];
      b.file = std::string("sketchpad-") + UPSTREAM[r] + ".dmg";
      // About a megabyte: a few seconds at the server's rate.
      b.app = {std::string(APP) + ".app", BUNDLE_ID, UPSTREAM[r],
               "#!/bin/sh\nexit 0\n# " + std::string(1 << 20, char('a' + r))};
      // As the channel writes it, which is what the window shows.
      b.app.build_version = kt::machine_version(b);
      b.notes = {{"en", std::string("Release ") + UPSTREAM[r]}, {"ar", std::string("الإصدار ") + UPSTREAM[r]}};
      site_->add_build("extras", b);
    }
    site_->publish_index("extras", kt::signer(key_), {now() - 60, now() + 3600});
  }

  // What the program logs once it has told the window everything the last
  // check found, from what that check kept.
  static constexpr const char* REPLAYED = "showing the last update check's results";

  std::map<std::string, std::string> env() const {
    auto e = with_frames(dump_env());
    // The signed site is on loopback; everything else still goes nowhere.
    e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1";
    // The server here speaks plain HTTP on loopback, which the launcher
    // accepts only with its test switch on. Documents are still signed, and
    // their signatures still checked.
    e["OVLAUNCHER_ALLOW_UNSIGNED"] = "1";
    return e;
  }

  fs::path app_folder() const { return home_ / "Applications" / (std::string(APP) + ".app"); }

  // The bytes of the app's download in the cache's "downloads" folder, its
  // partial file or the finished installer; 0 when there is none.
  std::uintmax_t downloaded_bytes() const {
    std::uintmax_t most = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().parent_path().filename() == "downloads" && it->is_regular_file(ec))
        most = std::max(most, it->file_size(ec));
    }
    return most;
  }

  // The installed app's version as its bundle says, or "" when there is none.
  std::string bundle_version() const { return bundle_version(app_folder()); }
  std::string bundle_version(const fs::path& app) const {
    const std::string plist = read(app / "Contents/Info.plist");
    const std::string key = "<key>CFBundleShortVersionString</key><string>";
    const auto at = plist.find(key);
    if (at == std::string::npos) return "";
    return plist.substr(at + key.size(), plist.find('<', at + key.size()) - at - key.size());
  }

  // The app's record in installed.json: its version, or "" when it has none.
  // The file must always read as JSON.
  std::string recorded_version() const {
    const fs::path file = data() / "installed.json";
    if (!fs::exists(file)) return "";
    const auto doc = nlohmann::json::parse(read(file), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "installed.json reads whole";
    if (doc.is_discarded() || !doc.contains("apps") || !doc["apps"].contains("sketchpad")) return "";
    return doc["apps"]["sketchpad"].value("version", "");
  }

  std::optional<Node> wait_button(const std::string& name, std::chrono::milliseconds limit = 20s) const {
    return wait_node([&](const Node& n) { return n.role == "Button" && n.enabled && n.name == name; }, limit);
  }
  std::optional<Node> wait_update() const {
    return wait_node([&](const Node& n) { return n.role == "Button" && n.enabled && n.name.find(UPDATE) == 0; }, 30s);
  }
  std::optional<Node> wait_text(const std::string& part, std::chrono::milliseconds limit = 20s) const {
    return wait_node([&](const Node& n) { return n.name.find(part) != std::string::npos; }, limit);
  }

  std::optional<Window> shown() { return shown_window(TITLE, 60s); }

  // The "…" button in the row of the installed app, beside its Open button
  // (or, once rolled back below the newest release, its Update button).
  std::optional<Node> app_menu() const {
    auto open = wait_node([](const Node& n) {
      return n.role == "Button" && n.enabled && (n.name == OPEN || n.name.find(UPDATE) == 0);
    });
    if (!open) return std::nullopt;
    return wait_node([&](const Node& n) {
      return n.role == "Button" && n.name == "\u2026" && n.cy() > open->y0 - 8 && n.cy() < open->y1 + 8;
    });
  }

  // "Refresh catalog" (File menu), by its shortcut.
  void refresh(Window w) {
    x_->point_at(w, 700, 400);
    x_->key(XK_r, {XK_Control_L});
  }

  // Narrows the list to the app, as a user looking for it would.
  void search_for_app(Window w) { search_for(w, "sketch", APP); }
  // Narrows the list to the app named `name` by typing `query` in the search
  // (which takes the place of what was typed before). The field takes the
  // keyboard in the frame after the shortcut, so the letters wait for it;
  // the list is narrowed once no other app shows.
  void search_for(Window w, const std::string& query, const std::string& name) {
    x_->point_at(w, 700, 400);
    x_->key(XK_f, {XK_Control_L});
    ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "TextEdit" && n.selected; }))
        << "Ctrl+F puts the keyboard in the search";
    x_->type(query);
    EXPECT_TRUE(X11::wait_for(
        [&] {
          const auto list = nodes();
          return std::any_of(list.begin(), list.end(), [&](const Node& n) { return n.name == name; }) &&
                 std::none_of(list.begin(), list.end(), [](const Node& n) { return n.name == "Tamsel"; });
        },
        20s))
        << "the search narrows the list to " << name;
  }

  void screenshot(Window w, const std::string& name) {
    if (auto p = x_->shot(w)) keep(*p, name);
  }
  // The picture once the window holds still: the text list is written as a
  // frame is made, before it is drawn, so a picture taken as soon as the
  // list shows a change may still show the frame before.
  void still_screenshot(Window w, const std::string& name) {
    std::optional<Pixels> last;
    look(w, name, [&](const Pixels& p) {
      const bool same = last && last->rgb == p.rgb;
      last = p;
      return same;
    });
  }

  // Finds the app as a user would and presses its Install button.
  void start_install(Window w) {
    search_for_app(w);
    if (HasFatalFailure()) return;
    auto install = wait_button(INSTALL, 30s);
    ASSERT_TRUE(install) << "the app offers an install";
    click(w, *install);
  }

  // Installs the first release through the window and waits for it to show.
  void install_first(Window w) {
    ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
    start_install(w);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "ProgressIndicator"; }, 30s))
        << "the download's progress shows";
    ASSERT_TRUE(wait_button(OPEN, 60s)) << "the installed app can be opened";
    EXPECT_TRUE(wait_text(SHOWN[0]));
    EXPECT_EQ(recorded_version(), RECORDED[0]);
    EXPECT_EQ(bundle_version(), UPSTREAM[0]);
  }

  // Publishes the newer release, has the window check for it, and starts
  // its update from the app's row.
  void start_update(Window w) {
    publish(1);
    refresh(w);
    auto update = wait_update();
    ASSERT_TRUE(update) << "the newer release is offered";
    click(w, *update);
  }

  // The texts the window shows, as its English catalog writes them.
  static constexpr const char* INSTALL = "Install";
  static constexpr const char* OPEN = "Open";
  // The row's update button names the release it installs: "Update to 3.1.0 r1".
  static constexpr const char* UPDATE = "Update to ";

  test_support::TempDir www_;
  std::unique_ptr<servers::Nginx> nginx_;
  std::unique_ptr<kt::SignedSite> site_;
  kt::Ed25519Key key_ = kt::Ed25519Key::generate();
  Settings stored_ = Settings::defaults();  // what SetUp stored
};

TEST_F(Acceptance, InstallsUpdatesRollsBackAndUninstallsTheRepositorysApp) {
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();

  // Found and installed.
  install_first(*w);
  if (HasFatalFailure()) return;
  screenshot(*w, "acceptance-installed.png");

  // A newer release is published; a check finds it, and the update installs it.
  start_update(*w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_text(SHOWN[1], 60s));
  ASSERT_TRUE(wait_button(OPEN, 30s));
  EXPECT_EQ(recorded_version(), RECORDED[1]);
  EXPECT_EQ(bundle_version(), UPSTREAM[1]);
  // The log (at its default level) says, once for each placing of the app,
  // that no code signature could be checked here.
  {
    const std::string log = read(data() / "logs/ovlauncher.log");
    const std::string said = std::string(APP) + ": the code signature of ";
    std::size_t times = 0;
    for (auto at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++times;
    EXPECT_EQ(times, 2u) << log;
  }

  // Rolled back to the kept first release, from the app's menu.
  auto menu = app_menu();
  ASSERT_TRUE(menu) << "the app's menu button";
  click_uncovered(*w, *menu);
  auto roll_back = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Roll back") == 0; });
  ASSERT_TRUE(roll_back) << "the menu offers the earlier release";
  click_uncovered(*w, *roll_back);
  EXPECT_TRUE(X11::wait_for([&] { return recorded_version() == RECORDED[0]; }, 30s));
  EXPECT_EQ(bundle_version(), UPSTREAM[0]);
  EXPECT_TRUE(wait_text(SHOWN[0]));

  // Uninstalled, from the same menu and its confirmation.
  menu = app_menu();
  ASSERT_TRUE(menu);
  click_uncovered(*w, *menu);
  auto uninstall = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Uninstall") == 0; });
  ASSERT_TRUE(uninstall);
  click_uncovered(*w, *uninstall);
  auto confirm = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name == "Uninstall"; });
  ASSERT_TRUE(confirm) << "the uninstall dialog asks first";
  screenshot(*w, "acceptance-uninstall-dialog.png");
  click_uncovered(*w, *confirm);
  EXPECT_TRUE(X11::wait_for([&] { return !fs::exists(app_folder()); }, 30s)) << "the app is gone";
  // ... to the desktop's Trash, as the dialog said, whole and with what the
  // file manager needs to put it back.
  const fs::path trash = home_ / ".local/share/Trash";
  const std::string name = std::string(APP) + ".app";
  EXPECT_EQ(bundle_version(trash / "files" / name), UPSTREAM[0]) << "the app isn't in the Trash";
  EXPECT_NE(read(trash / "info" / (name + ".trashinfo")).find("\nPath=" + app_folder().string()), std::string::npos);
  // The record goes once the folder is gone.
  EXPECT_TRUE(X11::wait_for([&] { return recorded_version().empty(); }, 30s)) << "installed.json forgets the app";
  EXPECT_TRUE(wait_button(INSTALL, 30s)) << "the app can be installed again";
}

// The app's channel index no longer verifies: its card says "Build blocked"
// where the window's parts place it, and the reasons are within reach, of
// the pointer on the badge and of the keyboard's focus on it.
TEST_F(Acceptance, ABlockedBuildSaysWhyOnItsBadge) {
  kt::IndexOptions tampered{now() - 60, now() + 3600};
  tampered.tamper = true;
  site_->publish_index("extras", kt::signer(key_), tampered);
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  search_for_app(*w);
  if (HasFatalFailure()) return;
  auto blocked = [&] {
    std::vector<Node> out;
    for (const auto& n : nodes())
      if (n.name == "Build blocked") out.push_back(n);
    return out;
  };
  ASSERT_TRUE(X11::wait_for([&] { return blocked().size() >= 4; }, 30s)) << read(dump_file());
  // The status, the badge, the version summary and the disabled action, each
  // once, as the card's parts place them; nothing else says it.
  const auto shown_blocked = blocked();
  EXPECT_EQ(shown_blocked.size(), 4u) << read(dump_file());
  EXPECT_EQ(std::count_if(shown_blocked.begin(), shown_blocked.end(), [](const Node& n) { return n.role == "Button"; }),
            1);

  // The keyboard: Tab stops at the badge, whose reasons show under it.
  x_->point_at(*w, 560, 20);
  x_->key(XK_Escape);  // the search field gives up the keyboard
  // Each Tab once its step shows: the focused control is another one.
  auto focused_at = [&] {
    std::optional<Node> at;
    for (const auto& n : nodes())
      if (n.focused && !at) at = n;
    return at;
  };
  std::optional<Node> badge;
  for (int i = 0; i < 80 && !badge; ++i) {
    const auto before = focused_at();
    x_->key(XK_Tab);
    std::optional<Node> now;
    X11::wait_for(
        [&] {
          now = focused_at();
          return now && (!before || now->x0 != before->x0 || now->y0 != before->y0 || now->name != before->name);
        },
        30s);
    if (now && now->name == "Build blocked") badge = now;
  }
  ASSERT_TRUE(badge) << "Tab reaches the badge\n" << read(dump_file());
  const auto reasons = wait_node([&](const Node& n) {
    return n.role == "Label" && n.y0 >= badge->y1 && n.y0 < badge->y1 + 30 && n.name.find(" / ") != std::string::npos;
  });
  ASSERT_TRUE(reasons) << "the reasons under the badge\n" << read(dump_file());
  screenshot(*w, "acceptance-blocked-reasons.png");

  // The pointer: resting on the badge shows them too.
  auto says_why = [&] {
    const auto list = nodes();
    return std::any_of(list.begin(), list.end(), [&](const Node& n) { return n.role == "Label" && n.name == reasons->name; });
  };
  x_->key(XK_Tab);
  ASSERT_TRUE(X11::wait_for([&] { return !says_why(); }, 20s)) << "the focus moved on, and the reasons with it";
  x_->point_at(*w, badge->cx(), badge->cy());
  EXPECT_TRUE(X11::wait_for(says_why, 20s)) << "the badge's tooltip";

  // The details drawer prints them in full under its own badge.
  const auto card = wait_node([](const Node& n) { return n.role == "Button" && n.name == std::string(APP) + " details"; });
  ASSERT_TRUE(card) << read(dump_file());
  x_->point_at(*w, 560, 20);
  x_->click(*w, card->x0 + 10, card->y1 - 60);
  // Slid in (half the window wide) over the card's right part.
  const auto drawer = wait_node([&](const Node& n) {
    return (n.name == "App details" || n.name == "APP DETAILS") && n.x0 < card->x1 - 40;
  });
  ASSERT_TRUE(drawer) << "the drawer opened\n" << read(dump_file());
  const auto in_drawer = wait_node([&](const Node& n) {
    return n.role == "Label" && n.name == reasons->name && n.x0 >= drawer->x0 - 4 && n.y0 > drawer->y1;
  });
  EXPECT_TRUE(in_drawer) << read(dump_file());
  ASSERT_TRUE(at_rest(app, *w)) << "the drawer's slide ends";
  screenshot(*w, "acceptance-blocked-drawer.png");
}

// Open answers at once that the app is being opened; an app that cannot
// start (its program ends with an error at once) is then said not to have
// opened, with the reason.
TEST_F(Acceptance, OpenSaysItOpensTheAppAndWhyItDidNot) {
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  install_first(*w);
  if (HasFatalFailure()) return;
  const std::string opening = std::string("Opening ") + APP + "\u2026";
  // The app's program leaves a mark as it runs: the sign that the open
  // went through to it.
  const fs::path started = home_ / "app-started";
  for (const auto& entry : fs::directory_iterator(app_folder() / "Contents/MacOS")) {
    std::ofstream(entry.path(), std::ios::trunc) << "#!/bin/sh\n: > '" << started.string() << "'\nexit 0\n";
  }
  auto open = wait_button(OPEN);
  ASSERT_TRUE(open);
  click_uncovered(*w, *open);
  EXPECT_TRUE(wait_node([&](const Node& n) { return n.name == opening; }, 30s)) << "the press is answered";
  screenshot(*w, "acceptance-opening.png");
  ASSERT_TRUE(X11::wait_for([&] { return fs::exists(started); }, 60s)) << "the app's program ran";
  // An open that went well tells nothing when it ends; one that failed
  // would say so moments after the program's end.
  EXPECT_FALSE(wait_text("Couldn't open", 4s)) << "the app started";

  // The app's program now fails as it starts.
  for (const auto& entry : fs::directory_iterator(app_folder() / "Contents/MacOS")) {
    std::ofstream(entry.path(), std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  }
  open = wait_button(OPEN);
  ASSERT_TRUE(open);
  click_uncovered(*w, *open);
  const std::string failed = std::string("Couldn't open ") + APP + ": open failed (exit status: 1)";
  EXPECT_TRUE(wait_node([&](const Node& n) { return n.name == failed; }, 20s)) << "the failure is told";
  screenshot(*w, "acceptance-open-failed.png");
}

// An install killed on its way: the next start says so once, and the row
// offers to go on with it, the same after every restart.
TEST_F(Acceptance, AKilledInstallIsToldOnceAndOffersTheSameAfterEachRestart) {
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
    start_install(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "ProgressIndicator"; }, 30s));
    // Killed once part of the file is down, as a person closing the lid would.
    const bool partly_down = X11::wait_for([&] { return downloaded_bytes() > 100'000; }, 20s);
    ASSERT_TRUE(partly_down) << "the download began";
    app.kill_hard();
  }
  const std::string told = std::string("The install of ") + APP + " was interrupted. Try again to finish it.";
  // What the row offers once the start's reports are in: the download goes
  // on where it stopped.
  auto offer = [](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Resume") == 0; };
  std::string offered;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the first start after the kill" : "a later start");
    fs::remove(dump_file());
    Launched again(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << again.stderr_text();
    if (run == 0) {
      EXPECT_TRUE(wait_node([&](const Node& n) { return n.name == told; }, 30s)) << "the interruption is told";
      EXPECT_NE(again.stderr_text().find("an install was interrupted"), std::string::npos) << again.stderr_text();
    }
    search_for_app(*w);
    if (HasFatalFailure()) return;
    const auto shown_offer = wait_node(offer, 30s);
    ASSERT_TRUE(shown_offer) << "the row offers to go on with the install";
    if (run == 0) offered = shown_offer->name;
    EXPECT_EQ(shown_offer->name, offered);
    screenshot(*w, run == 0 ? "acceptance-interrupted-told.png" : "acceptance-interrupted-again.png");
    if (run == 1) {
      // The start tells an interruption before anything it reports later,
      // the row's offer among them: a frame drawn after that offer showed
      // holds the telling if there was one, and the log names each one told
      // (a toast goes again after a while).
      ASSERT_TRUE(drawn_after(again, *w));
      for (const auto& n : nodes()) EXPECT_EQ(n.name.find("was interrupted"), std::string::npos) << "told once only";
      EXPECT_EQ(again.stderr_text().find("an install was interrupted"), std::string::npos)
          << "told once only\n" << again.stderr_text();
    }
    x_->close(*w);
    EXPECT_EQ(again.wait(10s), std::optional<int>(0)) << again.stderr_text();
  }
}

TEST_F(Acceptance, AKilledUpdateLeavesTheAppAndItsRecordWholeAndTheNextTryWorks) {
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    install_first(*w);
    if (HasFatalFailure()) return;

    start_update(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "ProgressIndicator"; }, 30s));
    app.kill_hard();
  }
  EXPECT_EQ(recorded_version(), RECORDED[0]) << "the record still names the installed release";
  EXPECT_EQ(bundle_version(), UPSTREAM[0]) << "the installed app is untouched";

  fs::remove(dump_file());
  Launched again(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << again.stderr_text();
  search_for_app(*w);
  if (HasFatalFailure()) return;
  // The part downloaded before the kill may be offered for resuming.
  auto update = wait_node(
      [](const Node& n) { return n.role == "Button" && n.enabled && (n.name.find(UPDATE) == 0 || n.name.find("Resume") == 0); },
      30s);
  ASSERT_TRUE(update) << "the update is offered again";
  click(*w, *update);
  ASSERT_TRUE(wait_button(OPEN, 60s));
  EXPECT_TRUE(X11::wait_for([&] { return recorded_version() == RECORDED[1]; }, 30s));
  EXPECT_EQ(bundle_version(), UPSTREAM[1]);
}

// Quit and started again while the last check is recent (daily checks, so
// the schedule runs none): the repository's app is listed at once and can be
// installed, from what that check kept and checked again; no product waits
// on "Checking…", and no toast calls the app new. The site is emptied
// before the second start, so nothing of this can come from the server.
TEST_F(Acceptance, ARestartShowsTheLastCheckAtOnceWithoutTheServer) {
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
    ASSERT_TRUE(wait_button(INSTALL, 30s));
    // Long enough on screen to count as seen.
    std::this_thread::sleep_for(2s);
    x_->close(*w);
    ASSERT_EQ(app.wait(30s), std::optional<int>(0)) << app.stderr_text();
  }
  for (const auto& e : fs::directory_iterator(www_.path())) fs::remove_all(e.path());
  fs::remove(dump_file());

  Launched again(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << again.stderr_text();
  EXPECT_TRUE(wait_text(APP, 30s)) << "the repository's app is listed at once";
  EXPECT_TRUE(wait_button(INSTALL, 30s)) << "and offered for install, as the last check found it";
  // Once the replay has told everything it had, and the window has drawn a
  // frame after that, no answer is still to come.
  EXPECT_TRUE(X11::wait_for([&] { return again.stderr_text().find(REPLAYED) != std::string::npos; }, 60s))
      << "the last check's results were shown again\n" << again.stderr_text();
  ASSERT_TRUE(drawn_after(again, *w));
  screenshot(*w, "acceptance-restarted.png");
  const auto list = nodes();
  for (const auto& n : list) {
    EXPECT_EQ(n.name.find("Checking"), std::string::npos) << "\"" << n.name << "\" while no check runs";
    EXPECT_EQ(n.name.find("new app"), std::string::npos) << n.name;
  }
}

// Settings > "Clear cache" with a paused download: the paused download stays
// (the size line says that clearing keeps it, and how much it holds), the
// row still offers it, and its Resume goes on from the kept bytes to the
// installed app; what else the folder held is gone.
TEST_F(Acceptance, ClearCacheKeepsAPausedDownloadAndSaysSo) {
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
  start_install(*w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(X11::wait_for([&] { return downloaded_bytes() > 100'000; }, 20s)) << "the download began";
  const auto pause = wait_node([](const Node& n) { return n.role == "Button" && n.name == "Pause download"; });
  ASSERT_TRUE(pause) << read(dump_file());
  click(*w, *pause);
  auto resumable = [](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Resume download") == 0; };
  auto resume = wait_node(resumable, 20s);
  ASSERT_TRUE(resume) << "the paused download is offered\n" << read(dump_file());
  const std::string offered = resume->name;
  // The partial file alone (the folder holds other files from here on).
  const fs::path downloads = home_ / "Library/Caches/OvLauncher/downloads";
  auto partial_size = [&] {
    std::uintmax_t size = 0;
    std::error_code ec;
    for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".part") size = it->file_size(ec);
    return size;
  };
  const auto kept = partial_size();
  ASSERT_GT(kept, 0u);
  // An installer an earlier session left, which is what clearing is for:
  // larger than the paused download, so the size line shows it went.
  const fs::path leftover = downloads / "sketchpad-2.9.0.dmg";
  std::ofstream(leftover) << std::string(3'000'000, 'o');

  const auto gear = wait_button("Settings");
  ASSERT_TRUE(gear);
  click_uncovered(*w, *gear);
  auto says_kept = [](const Node& n) {
    return n.role == "Label" && n.name.rfind("Clear cache keeps paused downloads (", 0) == 0;
  };
  // Once the report counts the leftover: the size line is more than the
  // paused download holds.
  auto report = wait_node(says_kept, 20s);
  ASSERT_TRUE(report) << "the size line tells of the paused download\n" << read(dump_file());
  const std::string held = report->name.substr(report->name.find('(') + 1,
                                               report->name.find(')') - report->name.find('(') - 1);
  const auto clear =
      wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name == "Clear cache"; });
  ASSERT_TRUE(clear);
  // The size beside the button: all of the folder, or just the paused download.
  auto size_line_is = [&](bool only_kept) {
    return wait_node(
        [&](const Node& n) {
          return n.role == "Label" && n.cy() > clear->y0 && n.cy() < clear->y1 && (n.name == held) == only_kept &&
                 (n.name.ends_with(" KB") || n.name.ends_with(" MB"));
        },
        20s);
  };
  ASSERT_TRUE(size_line_is(false)) << "the folder holds more than the paused download\n" << read(dump_file());
  still_screenshot(*w, "clear-cache-before.png");
  click(*w, *clear);
  EXPECT_TRUE(X11::wait_for([&] { return !fs::exists(leftover); }, 20s)) << "the cache was cleared";
  EXPECT_EQ(partial_size(), kept) << "the paused download was kept";
  EXPECT_TRUE(size_line_is(true)) << "what is left is the paused download\n" << read(dump_file());
  EXPECT_TRUE(wait_node(says_kept, 5s)) << "and the size line still says so";
  still_screenshot(*w, "clear-cache-keeps-paused.png");
  x_->key(XK_Escape);

  resume = wait_node(resumable, 20s);
  ASSERT_TRUE(resume) << "the row still offers the paused download\n" << read(dump_file());
  EXPECT_EQ(resume->name, offered);
  EXPECT_TRUE(wait_node([](const Node& n) { return n.name == "Download paused"; }, 5s));
  still_screenshot(*w, "clear-cache-row-after.png");
  click_uncovered(*w, *resume);
  EXPECT_TRUE(wait_button(OPEN, 60s)) << "the resumed install ends with the app in place";
  EXPECT_EQ(bundle_version(), UPSTREAM[0]);
}

// The signed site as the launcher meets it when its server stops answering:
// the launcher reaches nginx through a relay that can hold every new
// connection (a server that takes the request and says nothing) or go away
// (nothing listens: offline).
class ServerAway : public Acceptance {
 protected:
  std::string site_url() override {
    relay_ = std::make_unique<servers::GatedRelay>(nginx_->port());
    relay_->open();
    return "http://127.0.0.1:" + std::to_string(relay_->port());
  }
  // New connections wait, and get no answer, until the relay goes.
  void silent() { relay_->allow(relay_->arrived()); }
  void offline() { relay_.reset(); }

  // Beside the app, the repository lists one that has no build yet: a good
  // check finds it "Coming soon".
  void more_products(std::vector<kt::Product>& products) override {
    kt::Product coming = products.front();
    coming.id = "inkwell";
    coming.name = COMING;
    coming.app_id = "org.demo.inkwell";
    products.push_back(coming);
  }
  static constexpr const char* COMING = "Inkwell";

  // The app named `name`, found by `query`, reads "Coming soon" in its
  // status and on its disabled action, and nothing says it is not available.
  void expect_coming_soon(Window w, const std::string& query, const std::string& name, const std::string& moment) {
    search_for(w, query, name);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_node([](const Node& n) { return n.role != "Button" && n.name == "Coming soon"; }))
        << moment << ": " << name << "'s status\n" << read(dump_file());
    const auto button = wait_node([](const Node& n) { return n.role == "Button" && n.name == "Coming soon"; }, 5s);
    ASSERT_TRUE(button) << moment << ": " << name << "'s action\n" << read(dump_file());
    EXPECT_FALSE(button->enabled);
    for (const auto& n : nodes()) EXPECT_NE(n.name, "Not available here") << moment << ": " << n.role;
  }

  // What every check that cannot reach the server leaves: no app reads
  // "Build blocked" (nothing is known of any build), and the footer says
  // that the check failed and why.
  void expect_the_check_failed_blocking_nothing(const Launched& app, Window w, const std::string& moment) {
    const auto failed = wait_node(
        [](const Node& n) { return n.role == "Label" && n.name.rfind("Couldn't check for updates: ", 0) == 0; }, 60s);
    EXPECT_TRUE(failed) << moment << ": the footer says the check failed\n" << read(dump_file());
    // The check's end came after all it found; a frame drawn after this
    // call shows anything that came later still.
    ASSERT_TRUE(drawn_after(app, w)) << moment;
    for (const auto& n : nodes()) EXPECT_NE(n.name, "Build blocked") << moment << ": " << n.role;
  }

  std::unique_ptr<servers::GatedRelay> relay_;
};

// A check that could not reach the server learns nothing of any build's
// fit: no app may read "Build blocked", an installed app keeps its version
// and the drawer heads the failure with its cause. A refresh
// with the server stopped after a good check keeps what that check found:
// the installed app's version and Open, its release; the footer says why the
// check failed.
TEST_F(ServerAway, ARefreshWithTheServerStoppedKeepsWhatTheLastCheckFound) {
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  install_first(*w);
  if (HasFatalFailure()) return;
  expect_coming_soon(*w, "inkwell", COMING, "after a good check");
  if (HasFatalFailure()) return;
  search_for_app(*w);
  if (HasFatalFailure()) return;

  offline();
  refresh(*w);
  expect_the_check_failed_blocking_nothing(app, *w, "a refresh with the server stopped");
  EXPECT_TRUE(wait_text(SHOWN[0])) << "the installed build keeps its name";
  EXPECT_TRUE(wait_button(OPEN)) << "and its Open";
  EXPECT_TRUE(wait_node([](const Node& n) { return n.name == "Installed · up to date"; }))
      << "as the last check found it\n" << read(dump_file());
  screenshot(*w, "offline-refresh-card.png");

  // The drawer says the same, with no "Build blocked" heading.
  const auto card = wait_node([](const Node& n) { return n.role == "Button" && n.name == std::string(APP) + " details"; });
  ASSERT_TRUE(card) << read(dump_file());
  x_->point_at(*w, 560, 20);
  x_->click(*w, card->x0 + 10, card->y1 - 60);
  auto in_drawer = [](const Node& n) { return n.name == "App details" || n.name == "APP DETAILS"; };
  ASSERT_TRUE(wait_node(in_drawer)) << "the drawer opened\n" << read(dump_file());
  ASSERT_TRUE(at_rest(app, *w)) << "the drawer's slide ends";
  const auto drawer = wait_node(in_drawer);
  ASSERT_TRUE(drawer);
  for (const auto& n : nodes()) EXPECT_NE(n.name, "Build blocked") << "in the drawer: " << n.role;
  EXPECT_TRUE(wait_node([&](const Node& n) { return n.name == SHOWN[0] && n.x0 >= drawer->x0 - 4; }))
      << read(dump_file());
  screenshot(*w, "offline-refresh-drawer.png");

  // The app the good check found with no build yet is still coming, as
  // that check said: the refresh that reached nothing judges nothing.
  x_->key(XK_Escape);
  EXPECT_TRUE(X11::wait_for([&] { return !wait_node(in_drawer, 0s); }, 10s)) << "the drawer closed";
  expect_coming_soon(*w, "inkwell", COMING, "after a refresh with the server stopped");
  screenshot(*w, "offline-refresh-coming-soon.png");
}

// A first start with nothing answering: nothing is known of any app, so no
// app is blocked or "not available here"; each says it could not be checked
// yet, nothing is offered, and a disabled action says why to the pointer
// resting on it.
TEST_F(ServerAway, AFirstStartWithNothingAnsweringBlocksNothing) {
  offline();
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  expect_the_check_failed_blocking_nothing(app, *w, "a first start offline");
  const auto footer = wait_node(
      [](const Node& n) { return n.role == "Label" && n.name.rfind("Couldn't check for updates: ", 0) == 0; });
  ASSERT_TRUE(footer);
  const auto list = nodes();
  for (const auto& n : list) EXPECT_NE(n.name, "Not available here") << n.role;
  const auto unchecked = std::find_if(list.begin(), list.end(), [](const Node& n) {
    return n.role == "Button" && n.name == "Couldn't check yet";
  });
  ASSERT_NE(unchecked, list.end()) << "the apps say they could not be checked\n" << read(dump_file());
  EXPECT_FALSE(unchecked->enabled);
  screenshot(*w, "offline-first-start.png");

  const Node button = *unchecked;
  x_->point_at(*w, button.cx(), button.cy());
  const auto why = wait_node([&](const Node& n) {
    return n.role == "Label" && n.name == footer->name && n.y0 < button.y1 + 80 && n.y1 > button.y0 - 80;
  });
  ASSERT_TRUE(why) << "the disabled action's tooltip gives the cause\n" << read(dump_file());
  look_drawn(*w, "offline-first-start-why.png", *why);
}

// A stopped check must not store its "couldn't reach … (the launcher is
// quitting)" over the answers that arrived before, or the next start shows
// failures. A good check; a quit during a check against a server that never answers; a
// restart offline: the window lists what the first check found, from the
// answers it kept, without the server.
TEST_F(ServerAway, AQuitDuringACheckKeepsWhatTheLastCheckFoundForTheNextStart) {
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
    ASSERT_TRUE(wait_button(INSTALL, 30s));
    x_->close(*w);
    ASSERT_EQ(app.wait(30s), std::optional<int>(0)) << app.stderr_text();
  }
  const fs::path answers = home_ / "Library/Caches/OvLauncher/channels.json";
  const std::string kept = read(answers);
  ASSERT_FALSE(kept.empty()) << "the check kept its answers";
  {
    silent();
    const int before = relay_->arrived();
    fs::remove(dump_file());
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(wait_text(APP)) << "the last check's app, at once";
    refresh(*w);
    ASSERT_TRUE(relay_->wait_for(before + 1)) << "the check asks the server, which says nothing";
    std::this_thread::sleep_for(500ms);
    screenshot(*w, "quit-during-check.png");
    // Within the quit's limit, counted from the signal.
    app.terminate();
    ASSERT_EQ(app.wait(kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK), std::optional<int>(0))
        << app.stderr_text();
  }
  EXPECT_EQ(read(answers), kept) << "a stopped check writes nothing";
  offline();
  fs::remove(dump_file());
  Launched app(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  EXPECT_TRUE(wait_text(APP, 30s)) << "the app the first check found";
  EXPECT_TRUE(wait_button(INSTALL, 30s)) << "offered for install, as the first check found it\n" << read(dump_file());
  // Once the replay has told everything it had, and the window has drawn a
  // frame after that, no answer is still to come.
  EXPECT_TRUE(X11::wait_for([&] { return app.stderr_text().find(REPLAYED) != std::string::npos; }, 60s))
      << "the first check's results were shown again\n" << app.stderr_text();
  ASSERT_TRUE(drawn_after(app, *w));
  for (const auto& n : nodes()) {
    EXPECT_NE(n.name, "Build blocked") << n.role;
    EXPECT_EQ(n.name.find("quitting"), std::string::npos) << n.name;
  }
  screenshot(*w, "restart-after-quit-during-check.png");
}

// A download that gives up after its reconnection attempts, with the
// pauses between them shortened (the product waits about a hundred seconds
// in all). Started with the server already gone, it says that it could not
// start, and nothing offers a Resume.
TEST_F(ServerAway, ADownloadThatNeverStartedSaysSoAndOffersNoResume) {
  auto e = env();
  e["KELVANE_LAUNCHER_RETRY_PAUSE_MS"] = "100";
  Launched app(home_, {}, e);
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
  search_for_app(*w);
  if (HasFatalFailure()) return;
  const auto install = wait_button(INSTALL, 30s);
  ASSERT_TRUE(install) << "a good check offers the install";
  offline();
  click(*w, *install);
  EXPECT_TRUE(wait_node([](const Node& n) { return n.name.rfind("Reconnecting", 0) == 0; }, 20s))
      << "the row reconnects\n" << read(dump_file());
  still_screenshot(*w, "gave-up-reconnecting.png");
  const std::string told = std::string("The download of ") + APP +
                           " couldn't start because no connection to the server could be made. Try again later.";
  ASSERT_TRUE(wait_node([&](const Node& n) { return n.name == told; }, 60s)) << read(dump_file());
  EXPECT_TRUE(wait_button(INSTALL, 10s)) << "the row offers the install again";
  still_screenshot(*w, "gave-up-never-started.png");
  for (const auto& n : nodes()) EXPECT_EQ(n.name.find("Resume"), std::string::npos) << n.role << ": " << n.name;
  EXPECT_EQ(downloaded_bytes(), 0u);
}

// The server goes away part way through: the download keeps its bytes, and
// the row offers to resume them, as the toast says.
TEST_F(ServerAway, ADownloadThatGaveUpAfterSomeBytesOffersToResumeThem) {
  auto e = env();
  e["KELVANE_LAUNCHER_RETRY_PAUSE_MS"] = "100";
  Launched app(home_, {}, e);
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  ASSERT_TRUE(wait_text(APP)) << "the repository's app is listed";
  start_install(*w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(X11::wait_for([&] { return downloaded_bytes() > 100'000; }, 20s)) << "the download began";
  offline();
  EXPECT_TRUE(wait_node([](const Node& n) { return n.name.rfind("Reconnecting", 0) == 0; }, 20s))
      << "the row reconnects\n" << read(dump_file());
  const std::string told =
      "The download paused because the connection keeps dropping. Press Resume to continue where it stopped.";
  ASSERT_TRUE(wait_node([&](const Node& n) { return n.name == told; }, 60s)) << read(dump_file());
  const auto resume = wait_node(
      [](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Resume download") == 0; }, 10s);
  EXPECT_TRUE(resume) << "the row offers the Resume the toast speaks of\n" << read(dump_file());
  EXPECT_TRUE(wait_node([](const Node& n) { return n.name == "Download paused"; }, 5s));
  still_screenshot(*w, "gave-up-resume-offered.png");
  EXPECT_GT(downloaded_bytes(), 100'000u) << "the bytes were kept";
}

// Quitting while work runs, each way a user (or the system) quits: the
// process ends by itself with exit code 0 within the quit's limit, without
// a crash or a sanitizer report, and leaves its stored files whole. Each
// moment is tried several times with every way.
class Quitting : public Acceptance {
 protected:
  enum class Way { FileQuit, Terminate, CloseWindow };
  static constexpr Way WAYS[] = {Way::FileQuit, Way::Terminate, Way::CloseWindow};
  static constexpr int ROUNDS = 2;
  static const char* name(Way way) {
    switch (way) {
      case Way::FileQuit: return "File > Quit";
      case Way::Terminate: return "SIGTERM";
      case Way::CloseWindow: return "closing the window";
    }
    return "";
  }

  // Every run starts from the settings alone: no records, downloads or apps.
  void fresh_start() {
    fs::remove_all(home_ / "Library");
    fs::remove_all(home_ / "Applications");
    fs::remove(dump_file());
  }

  void quit(Launched& app, Window w, Way way) {
    switch (way) {
      case Way::FileQuit: {
        x_->point_at(w, 700, 400);
        auto file = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.name == "File"; });
        ASSERT_TRUE(file) << "the File menu";
        click(w, *file);
        auto entry = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name == "Quit"; });
        ASSERT_TRUE(entry) << "File > Quit";
        click(w, *entry);
        break;
      }
      case Way::Terminate:
        app.terminate();
        break;
      case Way::CloseWindow:
        x_->close(w);
        break;
    }
  }

  // The end of one run: once the end begins (the backend's stop says so in
  // the log, when the quit's limit has already been counting), the process
  // is gone within that limit, with exit code 0 and nothing reported, and
  // the files it keeps whole.
  void expect_clean_end(Launched& app, Way way, const std::string& moment) {
    EXPECT_TRUE(X11::wait_for([&] { return app.stderr_text().find("quitting: stopping the work") != std::string::npos; },
                              20s))
        << name(way) << " " << moment << ": the end didn't begin\n" << app.stderr_text();
    const auto began = std::chrono::steady_clock::now();
    const auto code = app.wait(kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK);
    EXPECT_LT(std::chrono::steady_clock::now() - began, kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK)
        << name(way) << " " << moment;
    const std::string err = app.stderr_text();
    EXPECT_EQ(code, std::optional<int>(0)) << name(way) << " " << moment << "\n" << err;
    for (const char* report : {"Sanitizer", "runtime error:", "internal error", "terminate called"})
      EXPECT_EQ(err.find(report), std::string::npos) << name(way) << " " << moment << ": " << report << "\n" << err;
    // The settings still hold the repository the user added.
    EXPECT_NE(read(settings_file()).find(key_.public_b64()), std::string::npos) << name(way) << " " << moment;
    // installed.json reads whole (recorded_version checks), and names the
    // app exactly when the app is in place, at that release.
    const std::string recorded = recorded_version();
    const std::string bundle = bundle_version();
    EXPECT_TRUE((recorded.empty() && bundle.empty()) || (recorded == RECORDED[0] && bundle == UPSTREAM[0]))
        << name(way) << " " << moment << ": record \"" << recorded << "\", app \"" << bundle << "\"";
  }
};

TEST_F(Quitting, DuringARefreshThatAServerNeverAnswers) {
  // A second repository on a server that takes the connection and never
  // answers: the check that runs at start waits on it.
  servers::SilentServer silent;
  {
    Settings settings = stored_;
    kelvane_launcher_ui::ov_settings::RepositoryConfig hanging;
    hanging.id = "hanging";
    hanging.url = silent.url("/repo/hanging.json");
    hanging.public_key = key_.public_b64();
    hanging.enabled = true;
    settings.orvik.repositories.push_back(hanging);
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *settings.serialize()}}).ok());
  }
  for (int round = 0; round < ROUNDS; ++round) {
    for (Way way : WAYS) {
      fresh_start();
      Launched app(home_, {}, env());
      auto w = shown();
      ASSERT_TRUE(w) << app.stderr_text();
      ASSERT_TRUE(silent.wait_connected()) << "the check asks the silent server";
      if (round == 0 && way == Way::FileQuit) screenshot(*w, "quit-during-refresh.png");
      quit(app, *w, way);
      if (HasFatalFailure()) return;
      expect_clean_end(app, way, "during a refresh");
    }
  }
}

// A quit is not the user's Cancel: every way of quitting keeps what the
// download fetched.
TEST_F(Quitting, DuringADownload) {
  for (int round = 0; round < ROUNDS; ++round) {
    for (Way way : WAYS) {
      fresh_start();
      Launched app(home_, {}, env());
      auto w = shown();
      ASSERT_TRUE(w) << app.stderr_text();
      start_install(*w);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "ProgressIndicator"; }, 30s))
          << "the download runs";
      ASSERT_TRUE(X11::wait_for([&] { return downloaded_bytes() > 0; }, 20s)) << "the download's first bytes";
      const auto fetched = downloaded_bytes();
      if (round == 0 && way == Way::FileQuit) screenshot(*w, "quit-during-download.png");
      quit(app, *w, way);
      if (HasFatalFailure()) return;
      expect_clean_end(app, way, "during a download");
      // A quit that comes late (a slow machine, the menu's clicks) may find
      // the download whole, or the app in place.
      EXPECT_TRUE(downloaded_bytes() >= fetched || bundle_version() == UPSTREAM[0])
          << name(way) << " threw the download away: " << downloaded_bytes() << " of " << fetched << " bytes kept";
    }
  }
}

// The system ends the launcher (SIGTERM, as at logout) while an app
// downloads: the next start offers to resume the download where it stopped,
// and tells of no interrupted install, for nothing was interrupted.
TEST_F(Quitting, ADownloadStoppedBySigtermIsOfferedToResumeAtTheNextStart) {
  std::uintmax_t kept = 0;
  {
    Launched app(home_, {}, env());
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    start_install(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(X11::wait_for([&] { return downloaded_bytes() > 100'000; }, 20s)) << "the download began";
    quit(app, *w, Way::Terminate);
    expect_clean_end(app, Way::Terminate, "during a download");
    kept = downloaded_bytes();
    ASSERT_GT(kept, 100'000u) << "the quit threw the download away";
  }
  fs::remove(dump_file());
  Launched again(home_, {}, env());
  auto w = shown();
  ASSERT_TRUE(w) << again.stderr_text();
  search_for_app(*w);
  if (HasFatalFailure()) return;
  const auto resume =
      wait_node([](const Node& n) { return n.role == "Button" && n.enabled && n.name.find("Resume download") == 0; }, 30s);
  ASSERT_TRUE(resume) << "the row offers to resume the download";
  screenshot(*w, "quit-sigterm-resume-offered.png");
  // An interruption would have been told before the row's offer (the
  // start tells it first): a frame drawn after the offer showed holds it,
  // and the log names each one told.
  ASSERT_TRUE(drawn_after(again, *w));
  for (const auto& n : nodes()) EXPECT_EQ(n.name.find("was interrupted"), std::string::npos) << "a quit is told as an interruption";
  EXPECT_EQ(again.stderr_text().find("an install was interrupted"), std::string::npos) << again.stderr_text();
  EXPECT_EQ(downloaded_bytes(), kept);

  // Resumed, it finishes from the kept bytes and installs.
  click(*w, *resume);
  EXPECT_TRUE(wait_button(OPEN, 60s)) << "the resumed install ends with the app in place";
  EXPECT_EQ(bundle_version(), UPSTREAM[0]);
}

TEST_F(Quitting, DuringAnInstall) {
  // The install is held where it unpacks the image until the quit is on
  // its way, then goes on.
  const fs::path hold = home_ / "attaching";
  auto e = env();
  e["STAND_IN_HOLD_ATTACH"] = hold.string();
  for (int round = 0; round < ROUNDS; ++round) {
    for (Way way : WAYS) {
      fresh_start();
      fs::remove(hold);
      Launched app(home_, {}, e);
      auto w = shown();
      ASSERT_TRUE(w) << app.stderr_text();
      start_install(*w);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(X11::wait_for([&] { return fs::exists(hold); }, 60s)) << "the install reaches the image";
      if (round == 0 && way == Way::FileQuit) screenshot(*w, "quit-during-install.png");
      quit(app, *w, way);
      if (HasFatalFailure()) return;
      fs::remove(hold);
      expect_clean_end(app, way, "during an install");
    }
  }
}

// A second quit (the tray's Quit, or SIGTERM) that arrives once the window
// has closed, while the end waits for a job's clean-up (the disk image's
// detach, held here): it adds nothing. The end is not cut short by a watchdog
// of its own; the process ends with code 0, by itself, within the one limit
// counted from the first quit, with its files whole.
TEST_F(Quitting, ASecondQuitWhileTheWorkersStopChangesNothing) {
  if (!kelvane_test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
  kelvane_test::PrivateBus bus;
  auto bus_failed = bus.start();
  ASSERT_FALSE(bus_failed) << *bus_failed;
  kelvane_test::PanelDesktop panel;
  auto panel_failed = panel.start(bus.address(), true);
  ASSERT_FALSE(panel_failed) << *panel_failed;

  const fs::path attaching = home_ / "attaching";
  const fs::path detaching = home_ / "detaching";
  auto e = env();
  e["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  e["STAND_IN_HOLD_ATTACH"] = attaching.string();
  e["STAND_IN_HOLD_DETACH"] = detaching.string();
  enum class Second { TrayQuit, Terminate };
  std::size_t registered = 0;
  for (Second second : {Second::TrayQuit, Second::Terminate}) {
    const char* which = second == Second::TrayQuit ? "the tray's Quit" : "SIGTERM";
    SCOPED_TRACE(which);
    fresh_start();
    fs::remove(attaching);
    fs::remove(detaching);
    Launched app(home_, {}, e);
    auto w = shown();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(panel.wait_for_registrations(++registered)) << "the tray icon shows";
    const std::string item = panel.registrations().back().service;
    start_install(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(X11::wait_for([&] { return fs::exists(attaching); }, 60s)) << "the install reaches the image";

    quit(app, *w, Way::FileQuit);
    if (HasFatalFailure()) return;
    // Only the end stops a job here, and the stopped install cleans up
    // after itself: the window loop is over and the end waits for it. Its
    // limit counts from the end's start, which was before this.
    ASSERT_TRUE(X11::wait_for([&] { return fs::exists(detaching); }, 20s)) << app.stderr_text();
    const auto first = std::chrono::steady_clock::now();
    ASSERT_FALSE(app.wait(0ms).has_value()) << "still ending\n" << app.stderr_text();
    if (second == Second::TrayQuit) {
      EXPECT_TRUE(panel.choose(item, "Quit Orvik Launcher"));
    } else {
      app.terminate();
    }

    const auto code = app.wait(kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK);
    const auto took = std::chrono::steady_clock::now() - first;
    fs::remove(detaching);
    const std::string err = app.stderr_text();
    EXPECT_EQ(code, std::optional<int>(0)) << "128 + 15 is an end by the signal\n" << err;
    EXPECT_LT(took, kelvane_launcher_native::backend::QUIT_LIMIT + EXIT_SLACK) << "one limit, from the first quit";
    EXPECT_EQ(err.find("did not answer a quit"), std::string::npos) << "no watchdog cut the end short\n" << err;
    expect_clean_end(app, Way::FileQuit, std::string("and ") + which + " while the workers stop");
  }
}

}  // namespace
