// The tray as a desktop panel sees it: a private message bus, a
// StatusNotifierWatcher of the test's own, and the menu and icon read and
// clicked over the bus exactly as a panel would.
#if defined(__linux__)

#include "private_bus.hpp"
#include "sni_desktop.hpp"
#include "tray.hpp"
#include "tray_sni.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace tray = orvik_launcher::tray;
namespace sni = orvik_launcher::tray::sni;
namespace action = orvik_launcher::tray::tray_action;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace images = kelvane_launcher_ui::images;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_test::PrivateBus;
using kelvane_test::ScopedEnv;
using tray::TrayAction;

using kelvane_test::take;
using kelvane_test::Variant;
using Desktop = kelvane_test::PanelDesktop;

// One menu entry as a panel reads it from GetLayout.
struct Entry {
  // A property missing from the reply keeps its default, so an entry sent without `enabled` reads
  // as disabled and one without `type` as an ordinary item.
  gint32 id = 0;
  std::string label, type;
  bool enabled = false, visible = false;
};

// Fetches the whole layout and flattens the root's children in order. When the call fails the list
// is empty, `revision` is left untouched and the failure is already recorded by Desktop::call().
std::vector<Entry> read_menu(Desktop& desktop, const std::string& service, guint32* revision = nullptr) {
  // A null-terminated list without entries; "^as" turns it into an empty string array.
  const gchar* none[] = {nullptr};
  Variant reply = desktop.call(service, sni::MENU_PATH, sni::MENU_INTERFACE, "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, none));
  std::vector<Entry> out;
  if (!reply) return out;
  if (revision) *revision = g_variant_get_uint32(reply.at(0).v);
  Variant root = reply.at(1);
  // The root carries id 0, which is why id_of() can use 0 for "not found".
  EXPECT_EQ(g_variant_get_int32(root.at(0).v), 0);
  Variant children = root.at(2);
  for (std::size_t i = 0; i < g_variant_n_children(children.v); ++i) {
    // Each child comes boxed in a variant. Unboxing gives a reference of its own, so `child`
    // outlives the temporary box.
    Variant child(g_variant_get_variant(children.at(i).v));
    Entry e;
    e.id = g_variant_get_int32(child.at(0).v);
    Variant props = child.at(1);
    const gchar* text = nullptr;
    gboolean flag = FALSE;
    // The text is lent by `props` and copied into the entry, so the list stays valid after the
    // reply is released.
    if (g_variant_lookup(props.v, "label", "&s", &text)) e.label = text;
    if (g_variant_lookup(props.v, "type", "&s", &text)) e.type = text;
    if (g_variant_lookup(props.v, "enabled", "b", &flag)) e.enabled = flag;
    if (g_variant_lookup(props.v, "visible", "b", &flag)) e.visible = flag;
    // The menu is expected to be flat: an entry with children would be lost from the returned
    // list, so it counts as a failure.
    EXPECT_EQ(g_variant_n_children(child.at(2).v), 0u);
    out.push_back(e);
  }
  return out;
}

// Labels top to bottom, separators as "---".
std::vector<std::string> labels_of(const std::vector<Entry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) out.push_back(e.type == "separator" ? "---" : e.label);
  return out;
}

// The first entry with that label wins, and 0 means there is none.
gint32 id_of(const std::vector<Entry>& menu, std::string_view label) {
  for (const auto& e : menu)
    if (e.label == label) return e.id;
  return 0;
}

// `code` must be one that from_code() knows, because the result is dereferenced unchecked.
Lang lang(std::string_view code) { return *Lang::from_code(code); }

// Atomic, so the handlers may run on another thread than the test that resets and reads the
// counters.
struct Calls {
  std::atomic<int> wakes{0}, quits{0};
};

// The process's one tray, built as the launcher builds it, on a private
// bus with a watcher. The facilities keep the first handlers installed in
// the process, so every test of the real tray shares this one, and it
// lives until the process ends (repeated runs included).
struct Shared {
  // Members are destroyed in reverse order, so the desktop disconnects before the bus it talks to
  // goes away.
  PrivateBus bus;
  Desktop desktop;
  std::optional<tray::Tray> tray;
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::string service;
  // Empty when setup succeeded. The constructor cannot end a test by itself, so it leaves the
  // reason here, and SetUp() reports it in each test that follows.
  std::string problem;

  // The order matters: the watcher needs the bus, and the tray needs a watcher that already owns
  // its name, or it is not built at all. The first failure ends the setup, leaving the later
  // members empty.
  Shared() {
    if (auto error = bus.start()) {
      problem = "no private message bus: " + *error;
      return;
    }
    if (auto error = desktop.start(bus.address(), /*watcher=*/true)) {
      problem = "no watcher: " + *error;
      return;
    }
    // Must precede create(), because the tray finds its bus through this variable.
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The handlers hold their own share of the counters, so they stay valid even if they outlive
    // this object.
    auto counts = calls;
    auto built = tray::Tray::create(
        tray::system_facility(), provider::current(), Lang::english(), tray::icon_png(),
        [counts] { ++counts->wakes; }, [counts] { ++counts->quits; });
    if (!built.ok()) {
      problem = "no tray: " + built.error();
      return;
    }
    tray.emplace(std::move(*built));
    if (!desktop.wait_for_registrations(1)) {
      problem = "the item never registered";
      return;
    }
    // Index 0 is this tray's item, as nothing else has registered on the private bus yet.
    service = desktop.registrations()[0].service;
  }
  // The tray goes first, while its bus and watcher are still there to take its farewell.
  ~Shared() { tray.reset(); }

  static Shared& get() {
    // Built on first use and only once, however many tests ask for it.
    static Shared shared;
    return shared;
  }
};

class TraySni : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before get(), so that a machine without the daemon skips these tests instead of
    // building a Shared that fails.
    if (!kelvane_test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    s = &Shared::get();
    ASSERT_TRUE(s->problem.empty()) << s->problem;
    // The tray is shared, so actions left by an earlier test are drained and the counters zeroed.
    // Each test then sees only what it causes itself.
    s->tray->take_actions();
    s->calls->wakes = 0;
    s->calls->quits = 0;
  }

  Shared* s = nullptr;
};

TEST_F(TraySni, ItemRegistersAndDescribesItself) {
  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-";
  // rfind() with position 0 looks only at the start of the string, so a result of 0 means "begins
  // with". What follows the prefix is left open.
  EXPECT_EQ(s->service.rfind(prefix, 0), 0u) << s->service;
  auto registrations = s->desktop.registrations();
  ASSERT_FALSE(registrations.empty());
  // The connection that registered the item must be the one that owns its name, else a panel would
  // talk to someone else.
  EXPECT_EQ(registrations[0].sender, s->desktop.owner_of(s->service));

  auto item = [&](const char* name) {
    return s->desktop.property(s->service, sni::ITEM_PATH, sni::ITEM_INTERFACE, name);
  };
  EXPECT_EQ(item("Category").str(), "ApplicationStatus");
  EXPECT_EQ(item("Id").str(), "Orvik Launcher");
  EXPECT_EQ(item("Title").str(), "Orvik Launcher");
  EXPECT_EQ(item("Status").str(), "Active");
  EXPECT_FALSE(g_variant_get_boolean(item("ItemIsMenu").v));
  EXPECT_EQ(item("Menu").str(), sni::MENU_PATH);

  Variant pixmaps = item("IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.v), 1u);
  // A pixmap is (width, height, bytes), and the property is a list of them, here with a single
  // size.
  Variant pixmap = pixmaps.at(0);
  EXPECT_EQ(g_variant_get_int32(pixmap.at(0).v), 48);
  EXPECT_EQ(g_variant_get_int32(pixmap.at(1).v), 48);
  gsize size = 0;
  Variant bytes = pixmap.at(2);
  // `argb` points into `bytes`, which therefore has to live as long as the reads below.
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.v, &size, 1));
  // Four bytes a pixel: 48 * 48 * 4 = 9216.
  ASSERT_EQ(size, 48u * 48u * 4u);
  // Alpha leads each pixel: clear in the corner, opaque on the rim.
  auto alpha = [&](int x, int y) { return argb[(static_cast<std::size_t>(y) * 48 + x) * 4]; };
  EXPECT_EQ(alpha(0, 0), 0);
  // For (6, 24) the alpha byte is at (24 * 48 + 6) * 4 = 4632.
  EXPECT_EQ(alpha(6, 24), 255);

  Variant version = s->desktop.property(s->service, sni::MENU_PATH, sni::MENU_INTERFACE, "Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(g_variant_get_uint32(version.v), 3u);
}

TEST_F(TraySni, MenuReadsTheBuiltInItemsInOrder) {
  // Another test may have left the shared tray in a different language or with an update count, so
  // the labels are set to a known state first.
  s->tray->refresh(provider::current(), Lang::english(), 0);
  auto menu = read_menu(s->desktop, s->service);
  EXPECT_EQ(labels_of(menu),
            (std::vector<std::string>{"Show Orvik Launcher", "Check for Updates", "---",
                                      std::string(provider::current().tray_visit), "---", "Quit Orvik Launcher"}));
  // Separators are included: they too have to be enabled, visible and have an id of their own.
  for (const auto& e : menu) {
    EXPECT_TRUE(e.enabled) << e.label;
    EXPECT_TRUE(e.visible) << e.label;
    // Id 0 belongs to the root, so no entry may use it.
    EXPECT_GT(e.id, 0);
  }
}

TEST_F(TraySni, ClickingEachItemQueuesItsAction) {
  s->tray->refresh(provider::current(), Lang::english(), 0);
  const auto menu = read_menu(s->desktop, s->service);
  // `quits` is how often the quit handler must run for this entry; the wake handler is expected
  // exactly once for each of them.
  struct Case {
    std::string label;
    TrayAction action;
    int quits;
  };
  const std::vector<Case> cases = {
      {"Show Orvik Launcher", action::Show{}, 0},
      {"Check for Updates", action::CheckForUpdates{}, 0},
      {std::string(provider::current().tray_visit), action::Open{std::string(provider::current().website)}, 0},
      {"Quit Orvik Launcher", action::Quit{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Reset for each case, so that the counts below belong to this click alone.
    s->calls->wakes = 0;
    s->calls->quits = 0;
    const gint32 id = id_of(menu, c.label);
    ASSERT_NE(id, 0);
    // The actions are read right after the reply, so the click has to be queued before the item
    // answers the call; nothing here waits for it.
    ASSERT_TRUE(s->desktop.call(s->service, sni::MENU_PATH, sni::MENU_INTERFACE, "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
    EXPECT_EQ(s->tray->take_actions(), std::vector<TrayAction>{c.action});
    // Quit is queued and wakes the program like the others, and runs the quit handler on top.
    EXPECT_EQ(s->calls->wakes, 1);
    EXPECT_EQ(s->calls->quits, c.quits);
  }

  // Hovering, opening and a separator's click are no choices.
  s->calls->wakes = 0;
  // menu[2] is the first separator, after Show and Check for Updates, and 0 is the root. All four
  // events have to be answered without an error.
  for (auto [id, event] : {std::pair{id_of(menu, "Show Orvik Launcher"), "hovered"},
                           std::pair{id_of(menu, "Show Orvik Launcher"), "opened"},
                           std::pair{menu[2].id, "clicked"}, std::pair{0, "clicked"}})
    EXPECT_TRUE(s->desktop.call(s->service, sni::MENU_PATH, sni::MENU_INTERFACE, "Event",
                                g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u)))
        << event;
  // An id the menu does not hold is refused.
  std::string error;
  // Passing `error` marks the failure as expected; otherwise call() would record it against the
  // test. The message has to name the id that was refused.
  EXPECT_FALSE(s->desktop.call(s->service, sni::MENU_PATH, sni::MENU_INTERFACE, "Event",
                               g_variant_new("(isvu)", 999999, "clicked", g_variant_new_int32(0), 0u), &error));
  EXPECT_NE(error.find("999999"), std::string::npos) << error;
  // Checks the whole batch at once: the ignored events above and the refused id alike.
  EXPECT_TRUE(s->tray->take_actions().empty());
  EXPECT_EQ(s->calls->wakes, 0);
}

TEST_F(TraySni, OnlyThePrimaryActivationTogglesTheWindow) {
  struct Case {
    const char* method;
    // A function rather than a value, because a call consumes its floating parameters; each use
    // makes fresh ones.
    GVariant* (*args)();
    bool queues;
  };
  const Case cases[] = {
      {"Activate", [] { return g_variant_new("(ii)", 10, 20); }, true},
      {"SecondaryActivate", [] { return g_variant_new("(ii)", 10, 20); }, false},
      {"ContextMenu", [] { return g_variant_new("(ii)", 10, 20); }, false},
      {"Scroll", [] { return g_variant_new("(is)", 120, "vertical"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    s->calls->wakes = 0;
    // The three methods that queue nothing must still be answered, since a panel may call them and
    // would otherwise get an error.
    ASSERT_TRUE(s->desktop.call(s->service, sni::ITEM_PATH, sni::ITEM_INTERFACE, c.method, c.args()));
    auto actions = s->tray->take_actions();
    if (c.queues) {
      EXPECT_EQ(actions, std::vector<TrayAction>{action::IconClicked{}});
      EXPECT_EQ(s->calls->wakes, 1);
    } else {
      EXPECT_TRUE(actions.empty());
      EXPECT_EQ(s->calls->wakes, 0);
    }
  }
}

TEST_F(TraySni, RelabellingChangesWhatThePanelReads) {
  // Starts in English, so that the lookup by English label below finds its entry and the first
  // pass, German, is a real change.
  s->tray->refresh(provider::current(), Lang::english(), 0);
  const std::string visit(provider::current().tray_visit);
  // Each language differs from the one before it, so every pass produces news. The visit label is
  // the same throughout, and ending on "en" leaves the shared tray in English.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"de", {"Orvik Launcher anzeigen", "Nach Updates suchen", "---", visit, "---", "Orvik Launcher beenden"}},
      {"ar", {"إظهار Orvik Launcher", "التحقق من وجود تحديثات", "---", visit, "---", "إنهاء Orvik Launcher"}},
      {"en", {"Show Orvik Launcher", "Check for Updates", "---", visit, "---", "Quit Orvik Launcher"}},
  };
  // Read once and used in all passes: relabelling has to keep the ids, as a panel matches the
  // update to its entry by id.
  const gint32 show = id_of(read_menu(s->desktop, s->service), "Show Orvik Launcher");
  for (const auto& [code, texts] : expected) {
    SCOPED_TRACE(code);
    const std::size_t before = s->desktop.count("ItemsPropertiesUpdated");
    // Both marks are taken before relabel(), since the signal may arrive before the call returns;
    // taken later, they could already include it.
    const std::size_t from = s->desktop.total();
    ASSERT_TRUE(s->tray->relabel(lang(code)));
    // The layout is read before waiting for the signal: the new texts must be served as soon as
    // relabel() returns.
    EXPECT_EQ(labels_of(read_menu(s->desktop, s->service)), texts);
    // The panel is told, and the news carries the new text.
    EXPECT_TRUE(s->desktop.wait_for_label(show, texts[0], from));
    EXPECT_GT(s->desktop.count("ItemsPropertiesUpdated"), before);
  }
}

TEST_F(TraySni, TooltipFollowsTheUpdateCount) {
  auto tooltip = [&] {
    Variant t = s->desktop.property(s->service, sni::ITEM_PATH, sni::ITEM_INTERFACE, "ToolTip");
    return t ? t.at(2).str() : std::string("<none>");
  };
  // Covers singular, plural and none. Zero comes last, which leaves the shared tray without a
  // count in its tooltip.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "Orvik Launcher · 1 update available"},
      {2, "Orvik Launcher · 2 updates available"},
      {0, "Orvik Launcher"},
  };
  for (const auto& [updates, text] : cases) {
    SCOPED_TRACE(updates);
    // A signal is expected only if the text really changes. Were the tooltip already at "1 update
    // available" from before, the first case would check the text but wait for nothing.
    const bool changes = s->tray->tooltip() != text;
    const std::size_t before = s->desktop.count("NewToolTip");
    s->tray->refresh(provider::current(), Lang::english(), updates);
    EXPECT_EQ(tooltip(), text);
    if (changes) {
      EXPECT_TRUE(s->desktop.wait_for_signals("NewToolTip", before + 1));
    }
  }
}

TEST_F(TraySni, ANewWatcherIsToldAboutTheItemAgain) {
  // Registrations add up over all tests on the shared desktop, so the new one is recognised by the
  // count going up by one.
  const std::size_t before = s->desktop.registrations().size();
  s->desktop.release_watcher();
  // The name vanishes and returns, as when a panel restarts. The item has to notice this by
  // itself, since nothing in the test calls the tray.
  ASSERT_EQ(s->desktop.own_watcher(), std::nullopt);
  ASSERT_TRUE(s->desktop.wait_for_registrations(before + 1));
  // The same service name as before: the item registers again and does not make itself a new name.
  EXPECT_EQ(s->desktop.registrations().back().service, s->service);
}

// A second facility in the same process: its own pixels, labels and
// layout changes, and a clean exit.
TEST_F(TraySni, AnotherFacilityServesItsOwnMenuAndLeavesNoTrace) {
  auto facility = sni::facility("Pixel Test");
  auto item = facility->create_item("Keep_this");
  auto separator = facility->create_separator();
  ASSERT_TRUE(item.ok() && separator.ok());
  ASSERT_TRUE(facility->append(*item).ok());
  ASSERT_TRUE(facility->append(*separator).ok());
  // An entry can be in the menu only once, and an id the facility never gave out cannot be added.
  EXPECT_FALSE(facility->append(*item).ok());
  EXPECT_FALSE(facility->append(987654321).ok());

  // Taken before the icon is built, so that one more registration means this facility's item.
  const std::size_t registered = s->desktop.registrations().size();
  // A picture in its own colours (no template) goes out as it is.
  tray::IconImage image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  {
    // The facility looks up the bus when it builds the icon, so the address has to be in place
    // around this call.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", s->bus.address());
    auto built = facility->build_icon(image, false, true, true);
    ASSERT_TRUE(built.ok()) << built.error();
  }
  ASSERT_TRUE(s->desktop.wait_for_registrations(registered + 1));
  const std::string service = s->desktop.registrations().back().service;
  // Both items live in one process, so the process id alone would not keep their names apart.
  EXPECT_NE(service, s->service);

  Variant pixmaps = s->desktop.property(service, sni::ITEM_PATH, sni::ITEM_INTERFACE, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  Variant pixmap = pixmaps.at(0);
  EXPECT_EQ(g_variant_get_int32(pixmap.at(0).v), 2);
  EXPECT_EQ(g_variant_get_int32(pixmap.at(1).v), 1);
  gsize size = 0;
  Variant bytes = pixmap.at(2);
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.v, &size, 1));
  // The source is RGBA and the panel wants ARGB, so alpha moves to the front of each pixel: {1, 2,
  // 3, 4} goes out as {4, 1, 2, 3}, and {5, 6, 7, 8} as {8, 5, 6, 7}.
  EXPECT_EQ(std::vector<std::uint8_t>(argb, argb + size), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));

  // A literal underscore is doubled, else the panel takes it for an accelerator.
  guint32 revision = 0;
  auto menu = read_menu(s->desktop, service, &revision);
  EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"Keep__this", "---"}));

  // An item appended to a menu on show changes the layout, and the panel hears of it.
  const std::size_t layouts = s->desktop.count("LayoutUpdated");
  auto late = facility->create_item("Late");
  ASSERT_TRUE(late.ok());
  ASSERT_TRUE(facility->append(*late).ok());
  // The count was taken before append(), so this waits for a signal that the late entry caused and
  // not for an older one.
  EXPECT_TRUE(s->desktop.wait_for_signals("LayoutUpdated", layouts + 1));
  guint32 later = 0;
  EXPECT_EQ(labels_of(read_menu(s->desktop, service, &later)),
            (std::vector<std::string>{"Keep__this", "---", "Late"}));
  // The revision has to grow with the layout, because it is how a panel tells a new layout from
  // one it already has.
  EXPECT_GT(later, revision);

  // Its clicks reach the process's handlers, which know none of its ids.
  ASSERT_TRUE(
      s->desktop.call(service, sni::MENU_PATH, sni::MENU_INTERFACE, "Event",
                      g_variant_new("(isvu)", static_cast<gint32>(*item), "clicked", g_variant_new_int32(0), 0u)));
  EXPECT_TRUE(s->tray->take_actions().empty());
  // SetUp() zeroed the counter and this test clicked nothing before, so any wake would have come
  // from the click above.
  EXPECT_EQ(s->calls->wakes, 0);

  facility.reset();
  // Asked right after the reset, without waiting: the name must be given up by the time the
  // facility is destroyed.
  EXPECT_FALSE(s->desktop.has_owner(service));
}

// The no-tray road: every way of not finding a panel ends build_icon with
// a clear text, at once.
TEST(TraySniUnavailable, WithoutAWatcherTheTrayIsNotBuilt) {
  if (!kelvane_test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
  // A bus of its own, because the shared one has a watcher.
  PrivateBus bus;
  ASSERT_EQ(bus.start(), std::nullopt);
  Desktop desktop;
  // The desktop connects but does not claim the watcher name. It serves only to list the names on
  // the bus afterwards.
  ASSERT_EQ(desktop.start(bus.address(), /*watcher=*/false), std::nullopt);
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  auto built = tray::Tray::create(
      tray::system_facility(), provider::current(), Lang::english(), tray::icon_png(), [] {}, [] {});
  ASSERT_FALSE(built.ok());
  // The bare text, with nothing appended, tells a missing watcher from one that refused, which
  // adds the reason in brackets.
  EXPECT_EQ(built.error(), sni::NO_WATCHER);
  // The item's name went with it.
  for (const auto& name : desktop.names())
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), std::string::npos);
}

TEST(TraySniUnavailable, AWatcherThatRefusesTheItemMeansNoTray) {
  if (!kelvane_test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
  PrivateBus bus;
  ASSERT_EQ(bus.start(), std::nullopt);
  Desktop desktop;
  // Here the watcher name has an owner, so the item gets as far as registering and fails on the
  // answer.
  ASSERT_EQ(desktop.start(bus.address(), /*watcher=*/true, /*refuse=*/true), std::nullopt);
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  auto facility = sni::facility("Refused");
  auto built = facility->build_icon(*images::decode_raster(tray::icon_png()), true, true, true);
  ASSERT_FALSE(built.ok());
  // The reason in brackets is GDBus's own rendering of a remote error: a "GDBus.Error:" prefix,
  // the error name, then the message that on_call sent.
  EXPECT_EQ(built.error(), std::string(sni::NO_WATCHER) +
                               " (GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: "
                               "items are not welcome here)");
  for (const auto& name : desktop.names())
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), std::string::npos);
}

TEST(TraySniUnavailable, WithoutASessionBusTheTrayIsNotBuilt) {
  // An array and not a pointer to a literal, because mkdtemp() writes the final name into it.
  char dir_template[] = "/tmp/kelvane-tray-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string empty_runtime = dir_template;
  struct Case {
    const char* name;
    // std::nullopt stands for a variable that is not set.
    std::optional<std::string> address, runtime;
  };
  const Case cases[] = {
      {"dead socket", "unix:path=" + empty_runtime + "/no-bus-here", empty_runtime},
      {"nothing set", std::nullopt, std::nullopt},
      {"runtime folder without a bus", std::nullopt, empty_runtime},
      {"empty address", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    // Both variables are controlled, because without an address GLib looks for a socket in the
    // runtime folder, and the developer's real session bus would be found there.
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    auto built = tray::Tray::create(
        tray::system_facility(), provider::current(), Lang::english(), tray::icon_png(), [] {}, [] {});
    ASSERT_FALSE(built.ok());
    // Only the beginning is compared: the reason in brackets differs from case to case.
    EXPECT_EQ(built.error().rfind("no session bus for the tray icon (", 0), 0u) << built.error();
  }
  ::rmdir(dir_template);
}

// A bus that takes the connection and never says a word: the start goes
// on without a tray after a few seconds instead of waiting for ever.
TEST(TraySniUnavailable, ABusThatNeverAnswersIsGivenUpOn) {
  char dir_template[] = "/tmp/kelvane-tray-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/silent";
  // The socket listens but nothing ever accepts. The kernel completes the connection from the
  // backlog, so the client gets through and then waits for a greeting that does not come; no
  // server thread is needed.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Cuts the path to the field's size and always ends it with a null. This one has 31 characters,
  // well within the field.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    auto facility = sni::facility("Silent");
    // The time limit has to come from build_icon() itself: the test sets none, and without one it
    // would hang here.
    auto built = facility->build_icon(*images::decode_raster(tray::icon_png()), true, true, true);
    ASSERT_FALSE(built.ok());
    // The same opening text as for a missing bus, so a silent one is reported to the user in the
    // same way.
    EXPECT_EQ(built.error().rfind("no session bus for the tray icon (", 0), 0u) << built.error();
  }
  ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(dir_template);
}

// The built-in template as the panel gets it: the same silhouette, light
// inside a dark rim; a speck too thin for both is all rim.
TEST(TraySniIcon, ATemplateKeepsItsShapeLightInsideADarkRim) {
  const auto icon = images::decode_raster(tray::icon_png());
  ASSERT_TRUE(icon.ok());
  // A pure image conversion, so this test needs neither a bus nor the daemon.
  const tray::IconImage shown = sni::for_any_panel(*icon);
  ASSERT_EQ(shown.width, icon->width);
  ASSERT_EQ(shown.height, icon->height);
  ASSERT_EQ(shown.pixels.size(), icon->pixels.size());
  // Gives the first of a pixel's four bytes. The pointer leads into the image, which has to
  // outlive it.
  auto px = [](const tray::IconImage& i, int x, int y) { return &i.pixels[(static_cast<std::size_t>(y) * i.width + x) * 4]; };
  // The silhouette is the alpha channel, so it has to match in each pixel; only the colours may
  // change.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(px(shown, x, y)[3], px(*icon, x, y)[3]) << x << "," << y;
  // The points lie on the middle row and column. On the left, x = 0 and x = 1 must be dark and x =
  // 6 light, so the rim ends somewhere between them.
  const struct {
    int x, y;
    bool light;
  } probes[] = {{24, 24, true},  {6, 24, true},   {41, 24, true}, {24, 6, true},  {24, 41, true},
                {0, 24, false},  {47, 24, false}, {24, 0, false}, {24, 47, false}, {1, 24, false}};
  for (const auto& p : probes) {
    const std::uint8_t* c = px(shown, p.x, p.y);
    // Red, green and blue are each held to a bound and not to an exact value: at least 224 for
    // light, at most 48 for dark.
    for (int i = 0; i < 3; ++i) {
      if (p.light) EXPECT_GE(c[i], 0xE0) << p.x << "," << p.y;
      else EXPECT_LE(c[i], 0x30) << p.x << "," << p.y;
    }
  }
  // One opaque black pixel has no room for an inside, so it takes the rim colour, 0x1A in each
  // channel, and keeps its alpha of 255.
  const tray::IconImage speck = sni::for_any_panel(tray::IconImage{1, 1, {0, 0, 0, 255}});
  EXPECT_EQ(speck.pixels, (std::vector<std::uint8_t>{0x1A, 0x1A, 0x1A, 255}));
}

TEST(TraySniUnavailable, ADamagedImageIsRefusedBeforeTheBusIsTouched) {
  // With no bus address set, a build that went to the bus first would report that instead. Getting
  // the image error shows that the image is checked earlier.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  auto facility = sni::facility("Damaged");
  // A 1 by 1 image needs exactly 4 bytes: the first has 3, too few, and the last 8, too many. The
  // middle one has no size at all, although its 0 bytes match 0 * 0 * 4.
  for (const auto& image : {tray::IconImage{1, 1, {1, 2, 3}}, tray::IconImage{0, 0, {}},
                            tray::IconImage{1, 1, std::vector<std::uint8_t>(8, 0)}}) {
    auto built = facility->build_icon(image, true, true, true);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().rfind("the tray icon image is damaged", 0), 0u) << built.error();
  }
}

}  // namespace

#endif
