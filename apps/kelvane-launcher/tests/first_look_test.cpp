// What a newcomer meets first, in the built programs under a private X
// server: how the window appears, whether everything fits in a small
// window, and the add-repository dialog as it opens. Screenshots of each
// place are kept as test artifacts.
#include "access_list.hpp"

#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace storage = kelvane_launcher_ui::toolkit::storage;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::Pixels;
using desktop_test::read;
using desktop_test::same;
using desktop_test::X11;
using kelvane_launcher_ui::settings::Settings;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";

struct Program {
  const char* name;  // in artifact names
  const char* path;
};
const Program PROGRAMS[] = {{"branded", KELVANE_LAUNCHER_EXE}, {"generic", KELVANE_GENERIC_LAUNCHER_EXE}};

// Share of the rectangle's pixels that differ from `bg`.
double ink_share(const Pixels& p, int x0, int y0, int x1, int y1, std::array<int, 3> bg) {
  return desktop_test::ink_in(p, x0, y0, x1, y1, bg, 24).share();
}

class FirstLook : public desktop_test::DesktopRun {
 protected:
  FirstLook() : DesktopRun("first-look") {}

  std::map<std::string, std::string> env(const std::string& locale = "en_US.UTF-8") const {
    auto e = dump_env();
    e["KELVANE_LAUNCHER_LOCALE"] = locale;
    return e;
  }
  void write_settings(const Settings& s) {
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *s.serialize()}}).ok());
  }
  std::optional<Node> named(const std::string& name, const std::string& role = "Button",
                            std::chrono::milliseconds limit = 20s) const {
    return wait_node([&](const Node& n) { return n.name == name && n.role == role && n.enabled; }, limit);
  }
};

// The window is mapped with its first complete frame: a window shown
// before its fonts are ready shows its bare background meanwhile.
TEST_F(FirstLook, BothProgramsShowTheirWindowOnlyWithItsFirstCompleteFrame) {
  for (const Program& program : PROGRAMS) {
    SCOPED_TRACE(program.name);
    Launched app(home_, {}, env(), program.path);
    std::optional<Window> w;
    ASSERT_TRUE(X11::wait_for(
        [&] {
          w = x_->find(TITLE);
          return w && x_->viewable(*w);
        },
        30s))
        << app.stderr_text();
    const std::optional<Pixels> at_map = x_->shot(*w);
    ASSERT_TRUE(at_map);
    keep(*at_map, std::string("first-look-mapped-") + program.name + ".png");

    constexpr const char* DRAWN = "first frame drawn with its final fonts";
    constexpr const char* SHOWN = "window shown";
    ASSERT_TRUE(X11::wait_for(
        [&] {
          const std::string log = app.stderr_text();
          return log.find(DRAWN) != std::string::npos && log.find(SHOWN) != std::string::npos;
        },
        10s))
        << app.stderr_text();
    const std::string log = app.stderr_text();
    EXPECT_LT(log.find(DRAWN), log.find(SHOWN)) << log;
    // The content follows at once, complete: the title bar holds the name
    // (branded) or the header's links (generic), the list holds apps.
    const Pixels settled = look(*w, std::string("first-look-settled-") + program.name + ".png", [](const Pixels& p) {
      return ink_share(p, 0, 0, p.width, 48, p.at(p.width / 2, 4)) > 0.002;
    });
    EXPECT_GT(ink_share(settled, 0, 0, settled.width, 48, settled.at(settled.width / 2, 4)), 0.002);
    quit(app, *w, 10s);
  }
}

// Two rectangles that overlap without one holding the other (a card holds
// its buttons; a button does not cover its neighbour).
bool collide(const Node& a, const Node& b) {
  const int x0 = std::max(a.x0, b.x0), y0 = std::max(a.y0, b.y0);
  const int x1 = std::min(a.x1, b.x1), y1 = std::min(a.y1, b.y1);
  if (x1 - x0 <= 1 || y1 - y0 <= 1) return false;
  auto holds = [](const Node& o, const Node& i) { return o.x0 <= i.x0 && o.y0 <= i.y0 && o.x1 >= i.x1 && o.y1 >= i.y1; };
  return !holds(a, b) && !holds(b, a);
}

// At the smallest size the window takes, and at 800 x 600, the generic
// program's header and toolbar hold every control whole and apart, in a
// language with long words and in one that reads from the right.
TEST_F(FirstLook, TheGenericHeaderAndToolbarFitANarrowWindowInEveryLanguage) {
  struct Size {
    int width, height;
  };
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8"}) {
    Launched app(home_, {}, env(locale), KELVANE_GENERIC_LAUNCHER_EXE);
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    // 720 x 500 is the window's minimum (the desktop keeps it from getting
    // smaller; this X server has no window manager to do so).
    for (const Size size : {Size{800, 600}, Size{720, 500}}) {
      const std::string name = std::string(locale).substr(0, 2) + "-" + std::to_string(size.width);
      SCOPED_TRACE(name);
      XResizeWindow(x_->display(), *w, size.width, size.height);
      XSync(x_->display(), False);
      const int width = size.width;
      // The header and the toolbar: everything above the list's first card.
      std::vector<Node> top;
      const bool laid_out = X11::wait_for(
          [&] {
            const std::vector<Node> all = nodes();
            int header_end = 0, list_top = 1 << 30;
            for (const auto& n : all) {
              if (n.y0 == 0) header_end = std::max(header_end, n.x1);
              if (n.name.find("Tamsel") != std::string::npos && n.role == "Button") list_top = std::min(list_top, n.y0);
            }
            top.clear();
            for (const auto& n : all)
              if (n.y0 < list_top) top.push_back(n);
            return header_end == width && list_top < (1 << 30);
          },
          20s);
      ASSERT_TRUE(laid_out) << read(dump_file());
      // Settled: the same picture twice in a row, at the new size.
      Pixels last;
      const Pixels p = look(*w, "first-look-generic-" + name + ".png", [&](const Pixels& p) {
        const bool same = p.width == width && last.width == width && p.rgb == last.rgb;
        last = p;
        return same;
      });
      EXPECT_EQ(p.width, width);
      for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_GE(top[i].x0, 0) << top[i].name;
        EXPECT_LE(top[i].x1, width) << top[i].name;
        for (std::size_t j = i + 1; j < top.size(); ++j)
          EXPECT_FALSE(collide(top[i], top[j])) << "\"" << top[i].name << "\" and \"" << top[j].name << "\"";
      }
    }
    quit(app, *w, 10s);
  }
}

// The add-repository dialog opens ready to be typed into: letters typed
// without a click land in its address field, and its title and buttons sit
// inside its frame with room around them.
TEST_F(FirstLook, TheAddRepositoryDialogTakesTheAddressAsSoonAsItOpens) {
  Launched app(home_, {}, env(), KELVANE_LAUNCHER_EXE);
  std::optional<Window> w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();
  auto gear = named("Settings");
  ASSERT_TRUE(gear) << read(dump_file());
  x_->click(*w, gear->cx(), gear->cy());
  // The button is at the foot of the settings: wheel down until it shows,
  // and until it holds still (the dialog's first frames settle its layout).
  // The dump lists the rows the scroll area clips too: the button counts as
  // shown only between the dialog's title and its Done button, which stays
  // under the scroll area. On a busy machine several steps of the wheel land
  // in one frame, so it may have to go back up.
  std::optional<Node> add, seen;
  ASSERT_TRUE(X11::wait_for(
      [&] {
        seen = add;
        add.reset();
        std::optional<Node> done;
        for (const auto& n : nodes()) {
          if (n.role == "Button" && n.name == "Add repository\u2026") add = n;
          if (n.role == "Button" && n.name == "Done") done = n;
        }
        int wheel = 5;
        if (add && done && add->y0 > 110 && add->y1 + 8 < done->y0)
          return seen && seen->y0 == add->y0 && seen->x0 == add->x0;
        if (add && add->y0 <= 110) wheel = 4;
        std::this_thread::sleep_for(100ms);  // a frame between two steps of the wheel
        x_->point_at(*w, 560, 400);
        XTestFakeButtonEvent(x_->display(), wheel, True, CurrentTime);
        XTestFakeButtonEvent(x_->display(), wheel, False, CurrentTime);
        XSync(x_->display(), False);
        return false;
      },
      60s))
      << read(dump_file());
  // A click while the list still moved may miss: then the button is looked
  // up again where it came to rest.
  std::optional<Node> field;
  for (int tries = 0; tries < 3 && !field; ++tries) {
    if (tries > 0) add = named("Add repository\u2026");
    if (!add) break;
    x_->click(*w, add->cx(), add->cy());
    // Another click goes only to one that was lost: a late dialog would
    // take it in its own field's place.
    field = named("Repository URL (HTTPS)", "TextEdit", 30s);
  }
  ASSERT_TRUE(field) << read(dump_file());
  // The dialog's first frames settle its layout: its places are read once
  // two dumps in a row agree on them.
  std::optional<Node> fetch, cancel, title;
  const auto place = [](const std::optional<Node>& n) {
    return n ? std::array<int, 4>{n->x0, n->y0, n->x1, n->y1} : std::array<int, 4>{};
  };
  std::array<std::array<int, 4>, 4> last{};
  X11::wait_for(
      [&] {
        field.reset(), fetch.reset(), cancel.reset(), title.reset();
        for (const auto& n : nodes()) {
          if (n.role == "TextEdit" && n.name == "Repository URL (HTTPS)") field = n;
          if (n.role == "Button" && n.name == "Fetch and verify") fetch = n;
          if (n.role == "Label" && n.name == "Add repository\u2026") title = n;
        }
        // The dialog's Cancel is the one on the row of its other button.
        for (const auto& n : nodes())
          if (fetch && n.role == "Button" && n.name == "Cancel" && (!cancel || n.y0 == fetch->y0)) cancel = n;
        const std::array<std::array<int, 4>, 4> now{place(field), place(fetch), place(cancel), place(title)};
        const bool settled = field && fetch && cancel && title && now == last;
        last = now;
        if (!settled) std::this_thread::sleep_for(100ms);
        return settled;
      },
      60s);
  ASSERT_TRUE(field && fetch && cancel && title) << read(dump_file());
  EXPECT_EQ(fetch->y0, cancel->y0) << "one row of buttons";

  // The empty field once the dialog shows: its inside is one colour but for
  // the caret.
  auto empty = [&](const Pixels& p) {
    return ink_share(p, field->x0 + 2, field->y0 + 4, field->x0 + 120, field->y1 - 4,
                     p.at(field->x1 - 10, field->cy())) < 0.01;
  };
  const Pixels before = look(*w, "first-look-add-repository-open.png", empty);
  ASSERT_TRUE(empty(before));
  // Away from the caret, which blinks at the start.
  const auto inside = before.at(field->x1 - 10, field->cy());
  // Typed with the pointer off the field: no click gives it the keyboard.
  x_->point_at(*w, 5, 700);
  x_->type("https");
  const Pixels typed = look(*w, "first-look-add-repository.png", [&](const Pixels& p) {
    return ink_share(p, field->x0 + 2, field->y0 + 4, field->x0 + 120, field->y1 - 4, inside) > 0.03;
  });
  EXPECT_GT(ink_share(typed, field->x0 + 2, field->y0 + 4, field->x0 + 120, field->y1 - 4, inside), 0.03)
      << "the letters show in the address field";

  // The dialog's frame is the first ring of its outline colour around the
  // title: the title keeps a margin of at least 16 points from it.
  const auto fill = typed.at(title->x0 - 2, title->cy());
  int frame_left = title->x0 - 2, frame_top = title->y0 - 2;
  while (frame_left > 0 && same(typed.at(frame_left, title->cy()), fill, 6)) --frame_left;
  while (frame_top > 0 && same(typed.at(title->x0 - 2, frame_top), fill, 6)) --frame_top;
  EXPECT_GE(title->x0 - frame_left, 16);
  EXPECT_GE(title->y0 - frame_top, 16);
  quit(app, *w, 10s);
}

}  // namespace
