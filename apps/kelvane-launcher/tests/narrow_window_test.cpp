// Every place of both programs in a small window, as a newcomer meets it:
// the built programs under a private X server at 800 x 600 and at the
// smallest size the window takes (720 x 500), in English, in German (long
// words) and in Arabic (right to left). In each place nothing in sight runs
// into its neighbour, reaches past the window's side or is cut short; a
// screenshot of each place is kept as a test artifact.
#include "narrow_window.hpp"
#include "servers.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/time.hpp"

#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"
#include "kelvane_native_testing/signed_channel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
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
using narrow_window::Box;
using narrow_window::Text;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";

struct Size {
  int width, height;
};
// 720 x 500 is the window's minimum (the desktop keeps it from getting
// smaller; this X server has no window manager to do so).
constexpr Size SIZES[] = {{800, 600}, {720, 500}};
constexpr const char* LOCALES[] = {"en_US.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8"};

struct Program {
  const char* name;  // in artifact names
  const char* path;
  bool generic;
};
const Program PROGRAMS[] = {{"branded", KELVANE_LAUNCHER_EXE, false}, {"generic", KELVANE_GENERIC_LAUNCHER_EXE, true}};

std::string in_language(const std::string& code, std::string_view english) {
  const auto lang = kelvane_launcher_ui::i18n::lang::Lang::from_code(code);
  return lang ? std::string(tr::t(*lang, english)) : std::string(english);
}

std::string describe(const std::vector<std::string>& faults) {
  std::string s;
  for (const auto& f : faults) s += "\n  " + f;
  return s;
}

// A strip of the picture, each pixel drawn `zoom` times wider and taller,
// for a person to look at closely.
Pixels zoomed(const Pixels& p, int x0, int y0, int x1, int y1, int zoom) {
  x0 = std::clamp(x0, 0, p.width), x1 = std::clamp(x1, x0, p.width);
  y0 = std::clamp(y0, 0, p.height), y1 = std::clamp(y1, y0, p.height);
  Pixels out;
  out.width = (x1 - x0) * zoom;
  out.height = (y1 - y0) * zoom;
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c : p.at(x0 + x / zoom, y0 + y / zoom)) out.rgb.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Pixels of the rectangle that differ between two pictures of one size.
int changed(const Pixels& a, const Pixels& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
      const auto p = a.at(x, y), q = b.at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 12) ++n;
    }
  return n;
}

// The list scrolls under the footer, which is drawn over it: the window
// is checked as two layers, the footer and what lies wholly above it.
constexpr int FOOTER = 34;
std::vector<std::string> window_faults(const std::vector<Node>& all, const std::vector<Text>& texts, const Size size,
                                       const std::function<bool(const Text&)>& cut_by_design = {}) {
  std::vector<Node> footer, above;
  const int top = size.height - FOOTER;
  for (const auto& n : all) {
    if (n.y0 >= top - 1) footer.push_back(n);
    else if (n.y1 <= top + 1) above.push_back(n);
  }
  auto out = narrow_window::faults(footer, texts, size.width, size.height, true, cut_by_design);
  for (auto& f : narrow_window::faults(above, texts, size.width, size.height, true, cut_by_design)) out.push_back(f);
  return out;
}

using narrow_window::latin_in_arabic;

// The run of `list` around its element `at` whose every element passes
// `keep`.
template <class T, class Keep>
std::vector<T> run_around(const std::vector<T>& list, std::size_t at, const Keep& keep) {
  std::size_t first = at, end = at + 1;
  while (first > 0 && keep(list[first - 1])) --first;
  while (end < list.size() && keep(list[end])) ++end;
  return {list.begin() + first, list.begin() + end};
}

class NarrowWindow : public desktop_test::DesktopRun {
 protected:
  NarrowWindow() : DesktopRun("narrow-window") {}

  void SetUp() override {
    DesktopRun::SetUp();
    if (IsSkipped()) return;
    // Still pictures: a place is looked at once it holds still.
    write_still_settings();
  }

  void write_still_settings() {
    Settings still = Settings::defaults();
    still.orvik.reduce_motion = true;
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *still.serialize()}}).ok());
  }

  std::map<std::string, std::string> env(const std::string& locale) const {
    auto e = with_frames(dump_env());
    e["KELVANE_LAUNCHER_TEXT_DUMP"] = texts_file().string();
    e["KELVANE_LAUNCHER_LOCALE"] = locale;
    return e;
  }
  fs::path texts_file() const { return dump_file().string() + ".texts"; }
  // The program the test is looking at, whose frames tell when the wheel
  // was taken: each test points it at its own run.
  const Launched* app_ = nullptr;
  // The texts the window drew in its last frame, as the program wrote them.
  std::string drawn() const { return read(texts_file()); }
  // The window still asked for its next frame at once when it wrote them.
  static bool moving(const std::string& drawn) { return drawn.starts_with("moving\n"); }

  // The window's lists and picture once they hold still: the same twice in
  // a row, a moment apart, at the window's size.
  struct Still {
    std::vector<Node> controls;
    std::vector<Text> texts;
    std::string drawn;  // the texts as the program wrote them
    Pixels picture;
  };
  Still settle(Window w, int width, const std::function<bool(const std::vector<Node>&)>& ready) const {
    Still now;
    std::string last_dump, last_texts;
    Pixels last;
    // A program that is still moving but held up on a busy machine shows the
    // same picture twice; one that never comes to rest is taken as it is
    // once its picture has stood still for a while over frames it drew
    // meanwhile (a program held up draws none).
    auto still_since = std::chrono::steady_clock::now();
    std::size_t frames_then = frames_drawn(*app_);
    X11::wait_for(
        [&] {
          const std::string dump = read(dump_file());
          const std::string texts = drawn();
          std::optional<Pixels> shot = x_->shot(w);
          if (!shot) return false;
          const bool unchanged = dump == last_dump && texts == last_texts && shot->width == width &&
                                 last.width == width && shot->rgb == last.rgb;
          if (!unchanged) {
            still_since = std::chrono::steady_clock::now();
            frames_then = frames_drawn(*app_);
          }
          const bool drawing_still = std::chrono::steady_clock::now() - still_since > 2s &&
                                     frames_drawn(*app_) >= frames_then + 2;
          const bool same = unchanged && (!moving(texts) || drawing_still);
          last_dump = dump;
          last_texts = texts;
          last = std::move(*shot);
          now.controls = desktop_test::parse_nodes(dump);
          now.texts = narrow_window::parse_texts(texts);
          now.drawn = texts;
          now.picture = last;
          if (!same || !ready(now.controls)) {
            std::this_thread::sleep_for(150ms);
            return false;
          }
          return true;
        },
        60s);
    return now;
  }

  // A place opened over `base` by `open` (a click), looked at, checked and
  // closed again with Escape. A `dialog`'s every control must come whole
  // into sight, where it opens or once scrolled there.
  void check_place(Window w, const Size size, const Still& base, const std::string& name,
                   const std::function<bool()>& open, bool ellipsis_allowed = false,
                   const std::function<bool(const Text&)>& cut_by_design = {}, bool dialog = false) {
    const std::vector<Node> controls = look_at(w, size, base, name, open, ellipsis_allowed, cut_by_design, dialog);
    if (!controls.empty()) close_place(narrow_window::in_own_clips(base.controls, controls));
  }

  // A place opened over `base` by `open`, looked at and checked, left open:
  // its own controls, or none when it did not open.
  std::vector<Node> look_at(Window w, const Size size, const Still& base, const std::string& name,
                            const std::function<bool()>& open, bool ellipsis_allowed = false,
                            const std::function<bool(const Text&)>& cut_by_design = {}, bool dialog = false) {
    SCOPED_TRACE(name);
    if (!open()) {
      ADD_FAILURE() << "the place's opener is there\n" << read(dump_file());
      return {};
    }
    // Opened: the place draws controls of its own (a change of the window's
    // status line is no sign of it). The pointer rests away from it only
    // then: the program takes a click where the pointer is when its next
    // frame begins, and a busy machine may start that frame late.
    auto opened = [&](const std::vector<Node>& now) {
      return !narrow_window::in_own_clips(base.controls, narrow_window::added(base.controls, now)).empty();
    };
    X11::wait_for([&] { return opened(nodes()); }, 8s);
    rest_pointer(w);
    const Still place = settle(w, size.width, opened);
    keep(place.picture, "narrow-" + name + ".png");
    const auto controls = narrow_window::added(base.controls, place.controls);
    EXPECT_FALSE(controls.empty()) << "the place opened\n" << read(dump_file());
    const auto drawn = narrow_window::own_texts(controls, narrow_window::added(base.texts, place.texts));
    const auto faults = narrow_window::faults(controls, drawn, size.width, size.height, ellipsis_allowed, cut_by_design);
    EXPECT_TRUE(faults.empty()) << describe(faults);
    if (dialog) {
      const auto unseen = reach_every_control(
          w, size, name, controls, [&](const std::vector<Node>& now) { return narrow_window::added(base.controls, now); },
          [&](const std::vector<Text>& now) {
            return narrow_window::own_texts(controls, narrow_window::added(base.texts, now));
          },
          ellipsis_allowed,
          cut_by_design);
      EXPECT_TRUE(unseen.empty()) << describe(unseen);
    }
    return controls;
  }

  // The window's lists once a wheel turned at (x, y) was taken and the
  // window came to rest, when they changed from `before` (the access list
  // as written); nothing when they did not (nothing moved). A frame that
  // began after the wheel is the sign that it was taken: a busy machine may
  // take seconds over it, which no wait for a change can tell from nothing
  // moving.
  std::optional<Still> lists_moved(Window w, int x, int y, const std::string& before,
                                   const std::function<void()>& on_change = {}) const {
    EXPECT_TRUE(drawn_after(*app_, w, x, y)) << "the window drew a frame after the wheel";
    X11::wait_for([&] { return !moving(drawn()); }, 30s);
    if (read(dump_file()) == before) return std::nullopt;
    if (on_change) on_change();
    Still now;
    std::string last_dump, last_texts;
    X11::wait_for(
        [&] {
          const std::string dump = read(dump_file()), texts = drawn();
          const bool same = dump == last_dump && texts == last_texts && !moving(texts);
          last_dump = dump;
          last_texts = texts;
          if (same) return true;
          std::this_thread::sleep_for(150ms);
          return false;
        },
        30s);
    now.controls = desktop_test::parse_nodes(last_dump);
    now.texts = narrow_window::parse_texts(last_texts);
    now.drawn = last_texts;
    return now;
  }

  // Every control of a dialog comes whole into sight (narrow_window::reach),
  // the wheel turned over the running program. The dialog stays where the
  // last control took it; a picture of that is kept.
  std::vector<std::string> reach_every_control(
      Window w, const Size size, const std::string& name, const std::vector<Node>& first,
      const std::function<std::vector<Node>(const std::vector<Node>&)>& own,
      const std::function<std::vector<Text>(const std::vector<Text>&)>& own_texts, bool ellipsis_allowed,
      const std::function<bool(const Text&)>& cut_by_design) {
    bool moved = false;
    const auto wheel = [&](int x, int y, int notches, bool down) -> std::optional<narrow_window::Lists> {
      const std::string before = read(dump_file());
      x_->point_at(w, x, y);
      for (int n = 0; n < notches; ++n) {
        XTestFakeButtonEvent(x_->display(), down ? 5 : 4, True, CurrentTime);
        XTestFakeButtonEvent(x_->display(), down ? 5 : 4, False, CurrentTime);
      }
      XSync(x_->display(), False);
      // Once the wheel moved the dialog, the pointer leaves it, before any
      // control under it shows a hover text over the place.
      const std::optional<Still> stop = lists_moved(w, x, y, before, [&] { rest_pointer(w); });
      if (!stop) {
        rest_pointer(w);
        return std::nullopt;
      }
      moved = true;
      return narrow_window::Lists{own(stop->controls), own_texts(stop->texts)};
    };
    const auto faults = narrow_window::reach(
        first, [&] { return own(nodes()); }, wheel, size.width, size.height, ellipsis_allowed, cut_by_design);
    if (moved)
      if (auto shot = x_->shot(w)) keep(*shot, "narrow-" + name + "-scrolled.png");
    return faults;
  }

  // Tamsel's details drawer, then (last, since finding an app's menu may
  // wheel the list down) the first app's menu over the list as it is then;
  // the list is wheeled back up after.
  void drawer_and_app_menu(Window w, const Size size, const Still& base, const std::string& at,
                           const std::string& code) {
    check_place(
        w, size, base, at + "-drawer",
        [&] {
          auto card = wait_node([](const Node& n) {
            return n.role == "Button" && n.name.find("Tamsel") != std::string::npos && n.y1 - n.y0 > 200;
          });
          if (!card) return false;
          x_->click(w, card->x1 - 40, card->y0 + 90);
          return true;
        },
        // A value too long for the drawer's fact table is shortened there.
        true, latin_in_arabic(code));
    const std::optional<Node> dots = first_app_menu(w, size);
    const Still scrolled = settle(w, size.width, [](const std::vector<Node>&) { return true; });
    // A check that failed meanwhile puts its error under the cards' fit
    // line: in Arabic its Latin run stays whole there, as in the drawer.
    check_place(w, size, scrolled, at + "-app-menu", [&] { return click(w, dots); }, false, latin_in_arabic(code));
    for (int notch = 0; notch < 8; ++notch) wheel(w, size, 4);
  }

  // Escape, until none of the place's own controls is left (those it draws
  // itself: narrow_window::in_own_clips).
  void close_place(const std::vector<Node>& own) {
    auto gone = [&] {
      const std::vector<Node> now = nodes();
      return !now.empty() && narrow_window::added(now, own).size() == own.size();
    };
    for (int tries = 0; tries < 3; ++tries) {
      x_->key(XK_Escape);
      // Another Escape goes only to a press that was lost: one that is late
      // would close what lies under the place.
      if (X11::wait_for(gone, 20s)) return;
    }
    ADD_FAILURE() << "the place stays open\n" << read(dump_file());
  }

  // An app's "…" button, whole in sight above the footer: in a low window
  // the list is wheeled down until one shows.
  std::optional<Node> first_app_menu(Window w, const Size size) {
    auto whole = [&](const Node& n) {
      return n.role == "Button" && n.name == "\u2026" && n.y0 > 0 && n.y1 < size.height - FOOTER;
    };
    for (int notch = 0; notch < 8; ++notch) {
      if (auto found = wait_node(whole, 3s)) return found;
      wheel(w, size, 5);
    }
    return std::nullopt;
  }
  // The "…" button on the card of the app named `app`, whole in sight
  // above the footer, where it rests: the list is wheeled the way the card
  // lies, and looked at only between its glides.
  std::optional<Node> card_menu(Window w, const Size size, const std::string& app) {
    std::optional<Node> dots;
    bool above = false;
    for (int notch = 0; notch < 8 && !dots; ++notch) {
      X11::wait_for(
          [&] {
            if (moving(drawn())) return false;
            const std::vector<Node> now = nodes();
            for (const auto& card : now)
              if (card.role == "Button" && card.name.find(app) != std::string::npos && card.y1 - card.y0 > 200)
                for (const auto& n : now)
                  if (n.role == "Button" && n.name == "\u2026" && n.x0 >= card.x0 && n.x1 <= card.x1 &&
                      n.y0 >= card.y0 && n.y1 <= card.y1) {
                    above = n.y0 <= 0;
                    if (!above && n.y1 < size.height - FOOTER) dots = n;
                  }
            return dots.has_value();
          },
          3s);
      if (!dots) wheel(w, size, above ? 4 : 5);
    }
    return dots;
  }
  // A dialog opened by the entry `entry_name` of the menu behind `dots`: true
  // once the dialog's button `shown` is there. A click the window took
  // elsewhere is made again.
  // The "…" is looked up on each try once the window is at rest: the list
  // may still be gliding from its last wheel step when it is first found,
  // and a click where it was then lands on the card (opening its details).
  bool from_menu(Window w, const std::function<std::optional<Node>()>& find_dots, const std::string& entry_name,
                 const std::string& shown) {
    auto enabled = [&](const std::string& name) {
      std::optional<Node> found;
      for (const auto& n : nodes())
        if (n.role == "Button" && n.enabled && n.name == name) found = n;
      return found;
    };
    for (int tries = 0; tries < 3; ++tries) {
      // What a missed click opened (the menu, or the card's details) goes
      // first.
      if (tries > 0) {
        x_->key(XK_Escape);
        X11::wait_for(
            [&] {
              return !enabled(entry_name) &&
                     !moving(drawn());
            },
            3s);
      }
      X11::wait_for([&] { return !moving(drawn()); }, 30s);
      if (!click(w, find_dots())) return false;
      // The entry, once it holds still where the menu opened: the same in
      // two looks, drawn where the list says and with the window at rest (a
      // menu is placed over its first frames; a click at where it was lands
      // on the card under it and opens the card's details instead).
      std::optional<Node> entry, last;
      X11::wait_for(
          [&] {
            last = entry;
            const std::string texts = drawn();
            entry = enabled(entry_name);
            bool there = false;
            for (const auto& t : narrow_window::parse_texts(texts))
              there = there || (entry && t.rect.x0 >= entry->x0 && t.rect.x1 <= entry->x1 && t.rect.y0 >= entry->y0 &&
                                t.rect.y1 <= entry->y1);
            if (entry && last && entry->x0 == last->x0 && entry->y0 == last->y0 && there && !moving(texts))
              return true;
            std::this_thread::sleep_for(100ms);
            return false;
          },
          8s);
      if (!entry) continue;
      click(w, entry);
      if (wait_node([&](const Node& n) { return n.role == "Button" && n.name == shown; }, 8s)) return true;
    }
    return false;
  }
  // One notch of the wheel (button 4 up, 5 down) over the list, taken by
  // the window (a frame began after it), which has come to rest: what is
  // looked at next is where that notch left it.
  void wheel(Window w, const Size size, unsigned button) const {
    const int x = size.width / 2, y = size.height / 2;
    x_->point_at(w, x, y);
    XTestFakeButtonEvent(x_->display(), button, True, CurrentTime);
    XTestFakeButtonEvent(x_->display(), button, False, CurrentTime);
    XSync(x_->display(), False);
    EXPECT_TRUE(drawn_after(*app_, w, x, y)) << "the window drew a frame after the wheel";
    X11::wait_for([&] { return !moving(drawn()); }, 30s);
  }

  bool click(Window w, const std::optional<Node>& n) const {
    if (!n) return false;
    x_->click(w, n->cx(), n->cy());
    return true;
  }

  // The window resized to `size`, kept as the picture `name` and checked as
  // a place of its own (in two layers: the footer, and the list under it).
  Still check_window(Window w, const Size size, const std::string& name,
                     const std::function<bool(const Text&)>& cut_by_design = {}) {
    rest_pointer(w);
    const Still base = resize(w, size);
    keep(base.picture, name);
    const auto faults = window_faults(base.controls, base.texts, size, cut_by_design);
    EXPECT_TRUE(faults.empty()) << describe(faults);
    return base;
  }

  // The pointer rests on the title bar's empty corner, over nothing that
  // shows a hover text (one resting where the last click left it would lie
  // over what is looked at).
  void rest_pointer(Window w) const { x_->point_at(w, 2, 2); }

  // The first text of the window shortened with "…" shows its whole text
  // when the pointer rests on it; the hover text is kept as the picture
  // `name`. Nothing shortened: nothing to do.
  void hover_shortened(Window w, const Size size, const Still& base, const std::string& name) {
    for (const Text& t : base.texts) {
      if (!t.elided || t.rect.y0 < t.clip.y0 - 1 || t.rect.y1 > t.clip.y1 + 1) continue;
      const Node* owner = narrow_window::owner(base.controls, t);
      if (!owner) continue;
      x_->point_at(w, (std::max(t.rect.x0, t.clip.x0) + std::min(t.rect.x1, t.clip.x1)) / 2,
                   (t.rect.y0 + t.rect.y1) / 2);
      const std::string capitals = kelvane_launcher_ui::toolkit::to_capitals(owner->name);
      const Still hovered = settle(w, size.width, [&](const std::vector<Node>& now) {
        return narrow_window::shows_whole(now, *owner, capitals);
      });
      keep(hovered.picture, name);
      EXPECT_TRUE(narrow_window::shows_whole(hovered.controls, *owner, capitals))
          << "\"" << t.text << "\" shows \"" << owner->name << "\" on hover\n" << hovered.drawn;
      // And it is on the screen: the picture changed where the hover text
      // lies.
      for (const Node& m : narrow_window::whole_on_hover(hovered.controls, *owner, capitals))
        EXPECT_GT(changed(base.picture, hovered.picture, m.x0, m.y0, m.x1, m.y1), (m.x1 - m.x0) / 2)
            << "the hover text \"" << m.name << "\" shows on the screen";
      rest_pointer(w);
      return;
    }
  }

  // Resized, once the window's content reaches its new right edge (what
  // shows of it: a table wider than the window reaches past it, cut by the
  // view it scrolls in).
  Still resize(Window w, const Size size) {
    XResizeWindow(x_->display(), w, size.width, size.height);
    XSync(x_->display(), False);
    return settle(w, size.width, [&](const std::vector<Node>& now) {
      int right = 0;
      for (const auto& n : now) right = std::max(right, std::min(n.x1, n.clip_x1));
      return right > size.width - 40 && right <= size.width;
    });
  }
};

// The branded program: the main window, each menu of the menu bar, the
// settings, the add-repository dialog, the about box, an app's menu and its
// details drawer.
TEST_F(NarrowWindow, EveryPlaceOfTheBrandedProgramFitsASmallWindowInEveryLanguage) {
  for (const char* locale : LOCALES) {
    const std::string code = std::string(locale).substr(0, 2);
    Launched app(home_, {}, env(locale), KELVANE_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    for (const Size size : SIZES) {
      const std::string at = "branded-" + code + "-" + std::to_string(size.width);
      SCOPED_TRACE(at);
      const Still base = check_window(*w, size, "narrow-" + at + "-window.png");

      // The menu titles: the row of buttons at the top of the window.
      std::vector<Node> titles;
      for (const auto& n : base.controls)
        if (n.role == "Button" && n.y1 < 90 && n.y0 > 30 && n.y1 - n.y0 < 40) titles.push_back(n);
      std::sort(titles.begin(), titles.end(), [](const Node& a, const Node& b) { return a.y0 < b.y0 || (a.y0 == b.y0 && a.x0 < b.x0); });
      std::vector<Node> menu_bar;
      for (const auto& n : titles)
        if (n.y0 == titles.front().y0) menu_bar.push_back(n);
      ASSERT_GE(menu_bar.size(), 4u) << read(dump_file());
      for (std::size_t i = 0; i < menu_bar.size(); ++i)
        check_place(*w, size, base, at + "-menu-" + std::to_string(i + 1), [&] { return click(*w, menu_bar[i]); });

      auto find = [&](const std::string& name, const char* role = "Button") {
        return wait_node([&](const Node& n) { return n.name == name && n.role == role && n.enabled; }, 10s);
      };
      check_place(*w, size, base, at + "-settings", [&] { return click(*w, find("\u2699")); }, false, {}, true);
      // The about box, and its licences page from the box's own button: the
      // button is clicked where the box shows it whole.
      const std::string licences = in_language(code, "Open-source licences");
      const std::vector<Node> about = look_at(*w, size, base, at + "-about", [&] {
        return from_menu(*w, [&] { return std::optional<Node>(menu_bar.back()); },
                         in_language(code, "About Orvik Launcher"), licences);
      }, false, {}, true);
      std::optional<Node> opener;
      for (const auto& n : narrow_window::added(base.controls, nodes()))
        if (n.role == "Button" && n.name == licences && narrow_window::whole_in_sight(n, size.width, size.height))
          opener = n;
      EXPECT_TRUE(opener) << "the about box shows its licences button whole\n" << read(dump_file());
      // The page takes the box's place: all it shows is the box's own.
      const std::vector<Node> page = look_at(*w, size, base, at + "-licences", [&] {
        if (!click(*w, opener)) return false;
        return wait_named(in_language(code, "Back to About"), "Button", 8s).has_value();
      }, false, {}, true);
      if (!page.empty()) close_place(narrow_window::in_own_clips(base.controls, page));
      else if (!about.empty()) close_place(narrow_window::in_own_clips(base.controls, about));
      drawer_and_app_menu(*w, size, base, at, code);
    }
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// The branded program's dialogs in the smallest window: the add-repository
// dialog over the settings, and the uninstall dialog of an app found
// installed (a Tamsel bundle in the home's Applications folder is all it
// takes to be found).
TEST_F(NarrowWindow, TheDialogsOfTheBrandedProgramFitTheSmallestWindowInEveryLanguage) {
  const fs::path bundle = home_ / "Applications" / "Wrenfold Tamsel.app" / "Contents";
  fs::create_directories(bundle / "MacOS");
  std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                          "<key>CFBundleShortVersionString</key><string>3.1.0</string></dict></plist>\n";
  ASSERT_TRUE(fs::is_regular_file(bundle / "Info.plist"));
  const Size size = SIZES[1];
  for (const char* locale : LOCALES) {
    const std::string code = std::string(locale).substr(0, 2);
    const std::string at = "branded-" + code + "-" + std::to_string(size.width);
    SCOPED_TRACE(at);
    Launched app(home_, {}, env(locale), KELVANE_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    const Still base = resize(*w, size);
    auto button = [&](const std::vector<Node>& in, const std::string& name) {
      std::optional<Node> found;
      for (const auto& n : in)
        if (n.role == "Button" && n.enabled && n.name == name) found = n;
      return found;
    };

    // The add-repository dialog, from the foot of the settings: the list is
    // wheeled until its button lies whole inside the clip its label (drawn
    // in capitals) is drawn in, the scroll area's, clear above the settings'
    // Done button under that area, and holds still there.
    {
      const std::optional<Node> gear = button(base.controls, "\u2699");
      const std::string done_name = in_language(code, "Done");
      // The settings are open once their Done button shows: a change of the
      // window's own (its status line) is no sign of them, and a click the
      // window missed while it was busy is made again.
      for (int tries = 0; tries < 3 && !button(nodes(), done_name); ++tries) {
        ASSERT_TRUE(click(*w, gear)) << read(dump_file());
        X11::wait_for([&] { return button(nodes(), done_name).has_value(); }, 8s);
      }
      ASSERT_TRUE(button(nodes(), done_name)) << "the settings open\n" << read(dump_file());
      const Still settings =
          settle(*w, size.width, [&](const std::vector<Node>& now) { return button(now, done_name).has_value(); });
      const std::string add_name = in_language(code, "Add repository\u2026");
      // A late step of the wheel may still move it: each try looks again.
      auto in_sight = [&] {
        std::optional<Node> add, seen;
        const bool found = X11::wait_for(
            [&] {
              seen = add;
              const std::vector<Node> now = nodes();
              add = button(now, add_name);
              const std::optional<Node> done = button(now, done_name);
              std::optional<Text> label;
              for (const auto& t : narrow_window::parse_texts(drawn()))
                if (add && t.rect.x0 >= add->x0 - 2 && t.rect.x1 <= add->x1 + 2 && t.rect.y0 >= add->y0 - 4 &&
                    t.rect.y1 <= add->y1 + 4)
                  label = t;
              if (label && done && add->y0 >= label->clip.y0 && add->y1 <= label->clip.y1 && add->y1 + 8 < done->y0)
                return seen && seen->y0 == add->y0 && seen->x0 == add->x0;
              std::this_thread::sleep_for(100ms);  // a frame between two steps of the wheel
              wheel(*w, size, label && add->y0 < label->clip.y0 ? 4 : 5);
              return false;
            },
            30s);
        return found ? add : std::nullopt;
      };
      EXPECT_TRUE(in_sight()) << read(dump_file());
      const Still scrolled = settle(*w, size.width, [](const std::vector<Node>&) { return true; });
      // A click while the list still moved may miss: the button is brought
      // into sight again and looked up where it came to rest.
      const std::vector<Node> dialog = look_at(*w, size, scrolled, at + "-add-repository", [&] {
        for (int tries = 0; tries < 3; ++tries) {
          if (!click(*w, in_sight())) return false;
          // The settings have fields of their own: the dialog's is its address.
          const std::string field = in_language(code, "Repository URL (HTTPS)");
          if (wait_node([&](const Node& n) { return n.role == "TextEdit" && n.name == field; }, 8s)) return true;
        }
        return false;
      }, false, {}, true);
      // Only the dialog's own buttons close it; its Cancel is the lowest.
      std::optional<Node> cancel;
      for (const auto& n : nodes())
        if (n.role == "Button" && n.name == in_language(code, "Cancel") && (!cancel || n.y0 > cancel->y0)) cancel = n;
      EXPECT_TRUE(cancel) << read(dump_file());
      const std::vector<Node> own = narrow_window::in_own_clips(scrolled.controls, dialog);
      auto gone = [&] {
        const std::vector<Node> now = nodes();
        return !now.empty() && narrow_window::added(now, own).size() == own.size();
      };
      for (int tries = 0; tries < 3 && cancel && !gone(); ++tries) {
        click(*w, cancel);
        X11::wait_for(gone, 20s);
      }
      EXPECT_TRUE(gone()) << "the dialog closes\n" << read(dump_file());
      close_place(narrow_window::in_own_clips(base.controls, narrow_window::added(base.controls, settings.controls)));
      for (int notch = 0; notch < 8; ++notch) wheel(*w, size, 4);
    }

    // The uninstall dialog, from the installed Tamsel's menu: its "…" lies
    // on its card, wheeled into sight above the footer.
    {
      const std::string uninstall_name = in_language(code, "Uninstall\u2026");
      const std::optional<Node> dots = card_menu(*w, size, "Tamsel");
      ASSERT_TRUE(dots) << "Tamsel's card has its menu\n" << read(dump_file());
      const Still scrolled = settle(*w, size.width, [](const std::vector<Node>&) { return true; });
      check_place(*w, size, scrolled, at + "-uninstall", [&] {
        return from_menu(
            *w, [&] { return card_menu(*w, size, "Tamsel"); }, uninstall_name, in_language(code, "Uninstall"));
      }, false, {}, true);
    }
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// The branded program's release notes in the smallest window: an app of a
// signed repository that a real nginx serves on loopback, with notes in
// each language, from the menu on its card.
TEST_F(NarrowWindow, TheBrandedReleaseNotesFitTheSmallestWindowInEveryLanguage) {
  const fs::path www = home_ / "www";
  fs::create_directories(www);
  servers::Nginx nginx(www, "");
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
    b.notes = {{"en", "Layers can be grouped, and a group moved or hidden as one."},
               {"de", "Ebenen lassen sich gruppieren und als Gruppe verschieben oder ausblenden."},
               {"ar", "يمكن تجميع الطبقات ونقل المجموعة أو إخفاؤها دفعة واحدة."}};
    site.add_build("extras", b);
  }
  site.publish_index("extras", kt::signer(key), {now - 60, now + 3600});
  kt::Product product;
  product.id = "sketchpad";
  product.name = "Sketchpad";
  product.app_id = "org.demo.sketchpad";
  product.channel_index = site.index_url("extras");
  kt::RepositoryOptions o;
  o.created = now - 60;
  o.expires = now + 3600;
  const std::string url = site.publish_repository("repo/extras.json", "extras", {product}, kt::signer(key), o);
  Settings settings = Settings::defaults();
  settings.orvik.reduce_motion = true;
  kelvane_launcher_ui::ov_settings::RepositoryConfig added;
  added.id = "extras";
  added.url = url;
  added.public_key = key.public_b64();
  added.enabled = true;
  settings.orvik.repositories.push_back(added);
  ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *settings.serialize()}}).ok());

  const Size size = SIZES[1];
  for (const char* locale : LOCALES) {
    const std::string code = std::string(locale).substr(0, 2);
    const std::string at = "branded-" + code + "-" + std::to_string(size.width);
    SCOPED_TRACE(at);
    auto e = env(locale);
    // The signed site is on loopback and speaks plain HTTP, which the
    // launcher takes only with its test switch on; signatures are checked.
    e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1";
    e["OVLAUNCHER_ALLOW_UNSIGNED"] = "1";
    Launched app(home_, {}, e, KELVANE_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    resize(*w, size);
    const std::string notes = in_language(code, "Release notes"), close = in_language(code, "Close");
    // The menu offers the notes once the app's release is known.
    const auto menu = [&] { return card_menu(*w, size, "Sketchpad"); };
    ASSERT_TRUE(menu()) << "Sketchpad's card has its menu\n" << read(dump_file());
    const Still scrolled = settle(*w, size.width, [](const std::vector<Node>&) { return true; });
    check_place(*w, size, scrolled, at + "-release-notes", [&] { return from_menu(*w, menu, notes, close); }, false, {},
                true);
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// The generic program's dialogs in the smallest window, fed by a release
// feed that a real nginx serves on loopback: the alert it carries, the
// launcher-update offer its newer launcher release brings, and an app's
// release notes from the app's menu.
TEST_F(NarrowWindow, TheFeedDialogsOfTheGenericProgramFitTheSmallestWindowInEveryLanguage) {
  const fs::path www = home_ / "www";
  fs::create_directories(www);
  servers::Nginx nginx(www, "");
  ASSERT_TRUE(nginx.ok());
  {
    const std::string stamp = *kelvane_launcher_core::time::format_rfc3339(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto release = [&](const std::string& tag, const std::string& notes) {
      return nlohmann::json{{"app_last_fetched", stamp},
                            {"latest_release", {{"tag", tag}, {"published_at", stamp}, {"notes_markdown", notes}}}};
    };
    // Orvik Studio's release, with notes; the launcher's own, newer than
    // this build.
    nlohmann::json apps = nlohmann::json::object();
    apps["ovstudio"] = release("v4.2.0",
                               "## What's new\n\n"
                               "- Projects open in about half the time on older machines.\n"
                               "- Pictures in the gallery load in the background while you scroll.\n\n"
                               "The sync settings moved to a page of their own.");
    apps[std::string(kelvane_launcher_core::catalog::provider::orvik::ORVIK.launcher.key)] =
        release("v9.0.0", "A newer launcher.");
    const nlohmann::json feed = {
        {"release_info", {{"last_fetched", stamp}, {"apps", apps}}},
        {"important_notices",
         {{"announcements", nlohmann::json::array()},
          {"alerts",
           {{{"title", "Downloads pause on Saturday night"},
             {"body",
              "The download service moves to new servers on Saturday between 22:00 and 23:00 UTC. Downloads "
              "started then pause and resume by themselves once the move is done."},
             {"maybe_web_link", "https://status.example.org/maintenance"},
             {"created_at", stamp}}}}}}};
    std::ofstream(www / "feed.json") << feed.dump();
  }
  const Size size = SIZES[1];
  for (const char* locale : LOCALES) {
    const std::string code = std::string(locale).substr(0, 2);
    const std::string at = "generic-" + code + "-" + std::to_string(size.width);
    SCOPED_TRACE(at);
    // An acknowledged alert is remembered in the settings: each language
    // starts from settings that never saw it.
    write_still_settings();
    auto e = env(locale);
    e["KELVANE_LAUNCHER_FEED_URL"] = nginx.url("/feed.json");
    e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1";
    Launched app(home_, {}, e, KELVANE_GENERIC_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    resize(*w, size);
    auto button = [&](const std::vector<Node>& in, const std::string& name) {
      std::optional<Node> found;
      for (const auto& n : in)
        if (n.role == "Button" && n.enabled && n.name == name) found = n;
      return found;
    };
    // The window's first check reads the feed: its alert shows at once, and
    // the launcher's offer opens over it (an open dialog holds an alert back).
    const std::string later = in_language(code, "Later"), ok = in_language(code, "OK");
    const Still offer =
        settle(*w, size.width, [&](const std::vector<Node>& now) { return button(now, later).has_value(); });
    keep(offer.picture, "narrow-" + at + "-launcher-update.png");
    ASSERT_TRUE(button(offer.controls, later)) << "the launcher's update is offered\n" << app.stderr_text();
    // Each is closed by its own button (only "OK" takes an alert away).
    auto close_with = [&](const std::string& name) {
      for (int tries = 0; tries < 3; ++tries) {
        const std::optional<Node> b = button(nodes(), name);
        if (!b) return true;
        click(*w, b);
        if (X11::wait_for([&] { return !button(nodes(), name); }, 20s)) return true;
      }
      return false;
    };
    EXPECT_TRUE(close_with(later)) << read(dump_file());
    const Still alert =
        settle(*w, size.width, [&](const std::vector<Node>& now) { return button(now, ok).has_value(); });
    keep(alert.picture, "narrow-" + at + "-alert.png");
    ASSERT_TRUE(button(alert.controls, ok)) << "the feed's alert shows once the offer is closed\n" << read(dump_file());
    EXPECT_TRUE(close_with(ok)) << read(dump_file());
    for (const auto& [name, place, own] :
         {std::tuple{"launcher-update", &offer, later}, std::tuple{"alert", &alert, ok}}) {
      SCOPED_TRACE(name);
      // The window under a dialog changes as it comes and goes (the update
      // bar shows only once the offer is closed), so a dialog's own controls
      // and texts are not told from the window's by comparing the two, but
      // by lying inside the clip its button's label is drawn in: the inside
      // of its frame.
      const std::optional<Node> mine = button(place->controls, own);
      ASSERT_TRUE(mine);
      std::optional<std::size_t> label;
      for (std::size_t i = 0; i < place->texts.size(); ++i) {
        const Box& r = place->texts[i].rect;
        if (r.x0 >= mine->x0 && r.x1 <= mine->x1 && r.y0 >= mine->y0 && r.y1 <= mine->y1) label = i;
      }
      ASSERT_TRUE(label) << place->drawn;
      const Box inside = place->texts[*label].clip;
      auto within = [&](const Box& b) {
        return b.x0 >= inside.x0 - 2 && b.x1 <= inside.x1 + 2 && b.y0 >= inside.y0 - 2 && b.y1 <= inside.y1 + 2;
      };
      // Both lists name what they hold in the order it is drawn, the
      // dialog's after the window's: its own are the run around its button
      // that lies inside it (the window's under it are drawn before, and
      // the last the window draws are its list's cards far below the view).
      std::size_t mine_at = 0;
      for (std::size_t i = 0; i < place->controls.size(); ++i) {
        const Node& n = place->controls[i];
        if (n.role == mine->role && n.name == mine->name && n.x0 == mine->x0 && n.y0 == mine->y0) mine_at = i;
      }
      const std::vector<Node> controls =
          run_around(place->controls, mine_at, [&](const Node& n) { return within({n.x0, n.y0, n.x1, n.y1}); });
      const std::vector<Text> drawn = run_around(place->texts, *label, [&](const Text& t) { return within(t.clip); });
      EXPECT_GE(controls.size(), 3u) << read(dump_file());
      const auto faults = narrow_window::faults(controls, drawn, size.width, size.height, false);
      EXPECT_TRUE(faults.empty()) << describe(faults);
      // Both are short: each shows every control whole at once.
      for (const Node& n : controls)
        EXPECT_TRUE(n.name.find_first_not_of(' ') == std::string::npos ||
                    narrow_window::whole_in_sight(n, size.width, size.height))
            << "\"" << n.name << "\" (" << n.role << ") is not whole in sight";
    }

    // An app's release notes, from the menu on its card.
    const std::optional<Node> dots = card_menu(*w, size, "Orvik Studio");
    ASSERT_TRUE(dots) << read(dump_file());
    const Still scrolled = settle(*w, size.width, [](const std::vector<Node>&) { return true; });
    const std::string notes = in_language(code, "Release notes"), close = in_language(code, "Close");
    check_place(*w, size, scrolled, at + "-release-notes", [&] {
      return from_menu(*w, [&] { return card_menu(*w, size, "Orvik Studio"); }, notes, close);
    }, false, {}, true);
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// The generic program: the main window, its settings, an app's menu and
// its details drawer.
TEST_F(NarrowWindow, EveryPlaceOfTheGenericProgramFitsASmallWindowInEveryLanguage) {
  for (const char* locale : LOCALES) {
    const std::string code = std::string(locale).substr(0, 2);
    Launched app(home_, {}, env(locale), KELVANE_GENERIC_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    for (const Size size : SIZES) {
      const std::string at = "generic-" + code + "-" + std::to_string(size.width);
      SCOPED_TRACE(at);
      const Still base = check_window(*w, size, "narrow-" + at + "-window.png");

      // The header's last button, at the window's right edge, opens the
      // settings.
      std::optional<Node> gear;
      for (const auto& n : base.controls)
        if (n.role == "Button" && n.y0 == 0 && (!gear || n.x1 > gear->x1)) gear = n;
      check_place(*w, size, base, at + "-settings", [&] { return click(*w, gear); }, false, {}, true);
      drawer_and_app_menu(*w, size, base, at, code);
    }
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// Every language of the window, with the system locale that names it.
struct Spoken {
  kelvane_launcher_ui::i18n::lang::Lang lang;
  std::string locale;
  std::string code() const { return std::string(lang.code()); }
};
std::vector<Spoken> every_language() {
  std::vector<Spoken> out;
  for (const auto& row : kelvane_launcher_ui::i18n::lang::LANGUAGES) {
    std::string locale(row.code);
    std::replace(locale.begin(), locale.end(), '-', '_');
    out.push_back({*kelvane_launcher_ui::i18n::lang::Lang::from_code(row.code), locale + ".UTF-8"});
  }
  return out;
}
// The window's first size and its smallest.
constexpr Size FIRST_AND_SMALLEST[] = {{1120, 760}, {720, 500}};

// The branded program in every language, at its first size and its
// smallest: no text of the window is cut mid-letter or runs out of its
// control (a label too long for its place is shortened with "…").
TEST_F(NarrowWindow, TheBrandedWindowsTextsFitOrAreShortenedInEveryLanguage) {
  for (const Spoken& spoken : every_language()) {
    const std::string code = spoken.code();
    Launched app(home_, {}, env(spoken.locale), KELVANE_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    for (const Size size : FIRST_AND_SMALLEST) {
      const std::string at = "branded-" + code + "-" + std::to_string(size.width);
      SCOPED_TRACE(at);
      const Still base = check_window(*w, size, "labels-" + at + ".png");
      hover_shortened(*w, size, base, "labels-" + at + "-hover.png");
    }
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// The generic program in every language, at its first size and its
// smallest, sorted by the latest version: the cards and the table; then,
// with the Installed filter and nothing installed, the empty table says
// that nothing matches, in sight, and shows no scroll bar.
TEST_F(NarrowWindow, TheGenericWindowsTextsFitOrAreShortenedInEveryLanguage) {
  for (const Spoken& spoken : every_language()) {
    const std::string code = spoken.code();
    const auto lang = spoken.lang;
    Settings latest = Settings::defaults();
    latest.orvik.reduce_motion = true;
    latest.sort = kelvane_launcher_ui::settings::SortKey::Latest;
    latest.sort_descending = true;
    ASSERT_TRUE(storage::write_file(settings_file(), {{"settings", *latest.serialize()}}).ok());
    Launched app(home_, {}, env(spoken.locale), KELVANE_GENERIC_LAUNCHER_EXE);
    app_ = &app;
    std::optional<Window> w = shown_window(TITLE, 30s);
    ASSERT_TRUE(w) << app.stderr_text();
    Still last;
    for (const char* view : {"grid", "table"}) {
      if (std::string(view) == "table") {
        const std::string table(tr::t(lang, "Table"));
        std::optional<Node> link;
        for (const auto& n : last.controls)
          if (n.name == table && n.y1 <= 48) link = n;
        ASSERT_TRUE(click(*w, link)) << read(dump_file());
        ASSERT_TRUE(wait_node([&](const Node& n) { return n.name == table && n.selected; }, 8s)) << read(dump_file());
      }
      for (const Size size : FIRST_AND_SMALLEST) {
        const std::string at = "generic-" + code + "-" + std::to_string(size.width) + "-" + view;
        SCOPED_TRACE(at);
        // The table is wider than the smallest window: its view scrolls
        // sideways, and cuts what lies across its sides there.
        const int right = size.width - 20;
        last = check_window(*w, size, "labels-" + at + ".png", [&](const Text& t) {
          return std::string(view) == "table" && (std::abs(t.clip.x1 - right) <= 9 && t.rect.x1 > t.clip.x1);
        });
        hover_shortened(*w, size, last, "labels-" + at + "-hover.png");
      }
    }
    // The Installed filter, with nothing installed.
    const std::string installed(tr::tr_ctx(lang, "filter", "Installed"));
    std::optional<Node> cell;
    for (const auto& n : last.controls)
      if (n.role == "Button" && n.name.rfind(installed + " ", 0) == 0) cell = n;
    ASSERT_TRUE(click(*w, cell)) << read(dump_file());
    const std::string none(tr::t(lang, "No apps match"));
    // Once the click was taken, the pointer leaves the cell (its hover text
    // would lie over the list), for a part of the list that holds nothing.
    wait_named(none, "Label", 8s);
    x_->point_at(*w, 360, 500 - FOOTER - 40);
    const Still empty = settle(*w, last.picture.width, [&](const std::vector<Node>& now) {
      return std::any_of(now.begin(), now.end(), [&](const Node& n) { return n.name == none; });
    });
    const std::string at = "generic-" + code + "-720-installed";
    keep(empty.picture, "labels-" + at + ".png");
    std::optional<Node> said;
    for (const auto& n : empty.controls)
      if (n.name == none) said = n;
    ASSERT_TRUE(said) << at << "\n" << empty.drawn;
    EXPECT_TRUE(narrow_window::whole_in_sight(*said, 720, 500)) << at << ": \"" << none << "\" is in sight";
    // No scroll bar along the list's foot, over the footer: the strip is
    // the list's own background there.
    const desktop_test::Ink bar = desktop_test::ink_in(empty.picture, 30, 500 - FOOTER - 12, 690, 500 - FOOTER - 1, 24);
    EXPECT_EQ(bar.pixels, 0u) << at << ": something is drawn along the list's foot (a scroll bar)";
    x_->close(*w);
    EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
  }
}

// Settings scrolled a little: what scrolled stays inside the scroll area,
// and nothing above the area changes (no piece of a row that went up past
// its top edge shows above it). A zoomed picture of the strip above the
// area's top edge is kept for each program and language.
TEST_F(NarrowWindow, ScrolledSettingsShowNothingAboveTheirScrollArea) {
  for (const Program& program : PROGRAMS)
    for (const char* locale : LOCALES) {
      const std::string name = std::string(program.name) + "-" + std::string(locale).substr(0, 2);
      SCOPED_TRACE(name);
      Launched app(home_, {}, env(locale), program.path);
      app_ = &app;
      std::optional<Window> w = shown_window(TITLE, 30s);
      ASSERT_TRUE(w) << app.stderr_text();
      const Size size{800, 600};
      const Still base = resize(*w, size);
      std::optional<Node> gear;
      for (const auto& n : base.controls)
        if (n.role == "Button" && (n.name == "\u2699" || (program.generic && n.y0 == 0 && (!gear || n.x1 > gear->x1))))
          gear = n;
      ASSERT_TRUE(click(*w, gear)) << read(dump_file());
      const Still open = settle(*w, size.width, [&](const std::vector<Node>& now) {
        return !narrow_window::added(base.controls, now).empty();
      });
      // One notch of the wheel over the middle of the dialog.
      x_->point_at(*w, size.width / 2, size.height / 2);
      XTestFakeButtonEvent(x_->display(), 5, True, CurrentTime);
      XTestFakeButtonEvent(x_->display(), 5, False, CurrentTime);
      XSync(x_->display(), False);
      const Still scrolled = settle(*w, size.width, [&](const std::vector<Node>&) {
        return drawn() != open.drawn;
      });
      keep(open.picture, "narrow-" + name + "-settings-top.png");
      keep(scrolled.picture, "narrow-" + name + "-settings-scrolled.png");
      // The rows that moved: the same text at the same x, higher up.
      std::map<int, int> tops;  // a clip's top edge: how many moved texts it clips
      std::vector<Text> moved;
      for (const auto& t : scrolled.texts)
        for (const auto& o : open.texts)
          if (o.text == t.text && o.rect.x0 == t.rect.x0 && o.rect.y0 > t.rect.y0) {
            moved.push_back(t);
            ++tops[t.clip.y0];
            break;
          }
      ASSERT_FALSE(moved.empty()) << "the settings scrolled";
      const int top = std::max_element(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
      for (const auto& t : moved)
        EXPECT_FALSE(t.clip.y0 < top && t.rect.y0 < top) << "\"" << t.text << "\" is drawn above the scroll area";
      int left = size.width, right = 0, bottom = 0;
      for (const auto& t : moved)
        if (t.clip.y0 == top) left = std::min(left, t.clip.x0), right = std::max(right, t.clip.x1), bottom = t.clip.y1;
      EXPECT_EQ(changed(open.picture, scrolled.picture, left, top - 16, right, top), 0)
          << "the strip above the scroll area changed when it scrolled";
      // A press on the scroll bar's track brings the handle there: offsets
      // that are no multiple of a row's height leave a row cut by the top
      // edge, the picture the fragments were seen in.
      for (const double at : {0.35}) {
        const std::string where = name + "-" + std::to_string(int(at * 100));
        const std::string before = drawn();
        x_->click(*w, right + 4, top + int(at * (bottom - top)));
        const Still cut = settle(*w, size.width, [&](const std::vector<Node>&) {
          return drawn() != before;
        });
        keep(cut.picture, "narrow-" + where + "-settings-scrolled.png");
        keep(zoomed(cut.picture, left, top - 40, right, top + 24, 3), "narrow-" + where + "-settings-above-scroll.png");
        EXPECT_EQ(changed(open.picture, cut.picture, left, top - 16, right, top), 0)
            << where << ": the strip above the scroll area changed when it scrolled";
        for (const auto& t : cut.texts)
          EXPECT_FALSE(t.rect.y0 < top && t.rect.y1 > top && t.clip.y0 < top && t.rect.x0 >= left && t.rect.x1 <= right &&
                       t.clip.y1 > top + 40)
              << where << ": \"" << t.text << "\" runs across the scroll area's top edge unclipped";
      }
      x_->close(*w);
      EXPECT_EQ(app.wait(10s), std::optional<int>(0)) << app.stderr_text();
    }
}

}  // namespace
