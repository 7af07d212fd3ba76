// The generic window on the real backend: nginx on 127.0.0.1 serves the
// release-information feed and a source-hosting release document, the
// backend checks against them, and the window, run frame by frame without a
// screen, lists the latest versions it was told about.
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/time.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "mode_support.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace tk = kelvane_launcher_ui::toolkit;
namespace app = kelvane_launcher_ui::app;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using kelvane_launcher_ui::settings::Settings;
using kelvane_launcher_ui::settings::ViewMode;
using namespace std::chrono_literals;

// The key must be in the ORVIK catalog, since the lookup result is dereferenced unchecked.
std::string repo_of(std::string_view key) { return std::string(provider::orvik::ORVIK.find_product(key)->repo); }

// The feed answers for Orvik Studio; Orvik Notes is left to the
// source-hosting service's latest-release document.
struct Site {
  // Declared before nginx, which takes its path: the folder exists when the server is built and
  // outlives it.
  test_support::TempDir root;
  servers::Nginx nginx{root.path(), ""};

  // Writes both documents under the server's root. The feed names ovstudio alone, so a version for
  // ovnotes can come only from the release document, and ovmail is in neither. One stamp serves
  // the whole feed and the app's entry, so both carry the time passed in.
  void publish(std::int64_t now) {
    const std::string stamp = *core::time::format_rfc3339(now);
    test_support::write_file(
        root / "feed.json",
        R"({"release_info":{"last_fetched":")" + stamp + R"(","apps":{"ovstudio":{"repo":")" + repo_of("ovstudio") +
            R"(","latest_release":{"tag":"v3.2.0","name":"Studio 3.2.0"},"app_last_fetched":")" + stamp +
            R"("}}},"important_notices":{"announcements":[]}})");
    // The path below "api" has to match the first source address given to the backend, which ends
    // in /api.
    test_support::write_file(root / "api" / "repos" / repo_of("ovnotes") / "releases" / "latest",
                             R"({"tag_name":"v2.5.1","name":"Notes 2.5.1","assets":[]})");
  }
};

struct GenericWindowOnLoopback : ::testing::Test {
  // Runs after the members are built and before the test body, which looks names up in the current
  // catalog.
  void SetUp() override { mode_support::use_generic_catalog(); }

  test_support::TempDir folders;
  Site site;
};

// The drawn texts that lie inside the rectangle.
std::vector<std::string> texts_in(const tk::Context& ctx, const tk::Rect& r) {
  // Only a text's position has to lie in the rectangle; one that starts inside and runs past the
  // edge still counts.
  std::vector<std::string> out;
  for (const auto& t : ctx.drawn_texts())
    if (r.contains(t.pos)) out.push_back(t.text);
  return out;
}

// A substring is enough, so "3.2.0" is also found within "Version 3.2.0".
bool holds(const std::vector<std::string>& texts, std::string_view part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(GenericWindowOnLoopback, GridAndTableShowTheLatestVersionsOfTheFeedAndTheReleaseDocument) {
  ASSERT_TRUE(site.nginx.ok());
  site.publish(kelvane_launcher_native::paths::now());

  Config c;
  c.paths = kelvane_launcher_native::paths::Paths{folders / "data", folders / "cache"};
  c.http_options = kelvane_launcher_native::http::Options{};
  // Both source addresses and the feed address point at the loopback server, so these lookups are
  // answered by the files published above.
  c.source_addresses = kelvane_launcher_native::source::Addresses{site.nginx.url("/api"), site.nginx.url("")};
  c.feed_address = site.nginx.url("/feed.json");
  kelvane_launcher_native::detect::Roots roots;
  // Detection gets a newly made, empty system folder and no home folder, so what is installed on
  // the test machine does not enter the result.
  roots.system = folders / "Applications";
  roots.home = std::nullopt;
  fs::create_directories(roots.system);
  c.detect_roots = roots;
  c.own_install_given = true;
  // Fixed, so the result does not hang on the machine that runs the test.
  c.platform = core::platform::Platform{core::platform::Os::MacOs, core::platform::Arch::X64};
  c.warm_profile = false;

  // Tall enough that every card of the catalog is on screen at once.
  tk::Harness harness({1120, 1800});
  app::StubHost host;
  Settings settings = Settings::defaults();
  // The card check below looks for the English word "Version".
  settings.language = "en";
  settings.view = ViewMode::Grid;
  // The configuration is moved into the backend, so every field must be set before this line.
  app::LauncherUi ui(harness.ctx(), std::make_unique<NativeBackend>([] {}, std::move(c)), settings);
  // One frame's work: logic runs first, so the drawing that follows sees the state it has just
  // updated.
  auto body = [&](tk::Ui& root) {
    ui.logic(harness.ctx(), host);
    ui.ui(root, host);
  };
  // Gives an empty string both for an unknown entry and for one with no release found yet, which
  // lets the loop below use it as "not there yet".
  auto latest = [&](std::string_view key) -> std::string {
    const auto* e = ui.entry(key);
    const auto* release = e ? e->found_release() : nullptr;
    return release ? release->version_label() : std::string();
  };

  // The window's first frame asks for a check; the answers arrive as the
  // backend's workers finish.
  const auto end = std::chrono::steady_clock::now() + 30s;
  // The checking flag alone would not do, as it may be unset before the first frame has asked for
  // anything. The loop therefore also waits for both versions, and after 30 seconds it gives up
  // and leaves the failure to the assertions.
  while (std::chrono::steady_clock::now() < end && (ui.checking || latest("ovstudio").empty() || latest("ovnotes").empty())) {
    harness.frame(body);
    std::this_thread::sleep_for(20ms);
  }
  // The published tag is "v3.2.0"; the label is expected without its "v".
  ASSERT_EQ(latest("ovstudio"), "3.2.0") << "from the feed";
  ASSERT_EQ(latest("ovnotes"), "2.5.1") << "from the release document";
  EXPECT_TRUE(latest("ovmail").empty()) << "known to neither";

  // Drawn texts are needed only from here on, so recording starts after the wait and one more
  // frame is run to fill it.
  harness.ctx().set_record_drawn(true);
  harness.frame(body);
  for (const auto& [key, version] : {std::pair{"ovstudio", "3.2.0"}, std::pair{"ovnotes", "2.5.1"}}) {
    SCOPED_TRACE(key);
    const std::string name(provider::current().find_product(key)->name);
    const tk::AccessNode* card = harness.find(name + " details", tk::Role::Button);
    ASSERT_NE(card, nullptr);
    // The card is found by its details button, whose rectangle must hold the version text; this
    // ties each version to its own product rather than to the window at large.
    EXPECT_TRUE(holds(texts_in(harness.ctx(), card->rect), "Version " + std::string(version)));
  }

  // The view is switched on the live window, so the table shows the releases already found,
  // without a new wait.
  ui.settings.view = ViewMode::Table;
  harness.frame(body);
  harness.frame(body);
  for (const auto& [key, version] : {std::pair{"ovstudio", "3.2.0"}, std::pair{"ovnotes", "2.5.1"}}) {
    SCOPED_TRACE(key);
    const std::string name(provider::current().find_product(key)->name);
    const tk::AccessNode* app_cell = harness.find(name + " details", tk::Role::Button);
    ASSERT_NE(app_cell, nullptr);
    // The row: the App cell's height, across the table.
    const tk::Rect row{{app_cell->rect.min.x, app_cell->rect.min.y}, {1120, app_cell->rect.max.y}};
    // The table is checked for the bare number, without the word "Version" that the cards carry.
    // The row ends at 1120, the width given to the harness.
    EXPECT_TRUE(holds(texts_in(harness.ctx(), row), version));
  }
}

}  // namespace
