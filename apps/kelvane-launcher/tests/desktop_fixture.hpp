#pragma once
// What every run of the real program under the shared private X server
// starts from: a home folder of the test's own, a connection to the X
// server, a proxy port where nothing answers and a single-instance port of
// the test's own. Include it last: the X headers define names (Status,
// Bool) that other headers use.
#include "access_list.hpp"
#include "launched.hpp"
#include "xvfb.hpp"

#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "x11_support.hpp"

namespace desktop_test {

class DesktopRun : public ::testing::Test {
 protected:
  // `kind` names the home folder, so that a left-over folder says which
  // suite left it.
  explicit DesktopRun(std::string kind) : kind_(std::move(kind)) {}

  void SetUp() override {
    const std::string why = ui_test::shared_xvfb();
    if (!why.empty()) GTEST_SKIP() << why;
    home_ = fs::temp_directory_path() / ("kelvane-" + kind_ + "-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    // The server can turn a connection away for a moment right after the
    // last test's clients were killed; a person's desktop would retry too.
    for (int tries = 0; tries < 40; ++tries) {
      x_.emplace();
      if (x_->ok()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(x_->ok()) << "no connection to the X server";
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Nothing leaves the machine: every address goes through a proxy on
  // loopback where nothing answers; no session bus, so no tray; English.
  std::map<std::string, std::string> base_env() const {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(dead_.port());
    return {{"ALL_PROXY", proxy},
            {"HTTPS_PROXY", proxy},
            {"HTTP_PROXY", proxy},
            {"NO_PROXY", ""},
            {"no_proxy", ""},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
            {"LANG", "en_US.UTF-8"},
            {"LANGUAGE", "en"},
            {"LC_ALL", ""},
            // A single-instance port of this run's own: a launcher running
            // elsewhere on the machine must not take the test's copy over.
            {"KELVANE_LAUNCHER_INSTANCE_PORT", std::to_string(instance_port_)}};
  }

  fs::path settings_file() const { return home_ / ".local/share" / kelvane_build::app_id / "app.ron"; }

  // The window read through its accessibility list, which the program
  // writes to this file when "KELVANE_LAUNCHER_ACCESS_DUMP" names it.
  fs::path dump_file() const { return home_ / "access.tsv"; }
  std::vector<Node> nodes() const { return parse_nodes(read(dump_file())); }
  // The first node for which `pred` holds, once there is one.
  std::optional<Node> wait_node(const std::function<bool(const Node&)>& pred,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::optional<Node> found;
    X11::wait_for(
        [&] {
          for (const auto& n : nodes())
            if (pred(n)) {
              found = n;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }
  fs::path data() const { return home_ / "Library/Application Support/OvLauncher"; }

  // The window with this title once the X server shows it.
  std::optional<Window> shown_window(const char* title, std::chrono::milliseconds limit) {
    std::optional<Window> w;
    X11::wait_for(
        [&] {
          w = x_->find(title);
          return w && x_->viewable(*w);
        },
        limit);
    if (!w || !x_->viewable(*w)) return std::nullopt;
    return w;
  }

  fs::path home_;
  std::optional<X11> x_;
  DeadPort dead_;
  int instance_port_ = free_port();

 private:
  std::string kind_;
};

}  // namespace desktop_test
