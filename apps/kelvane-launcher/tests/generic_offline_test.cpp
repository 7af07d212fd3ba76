// The generic program when its sources do not answer, as a user meets it:
// the built program under a private X server, read through its
// accessibility list. Its release feed is a real nginx on 127.0.0.1 reached
// through a relay that can go away; the source-hosting service, like
// everything else not on this computer, sits behind a proxy port where
// nothing answers. A check in which no answer arrived says so, with its
// cause; an app keeps what its last answer said; an app of which no answer
// ever arrived is not judged.
#include "access_list.hpp"
#include "servers.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

// Last: the X headers define names (Status, Bool) that other headers use.
#include "desktop_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace provider = kelvane_launcher_core::catalog::provider;
using desktop_test::Launched;
using desktop_test::Node;
using desktop_test::read;
using desktop_test::X11;
using namespace std::chrono_literals;

constexpr const char* TITLE = "Orvik Launcher";
// What the window says, as its English catalog writes it.
constexpr const char* UNCHECKED = "Couldn't check yet";
constexpr const char* FAILED_CHECK = "Couldn't check for updates: ";
constexpr const char* FEED_GONE = "Couldn't check for updates: release feed unavailable: couldn't reach 127.0.0.1:";
constexpr const char* REFRESH = "Check for updates";

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class GenericOffline : public desktop_test::DesktopRun {
 protected:
  GenericOffline() : DesktopRun("generic-offline") {}

  void SetUp() override {
    DesktopRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    nginx_ = std::make_unique<servers::Nginx>(www_.path(), "");
    ASSERT_TRUE(nginx_->ok());
    relay_ = std::make_unique<servers::GatedRelay>(nginx_->port());
    relay_->open();
  }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("access list:\n%s\n", read(dump_file()).c_str());
      std::printf("the launcher's log (its end):\n%s\n", log_tail().c_str());
    }
    DesktopRun::TearDown();
  }

  std::string log() const { return read(data() / "logs/ovlauncher.log"); }
  std::string log_tail() const {
    const std::string l = log();
    return l.substr(l.size() > 6000 ? l.size() - 6000 : 0);
  }
  std::size_t logged(const std::string& what) const {
    const std::string l = log();
    std::size_t n = 0;
    for (auto at = l.find(what); at != std::string::npos; at = l.find(what, at + 1)) ++n;
    return n;
  }
  // Checks that asked the feed and got no answer.
  std::size_t feed_failures_logged() const { return logged("release feed unavailable (try"); }
  // Checks that asked it, or held off from asking.
  std::size_t feed_checks_logged() const { return feed_failures_logged() + logged("holding off the "); }

  // The feed: Orvik Mail and Tamsel are known to it, with nothing published.
  void publish_feed() {
    const std::string stamp = *kelvane_launcher_core::time::format_rfc3339(now());
    const std::string mail_repo(provider::orvik::ORVIK.find_product("ovmail")->repo);
    test_support::write_file(www_ / "feed.json",
                             R"({"release_info":{"last_fetched":")" + stamp + R"(","apps":{)"
                             R"("ovmail":{"repo":")" + mail_repo + R"(","latest_release":null,"app_last_fetched":")" +
                                 stamp + R"("},)"
                             R"("ovtamsel":{"latest_release":null,"app_last_fetched":")" + stamp + R"("}}},)"
                             R"("important_notices":{"announcements":[]}})");
  }

  // The feed at `port` on this computer; every other address goes nowhere.
  std::map<std::string, std::string> env(int port) const {
    auto e = dump_env();
    e["KELVANE_LAUNCHER_FEED_URL"] = "http://127.0.0.1:" + std::to_string(port) + "/feed.json";
    e["NO_PROXY"] = e["no_proxy"] = "127.0.0.1";
    return e;
  }

  std::optional<Node> footer_failure(std::chrono::milliseconds limit = 60s) const {
    return wait_node([](const Node& n) { return n.role == "Label" && starts(n.name, FAILED_CHECK); }, limit);
  }

  // A node inside the card of the app with this name (the card is its
  // "… details" area), once the card shows one for which `pred` holds.
  std::optional<Node> in_card(const std::string& name, const std::function<bool(const Node&)>& pred,
                              std::chrono::milliseconds limit = 30s) const {
    std::optional<Node> found;
    X11::wait_for(
        [&] {
          const auto list = nodes();
          const auto card = std::find_if(list.begin(), list.end(), [&](const Node& n) {
            return n.role == "Button" && n.name == name + " details";
          });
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
  }

  // Nothing in the window claims what no answer said: no verdict on this
  // computer, no source named as used, no product said to be unpublished.
  void expect_no_claim_without_an_answer(const std::string& moment, bool kept_answers) {
    for (const auto& n : nodes()) {
      EXPECT_NE(n.name, "Not available here") << moment << ": " << n.role;
      EXPECT_EQ(n.name.find("· using"), std::string::npos) << moment << ": " << n.name;
      if (!kept_answers) {
        EXPECT_NE(n.name, "Coming soon") << moment << ": " << n.role;
        EXPECT_NE(n.name, "No release published yet") << moment << ": " << n.role;
      }
    }
  }

  // The header's refresh (the ⟳ button), once no check runs.
  std::optional<Node> refresh_button() const {
    return wait_node([](const Node& n) { return n.role == "Button" && n.enabled && n.name == REFRESH; }, 60s);
  }
  void refresh(Window w) {
    auto button = refresh_button();
    ASSERT_TRUE(button) << "the refresh button\n" << read(dump_file());
    click(w, *button);
  }

  void screenshot(Window w, const std::string& name) {
    if (auto p = x_->shot(w)) keep(*p, name);
  }

  test_support::TempDir www_;
  std::unique_ptr<servers::Nginx> nginx_;
  std::unique_ptr<servers::GatedRelay> relay_;
};

// A first start on a fresh home with nothing answering, then a refresh: the
// footer says the check failed, and why, never that it checked with a
// source; no app is "not available here" or "not published" (Tamsel, which
// only the feed tells of, included); each says it could not be checked yet,
// and its disabled button says why to the pointer resting on it.
TEST_F(GenericOffline, AFirstStartWithNothingAnsweringSaysTheCheckFailedAndJudgesNoApp) {
  relay_.reset();  // nothing listens where the feed is
  Launched app(home_, {}, env(dead_.port()), KELVANE_GENERIC_LAUNCHER_EXE);
  auto w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();

  const auto footer = footer_failure();
  ASSERT_TRUE(footer) << "the footer says the check failed\n" << read(dump_file());
  EXPECT_TRUE(starts(footer->name, FEED_GONE)) << footer->name;
  const auto tamsel = in_card("Tamsel", [](const Node& n) { return n.name == UNCHECKED; });
  EXPECT_TRUE(tamsel) << "Tamsel could not be checked\n" << read(dump_file());
  expect_no_claim_without_an_answer("a first start", false);

  // The pointer on a card's disabled button: it says why.
  const auto button = in_card("Tamsel", [](const Node& n) { return n.role == "Button" && n.name == UNCHECKED; });
  ASSERT_TRUE(button) << read(dump_file());
  EXPECT_FALSE(button->enabled);
  x_->point_at(*w, button->cx(), button->cy());
  const auto why = wait_node([&](const Node& n) {
    return n.role == "Label" && n.name == footer->name && n.y0 < button->y1 + 80 && n.y1 > button->y0 - 80;
  });
  ASSERT_TRUE(why) << "the button's tooltip gives the cause\n" << read(dump_file());
  look_drawn(*w, "generic-offline-first-start.png", *why);

  // The refresh asks the feed again (after a short spacing), which the log
  // tells, and ends.
  const std::size_t before = feed_failures_logged();
  refresh(*w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(X11::wait_for([&] { return feed_failures_logged() > before; }, 30s))
      << "the refresh asked the feed\n" << log_tail();
  EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "Button" && n.enabled && n.name == REFRESH; }, 30s));
  const auto again = footer_failure();
  ASSERT_TRUE(again) << "the refresh failed too, and says so\n" << read(dump_file());
  EXPECT_TRUE(starts(again->name, FEED_GONE)) << again->name;
  EXPECT_TRUE(in_card("Tamsel", [](const Node& n) { return n.name == UNCHECKED; }, 5s));
  expect_no_claim_without_an_answer("after a refresh", false);
  screenshot(*w, "generic-offline-refresh.png");
}

// A good check, then the feed's server stops and the user refreshes: Orvik
// Mail and Tamsel keep the "Coming soon" of the feed's last answer, the
// footer says the refresh failed and why; before, only the source that
// answered was named.
TEST_F(GenericOffline, ARefreshWithTheFeedGoneKeepsWhatItsLastAnswerSaid) {
  publish_feed();
  Launched app(home_, {}, env(relay_->port()), KELVANE_GENERIC_LAUNCHER_EXE);
  auto w = shown_window(TITLE, 30s);
  ASSERT_TRUE(w) << app.stderr_text();

  // Only the feed answered: the footer names it alone.
  EXPECT_TRUE(wait_node([](const Node& n) { return n.role == "Label" && n.name == "Checked just now · using Orvik API"; },
                        60s))
      << read(dump_file());
  for (const char* name : {"Orvik Mail", "Tamsel"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(in_card(name, [](const Node& n) { return n.name == "Coming soon"; })) << read(dump_file());
  }
  EXPECT_TRUE(in_card("Orvik Notes", [](const Node& n) { return n.name == UNCHECKED; }))
      << "an app neither source answered for";
  screenshot(*w, "generic-good-check.png");

  relay_.reset();
  // The feed is asked at most once a minute: refreshes until one asks it,
  // which the log tells (a refresh before that uses the feed's last answer).
  const std::size_t before = feed_failures_logged();
  const auto asked = [&] { return feed_failures_logged() > before; };
  for (int i = 0; i < 15 && !asked(); ++i) {
    // One refresh at a time, each once the last has asked or held off: a
    // refresh after the one that asked would be held off, and say that.
    const std::size_t checks = feed_checks_logged();
    refresh(*w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(X11::wait_for([&] { return feed_checks_logged() > checks; }, 30s))
        << "the refresh asked the feed or held off\n" << log_tail();
    if (!asked()) std::this_thread::sleep_for(5s);  // the feed's spacing runs out meanwhile
  }
  ASSERT_TRUE(asked()) << "a refresh asked the feed\n" << log_tail();

  // Shown once that refresh has ended (a refresh that used the feed's last
  // answer says it checked with it).
  const auto footer = footer_failure(30s);
  ASSERT_TRUE(footer) << "the footer says the refresh failed\n" << read(dump_file());
  EXPECT_TRUE(starts(footer->name, FEED_GONE)) << footer->name;
  for (const char* name : {"Orvik Mail", "Tamsel"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(in_card(name, [](const Node& n) { return n.name == "Coming soon"; }, 5s))
        << "as the last answer said\n" << read(dump_file());
    EXPECT_FALSE(in_card(name, [](const Node& n) { return n.name == UNCHECKED; }, 0s));
  }
  expect_no_claim_without_an_answer("a refresh with the feed gone", true);
  // The pointer off the refresh button: a frame drawn after the check's end,
  // whose picture is kept.
  x_->point_at(*w, 560, 110);
  EXPECT_TRUE(X11::wait_for(
      [&] {
        const auto list = nodes();
        return std::none_of(list.begin(), list.end(), [](const Node& n) { return n.role == "Label" && n.name == REFRESH; });
      },
      10s));
  screenshot(*w, "generic-offline-refresh-kept.png");
}

}  // namespace
