// Every place of both programs in each of the twelve languages, at the
// window's first size (1120 x 760) and its smallest (720 x 500), drawn in
// this process: headless frames of the real window state with the real
// fonts, read through the same lists the running program writes for the
// narrow-window tests and checked by the same rules (narrow_window.hpp).
// No text is cut mid-letter or runs out of its control, every control of a
// dialog comes whole into sight (scrolled there where the dialog scrolls),
// and every text shortened with "…" shows its whole text on hover. The
// running program's tests look at these places in a few languages, with
// screenshots; this walks all twelve in a fraction of their time.
#include "narrow_window.hpp"

#include "app_support.hpp"
#include "mode_support.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace app_test;
using desktop_test::Node;
using kelvane_launcher_ui::i18n::lang::Lang;
using narrow_window::Lists;
using narrow_window::Text;
namespace provider = core::catalog::provider;
namespace dialog = kelvane_launcher_ui::app::dialog;
using kelvane_launcher_ui::settings::ViewMode;

struct Size {
  int width, height;
};
constexpr Size SIZES[] = {{1120, 760}, {720, 500}};

// The lists as the running program writes them for the tests.
Node node_of(const tk::AccessNode& a) {
  static constexpr const char* ROLES[] = {"Label",    "Button", "Link",  "Checkbox", "RadioButton",
                                          "Image",    "TextEdit", "Window", "Other", "ProgressIndicator"};
  Node n;
  n.role = ROLES[static_cast<int>(a.role)];
  n.enabled = a.enabled;
  n.selected = a.selected;
  n.focused = a.focused;
  n.x0 = int(std::lround(a.rect.min.x)), n.y0 = int(std::lround(a.rect.min.y));
  n.x1 = int(std::lround(a.rect.max.x)), n.y1 = int(std::lround(a.rect.max.y));
  n.clip_x0 = int(std::lround(a.clip.min.x)), n.clip_y0 = int(std::lround(a.clip.min.y));
  n.clip_x1 = int(std::lround(a.clip.max.x)), n.clip_y1 = int(std::lround(a.clip.max.y));
  n.name = a.name;
  return n;
}
Text text_of(const tk::DrawnText& d) {
  Text t;
  t.elided = d.elided;
  t.clip = {int(std::lround(d.clip.min.x)), int(std::lround(d.clip.min.y)), int(std::lround(d.clip.max.x)),
            int(std::lround(d.clip.max.y))};
  t.rect = {int(std::lround(d.pos.x)), int(std::lround(d.pos.y)), int(std::lround(d.pos.x + d.width)),
            int(std::lround(d.pos.y + d.size))};
  t.text = d.text;
  return t;
}

std::string describe(const std::vector<std::string>& faults) {
  std::string s;
  for (const auto& f : faults) s += "\n  " + f;
  return s;
}

// The window in one language and size, its apps in every state a card
// shows: an update, up to date, to install, a failed check, a build that
// cannot run here, a launcher update, a feed alert and announcement.
class Window {
 public:
  Window(Lang lang, Size size) : h_({float(size.width), float(size.height)}), size_(size) {
    Settings s = Settings::defaults();
    s.language = std::string(lang.code());
    s.orvik.reduce_motion = true;
    s.sort = kelvane_launcher_ui::settings::SortKey::Latest;
    s.sort_descending = true;
    host_.motion_reduced = true;
    auto fake = std::make_unique<CountingBackend>();
    fake->set_capabilities(FULL);
    backend_ = fake.get();
    ui_ = std::make_unique<app::LauncherUi>(h_.ctx(), std::move(fake), s);
    const auto products = provider::current().products;
    std::vector<core::protocol::Event> events;
    for (std::size_t i = 0; i < products.size(); ++i) {
      const std::string key(products[i].key);
      switch (i % 5) {
        case 0:
          events.push_back(ev::InstalledState{key, installed_at("1.0.0")});
          events.push_back(ev::ProductLatest{lr::Found{notes_of(release_of(key, "1.1.0"))}, key, false});
          break;
        case 1:
          events.push_back(ev::InstalledState{key, installed_at("1.1.0")});
          events.push_back(ev::ProductLatest{lr::Found{notes_of(release_of(key, "1.1.0"))}, key, false});
          break;
        case 2: events.push_back(ev::ProductLatest{lr::Found{notes_of(release_of(key, "2.0.0"))}, key, false}); break;
        case 3:
          events.push_back(ev::ProductLatest{lr::Failed{"couldn't reach downloads.example.org (timed out)"}, key, false});
          break;
        case 4:
          events.push_back(ev::ProductLatest{lr::Found{notes_of(release_of(key, "3.0.0"))}, key, false});
          events.push_back(ev::FitReport{key, {{"Needs macOS 14 or later", "يتطلب macOS 14 أو أحدث"}}, true});
          break;
      }
    }
    core::feed::Notice alert{"alert-1", "Downloads pause on Saturday night",
                             "The download service moves to new servers on Saturday between 22:00 and 23:00 UTC.",
                             "https://status.example.org/maintenance", std::nullopt};
    core::feed::Notice news{"news-1", "A new app joined the family", "Orvik Sketch draws on any of your devices.",
                            std::nullopt, std::nullopt};
    events.push_back(ev::Notices{{news}, {alert}});
    for (auto& e : events) backend_->push(std::move(e));
    settle();
  }

  app::LauncherUi& ui() { return *ui_; }
  tk::Harness& harness() { return h_; }
  Size size() const { return size_; }

  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      ui_->logic(h_.ctx(), host_);
      ui_->ui(root, host_);
    };
  }
  // Frames until the window holds still, as after an event.
  void settle() {
    for (int i = 0; i < 4; ++i) h_.settle(body(), 8);
  }
  Lists lists() {
    Lists out;
    for (const auto& a : h_.ctx().access_list()) out.controls.push_back(node_of(a));
    for (const auto& d : h_.ctx().drawn_texts()) out.texts.push_back(text_of(d));
    return out;
  }
  void click(const Node& n) {
    h_.click({{float(n.x0), float(n.y0)}, {float(n.x1), float(n.y1)}}, body());
    h_.frame(body());  // the release
    h_.set_pointer(tk::Vec2{1, float(size_.height) - 1});  // out of the way, on the footer's corner
    settle();
  }
  // The wheel over a point: the lists once they moved, or nothing.
  std::optional<Lists> wheel(int x, int y, int notches, bool down) {
    const Lists before = lists();
    h_.set_pointer(tk::Vec2{float(x), float(y)});
    h_.scroll({0, float(down ? -notches : notches)});
    h_.frame(body());
    h_.advance(1.0);
    settle();
    h_.set_pointer(tk::Vec2{1, float(size_.height) - 1});
    settle();
    const Lists now = lists();
    auto same = [](const Lists& a, const Lists& b) {
      if (a.controls.size() != b.controls.size()) return false;
      for (std::size_t i = 0; i < a.controls.size(); ++i)
        if (a.controls[i].y0 != b.controls[i].y0 || a.controls[i].name != b.controls[i].name) return false;
      return true;
    };
    if (same(before, now)) return std::nullopt;
    return now;
  }

 private:
  static core::release::Release notes_of(core::release::Release r) {
    r.notes = "## What's new\n\n- Projects open in about half the time on older machines.\n- Pictures load in the "
              "background while you scroll.";
    r.published_at = 1'700'000'000;
    return r;
  }

  tk::Harness h_;
  Size size_;
  app::StubHost host_;
  CountingBackend* backend_ = nullptr;
  std::unique_ptr<app::LauncherUi> ui_;
};

// One place of the window: how it opens over the window as it is, whether
// it is a dialog (every control must come whole into sight), and how it
// closes again.
struct Place {
  std::string name;
  std::function<bool(Window&)> open;
  bool dialog = false;
  std::function<void(Window&)> close;
  // What the window under it must show first (the place's opener in sight).
  std::function<void(Window&)> prepare = {};
};

void escape(Window& w) {
  w.harness().press(tk::Key::Escape, w.body());
  w.settle();
}
void no_dialog(Window& w) {
  w.ui().dialog.reset();
  w.ui().add_repository.open = false;
  w.settle();
}

std::function<bool(Window&)> opens_dialog(app::Dialog d) {
  return [d](Window& w) {
    w.ui().dialog = d;
    w.settle();
    return true;
  };
}

bool first_app_menu(const Window& w, const Node& n) {
  return n.name == "\u2026" && n.role == "Button" && narrow_window::whole_in_sight(n, w.size().width, w.size().height - 34);
}

// The places both programs have, and those of each.
std::vector<Place> places(bool branded) {
  const std::string first(provider::current().products[0].key);
  std::vector<Place> out;
  out.push_back({"settings", opens_dialog(dialog::Settings{}), true, no_dialog});
  out.push_back({"uninstall", opens_dialog(dialog::Uninstall{first}), true, no_dialog});
  out.push_back({"release-notes", opens_dialog(dialog::Notes{first}), true, no_dialog});
  out.push_back({"launcher-update", opens_dialog(dialog::LauncherUpdate{release_of("ovlauncher", "9.0.0")}), true,
                 no_dialog});
  out.push_back({"drawer",
                 [first](Window& w) {
                   w.ui().details = first;
                   w.settle();
                   return true;
                 },
                 false,
                 [](Window& w) {
                   w.ui().details.reset();
                   w.settle();
                 }});
  out.push_back({"app-menu",
                 [](Window& w) {
                   for (const auto& n : w.lists().controls)
                     if (first_app_menu(w, n)) {
                       w.click(n);
                       return true;
                     }
                   return false;
                 },
                 false, escape,
                 // The first app's "…" whole in sight above the footer: the
                 // list is wheeled down until one shows.
                 [](Window& w) {
                   for (int tries = 0; tries < 8; ++tries) {
                     const Lists l = w.lists();
                     if (std::any_of(l.controls.begin(), l.controls.end(),
                                     [&](const Node& n) { return first_app_menu(w, n); }))
                       return;
                     w.wheel(w.size().width / 2, w.size().height / 2, 2, true);
                   }
                 }});
  if (branded) {
    out.push_back({"about",
                   [](Window& w) {
                     w.ui().open_about(w.harness().ctx());
                     w.settle();
                     return true;
                   },
                   true, no_dialog});
    out.push_back({"licences",
                   [](Window& w) {
                     w.ui().open_about(w.harness().ctx());
                     w.ui().about.page = kelvane_launcher_ui::ov_about::Page::Licences;
                     w.settle();
                     return true;
                   },
                   true, no_dialog});
    out.push_back({"add-repository",
                   [](Window& w) {
                     w.ui().add_repository = {};
                     w.ui().add_repository.open = true;
                     w.ui().add_repository.error = "Repository unavailable (couldn't reach 127.0.0.1:47613)";
                     w.settle();
                     return true;
                   },
                   true, no_dialog,
                   // It opens over the settings.
                   [](Window& w) {
                     w.ui().dialog = dialog::Settings{};
                     w.settle();
                   }});
    for (int menu = 0; menu < 4; ++menu)
      out.push_back({"menu-" + std::to_string(menu + 1),
                     [menu](Window& w) {
                       // The menu bar: the row of buttons under the title bar.
                       std::vector<Node> titles;
                       for (const auto& n : w.lists().controls)
                         if (n.role == "Button" && n.y0 > 30 && n.y1 < 90 && n.y1 - n.y0 < 40) titles.push_back(n);
                       if (titles.size() < 4) return false;
                       std::vector<Node> bar;
                       for (const auto& n : titles)
                         if (n.y0 == titles.front().y0) bar.push_back(n);
                       if (bar.size() < 4) return false;
                       std::sort(bar.begin(), bar.end(), [](const Node& a, const Node& b) { return a.x0 < b.x0; });
                       w.click(bar[menu]);
                       return true;
                     },
                     false, escape});
  } else {
    // The feed's alert, which waits (dismissed) until its turn.
    out.push_back({"alert", [](Window& w) {
                     w.ui().settings.dismissed_notices.erase("alert-1");
                     w.settle();
                     return true;
                   },
                   true, [](Window& w) {
                     w.ui().settings.dismissed_notices.insert("alert-1");
                     w.settle();
                   }});
  }
  return out;
}

// Every text in sight that is shortened with "…" shows its whole text (its
// control's name) on hover, after the hover text's delay.
std::vector<std::string> shortened_show_whole(Window& w, const Lists& l) {
  std::vector<std::string> out;
  std::set<std::string> tried;
  for (const Text& t : l.texts) {
    if (!t.elided || t.rect.y0 < t.clip.y0 - 1 || t.rect.y1 > t.clip.y1 + 1) continue;
    const Node* owner = narrow_window::owner(l.controls, t);
    if (!owner) {
      out.push_back("\"" + t.text + "\" is shortened and belongs to no control");
      continue;
    }
    if (!tried.insert(owner->name).second) continue;
    const tk::Vec2 at{float(std::max(t.rect.x0, t.clip.x0) + std::min(t.rect.x1, t.clip.x1)) / 2,
                      float(t.rect.y0 + t.rect.y1) / 2};
    w.harness().set_pointer(at);
    w.harness().frame(w.body());
    w.harness().advance(tk::Context::TOOLTIP_DELAY + 0.1);
    w.harness().frame(w.body());
    if (!narrow_window::shows_whole(w.lists().controls, *owner, tk::to_capitals(owner->name)))
      out.push_back("\"" + t.text + "\" does not show \"" + owner->name + "\" on hover");
    w.harness().set_pointer(tk::Vec2{1, float(w.size().height) - 1});
    w.settle();
  }
  return out;
}

// The faults of the window and of each place, in one language and size;
// each place is checked against the window as it lies under it.
std::vector<std::string> walk(Lang lang, Size size, bool branded) {
  std::vector<std::string> out;
  auto add = [&](const std::string& where, const std::vector<std::string>& faults) {
    for (const auto& f : faults) out.push_back(where + ": " + f);
  };
  const std::string at = std::string(lang.code()) + "-" + std::to_string(size.width);
  Window w(lang, size);
  // The feed's alert waits for the place that shows it.
  w.ui().settings.dismissed_notices.insert("alert-1");
  w.settle();
  for (const ViewMode view : {ViewMode::Grid, ViewMode::Table}) {
    w.ui().settings.view = view;
    w.settle();
    const Lists l = w.lists();
    const std::string where = at + (view == ViewMode::Grid ? "-grid" : "-list");
    // The list scrolls under the footer: two layers, as the running
    // program's checks see them.
    std::vector<Node> footer, above;
    for (const auto& n : l.controls) (n.y0 >= size.height - 35 ? footer : above).push_back(n);
    // A table wider than the window scrolls sideways: what its view's side
    // cuts there is cut on purpose.
    const int right = size.width - 20;
    const auto sideways = [&](const Text& t) {
      return !branded && view == ViewMode::Table && std::abs(t.clip.x1 - right) <= 9 &&
             t.rect.x1 > t.clip.x1;
    };
    add(where, narrow_window::faults(footer, l.texts, size.width, size.height, true, sideways));
    add(where, narrow_window::faults(above, l.texts, size.width, size.height, true, sideways));
    add(where, shortened_show_whole(w, l));
  }
  w.ui().settings.view = ViewMode::Grid;
  w.settle();
  for (const Place& place : places(branded)) {
    const std::string where = at + "-" + place.name;
    if (place.prepare) place.prepare(w);
    const Lists base = w.lists();
    if (!place.open(w)) {
      out.push_back(where + ": the place's opener is there");
      continue;
    }
    const Lists shown = w.lists();
    Lists own{narrow_window::added(base.controls, shown.controls), {}};
    own.texts = narrow_window::own_texts(own.controls, narrow_window::added(base.texts, shown.texts));
    if (own.controls.empty()) out.push_back(where + ": the place opened");
    // A whole English text (a catalog's, a machine's) stays whole on its
    // line of an Arabic place.
    const auto latin = narrow_window::latin_in_arabic(std::string(lang.code()));
    add(where, narrow_window::faults(own.controls, own.texts, size.width, size.height, true, latin));
    add(where, shortened_show_whole(w, own));
    if (place.dialog)
      add(where, narrow_window::reach(
                     own.controls, [&] { return narrow_window::added(base.controls, w.lists().controls); },
                     [&](int x, int y, int notches, bool down) -> std::optional<Lists> {
                       auto moved = w.wheel(x, y, notches, down);
                       if (!moved) return std::nullopt;
                       return Lists{narrow_window::added(base.controls, moved->controls),
                                    narrow_window::own_texts(own.controls, narrow_window::added(base.texts, moved->texts))};
                     },
                     size.width, size.height, true, latin));
    place.close(w);
  }
  return out;
}

}  // namespace

TEST(EveryPlace, OfTheBrandedProgramInEveryLanguageAtTheFirstAndTheSmallestSize) {
  REQUIRE_BRANDED();
  for (const auto& row : kelvane_launcher_ui::i18n::lang::LANGUAGES)
    for (const Size size : SIZES) {
      const Lang lang = *Lang::from_code(row.code);
      const auto faults = walk(lang, size, true);
      EXPECT_TRUE(faults.empty()) << describe(faults);
    }
}

TEST(EveryPlace, OfTheGenericProgramInEveryLanguageAtTheFirstAndTheSmallestSize) {
  mode_support::use_generic_catalog();
  for (const auto& row : kelvane_launcher_ui::i18n::lang::LANGUAGES)
    for (const Size size : SIZES) {
      const Lang lang = *Lang::from_code(row.code);
      const auto faults = walk(lang, size, false);
      EXPECT_TRUE(faults.empty()) << describe(faults);
    }
}
