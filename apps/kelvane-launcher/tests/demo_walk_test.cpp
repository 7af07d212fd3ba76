// The demo walked as a new user walks it, in the real program under a
// private X server: the demo's generator writes its signed channel, core
// repository and Tamsel documents for the maker's download address, a real
// nginx serves them over TLS on 127.0.0.1 with a certificate for that name,
// and the program (built with the key and certificate authority that this
// build tree made for the walk, as the demo build carries its own) reaches
// it through a proxy that tunnels every connection there, and installs with
// the build's macOS stand-ins. Every step is checked in the
// window, through its accessibility list, and on disk; screenshots of the
// steps are kept as test artifacts.
#include "access_list.hpp"
#include "connect_tunnel.hpp"
#include "generic_site.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::read;
using desktop_test::X11;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";
constexpr const char* TAMSEL = "Tamsel";
// The folder the launcher knows Tamsel by, and the version the demo's
// installer carries.
constexpr const char* TAMSEL_APP = "Wrenfold Tamsel.app";
constexpr const char* TAMSEL_VERSION = "3.1.0";

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Whether a process of this computer runs a program inside `folder` (the
// demo's apps run for a few seconds).
bool runs_from(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string cmdline = read(entry.path() / "cmdline");
    if (cmdline.find(folder.string() + "/Contents/MacOS/") != std::string::npos) return true;
  }
  return false;
}

// The host of an address (or a bare host name) the program is built with.
std::string host_of(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  return std::string(address.substr(0, address.find_first_of(":/")));
}

class DemoWalk : public desktop_test::DesktopRun {
 protected:
  DemoWalk() : DesktopRun("demo-walk") {}

  void SetUp() override {
    DesktopRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A server certificate for the maker's download host from the
    // authority the walk's program trusts.
    const std::string ca = std::string(KELVANE_DEMO_WALK_KEYS);
    const std::string d = tls_.path().string();
    test_support::write_file(tls_ / "ext.cnf",
                             "subjectAltName=DNS:" + host_of(kelvane_build::download_base) +
                                 ",DNS:" + host_of(kelvane_build::github_api) + ",DNS:" +
                                 host_of(kelvane_build::github_web) + ",DNS:" + host_of(kelvane_build::feed_host) +
                                 "\nbasicConstraints=CA:FALSE\n");
    ASSERT_EQ(run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/server.key -out " + d +
                  "/server.csr -subj /CN=127.0.0.1"),
              0);
    ASSERT_EQ(run("openssl x509 -req -in " + d + "/server.csr -CA " + ca + "/ca.pem -CAkey " + ca +
                  "/ca.key -CAserial " + d + "/ca.srl -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " +
                  d + "/ext.cnf"),
              0);
    const servers::Tls tls{tls_ / "server.pem", tls_ / "server.key", fs::path(ca) / "ca.pem"};
    nginx_ = std::make_unique<servers::Nginx>(www_.path(), "", &tls);
    ASSERT_TRUE(nginx_->ok());
    tunnel_ = std::make_unique<desktop_test::ConnectTunnel>(nginx_->port());
    // The generator's keys: the built-in one the program carries, and the
    // code-signing key of the demo's generic apps (as the demo's scripts
    // make it).
    fs::copy_file(fs::path(ca) / "builtin.pem", keys_ / "builtin.pem");
    ASSERT_EQ(run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                  (keys_ / "codesign.pem").string() + "' && openssl pkey -in '" + (keys_ / "codesign.pem").string() +
                  "' -pubout -out '" + anchor().string() + "'"),
              0);
  }
  fs::path anchor() const { return keys_ / "codesign-anchor.pem"; }

  // The demo's signed site, as "bash scripts/run.sh" makes it, for the
  // maker's download address.
  void generate() {
    const std::string base_ = kelvane_build::download_base;
    const std::string generate = std::string("'") + KELVANE_DEMO_WALK_GENERATOR + "' --root '" +
                                 www_.path().string() + "' --base '" + base_ + "' --keys '" + keys_.path().string() +
                                 "' --release 1";
    ASSERT_EQ(run(generate), 0) << generate;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("access list:\n%s\n", read(dump_file()).c_str());
      std::printf("installed.json:\n%s\n", read(data() / "installed.json").c_str());
      const std::string log = read(data() / "logs/ovlauncher.log");
      std::printf("the launcher's log (its end):\n%s\n", log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
    }
    DesktopRun::TearDown();
  }

  // Every address goes through the tunnel to the demo's server.
  std::map<std::string, std::string> env() const {
    auto e = with_frames(base_env());
    e["ALL_PROXY"] = e["HTTPS_PROXY"] = e["HTTP_PROXY"] = tunnel_->url();
    e["KELVANE_LAUNCHER_ACCESS_DUMP"] = dump_file().string();
    return e;
  }

  fs::path app_folder() const { return home_ / "Applications" / TAMSEL_APP; }
  fs::path trashed() const { return home_ / ".local/share/Trash/files" / TAMSEL_APP; }

  // Tamsel's record in installed.json: its version, or "" when it has none.
  std::string recorded_version() const {
    const auto doc = nlohmann::json::parse(read(data() / "installed.json"), nullptr, false);
    if (doc.is_discarded() || !doc.contains("apps") || !doc["apps"].contains("ovtamsel")) return "";
    return doc["apps"]["ovtamsel"].value("version", "");
  }

  std::optional<Node> wait_button(const std::string& name, std::chrono::milliseconds limit = 30s) const {
    return wait_node([&](const Node& n) { return n.role == "Button" && n.enabled && n.name == name; }, limit);
  }
  std::optional<Node> wait_text(const std::string& part, std::chrono::milliseconds limit = 30s) const {
    return wait_node([&](const Node& n) { return n.name.find(part) != std::string::npos; }, limit);
  }
  bool shows(const std::string& part) const {
    const auto list = nodes();
    return std::any_of(list.begin(), list.end(), [&](const Node& n) { return n.name.find(part) != std::string::npos; });
  }

  // The navigation panel's count of installed apps among those the search
  // shows: the number beside its "Installed" row.
  std::optional<int> installed_count() const {
    const auto list = nodes();
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const Node& row = list[i];
      const Node& count = list[i + 1];
      if (row.role != "Button" || row.name != "Installed" || count.role != "Label") continue;
      if (count.cy() < row.y0 || count.cy() > row.y1 || count.name.empty() ||
          count.name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      return std::stoi(count.name);
    }
    return std::nullopt;
  }

  // Narrows the list to Tamsel, as a user looking for it would.
  void search_for_tamsel(Window w) {
    x_->point_at(w, 700, 400);
    x_->key(XK_f, {XK_Control_L});
    ASSERT_TRUE(wait_node([](const Node& n) { return n.role == "TextEdit" && n.selected; }))
        << "Ctrl+F puts the keyboard in the search";
    x_->type("tamsel");
    ASSERT_TRUE(X11::wait_for([&] { return shows(TAMSEL) && !shows("Orvik Notes"); }, 30s))
        << "the search narrows the list to Tamsel";
  }

  // The row's Open button, once Tamsel is installed.
  std::optional<Node> row_open() const { return wait_button("Open"); }
  // The "…" button in Tamsel's row, beside its Open button.
  std::optional<Node> row_menu(const Node& open) const {
    return wait_node([&](const Node& n) {
      return n.role == "Button" && n.name == "\u2026" && n.cy() > open.y0 - 8 && n.cy() < open.y1 + 8;
    });
  }
  // The entry of the row's menu whose name starts with `starts` (the row's
  // own Open button is not one).
  std::optional<Node> menu_entry(const Launched& app, Window w, const std::string& starts) {
    auto open = row_open();
    if (!open) return std::nullopt;
    auto menu = row_menu(*open);
    if (!menu) return std::nullopt;
    click_uncovered(w, *menu);
    return wait_settled(app, [&](const Node& n) {
      const bool row_button = n.x0 == open->x0 && n.y0 == open->y0 && n.x1 == open->x1 && n.y1 == open->y1;
      return n.role == "Button" && n.enabled && n.name.rfind(starts, 0) == 0 && !row_button;
    });
  }

  void screenshot(Window w, const std::string& name) {
    if (auto p = x_->shot(w)) {
      const fs::path file = fs::current_path() / "test-artifacts" / name;
      p->save_png(file);
      std::printf("screenshot: %s\n", file.c_str());
    }
  }

  // The generic program's site, as the demo's generator writes it: the
  // release-information feed knows two apps, the source-hosting service a
  // third as well; the apps are code-signed with the walk's key.
  void publish_generic_site() {
    const std::string prefix(kelvane_build::product_bundle_prefix);
    auto script = [](const std::string& name) { return "#!/bin/sh\necho '" + name + " (demo app) is running' >&2\nsleep 8\n"; };
    const std::vector<kelvane_demo::GenericApp> apps{
        {"ovnotes", "Orvik Notes.app", prefix + "notes", "Orvik Notes", "1.0.0", "Notes", script("Orvik Notes")},
        {"ovcalendar", "Orvik Calendar.app", prefix + "calendar", "Orvik Calendar", "2.3.0", "Calendar",
         script("Orvik Calendar")},
        {"ovstudio", "Orvik Studio.app", prefix + "studio", "Orvik Studio", "0.9.0", "Studio", script("Orvik Studio"),
         false}};
    // One server answers for the service's API and web hosts and the
    // feed's: their paths do not meet.
    const kelvane_native_testing::SignedSite site(www_.path(), kelvane_build::github_web);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    kelvane_demo::publish_generic(site, scratch_.path(), {"", "", "v1/vandrel_apps/release_info"},
                                  {keys_ / "codesign.pem", std::string(kelvane_build::signing_team)}, apps,
                                  now - 14 * 24 * 3600, now);
  }

  test_support::TempDir www_, keys_, tls_, scratch_;
  std::unique_ptr<servers::Nginx> nginx_;
  std::unique_ptr<desktop_test::ConnectTunnel> tunnel_;
};

// Tamsel as the demo offers it: installed from its row, shown installed in
// its version and counted, opened and uninstalled from its menu into the
// Trash, and listed as not installed again after a refresh and a restart.
TEST_F(DemoWalk, TamselInstallsOpensAndUninstallsLikeEveryOtherApp) {
  ASSERT_NO_FATAL_FAILURE(generate());
  std::optional<int> count_before;
  {
    Launched app(home_, {}, env(), KELVANE_DEMO_WALK_EXE);
    auto w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    search_for_tamsel(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_text("Available to install")) << "its row says it can be installed";
    auto install = wait_button("Install");
    ASSERT_TRUE(install) << "its row offers Install";
    ASSERT_TRUE(X11::wait_for([&] { return installed_count().has_value(); }, 20s)) << "the Installed count shows";
    count_before = installed_count();
    screenshot(*w, "demo-walk-tamsel-offered.png");

    click(*w, *install);
    ASSERT_TRUE(wait_button("Open", 90s)) << "the installed Tamsel can be opened";
    EXPECT_TRUE(wait_text(std::string("Installed ") + TAMSEL_VERSION)) << "its row names the installed version";
    EXPECT_TRUE(X11::wait_for([&] { return !shows("Available to install"); }, 10s));
    EXPECT_TRUE(X11::wait_for([&] { return installed_count() == *count_before + 1; }, 20s))
        << "the Installed count rises by one";
    EXPECT_TRUE(fs::is_directory(app_folder()));
    EXPECT_FALSE(recorded_version().empty()) << "installed.json records it";
    screenshot(*w, "demo-walk-tamsel-installed.png");

    // Its menu offers Open and Uninstall; Open says it opens Tamsel.
    auto open = menu_entry(app, *w, "Open");
    ASSERT_TRUE(open) << "the row's menu offers Open";
    EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "Button" && n.enabled && n.name.rfind("Uninstall", 0) == 0; }))
        << "the row's menu offers Uninstall";
    screenshot(*w, "demo-walk-tamsel-menu.png");
    click_uncovered(*w, *open);
    EXPECT_TRUE(wait_text(std::string("Opening ") + TAMSEL)) << "opening gives feedback";
    EXPECT_TRUE(X11::wait_for([&] { return runs_from(app_folder()); }, 20s)) << "the app itself runs";
    screenshot(*w, "demo-walk-tamsel-opening.png");
    // A running app is not removed; the demo's app ends by itself.
    ASSERT_TRUE(X11::wait_for([&] { return !runs_from(app_folder()); }, 60s)) << "the app ended";

    // Uninstalled from the same menu, after the dialog's question, into the
    // desktop's Trash.
    auto uninstall = menu_entry(app, *w, "Uninstall");
    ASSERT_TRUE(uninstall);
    click_uncovered(*w, *uninstall);
    auto confirm = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name == "Uninstall"; });
    ASSERT_TRUE(confirm) << "the uninstall dialog asks first";
    click_uncovered(*w, *confirm);
    EXPECT_TRUE(X11::wait_for([&] { return !fs::exists(app_folder()); }, 30s)) << "Tamsel is gone";
    EXPECT_TRUE(fs::is_directory(trashed())) << "into the Trash";
    EXPECT_TRUE(X11::wait_for([&] { return recorded_version().empty(); }, 10s)) << "installed.json forgets it";
    EXPECT_TRUE(wait_button("Install")) << "it can be installed again";
    EXPECT_TRUE(X11::wait_for([&] { return installed_count() == count_before; }, 20s));

    // A refresh finds it not installed still.
    x_->point_at(*w, 700, 400);
    x_->key(XK_r, {XK_Control_L});
    EXPECT_TRUE(wait_text("Available to install", 30s));
    EXPECT_TRUE(wait_button("Install"));
    EXPECT_FALSE(shows(std::string("Installed ") + TAMSEL_VERSION));
    screenshot(*w, "demo-walk-tamsel-uninstalled.png");
    x_->close(*w);
    EXPECT_EQ(app.wait(15s), std::optional<int>(0)) << app.stderr_text();
  }

  // And so does the next start.
  Launched again(home_, {}, env(), KELVANE_DEMO_WALK_EXE);
  auto w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << again.stderr_text();
  search_for_tamsel(*w);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_button("Install")) << "listed as not installed after a restart";
  EXPECT_TRUE(wait_text("Available to install"));
  EXPECT_FALSE(shows(std::string("Installed ") + TAMSEL_VERSION));
  EXPECT_TRUE(X11::wait_for([&] { return installed_count() == count_before; }, 20s));
  screenshot(*w, "demo-walk-tamsel-restarted.png");
  x_->close(*w);
  EXPECT_EQ(again.wait(15s), std::optional<int>(0)) << again.stderr_text();
}

// The generic program against the demo's release-information feed and
// source-hosting documents: its apps offer Install, one installs from a
// click and shows installed, and uninstalls into the Trash.
TEST_F(DemoWalk, TheGenericProgramListsInstallsAndUninstallsTheDemosApps) {
  publish_generic_site();
  auto e = env();
  e["KELVANE_CODESIGN_ANCHOR"] = anchor().string();
  Launched app(home_, {}, e, KELVANE_GENERIC_DEMO_WALK_EXE);
  auto w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();

  // A button of an app's card, once the card shows it.
  auto in_card = [&](const std::string& name, const std::function<bool(const Node&)>& pred,
                     std::chrono::milliseconds limit = 30s) -> std::optional<Node> {
    std::optional<Node> found;
    X11::wait_for(
        [&] {
          const auto list = nodes();
          const auto card = std::find_if(list.begin(), list.end(),
                                         [&](const Node& n) { return n.role == "Button" && n.name == name + " details"; });
          if (card == list.end()) return false;
          for (const auto& n : list)
            if (&n != &*card && n.x0 >= card->x0 && n.x1 <= card->x1 && n.y0 >= card->y0 && n.y1 <= card->y1 &&
                pred(n)) {
              found = n;
              return true;
            }
          return false;
        },
        limit);
    return found;
  };
  auto button = [](const std::string& name) {
    return [name](const Node& n) { return n.role == "Button" && n.enabled && n.name == name; };
  };
  auto filter_count = [&](const std::string& filter) -> std::optional<int> {
    for (const auto& n : nodes())
      if (n.role == "Button" && n.name.rfind(filter + " ", 0) == 0 &&
          n.name.find_first_not_of("0123456789", filter.size() + 1) == std::string::npos)
        return std::stoi(n.name.substr(filter.size() + 1));
    return std::nullopt;
  };

  // Every demo app offers Install, those the feed knows and the one only the
  // service knows; the footer names both sources.
  for (const char* name : {"Orvik Notes", "Orvik Calendar", "Orvik Studio"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(in_card(name, button("Install"))) << "offers Install";
    EXPECT_TRUE(in_card(name, [](const Node& n) { return n.name == "Available to install"; }));
  }
  EXPECT_TRUE(wait_text("using Orvik API and GitHub"));
  ASSERT_TRUE(X11::wait_for([&] { return filter_count("Installed") == 0; }, 20s)) << "nothing installed yet";
  screenshot(*w, "demo-walk-generic-listed.png");

  // Installed with a click: downloaded from the service's address, checked
  // against the feed's digest and the app's code signature.
  const fs::path notes = home_ / "Applications" / "Orvik Notes.app";
  auto install = in_card("Orvik Notes", button("Install"));
  ASSERT_TRUE(install);
  click(*w, *install);
  ASSERT_TRUE(in_card("Orvik Notes", button("Open"), 90s)) << "the installed app can be opened";
  EXPECT_TRUE(in_card("Orvik Notes", [](const Node& n) { return n.name.rfind("Installed", 0) == 0; }))
      << "its card says it is installed";
  EXPECT_TRUE(X11::wait_for([&] { return filter_count("Installed") == 1; }, 20s)) << "the Installed filter counts it";
  EXPECT_TRUE(fs::is_directory(notes));
  EXPECT_TRUE(in_card("Orvik Calendar", button("Install"))) << "the others are still offered";
  screenshot(*w, "demo-walk-generic-installed.png");

  // Uninstalled from the card's menu, after the dialog's question, into the
  // desktop's Trash.
  auto menu = in_card("Orvik Notes", button("\u2026"));
  ASSERT_TRUE(menu);
  click_uncovered(*w, *menu);
  auto uninstall = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name.rfind("Uninstall", 0) == 0; });
  ASSERT_TRUE(uninstall) << "the card's menu offers Uninstall";
  // The menu's own frame is listed after its entries.
  click(*w, *uninstall);
  auto confirm = wait_settled(app, [](const Node& n) { return n.role == "Button" && n.enabled && n.name == "Uninstall"; });
  ASSERT_TRUE(confirm) << "the uninstall dialog asks first";
  click_uncovered(*w, *confirm);
  EXPECT_TRUE(X11::wait_for([&] { return !fs::exists(notes); }, 30s)) << "the app is gone";
  EXPECT_TRUE(fs::is_directory(home_ / ".local/share/Trash/files/Orvik Notes.app")) << "into the Trash";
  EXPECT_TRUE(in_card("Orvik Notes", button("Install"))) << "it can be installed again";
  EXPECT_TRUE(X11::wait_for([&] { return filter_count("Installed") == 0; }, 20s));
  screenshot(*w, "demo-walk-generic-uninstalled.png");
  x_->close(*w);
  EXPECT_EQ(app.wait(15s), std::optional<int>(0)) << app.stderr_text();
}

}  // namespace
