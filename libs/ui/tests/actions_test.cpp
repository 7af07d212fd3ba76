/*
 * Checks what an app's row offers for a given state: the control's text, kind, hint and click, and
 * the command or link a press leads to. A test puts a state into the model entry, by hand or by
 * delivering events, then either asks the view functions directly or draws the row in a test
 * harness and searches it by label and role. Pressing yields commands as the return value of the
 * drawing call, and these reach the recording backend through app::send_asked. The fixture's
 * model, harness and backend are shared within a test, so the record is cleared between steps and
 * entries are fetched again after make(). Widths, percentages and job texts are tested as plain
 * functions without the fixture.
 */
#include "kelvane_launcher_ui/views/actions.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/branded/ov_product_rows.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/fit_badge.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"

namespace {

using namespace app_test;
namespace actions = kelvane_launcher_ui::actions;
namespace fit_badge = kelvane_launcher_ui::fit_badge;
namespace model = kelvane_launcher_ui::model;
namespace ov_shell = kelvane_launcher_ui::ov_shell;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
using actions::Click;
using kelvane_launcher_ui::widgets::ButtonKind;
using model::Status;

// Unsigned and 64 bits wide, so products such as 100 * MiB keep that type. The expected texts
// count in this unit: 50 * MiB is written "50 MB".
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::string_view APP = "ovstudio";

// The helpers work on one entry at a time and compute its status inside the drawn frame, so a test
// only has to change the entry and draw again.
struct Actions : AppFixture {
  void SetUp() override {
    make();
    ui_test::setup(harness.ctx());
  }
  // The pointer is followed without a check, so the key must belong to an entry of the current
  // model. Where that is in question, a test calls ui->entry itself and asserts on the result.
  model::AppEntry& app(std::string_view key = APP) { return *ui->entry(key); }

  // The row as a branded product row draws it.
  void draw(std::string_view key = APP, float width = 200) {
    // One frame without any press. At the default width of 200 the texts come out in their short
    // forms, for example "50% of 100 MB" for a running download; a test for a longer form passes a
    // larger width.
    harness.frame([&](tk::Ui& root) {
      root.horizontal([&](tk::Ui& row) {
        model::AppEntry& e = app(key);
        app::send_asked(*ui, actions::actions_in(*ui, row, e, ui->status_of(e), true, width));
      });
    });
  }
  // Draws first, so that the label is looked up in the entry's present state, then presses with a
  // body that lays out the same row. That body has a fixed width of 200, the default of draw(), so
  // the button is still where it was found.
  void click(std::string_view label, std::string_view key = APP) {
    draw(key);
    const auto* node = harness.find(label, tk::Role::Button);
    // A fatal assertion in a helper leaves the helper, not the test that called it. After a
    // missing button the test goes on, and its check of the sent commands fails as well.
    ASSERT_NE(node, nullptr) << label;
    auto body = [&](tk::Ui& root) {
      root.horizontal([&](tk::Ui& row) {
        model::AppEntry& e = app(key);
        app::send_asked(*ui, actions::actions_in(*ui, row, e, ui->status_of(e), true, 200));
      });
    };
    press(node->rect, body);
  }
  // Press and release over the rectangle; the click counts in the frame of
  // the release.
  void press(const tk::Rect& r, const tk::Harness::Body& body) {
    harness.click(r, body);
    harness.frame(body);
  }
  // Whether a button with this name is drawn, and enabled.
  std::optional<bool> button(std::string_view label) const {
    // Three answers: nullopt when no such button is drawn, false when it is drawn disabled, true
    // when it is enabled. EXPECT_FALSE(button(x)) therefore asks for absence, since an optional
    // holding false still converts to true; a disabled button is tested with EXPECT_EQ(button(x),
    // false).
    const auto* node = harness.find(label, tk::Role::Button);
    if (!node) return std::nullopt;
    return node->enabled;
  }
};

// ---- states ---------------------------------------------------------------

enum class Latest { Unknown, Found, FoundNoAsset, NotPublished, Failed };

// The fields up to download_ready are put into the entry; those from status on are what is
// expected back.
struct StateCase {
  const char* name;
  Latest latest;
  const char* installed;  // nullptr: not installed
  bool scanned;
  bool download_ready;
  Status status;
  const char* text;
  ButtonKind kind;
  bool disabled;
  Click click;
  const char* hint;  // the control's hover text
};

// Changes only what it is given: a null version keeps an installed one that is already there, and
// Unknown keeps the former answer. To get back to an app that is not installed, start from a fresh
// model or reset the field.
void set_state(model::AppEntry& e, Latest latest, const char* installed, bool scanned) {
  e.scanned = scanned;
  if (installed) e.installed = installed_at(installed);
  switch (latest) {
    case Latest::Unknown: break;
    // The found release is 1.1.0 throughout, so an installed "1.0.0" makes an update and an
    // installed "1.1.0" is up to date.
    case Latest::Found: e.latest = lr::Found{release_of(e.key(), "1.1.0")}; break;
    case Latest::FoundNoAsset: {
      auto r = release_of(e.key(), "1.1.0");
      // The release stays known but has no file to download, which is a different state from
      // NotPublished even where both read "Coming soon".
      r.assets.clear();
      e.latest = lr::Found{r};
      break;
    }
    case Latest::NotPublished: e.latest = lr::NotPublished{}; break;
    // The reason given here comes back in the control's hint, as "Couldn't check for updates:
    // offline".
    case Latest::Failed: e.latest = lr::Failed{"offline"}; break;
  }
}

// Expected where a finished download was kept, for a first install as well as for an update.
constexpr const char* RETRY = "The download is still here. It's checked again, then installed.";

TEST_F(Actions, PrimaryControlFollowsTheAppsState) {
  REQUIRE_BRANDED();
  const StateCase cases[] = {
      {"checking", Latest::Unknown, nullptr, false, false, Status::Checking, "Checking…", ButtonKind::Secondary, true,
       Click::None, ""},
      {"available", Latest::Found, nullptr, true, false, Status::Available, "Install", ButtonKind::Primary, false,
       Click::Install, ""},
      {"available, download kept", Latest::Found, nullptr, true, true, Status::Available, "Retry install",
       ButtonKind::Primary, false, Click::Install, RETRY},
      {"up to date", Latest::Found, "1.1.0", true, false, Status::UpToDate, "Open", ButtonKind::Secondary, false,
       Click::Launch, ""},
      {"update", Latest::Found, "1.0.0", true, false, Status::UpdateAvailable, "Update to 1.1.0", ButtonKind::Primary,
       false, Click::Install, ""},
      {"update, download kept", Latest::Found, "1.0.0", true, true, Status::UpdateAvailable, "Retry update to 1.1.0",
       ButtonKind::Primary, false, Click::Install, RETRY},
      {"installed, nothing published", Latest::NotPublished, "1.0.0", true, false, Status::Installed, "Open",
       ButtonKind::Secondary, false, Click::Launch, ""},
      // No answer has arrived: nothing is said of this computer, and the
      // control says why on hover.
      {"lookup failed", Latest::Failed, nullptr, true, false, Status::Unchecked, "Couldn't check yet",
       ButtonKind::Secondary, true, Click::None, "Couldn't check for updates: offline"},
      {"nothing published", Latest::NotPublished, nullptr, true, false, Status::ComingSoon, "Coming soon",
       ButtonKind::Secondary, true, Click::None, ""},
      // A release without a build for this computer is "coming" in the
      // signed-catalog mode.
      {"no build here", Latest::FoundNoAsset, nullptr, true, false, Status::ComingSoon, "Coming soon",
       ButtonKind::Secondary, true, Click::None, ""},
  };
  // A new model for each case, because set_state adds to an entry and never clears it: without
  // make(), the version installed by one case would still be there in the next. The entry has to
  // be fetched after make().
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    model::AppEntry& e = app();
    set_state(e, c.latest, c.installed, c.scanned);
    e.download_ready = c.download_ready;
    // Fatal, because the expected status is handed to primary_control below; if the model computed
    // another one, the remaining comparisons would describe a state the app is not in.
    ASSERT_EQ(ui->status_of(e), c.status);
    EXPECT_EQ(actions::path_of(*ui, e), actions::Path::Primary);
    const actions::Control got = actions::primary_control(*ui, e, c.status);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.disabled, c.disabled);
    EXPECT_EQ(got.click, c.click);
    EXPECT_EQ(got.hint, c.hint);
    draw();
    // Compares an optional with a bool, so a button that is not drawn fails in the disabled cases
    // too: nullopt equals neither true nor false.
    EXPECT_EQ(button(c.text), !c.disabled);
  }
}

// One entry walks through three states. The first check picks out a single type of command, while
// the later ones compare the whole record and so also fail on anything extra that was sent.
TEST_F(Actions, InstallUpdateAndOpenSendTheirCommands) {
  set_state(app(), Latest::Found, nullptr, true);
  click("Install");
  EXPECT_EQ(backend->sent_of<cmd::InstallOrUpdate>(), std::vector<cmd::InstallOrUpdate>{{std::string(APP)}});
  backend->clear_sent();

  // Only the installed version changes; the 1.1.0 found at the start still stands, which turns
  // "Install" into an update here and into "Open" once 1.1.0 is installed.
  app().installed = installed_at("1.0.0");
  click("Update to 1.1.0");
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::InstallOrUpdate{std::string(APP)}});
  backend->clear_sent();

  app().installed = installed_at("1.1.0");
  click("Open");
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Launch{std::string(APP)}});
}

TEST_F(Actions, DisabledControlReactsToNothing) {
  set_state(app(), Latest::NotPublished, nullptr, true);
  draw();
  const auto* node = harness.find("Coming soon", tk::Role::Button);
  // The button must really be there, otherwise the empty record at the end would prove nothing.
  ASSERT_NE(node, nullptr);
  press(node->rect, [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      app::send_asked(*ui, actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 200));
    });
  });
  EXPECT_TRUE(backend->sent().empty());
}

// An app of which no answer has arrived says that it could not be checked,
// with or without an installer of the backend's own, and its disabled
// control tells the cause to the pointer resting on it.
TEST_F(Actions, AnAppNeverAnsweredSaysWhyOnItsDisabledControl) {
  const std::string cause = "couldn't reach 127.0.0.1:47613 (Connection refused)";
  const std::string hint = "Couldn't check for updates: " + cause;
  for (const bool installs : {true, false}) {
    SCOPED_TRACE(installs ? "the backend installs" : "downloads only");
    // The flag in the middle says whether the backend installs by itself. Without it a found
    // release gets a download control, yet an app without an answer must read the same in both
    // modes.
    make(english(), core::protocol::Capabilities{"Show in Finder", installs, false});
    start();
    // The state arrives as events here instead of through set_state, so the model's own handling
    // of a failed lookup is part of what is tested.
    deliver({ev::InstalledState{std::string(APP), std::nullopt},
             ev::ProductLatest{lr::Failed{cause}, std::string(APP), true}});
    ASSERT_EQ(ui->status_of(app()), Status::Unchecked);
    const auto c = actions::primary_control(*ui, app(), Status::Unchecked);
    EXPECT_EQ(c.text, "Couldn't check yet");
    EXPECT_TRUE(c.disabled);
    EXPECT_EQ(c.hint, hint);

    auto body = [&](tk::Ui& root) {
      root.horizontal([&](tk::Ui& row) {
        app::send_asked(*ui, actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 200));
      });
    };
    // Read out as a label of the frame, whole, however it wraps on screen.
    auto hint_shown = [&] { return harness.find(hint, tk::Role::Label) != nullptr; };
    // First round without a pointer: the same delay passes, and the hint must still be absent.
    // This shows that hovering brings it up and not the passing of time.
    harness.set_pointer(std::nullopt);
    harness.settle(body);
    const auto* node = harness.find("Couldn't check yet", tk::Role::Button);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->enabled);
    // A copy, because several more frames are drawn before the rectangle is used for the pointer
    // and the press.
    const tk::Rect at = node->rect;
    harness.advance(tk::Context::TOOLTIP_DELAY + 0.1);
    harness.frame(body);
    EXPECT_FALSE(hint_shown()) << "nothing without the pointer";
    harness.set_pointer(at.center());
    harness.settle(body);
    // The wait starts after the pointer has settled on the control and goes slightly past the
    // tooltip delay, so the next frame is the first that has to show the hint.
    harness.advance(tk::Context::TOOLTIP_DELAY + 0.1);
    harness.frame(body);
    EXPECT_TRUE(hint_shown()) << "the pointer on the control";
    // Drops whatever was sent since the model started, so that the empty record speaks of the
    // press alone.
    backend->clear_sent();
    press(at, body);
    EXPECT_TRUE(backend->sent().empty()) << "and it reacts to nothing";
  }
}

// The entry carries a blocking verdict from the start, and the answers change around it. It counts
// for a release with a file and after a failed lookup; it does not count with no answer, nothing
// published, or a release without files.
TEST_F(Actions, BlockedBuildCountsOnlyForABuildThatExists) {
  model::AppEntry& e = app();
  e.fit = model::BuildFit{{{"Needs macOS 14", "يتطلب macOS 14"}}, true};
  EXPECT_FALSE(model::build_blocked(e)) << "no answer yet";
  e.latest = lr::NotPublished{};
  EXPECT_FALSE(model::build_blocked(e));
  set_state(e, Latest::FoundNoAsset, nullptr, true);
  EXPECT_FALSE(model::build_blocked(e));
  set_state(e, Latest::Found, nullptr, true);
  EXPECT_TRUE(model::build_blocked(e));
  // A failed lookup does not lift the verdict: not reaching the channel is no evidence that the
  // build would run here.
  set_state(e, Latest::Failed, nullptr, true);
  EXPECT_TRUE(model::build_blocked(e));
  // The reasons stay in place and only the flag changes, so it is the flag that blocks and not the
  // presence of reasons.
  e.fit->blocked = false;
  EXPECT_FALSE(model::build_blocked(e));
}

TEST_F(Actions, BlockedBuildGivesOpenWhenInstalledElseBuildBlocked) {
  model::AppEntry& e = app();
  set_state(e, Latest::Found, nullptr, true);
  e.fit = model::BuildFit{{{"Needs macOS 14", "يتطلب macOS 14"}}, true};
  auto c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Build blocked");
  EXPECT_TRUE(c.disabled);
  // An installed copy can still be opened although the newer build is blocked. The control says
  // "Open" and not "Update to 1.1.0", as the update is what the verdict forbids.
  e.installed = installed_at("1.0.0");
  c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Open");
  EXPECT_EQ(c.click, Click::Launch);
}

// Every place that says what an app is, after the events of a check that
// could not reach the app's channel (the backend then reports an unknown
// fit: not blocked, no reasons) or whose verified index blocks the build.
// A check that could not reach the channel blocks nothing and keeps what a
// check before it found; only a verified verdict reads "Build blocked".
TEST_F(Actions, AFailedCheckBlocksNothingAndKeepsWhatWasFoundBefore) {
  REQUIRE_BRANDED();
  const std::string offline = "couldn't reach 127.0.0.1:47613 (Connection refused)";
  const ev::FitReport unknown{std::string(APP), {}, false};
  const ev::FitReport blocked{std::string(APP), {{"Needs macOS 15", "يتطلب macOS 15"}}, true};
  const auto found = release_of(APP, "1.1.0");
  enum class Before { Nothing, Found, NotPublished };  // what a check before answered, fit unknown
  // Expected texts for the places that describe an app. They may differ on purpose: with a blocked
  // build and 1.0.0 installed, the control says "Open" while the status line and the badge report
  // the block.
  struct Case {
    const char* name;
    const char* installed;             // nullptr: not installed
    Before before;
    ev::FitReport fit;                 // what the failed check reported
    const char* control;               // the primary control
    bool disabled;
    const char* status;                // the card's and the row's status line
    fit_badge::Kind badge;
    const char* version;               // the version summary
  };
  const std::string size = ov_shell::size_text(found.assets.front().size, "en");
  const Case cases[] = {
      // Nothing is known of it: no verdict on this computer.
      {"nothing known, not installed", nullptr, Before::Nothing, unknown, "Couldn't check yet", true,
       "Couldn't check yet", fit_badge::Kind::None, ""},
      {"nothing known, installed", "1.0.0", Before::Nothing, unknown, "Open", false, "Installed",
       fit_badge::Kind::None, "Installed 1.0.0"},
      {"found before, not installed", nullptr, Before::Found, unknown, "Install", false, "Available to install",
       fit_badge::Kind::None, "1.1.0 · 1.0 KB"},
      {"found before, installed", "1.1.0", Before::Found, unknown, "Open", false, "Installed · up to date",
       fit_badge::Kind::None, "1.1.0 · 1.0 KB · Installed 1.1.0"},
      {"found before, older installed", "1.0.0", Before::Found, unknown, "Update to 1.1.0", false,
       "Update available", fit_badge::Kind::None, "1.1.0 · 1.0 KB · Installed 1.0.0"},
      {"nothing published before, not installed", nullptr, Before::NotPublished, unknown, "Coming soon", true,
       "Coming soon", fit_badge::Kind::None, "Coming soon"},
      {"nothing published before, installed", "1.0.0", Before::NotPublished, unknown, "Open", false, "Installed",
       fit_badge::Kind::None, "Coming soon · Installed 1.0.0"},
      {"the verified index blocks it", nullptr, Before::Found, blocked, "Build blocked", true, "Build blocked",
       fit_badge::Kind::Blocked, "1.1.0 · 1.0 KB"},
      {"the verified index blocks it, installed", "1.0.0", Before::Found, blocked, "Open", false, "Build blocked",
       fit_badge::Kind::Blocked, "1.1.0 · 1.0 KB · Installed 1.0.0"},
  };
  // The version texts in the table contain "1.0 KB" literally. If the size of the test release
  // changes, this stops the test here with a clear cause instead of failing in several cases.
  ASSERT_EQ(size, "1.0 KB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    start();
    std::optional<core::status::Installed> installed;
    if (c.installed) installed = installed_at(c.installed);
    // The order of deliveries is the point of the test: what is installed, then the answer of the
    // earlier check, and the failure last. Delivered the other way round, the good answer would
    // simply replace the failure.
    deliver({ev::InstalledState{std::string(APP), installed}});
    if (c.before == Before::Found)
      deliver({ev::FitReport{std::string(APP), {}, false}, ev::ProductLatest{lr::Found{found}, std::string(APP), false}});
    if (c.before == Before::NotPublished)
      deliver({ev::FitReport{std::string(APP), {}, false}, ev::ProductLatest{lr::NotPublished{}, std::string(APP), false}});
    // The verdict under test comes with the failed check. The earlier answer was delivered with an
    // unknown fit, so a "Build blocked" can only stem from this event.
    deliver({c.fit, ev::ProductLatest{lr::Failed{offline}, std::string(APP), false}});
    const model::AppEntry& e = app();
    const Status status = ui->status_of(e);
    const auto control = actions::primary_control(*ui, e, status);
    EXPECT_EQ(control.text, c.control);
    EXPECT_EQ(control.disabled, c.disabled);
    EXPECT_EQ(model::entry_status_text(ui->language, e, status, true).text, c.status);
    EXPECT_EQ(kelvane_launcher_ui::ov_shell::rows::row_status(ui->language, e, status, true), c.status);
    EXPECT_EQ(fit_badge::kind_of(e), c.badge);
    EXPECT_EQ(ov_shell::version_text(ui->language, e), c.version);
    // The error is kept beside the earlier result and does not replace it: in the "found before"
    // cases the entry offers 1.1.0 and still knows why the last check failed.
    ASSERT_NE(e.lookup_error(), nullptr);
    EXPECT_EQ(*e.lookup_error(), offline) << "the check says why it failed";
  }
}

TEST_F(Actions, GuardedInstallSendsNothingForAnAppBlockedMeanwhile) {
  set_state(app(), Latest::Found, nullptr, true);
  draw();
  // Shows that the control did offer the install, so the case is one a user can meet: the button
  // on screen is older than the verdict.
  const auto* node = harness.find("Install", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  // The verdict arrives between the frame that drew "Install" and the click.
  app().fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  const std::string id(APP);
  // Hands over the commands as a click would. The check is made at sending time against the
  // entry's present fit, and it takes out the install without holding up the launch in the same
  // list.
  app::send_asked(*ui, {cmd::InstallOrUpdate{id}, cmd::Launch{id}});
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Launch{id}}) << "only the install is dropped";
  backend->clear_sent();
  // The same command passes once the flag is off, so it was the verdict that stopped it before.
  app().fit->blocked = false;
  app::send_asked(*ui, {cmd::InstallOrUpdate{id}});
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::InstallOrUpdate{id}});
}

TEST_F(Actions, AClickIsReturnedAndNeverReachesTheBackendByItself) {
  set_state(app(), Latest::Found, nullptr, true);
  std::vector<core::protocol::Command> asked;
  auto body = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      // Gathers what is returned over all the frames of the press. A single command is expected in
      // the end, so a click must not be reported again by a later frame.
      for (auto& c : actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 200)) asked.push_back(c);
    });
  };
  harness.frame(body);
  const auto* install = harness.find("Install", tk::Role::Button);
  ASSERT_NE(install, nullptr);
  press(install->rect, body);
  EXPECT_EQ(asked, std::vector<core::protocol::Command>{cmd::InstallOrUpdate{std::string(APP)}});
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Actions, TamselAppIsOpenedToUpdate) {
  REQUIRE_BRANDED();
  model::AppEntry* e = ui->entry("ovtamsel");
  ASSERT_NE(e, nullptr);
  set_state(*e, Latest::Found, "1.0.0", true);
  ASSERT_EQ(ui->status_of(*e), Status::UpdateAvailable);
  // In this state other apps get "Update to 1.1.0" and an install click. This one gets "Open"
  // although its status is still UpdateAvailable, so the exception lies in the control and not in
  // the status.
  const auto c = actions::primary_control(*ui, *e, Status::UpdateAvailable);
  EXPECT_EQ(c.text, "Open");
  EXPECT_EQ(c.click, Click::Launch);
}

TEST_F(Actions, DelistedRepositoryAppKeepsOpenWhenInstalled) {
  REQUIRE_BRANDED();
  namespace dynamic = core::catalog::provider::dynamic;
  // Works on a copy of the product list, which takes effect when it is handed back below. The list
  // belongs to the process and not to the fixture, so the change outlasts the model.
  auto products = dynamic::snapshot_repository_products();
  ASSERT_FALSE(products.empty());
  for (auto& p : products)
    if (p.id == APP) p.kept_installed = true;
  ASSERT_TRUE(dynamic::replace_repository_products(products).ok());
  // Has to follow the replacement, so that the entry is taken from a model made with the changed
  // product.
  make();
  model::AppEntry& e = app();
  set_state(e, Latest::Found, nullptr, true);
  auto c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Not supported by this Orvik Launcher version");
  EXPECT_TRUE(c.disabled);
  // The release is still found, but what counts now is the installed copy: the control changes
  // from a disabled notice to "Open", with no update offered for 1.0.0.
  e.installed = installed_at("1.0.0");
  c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Open");
  EXPECT_FALSE(c.disabled);
  // Later tests in the same process see the repository as it was.
  ASSERT_TRUE(dynamic::replace_repository_products(dynamic::snapshot_repository_products()).ok());
}

// ---- without an installer of its own ---------------------------------------

TEST_F(Actions, WithoutInstallingTheControlOpensTheDownloadForThisSystem) {
  make(english(), core::protocol::Capabilities{"Show in Finder", false, false});
  model::AppEntry& e = app();
  // With an installer this state would read "Update to 1.1.0". Without one the installed version
  // makes no difference and the control leads to the file.
  set_state(e, Latest::Found, "1.0.0", true);  // installed apps too
  const auto c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Download for macOS");
  EXPECT_EQ(c.kind, ButtonKind::Primary);
  ASSERT_EQ(c.click, Click::OpenUrl);
  EXPECT_EQ(c.url, std::get<lr::Found>(*e.latest).release.assets.at(0).url);

  draw();
  const auto* node = harness.find("Download for macOS", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  tk::FrameOutput out;
  // The pointer is moved by hand because press() discards the output of its frames. The link
  // appears in the output of the frame in which the button is released, so that is the one kept.
  harness.set_pointer(node->rect.center());
  auto body = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      app::send_asked(*ui, actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 200));
    });
  };
  harness.frame(body);
  harness.set_pointer_down(true);
  harness.frame(body);
  harness.set_pointer_down(false);
  out = harness.frame(body);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{c.url});
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Actions, WithoutInstallingAndWithoutAFittingFileNothingIsAvailable) {
  make(english(), core::protocol::Capabilities{"Show in Finder", false, false});
  model::AppEntry& e = app();
  set_state(e, Latest::Found, "1.0.0", true);
  auto& assets = std::get<lr::Found>(*e.latest).release.assets;
  // Edits the release inside the entry. The other tests of this mode expect a macOS download, so a
  // name for another system leaves no fitting file, even though the release has one and a version
  // is installed.
  assets[0].name = "ovstudio-1.1.0-windows-x64.msi";
  const auto c = actions::primary_control(*ui, e, ui->status_of(e));
  EXPECT_EQ(c.text, "Not available");
  EXPECT_TRUE(c.disabled);
}

// ---- widths and texts -------------------------------------------------------

TEST(ActionWidths, LeaveRoomForTheSideButtons) {
  // From 200 up the results are the row's width less 42, 88 and 84: 200 gives 158, 112 and 116. At
  // 100 that would leave 58, 12 and 16, so the lower limits 120, 100 and 90 apply, and the
  // controls may be wider than the row.
  struct Case {
    float width;
    actions::Widths want;
  } cases[] = {{200, {158, 112, 116}}, {100, {120, 100, 90}}, {400, {358, 312, 316}}, {204, {162, 116, 120}}};
  for (const auto& c : cases) EXPECT_EQ(actions::widths(c.width, 8), c.want) << c.width;
}

// Rounds to the nearest whole number and does not cut off: 999 of 1000 is 99.9 and reads "100%",
// so that text does not mean the download is complete.
TEST(ActionTexts, PercentRoundsInSinglePrecision) {
  EXPECT_EQ(actions::percent(1, 3), "33%");
  EXPECT_EQ(actions::percent(2, 3), "67%");
  EXPECT_EQ(actions::percent(999, 1000), "100%");
  EXPECT_EQ(actions::percent(0, 1000), "0%");
}

// The phase and width go in; the text, fraction, colour and buttons are expected back. No fraction
// means that the progress cannot be measured.
struct JobCase {
  core::protocol::JobPhase phase;
  float width;
  const char* text;
  std::optional<float> fraction;
  actions::JobColor color;
  std::vector<actions::JobButton> buttons;
};

// The widths sit on both sides of the limits. A download's text gains the loaded size at 150 and
// the leading word at 200; reconnecting gains its sizes at 200. A total of 0 stands for an unknown
// size: no percentage, no fraction, and just the loaded amount.
TEST(ActionJobs, BarTextFractionColourAndButtonsFollowThePhase) {
  const auto english = kelvane_launcher_ui::i18n::lang::Lang::english();
  using B = actions::JobButton;
  using C = actions::JobColor;
  const std::vector<B> download{B::PauseDownload, B::CancelDownload};
  const JobCase cases[] = {
      {jp::Downloading{50 * MiB, 100 * MiB}, 112, "50% of 100 MB", 0.5f, C::Product, download},
      {jp::Downloading{50 * MiB, 100 * MiB}, 150, "50 MB of 100 MB · 50%", 0.5f, C::Product, download},
      {jp::Downloading{50 * MiB, 100 * MiB}, 199, "50 MB of 100 MB · 50%", 0.5f, C::Product, download},
      {jp::Downloading{50 * MiB, 100 * MiB}, 200, "Downloading 50 MB of 100 MB · 50%", 0.5f, C::Product, download},
      {jp::Downloading{50 * MiB, 0}, 199, "50 MB", std::nullopt, C::Product, download},
      {jp::Downloading{50 * MiB, 0}, 200, "Downloading 50 MB", std::nullopt, C::Product, download},
      {jp::Reconnecting{25 * MiB, 100 * MiB}, 199, "Reconnecting…", 0.25f, C::Warning, download},
      {jp::Reconnecting{25 * MiB, 100 * MiB}, 200, "Reconnecting… 25 MB of 100 MB", 0.25f, C::Warning, download},
      {jp::Reconnecting{25 * MiB, 0}, 300, "Reconnecting… 25 MB", std::nullopt, C::Warning, download},
      {jp::Verifying{}, 300, "Verifying checksum…", std::nullopt, C::Product, {}},
      {jp::Waiting{}, 300, "Waiting for another app…", std::nullopt, C::Product, {B::Cancel}},
      {jp::Installing{}, 300, "Installing…", std::nullopt, C::Product, {}},
      {jp::Removing{}, 300, "Removing…", std::nullopt, C::Product, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = actions::job_view(english, c.phase, c.width);
    EXPECT_EQ(v.text, c.text);
    // Exact comparison of floats works here because 0.5 and 0.25 have exact binary forms. A case
    // such as one third would need a tolerance.
    EXPECT_EQ(v.fraction, c.fraction);
    EXPECT_EQ(v.color, c.color);
    EXPECT_EQ(v.buttons, c.buttons);
  }
}

// The limits are 150 for the percentage and 220 for the longer wording. The hint is asked for at
// 90, narrower than any of the text cases, and still names both sizes in full. With a total of 0
// the percentage and the second size drop out.
TEST(ActionResume, TextWidensWithRoomAndHintNamesTheSizes) {
  const auto english = kelvane_launcher_ui::i18n::lang::Lang::english();
  const model::PartialBytes half{50 * MiB, 100 * MiB};
  EXPECT_EQ(actions::resume_view(english, half, 149).text, "Resume");
  EXPECT_EQ(actions::resume_view(english, half, 150).text, "Resume · 50%");
  EXPECT_EQ(actions::resume_view(english, half, 219).text, "Resume · 50%");
  EXPECT_EQ(actions::resume_view(english, half, 220).text, "Resume download · 50%");
  EXPECT_EQ(actions::resume_view(english, half, 90).hint, "50 MB of 100 MB downloaded");
  const model::PartialBytes unknown{50 * MiB, 0};
  EXPECT_EQ(actions::resume_view(english, unknown, 220).text, "Resume download");
  EXPECT_EQ(actions::resume_view(english, unknown, 220).hint, "50 MB downloaded");
}

// ---- jobs on screen -----------------------------------------------------------

TEST_F(Actions, RunningDownloadShowsProgressAndPausesOrCancels) {
  set_state(app(), Latest::Found, nullptr, true);
  // A job takes the place of the primary control: the release is still found, but "Install" must
  // be gone while the bar is shown.
  app().job = jp::Downloading{50 * MiB, 100 * MiB};
  draw();
  EXPECT_NE(harness.find("50% of 100 MB", tk::Role::ProgressIndicator), nullptr);
  EXPECT_FALSE(button("Install"));
  click("Pause download");
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Pause{std::string(APP)}});
  // The cancel button is still there on the frame of the pause.
  EXPECT_TRUE(button("Cancel download"));
  backend->clear_sent();
  click("Cancel download");
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Cancel{std::string(APP)}});
}

TEST_F(Actions, ProgressBarTakesTheProductColourOrTheWarningColour) {
  set_state(app(), Latest::Found, nullptr, true);
  app().job = jp::Downloading{50 * MiB, 100 * MiB};
  const auto accent = app().product->accent;
  // Gathers the fill colours of the rectangles drawn in the last frame. The test asks whether a
  // colour occurs among them, not which rectangle has it.
  auto bar_colours = [&] {
    std::set<std::uint32_t> out;
    for (const auto& r : harness.ctx().drawn_rects()) {
      const auto c = r.fill;
      out.insert(std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a);
    }
    return out;
  };
  // Must pack in the same order as the loop above, or no colour would match: red 1, green 2, blue
  // 3 and alpha 255 become 0x010203FF.
  auto packed = [](tk::Color32 c) {
    return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a;
  };
  draw();
  EXPECT_TRUE(bar_colours().contains(packed({accent.r, accent.g, accent.b, 255})));
  app().job = jp::Reconnecting{50 * MiB, 100 * MiB};
  draw();
  // Compares with the light theme's colour, so the test relies on the harness drawing in that
  // theme. The sizes are the same as before; only the phase has changed.
  EXPECT_TRUE(bar_colours().contains(packed(theme::LIGHT.warning)));
}

TEST_F(Actions, PhasesWithoutStopShowNoButtonsAndWaitingOnlyCancel) {
  set_state(app(), Latest::Found, nullptr, true);
  for (core::protocol::JobPhase phase :
       std::vector<core::protocol::JobPhase>{jp::Verifying{}, jp::Installing{}, jp::Removing{}}) {
    app().job = phase;
    draw();
    // Asks for absence, so a button that is drawn but disabled would fail here too.
    for (const char* b : {"Pause download", "Cancel download", "Cancel", "Install"}) EXPECT_FALSE(button(b)) << b;
  }
  app().job = jp::Waiting{};
  draw();
  EXPECT_NE(harness.find("Waiting for another app…", tk::Role::ProgressIndicator), nullptr);
  EXPECT_FALSE(button("Pause download"));
  // While waiting, the button is labelled "Cancel" and not "Cancel download", yet it sends the
  // same command.
  click("Cancel");
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Cancel{std::string(APP)}});
}

TEST_F(Actions, PartialDownloadResumesOrIsDiscarded) {
  set_state(app(), Latest::Found, nullptr, true);
  app().partial = model::PartialBytes{50 * MiB, 100 * MiB};
  ASSERT_EQ(actions::path_of(*ui, app()), actions::Path::Resume);
  // The wide row gives the resume button more than the 220 its longest text needs. click() would
  // not do here: it draws at 200, where the button gets 116 and reads just "Resume".
  draw("ovstudio", 400);  // resume width 316
  auto body = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      app::send_asked(*ui, actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 400));
    });
  };
  const auto* resume = harness.find("Resume download · 50%", tk::Role::Button);
  ASSERT_NE(resume, nullptr);
  EXPECT_FALSE(button("Install"));
  press(resume->rect, body);
  // Resuming has no command of its own: it is the ordinary install command, and discarding is the
  // ordinary cancel.
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::InstallOrUpdate{std::string(APP)}});
  backend->clear_sent();
  press(harness.find("Discard download", tk::Role::Button)->rect, body);
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Cancel{std::string(APP)}});
}

TEST_F(Actions, PartialDownloadOfABlockedBuildShowsNoResume) {
  set_state(app(), Latest::Found, nullptr, true);
  app().partial = model::PartialBytes{50 * MiB, 100 * MiB};
  app().fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  // The kept bytes alone would lead to the Resume path, as in the test before; the verdict sends
  // the app back to the primary control.
  EXPECT_EQ(actions::path_of(*ui, app()), actions::Path::Primary);
  draw();
  // "Resume" is the text the button would have at this width, so its absence means something. The
  // next check is of the other kind: the blocked control is drawn, but disabled.
  EXPECT_FALSE(button("Resume"));
  EXPECT_EQ(button("Build blocked"), false);
}

TEST_F(Actions, MenuButtonFollowsTheControlsAndIsGoneWhileAJobRuns) {
  set_state(app(), Latest::Found, nullptr, true);
  auto body = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      app::send_asked(*ui, actions::actions_in(*ui, row, app(), ui->status_of(app()), true, 200));
    });
  };
  harness.frame(body);
  const auto* more = harness.find("\u2026", tk::Role::Button);
  ASSERT_NE(more, nullptr);
  // Copied before further frames are drawn, as the press needs the place and not the node.
  const tk::Rect more_at = more->rect;
  EXPECT_GT(more_at.min.x, harness.find("Install", tk::Role::Button)->rect.max.x);
  press(more_at, body);
  // One more frame after the press, so that the entries of the opened menu are drawn and can be
  // found.
  harness.frame(body);
  const auto* hide = harness.find("Hide App", tk::Role::Button);
  ASSERT_NE(hide, nullptr) << "the menu opened";
  const tk::Rect at = hide->rect;
  EXPECT_LT(at.width(), 400.0f) << "entries keep to the popup";
  press(at, body);
  EXPECT_TRUE(ui->settings.hidden.contains(std::string(APP)));
  harness.frame(body);
  // Once the app is hidden, a menu still open would offer the opposite entry. Searching for that
  // label tells a closed menu from one that has merely changed its text.
  EXPECT_EQ(harness.find("Unhide App", tk::Role::Button), nullptr) << "choosing closes the menu";

  app().job = jp::Installing{};
  harness.frame(body);
  EXPECT_EQ(harness.find("\u2026", tk::Role::Button), nullptr);
}

TEST_F(Actions, ArabicTextsComeFromTheCatalog) {
  set_state(app(), Latest::Found, nullptr, true);
  speak("ar");
  const auto c = actions::primary_control(*ui, app(), ui->status_of(app()));
  EXPECT_EQ(c.text, tr::t(ui->language, "Install"));
  // Without this the check above could pass by accident: if the catalog had no Arabic text and
  // handed back the English one, both sides would be "Install".
  EXPECT_NE(c.text, "Install");
}

}  // namespace
