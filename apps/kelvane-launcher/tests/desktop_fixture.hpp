#pragma once
// What every run of the real program under the shared private X server
// starts from: a home folder of the test's own, a connection to the X
// server, a proxy port where nothing answers and a single-instance port of
// the test's own. Include it last: the X headers define names (Status,
// Bool) that other headers use.
#include "access_list.hpp"
#include "launched.hpp"
#include "xvfb.hpp"

#include <kelvane_base/log.hpp>
#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "x11_support.hpp"

namespace desktop_test {

// Whether two colours match within `tolerance` in every channel: what the
// screen shows is blended and antialiased, never exact.
inline bool same(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// How much of a rectangle is drawn on: its pixels, within the picture, that
// differ from the background by more than a tolerance.
struct Ink {
  std::size_t pixels = 0, of = 0;
  double share() const { return of ? double(pixels) / double(of) : 0; }
};
inline Ink ink_in(const Pixels& p, int x0, int y0, int x1, int y1, std::array<int, 3> bg, int tolerance) {
  Ink ink;
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x, ++ink.of)
      if (!same(p.at(x, y), bg, tolerance)) ++ink.pixels;
  return ink;
}
// The same against the colour at the rectangle's top-left corner (within
// the picture), which lies on the background for a rectangle round a text.
inline Ink ink_in(const Pixels& p, int x0, int y0, int x1, int y1, int tolerance) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, p.width), y1 = std::min(y1, p.height);
  if (x0 >= x1 || y0 >= y1) return {};
  return ink_in(p, x0, y0, x1, y1, p.at(x0, y0), tolerance);
}

// This computer's system as /etc/os-release names it for people (its
// PRETTY_NAME, unquoted), which the settings' "This computer" shows; empty
// where there is none.
inline std::string os_pretty_name() {
  std::string pretty;
  std::istringstream release(read("/etc/os-release"));
  for (std::string line; std::getline(release, line);)
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      pretty = line.substr(12);
      if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    }
  return pretty;
}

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

  // The same, with the window's accessibility list written to dump_file().
  std::map<std::string, std::string> dump_env() const {
    auto e = base_env();
    e["KELVANE_LAUNCHER_ACCESS_DUMP"] = dump_file().string();
    return e;
  }

  // The same environment with every frame the window makes recorded in the
  // program's log (the runner's trace level), for drawn_after().
  static std::map<std::string, std::string> with_frames(std::map<std::string, std::string> e) {
    e["SPDLOG_LEVEL"] =
        std::string(kelvane_base::log::default_filter_text).append(",kelvane_launcher_ui::toolkit::runner=trace");
    return e;
  }
  // How many frames the program has recorded (started with_frames()).
  static std::size_t frames_drawn(const Launched& app) {
    static constexpr std::string_view FRAME = "kelvane_launcher_ui::toolkit::runner] frame ";
    const std::string log = app.stderr_text();
    std::size_t n = 0;
    for (std::size_t at = log.find(FRAME); at != std::string::npos; at = log.find(FRAME, at + 1)) ++n;
    return n;
  }
  // Returns once the window has drawn a whole frame that began after this
  // call, which took every event that had reached the program by then: the
  // sign that something that would come late has had its moment, in place
  // of a few seconds' sleep. The pointer moves by a pixel from (x, y), which
  // an idle window draws a frame for, and back once that frame is recorded
  // (the first frame counted may have begun before the call); it ends at
  // (x, y), so that input that goes where the pointer is (the wheel) goes
  // where it was meant to.
  bool drawn_after(const Launched& app, Window w, int x = 560, int y = 20) const {
    for (int at : {x + 1, x}) {
      const std::size_t before = frames_drawn(app);
      x_->point_at(w, at, y);
      if (!X11::wait_for([&] { return frames_drawn(app) > before; }, std::chrono::seconds(60))) return false;
    }
    return true;
  }

  // Whether the window's last recorded frame asked for no next one at once:
  // nothing in it moves until something comes (started with_frames()).
  static bool resting(const Launched& app) {
    static constexpr std::string_view FRAME = "kelvane_launcher_ui::toolkit::runner] frame ";
    const std::string log = app.stderr_text();
    const std::size_t last = log.rfind(FRAME);
    if (last == std::string::npos) return false;
    return log.substr(last, log.find('\n', last) - last).find("next at once") == std::string::npos;
  }
  // Returns once the window has come to rest after this call: it has drawn
  // a frame that began after it, and its last frame asked for no next one
  // at once (a panel sliding in or a layout settling does). What it shows
  // then is where a slide ended, however slowly the machine draws.
  bool at_rest(const Launched& app, Window w) const {
    return drawn_after(app, w) && X11::wait_for([&] { return resting(app); }, std::chrono::seconds(60));
  }

  // The first node for which `pred` holds, once it holds still: a dialog or
  // menu moves into place over its first frames, and a click at where it
  // was lands beside it. Still is where it stays over two frames the window
  // drew after it was seen there, or where it is while the window rests
  // (started with_frames()); a busy machine may draw none for seconds.
  std::optional<Node> wait_settled(const Launched& app, const std::function<bool(const Node&)>& pred,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::optional<Node> found = wait_node(pred, limit);
    for (int i = 0; found && i < 40; ++i) {
      const std::size_t seen_at = frames_drawn(app);
      X11::wait_for([&] { return frames_drawn(app) >= seen_at + 2 || resting(app); }, std::chrono::seconds(60));
      const std::optional<Node> again = wait_node(pred);
      if (!again) return std::nullopt;
      const bool same = again->x0 == found->x0 && again->y0 == found->y0 && again->x1 == found->x1 &&
                        again->y1 == found->y1;
      found = again;
      if (same) break;
    }
    return found;
  }

  // Returns once the program has laid its window out `width` wide (the
  // widest clip in its accessibility list ends there) and then drawn a
  // whole frame (started with_frames()): the X server takes a new size at
  // once, the program only in a later frame, and a key pressed in between
  // acts on the controls of the old size.
  bool laid_out_at(const Launched& app, Window w, int width) const {
    const bool laid_out = X11::wait_for(
        [&] {
          int widest = 0;
          for (const auto& n : nodes()) widest = std::max(widest, n.clip_x1);
          return widest == width;
        },
        std::chrono::seconds(60));
    return laid_out && drawn_after(app, w);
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
  // A node of this name and role, once the window has one.
  std::optional<Node> wait_named(const std::string& name, const std::string& role = "Button",
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_node([&](const Node& n) { return n.name == name && n.role == role; }, limit);
  }
  fs::path data() const { return home_ / "Library/Application Support/OvLauncher"; }
  void click(Window w, const Node& n) { x_->click(w, n.cx(), n.cy()); }
  // Clicks a node once nothing drawn after it lies over its centre: a toast
  // (say, the last step's "updated") floats over everything else for a few
  // seconds and would take the click meant for a menu entry under it.
  void click_uncovered(Window w, const Node& n) {
    const bool clear = X11::wait_for(
        [&] {
          const auto list = nodes();
          auto at = std::find_if(list.begin(), list.end(), [&](const Node& m) {
            return m.name == n.name && m.x0 == n.x0 && m.y0 == n.y0 && m.x1 == n.x1 && m.y1 == n.y1;
          });
          if (at == list.end()) return false;
          return std::none_of(std::next(at), list.end(), [&](const Node& m) {
            return m.x0 <= n.cx() && n.cx() < m.x1 && m.y0 <= n.cy() && n.cy() < m.y1;
          });
        },
        std::chrono::seconds(15));
    EXPECT_TRUE(clear) << "\"" << n.name << "\" is still covered or gone";
    click(w, n);
  }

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

  // A picture kept as a test artifact, for a person to look at after a run.
  static void keep(const Pixels& p, const std::string& name) {
    const fs::path file = fs::current_path() / "test-artifacts" / name;
    p.save_png(file);
    std::printf("screenshot: %s\n", file.c_str());
  }

  // What a person sees once the window shows what `ready` looks for: the
  // first frames wait for fonts, which take seconds on a busy machine. The
  // last picture is kept either way.
  Pixels look(Window w, const std::string& name, const std::function<bool(const Pixels&)>& ready) const {
    Pixels p;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (auto next = x_->shot(w)) {
        p = std::move(*next);
        if (ready(p)) break;
      }
      // A picture of the whole window takes a while on a loaded machine;
      // taking them back to back would slow the program being watched.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    keep(p, name);
    return p;
  }

  // The same once the text the access list shows at `at` (a tooltip, which
  // is listed in the frame that measures it and drawn in the next) is on
  // the screen: light letters cover a twentieth of its rectangle.
  Pixels look_drawn(Window w, const std::string& name, const Node& at) const {
    return look(w, name, [&](const Pixels& p) {
      std::size_t light = 0, of = 0;
      for (int y = std::max(0, at.y0); y < std::min(at.y1, p.height); ++y)
        for (int x = std::max(0, at.x0); x < std::min(at.x1, p.width); ++x, ++of) {
          const auto c = p.at(x, y);
          if (std::min({c[0], c[1], c[2]}) > 200) ++light;
        }
      return of > 0 && light * 20 >= of;
    });
  }

  // Closes the window as a person would; the program must then end cleanly.
  void quit(Launched& app, Window w, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    x_->close(w);
    EXPECT_EQ(app.wait(limit), std::optional<int>(0)) << app.stderr_text();
  }

  // The keyboard's focus as the window shows it: the control the ring is
  // on (the access list marks it focused), and the ring itself.
  std::optional<Node> focused() const {
    for (const auto& n : nodes())
      if (n.focused) return n;
    return std::nullopt;
  }
  static bool same_place(const Node& a, const Node& b) {
    return a.name == b.name && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  }
  // The control the ring shows on once it is not `before` (any, without one).
  // The bound only says the key was lost: a loaded machine can take many
  // seconds over the frames between a press and the list that shows it.
  std::optional<Node> wait_focus_moved(const std::optional<Node>& before,
                                       std::chrono::milliseconds limit = std::chrono::seconds(45)) const {
    std::optional<Node> now;
    X11::wait_for(
        [&] {
          now = focused();
          return now && !(before && same_place(*now, *before));
        },
        limit);
    if (now && before && same_place(*now, *before)) return std::nullopt;
    return now;
  }
  // Tab until the ring shows on a control for which `pred` holds.
  std::optional<Node> tab_to(const std::function<bool(const Node&)>& pred, int most) {
    std::optional<Node> at = focused();
    for (int i = 0; i < most && !(at && pred(*at)); ++i) {
      x_->key(XK_Tab);
      at = wait_focus_moved(at);
      if (!at) return std::nullopt;
    }
    return at && pred(*at) ? at : std::nullopt;
  }

  // The focused control once it holds still (a list scrolls it into view
  // over a few frames) with the ring all round it, and the window's picture
  // then (the last one looked at when the ring does not show); nothing when
  // the focus shows nowhere.
  std::optional<std::pair<Node, Pixels>> still_focus(Window w) const {
    std::optional<Node> last;
    std::optional<std::pair<Node, Pixels>> out;
    X11::wait_for(
        [&] {
          const std::optional<Node> now = focused();
          const bool still = now && last && same_place(*now, *last);
          last = now;
          if (!still) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return false;
          }
          std::optional<Pixels> shot = x_->shot(w);
          if (!shot) return false;
          out.emplace(*now, std::move(*shot));
          return ring_shown(out->second, *now) >= ALL_ROUND;
        },
        std::chrono::seconds(45));
    return out;
  }

  // How much of the ring shows along each side of the control (top, bottom,
  // left, right): the share of places where the ring's colour (the accent's
  // saturated blue) lies across its edge, just outside it or, where the
  // control meets the window's edge, just inside.
  static std::array<double, 4> ring_sides(const Pixels& p, const Node& n) {
    auto blue = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
      const auto c = p.at(x, y);
      return c[2] > 150 && c[2] > c[0] + 80 && c[2] > c[1] + 30;
    };
    // The band beside an edge at `at` (x or y): outside the control, or
    // inside it where the window ends there.
    auto across = [&](int at, int limit, bool low_side, const std::function<bool(int)>& any_at) {
      const bool at_window_edge = low_side ? at <= 0 : at >= limit;
      const int from = low_side ? (at_window_edge ? 0 : at - 4) : (at_window_edge ? limit - 3 : at);
      const int to = low_side ? (at_window_edge ? 3 : at) : (at_window_edge ? limit : at + 4);
      for (int k = std::max(from, 0); k < std::min(to, limit); ++k)
        if (any_at(k)) return true;
      return false;
    };
    std::array<double, 4> shown{};
    for (int side = 0; side < 4; ++side) {
      const bool horizontal = side < 2;
      const int a0 = horizontal ? n.x0 : n.y0, a1 = horizontal ? n.x1 : n.y1;
      int seen = 0;
      for (int a = a0; a < a1; ++a) {
        const bool low = side % 2 == 0;
        const int edge = horizontal ? (low ? n.y0 : n.y1) : (low ? n.x0 : n.x1);
        const int limit = horizontal ? p.height : p.width;
        seen += across(std::clamp(edge, 0, limit), limit, low,
                       [&](int k) { return horizontal ? blue(a, k) : blue(k, a); });
      }
      shown[static_cast<std::size_t>(side)] = a1 > a0 ? double(seen) / double(a1 - a0) : 0.0;
    }
    return shown;
  }
  // How much of the ring shows all round (the least of the four sides); a
  // control taller than half the window (a card in the smallest window)
  // shows from its top, with the ring running down both sides out of sight.
  static double ring_shown(const Pixels& p, const Node& n) {
    const auto sides = ring_sides(p, n);
    if (n.y1 - n.y0 > p.height / 2) return std::min({sides[0], sides[2], sides[3]});
    return *std::min_element(sides.begin(), sides.end());
  }
  static constexpr double ALL_ROUND = 0.8;

  fs::path home_;
  std::optional<X11> x_;
  DeadPort dead_;
  int instance_port_ = free_port();

 private:
  std::string kind_;
};

}  // namespace desktop_test
