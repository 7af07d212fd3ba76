// The launcher in Arabic as a reader of it meets it: the built program under
// a private X server, read through its accessibility list and screenshots
// (kept as test artifacts), driven by the X server's test input. Every line
// starts at the right; what the window keeps left to right on purpose (the
// menu bar) stays so.
#include "access_list.hpp"

#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_launcher_ui/views/details_drawer.hpp"

#include <gtest/gtest.h>

#include <fstream>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace storage = kelvane_launcher_ui::toolkit::storage;
namespace tr = kelvane_launcher_ui::i18n::translate;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::Pixels;
using desktop_test::read;
using desktop_test::same;
using desktop_test::X11;
using kelvane_launcher_ui::settings::Settings;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";
constexpr int W = 1120, H = 760;
constexpr int FOOTER = 34;

std::string ar(std::string_view english) {
  const auto lang = kelvane_launcher_ui::i18n::lang::Lang::from_code("ar");
  return std::string(tr::t(*lang, english));
}

// Pixels in the rectangle that differ clearly from the colour at its corner.
std::size_t ink(const Pixels& p, int x0, int y0, int x1, int y1) {
  return desktop_test::ink_in(p, x0, y0, x1, y1, 40).pixels;
}

class ArabicDesktop : public desktop_test::DesktopRun {
 protected:
  ArabicDesktop() : DesktopRun("arabic") {}

  void SetUp() override {
    DesktopRun::SetUp();
    if (IsSkipped()) return;
    Settings arabic = Settings::defaults();
    arabic.language = "ar";
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *arabic.serialize()}}).ok());
  }

  std::optional<Window> shown() { return shown_window(TITLE, 60s); }
};

// The drawer still slides in from the right edge, but its head reads from
// the right: the icon at the right, the close button at the top left, and
// every line of text ends at the right edge.
TEST_F(ArabicDesktop, TheDetailsDrawerReadsFromTheRight) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const std::string details_prefix = ar("{name} details").substr(0, ar("{name} details").find("{name}"));
  const auto card = wait_node([&](const Node& n) {
    return n.role == "Button" && n.name.starts_with(details_prefix) && n.y0 >= 100 && n.y1 < H - FOOTER;
  });
  ASSERT_TRUE(card) << read(dump_file());
  x_->click(*w, card->cx(), card->cy());

  const int drawer_left = W - static_cast<int>(kelvane_launcher_ui::details::drawer_width(W));
  const std::string icon_prefix = ar("{name} icon").substr(0, ar("{name} icon").find("{name}"));
  // The drawer's own nodes: those listed after its close button (the list
  // under it comes first), inside its band.
  std::vector<Node> drawer;
  std::optional<Node> close, icon;
  ASSERT_TRUE(X11::wait_for(
      [&] {
        drawer.clear();
        close.reset();
        icon.reset();
        for (const auto& n : nodes()) {
          if (!close && n.role == "Button" && n.name == ar("Close (Esc)")) close = n;
          else if (close && n.x0 >= drawer_left && n.y0 >= 48 && n.y1 <= H - FOOTER) drawer.push_back(n);
        }
        for (const auto& n : drawer)
          if (n.role == "Image" && n.name.starts_with(icon_prefix)) icon = n;
        // Taken once the slide has ended.
        return close && icon && close->x0 >= drawer_left && close->x0 <= drawer_left + 40;
      },
      20s))
      << read(dump_file());
  EXPECT_GT(icon->x1, W - 100) << "the icon at the drawer's right edge";
  EXPECT_GT(icon->cx(), close->cx());
  EXPECT_LT(close->y1, icon->y0) << "above the head";

  // Every label of the drawer ends at its right side: none lies in its left half.
  const int middle = drawer_left + (W - drawer_left) / 2;
  std::size_t labels = 0;
  for (const auto& n : drawer) {
    if (n.role != "Label" || n.name.empty()) continue;
    ++labels;
    EXPECT_GT(n.x1, middle) << n.name << " [" << n.x0 << ", " << n.x1 << "]";
  }
  EXPECT_GT(labels, 0u) << read(dump_file());

  // The close button's cross drawn at the top left of the panel.
  const Pixels p = look(*w, "desktop-drawer-ar.png", [&](const Pixels& p) {
    return ink(p, icon->x0, icon->y0, icon->x1, icon->y1) > 200 &&
           ink(p, close->x0 + 4, close->y0 + 4, close->x1 - 4, close->y1 - 4) > 10;
  });
  EXPECT_GT(ink(p, close->x0 + 4, close->y0 + 4, close->x1 - 4, close->y1 - 4), 10u) << "the close button drawn";
  EXPECT_GT(ink(p, icon->x0, icon->y0, icon->x1, icon->y1), 200u) << "the icon is drawn where the list says";
  quit(app, *w);
}

// The footer is mirrored: its status starts at the right edge beside the
// navigation panel, the platform text and links sit at its left end.
TEST_F(ArabicDesktop, TheFooterReadsFromTheRight) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto prefix = [](const std::string& text) { return text.substr(0, text.find('{')); };
  const std::string platforms[] = {prefix(ar("Installing for {platform}")), prefix(ar("Downloads for {platform}")),
                                   ar("No downloads for this system")};
  const auto is_platform = [&](const Node& n) {
    for (const auto& p : platforms)
      if (n.name.starts_with(p)) return true;
    return false;
  };
  // With no server here the check fails, and the footer says why.
  const std::string statuses[] = {prefix(ar("Checked {ago}")), ar("Not checked yet"), ar("Checking for updates…"),
                                  prefix(ar("Couldn't check for updates: {f}"))};
  const auto is_status = [&](const Node& n) {
    for (const auto& p : statuses)
      if (n.name.starts_with(p)) return true;
    return false;
  };
  std::optional<Node> platform, status;
  ASSERT_TRUE(X11::wait_for(
      [&] {
        platform.reset();
        status.reset();
        for (const auto& n : nodes()) {
          if (n.role != "Label" || n.y0 < H - FOOTER) continue;
          if (is_platform(n))
            platform = n;
          else if (is_status(n))
            status = n;
        }
        return platform && status;
      },
      20s))
      << read(dump_file());
  // The platform text starts the row at the left edge; the status ends it
  // at the right, beside the navigation panel.
  EXPECT_LT(platform->x0, 40) << platform->name;
  EXPECT_GT(status->x0, platform->x1) << status->name;
  EXPECT_GT(status->x1, W / 2) << status->name;
  std::size_t links = 0;
  for (const auto& n : nodes()) {
    if (n.role != "Link" || n.y0 < H - FOOTER) continue;
    ++links;
    EXPECT_GT(n.x0, platform->x1) << n.name << ": the links after the platform text";
    EXPECT_LT(n.x1, status->x0) << n.name << ": the links before the status";
  }
  EXPECT_GT(links, 0u) << read(dump_file());
  const Pixels p = look(*w, "desktop-footer-ar.png", [&](const Pixels& p) {
    return ink(p, status->x0, status->y0, status->x1, status->y1) > 20 &&
           ink(p, platform->x0, platform->y0, platform->x1, platform->y1) > 20;
  });
  EXPECT_GT(ink(p, status->x0, status->y0, status->x1, status->y1), 20u) << "the status drawn at the right";
  EXPECT_GT(ink(p, platform->x0, platform->y0, platform->x1, platform->y1), 20u) << "the platform text at the left";
  quit(app, *w);
}

// The menu bar keeps its left-to-right order (File first, at the left), but
// the menus read from the right: their entries end at the right edge and a
// submenu's chevron points to the left at the row's left end. With the menu
// at the window's left edge there is no room for the submenu on its left,
// so it opens on the right without covering its menu.
TEST_F(ArabicDesktop, MenusReadFromTheRightInALeftToRightMenuBar) {
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto file = wait_named(ar("File"));
  const auto view = wait_named(ar("View"));
  ASSERT_TRUE(file && view) << read(dump_file());
  EXPECT_LE(file->x1, view->x0) << "the menu bar stays left to right";
  x_->click(*w, view->cx(), view->cy());
  const auto language = wait_named(ar("Language"));
  ASSERT_TRUE(language) << read(dump_file());
  x_->point_at(*w, language->cx(), language->cy());
  // The first placement waits for the submenu's width (a pass that is not
  // shown); then it stands beside its menu, not over it.
  std::optional<Node> english, fresh;
  EXPECT_TRUE(X11::wait_for(
      [&] {
        english = wait_named("English", "Button", 10ms);
        fresh = wait_named(ar("Language"), "Button", 10ms);
        return english && fresh && (english->x0 >= fresh->x1 || english->x1 <= fresh->x0);
      },
      10s))
      << read(dump_file());
  ASSERT_TRUE(english && fresh);
  // Back onto the row without touching the submenu: the chevron at the row's
  // left end, pointing left (its tip, the leftmost ink, at the middle row).
  x_->point_at(*w, fresh->x1 - 4, fresh->cy());
  const int h = fresh->y1 - fresh->y0;
  const Pixels p = look(*w, "desktop-menu-ar.png", [&](const Pixels& p) {
    return ink(p, fresh->x0 + 2, fresh->y0 + 2, fresh->x0 + h, fresh->y1 - 2) > 6;
  });
  EXPECT_GT(ink(p, fresh->x0 + 2, fresh->y0 + 2, fresh->x0 + h, fresh->y1 - 2), 6u) << "the chevron at the left end";
  const auto bg = p.at(fresh->x0 + 1, fresh->y0 + 1);
  int tip_y = -1, tip_x = W;
  for (int y = fresh->y0 + 2; y < fresh->y1 - 2; ++y)
    for (int x = fresh->x0 + 2; x < fresh->x0 + h; ++x)
      if (!same(p.at(x, y), bg, 40) && x < tip_x) tip_x = x, tip_y = y;
  EXPECT_NEAR(tip_y, fresh->cy(), 3) << "a chevron pointing left has its leftmost point in the middle";
  x_->key(XK_Escape);
  quit(app, *w);
}

// A toast shows at the bottom left, away from the navigation panel that the
// right side holds in Arabic.
TEST_F(ArabicDesktop, AToastAppearsAtTheBottomLeft) {
  std::ofstream(settings_file()) << "{\n    \"settings\": \"(language: oops\",\n}";
  auto e = dump_env();
  e["KELVANE_LAUNCHER_LOCALE"] = "ar_EG.UTF-8";
  Launched app(home_, {}, e);
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto toast = wait_node([](const Node& n) {
    return n.role == "Button" && n.name.find("app.ron.unreadable-") != std::string::npos;
  });
  ASSERT_TRUE(toast) << read(dump_file());
  EXPECT_LE(toast->x0, 24);
  EXPECT_LT(toast->x1, W / 2);
  EXPECT_GT(toast->y1, H / 2);
  const Pixels p = look(*w, "desktop-toast-ar.png", [&](const Pixels& p) {
    return ink(p, toast->x0 + 4, toast->y0 + 4, toast->x1 - 4, toast->y1 - 4) > 40;
  });
  EXPECT_GT(ink(p, toast->x0 + 4, toast->y0 + 4, toast->x1 - 4, toast->y1 - 4), 40u) << "drawn where the list says";
  quit(app, *w);
}

// Settings: every label ends clear of the scroll bar, this computer's
// system (a left-to-right name with brackets) among them.
TEST_F(ArabicDesktop, SettingsKeepTheirTextClearOfTheScrollBar) {
  const std::string pretty = desktop_test::os_pretty_name();
  Launched app(home_, {}, dump_env());
  auto w = shown();
  ASSERT_TRUE(w) << app.stderr_text();
  const auto gear = wait_named(ar("Settings"));
  ASSERT_TRUE(gear) << read(dump_file());
  x_->click(*w, gear->cx(), gear->cy());
  const auto done = wait_named(ar("Done"));
  ASSERT_TRUE(done) << read(dump_file());
  const auto title = wait_named(ar("Settings"), "Label");
  ASSERT_TRUE(title) << read(dump_file());
  // The scroll bar runs along the right edge of the area that "Done" closes.
  const int bar_left = done->x1 - 8;
  // The dialog's labels: listed after its title (the window under it comes
  // first), inside its scrolled area.
  auto check_clear = [&](const std::vector<Node>& list) {
    std::size_t seen = 0;
    bool after_title = false;
    for (const auto& n : list) {
      if (n.role == "Label" && n.name == ar("Settings") && n.y0 == title->y0) after_title = true;
      if (!after_title || n.role != "Label" || n.y0 <= title->y1 || n.y1 >= done->y0 || n.name.empty()) continue;
      ++seen;
      EXPECT_LE(n.x1, bar_left - 4) << n.name;
    }
    return seen;
  };
  EXPECT_GT(check_clear(nodes()), 0u) << read(dump_file());
  // The dialog in view, its "Done" button drawn.
  look(*w, "desktop-settings-ar.png",
       [&](const Pixels& p) { return ink(p, done->x0 + 4, done->y0 + 4, done->x1 - 4, done->y1 - 4) > 20; });

  // This computer's system further down the same column: clear of the bar
  // too (its order, brackets and all, is the bidirectional layout's, tested
  // against ICU with the layout).
  if (pretty.empty()) GTEST_SKIP() << "no /etc/os-release here";
  const auto name = wait_named(pretty, "Label");
  ASSERT_TRUE(name) << read(dump_file());
  EXPECT_LE(name->x1, bar_left - 4);
  EXPECT_GT(name->x1, bar_left - 40) << "ending at the column's right edge";
  quit(app, *w);
}

}  // namespace
