/*
 * Checks the launcher's banners: the bar that offers its own update, the announcements below it
 * and the notice of an unsigned channel. Tables first cover the plain functions that choose the
 * job text and the download address. The other tests set state on the UI, draw a frame, look up
 * widgets by name and role in the accessibility list, and click at the rectangle found there. What
 * a click did is then read from the commands sent, the addresses opened or the changed state.
 */
#include "kelvane_launcher_ui/views/banners.hpp"

#include "app_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
using core::platform::Arch;
using core::platform::Os;
using core::platform::Platform;

// The full accessible name of the cancel button, label and hint joined by a line break; the
// lookups below need this exact text.
const std::string WAIT_HINT = "Cancel update\nStop waiting; the update can be started again later";

TEST(UpdateBarJob, EachPhaseHasItsTextAndFraction) {
  struct Case {
    core::protocol::JobPhase phase;
    app::UpdateBarJob expected;
  };
  // 536'870'912 bytes are 512 MB and 1'610'612'736 are 1.5 GB, which gives the fraction 1/3. With
  // a total of 0 there is nothing to divide by, so neither sizes nor a fraction appear.
  // Reconnecting drops them too, even with both numbers known. The last field is true for Waiting
  // alone, the one phase that can be cancelled.
  const Case cases[] = {
      {jp::Downloading{536'870'912, 1'610'612'736}, {"Downloading 512 MB of 1.5 GB", 1.0f / 3.0f, false}},
      {jp::Downloading{10, 0}, {"Downloading…", std::nullopt, false}},
      {jp::Reconnecting{536'870'912, 1'610'612'736}, {"Downloading…", std::nullopt, false}},
      {jp::Verifying{}, {"Verifying…", std::nullopt, false}},
      {jp::Waiting{}, {"Waiting for other installs…", std::nullopt, true}},
      {jp::Installing{}, {"Installing, then restarting…", std::nullopt, false}},
      {jp::Removing{}, {"Installing, then restarting…", std::nullopt, false}},
  };
  const auto english = *lang::Lang::from_code("en");
  for (const auto& c : cases) EXPECT_EQ(app::update_bar_job(english, c.phase), c.expected) << c.expected.label;
}

// A release whose assets each serve a case below: a universal image, two Linux packages for one
// processor, a package kind the launcher does not offer, and an installer of another product.
core::release::Release launcher_release() {
  core::release::Release r;
  r.tag = "v1.2.0";
  r.version = core::version::parse("1.2.0");
  r.html_url = "https://example.invalid/releases/1.2.0";
  // The Debian package stands before the AppImage on purpose: taking the first asset that fits the
  // platform would choose the wrong one.
  for (const char* name : {"ovlauncher-1.2.0-macos-universal.dmg", "ovlauncher-1.2.0-linux-x86_64.deb",
                           "ovlauncher-1.2.0-linux-x86_64.AppImage", "ovlauncher-1.2.0-linux-aarch64.rpm",
                           "other-1.2.0-windows-x64.msi"})
    r.assets.push_back({name, 1000, std::string("https://example.invalid/") + name, std::nullopt});
  return r;
}

// An asset must match the product, the system, the processor and an offered package kind. If one
// of these fails, or the platform is unknown, the release page is the answer.
TEST(LauncherDownloadUrl, TheLaunchersOwnAssetForThisComputerElseTheReleasePage) {
  struct Case {
    std::optional<Platform> platform;
    std::string expected;
  };
  const auto release = launcher_release();
  const Case cases[] = {
      {Platform{Os::MacOs, Arch::Arm64}, "https://example.invalid/ovlauncher-1.2.0-macos-universal.dmg"},
      // An AppImage before a Debian package.
      {Platform{Os::Linux, Arch::X64}, "https://example.invalid/ovlauncher-1.2.0-linux-x86_64.AppImage"},
      // The launcher offers no RPM package of itself.
      {Platform{Os::Linux, Arch::Arm64}, release.html_url},
      // Another product's installer is not the launcher's.
      {Platform{Os::Windows, Arch::X64}, release.html_url},
      {std::nullopt, release.html_url},
  };
  for (const auto& c : cases) EXPECT_EQ(app::launcher_download_url(release, c.platform, "ovlauncher"), c.expected);
}

// The order matters as well as the content: AppImage stands before Deb, which is why Linux on X64
// gets the AppImage in the test above.
TEST(LauncherDownloadUrl, KindsPerSystem) {
  using core::platform::PackageKind;
  // std::span has no equality operator, so the kinds are copied into a vector to be compared.
  const auto as_vector = [](std::span<const PackageKind> s) { return std::vector<PackageKind>(s.begin(), s.end()); };
  EXPECT_EQ(as_vector(app::launcher_kinds(Os::Windows)),
            (std::vector<PackageKind>{PackageKind::Msi, PackageKind::PortableZip}));
  EXPECT_EQ(as_vector(app::launcher_kinds(Os::MacOs)), (std::vector<PackageKind>{PackageKind::Dmg}));
  EXPECT_EQ(as_vector(app::launcher_kinds(Os::Linux)),
            (std::vector<PackageKind>{PackageKind::AppImage, PackageKind::Deb}));
  EXPECT_EQ(as_vector(app::launcher_kinds(Os::FreeBsd)), (std::vector<PackageKind>{PackageKind::TarGz}));
}

struct Banners : AppFixture {
  // The first frame sends commands of its own; they are cleared here so that a test can expect an
  // empty list when a click sends nothing.
  void start_with(core::protocol::Capabilities caps = FULL) {
    make(english(), caps);
    ui_test::setup(harness.ctx());
    frame();
    backend->clear_sent();
  }

  // Draws the banners as one frame. The bar does not send anything itself: it returns what was
  // asked for, and send_asked() passes that on. Whether it was drawn is kept for the tests to
  // read.
  void body(tk::Ui& root) {
    app::UpdateBar bar = app::launcher_update_bar(*ui, root);
    drawn_bar = bar.drawn;
    app::send_asked(*ui, std::move(bar.asked));
    app::announcements(*ui, root);
  }
  tk::FrameOutput draw() {
    return harness.frame([&](tk::Ui& root) { body(root); });
  }
  // A missing widget is reported as a failure and ends in an empty output instead of a null
  // access. The rectangle is copied before the click draws further frames. The output returned is
  // that of the frame drawn after the click, where the opened addresses are expected.
  tk::FrameOutput click(const tk::AccessNode* node) {
    EXPECT_NE(node, nullptr);
    if (!node) return {};
    const tk::Rect r = node->rect;
    harness.click(r, [&](tk::Ui& root) { body(root); });
    return draw();
  }
  // Returns the rectangles in the order of the accessibility list, so index 1 of "Dismiss" belongs
  // to the second announcement.
  std::vector<tk::Rect> buttons(std::string_view name) {
    std::vector<tk::Rect> out;
    for (const auto& n : harness.ctx().access_list())
      if (n.role == tk::Role::Button && n.name == name) out.push_back(n.rect);
    return out;
  }
  bool drawn_bar = false;
};

// The offer stays set after the click: pressing the button only sends the command, and the bar
// remains to show the job or to offer the update again.
TEST_F(Banners, UpdateAndRestartSendsTheLauncherUpdate) {
  start_with();
  ui->launcher_update = launcher_release();
  draw();
  EXPECT_TRUE(drawn_bar);
  EXPECT_NE(harness.find("Orvik Launcher 1.2.0 is available."), nullptr);
  EXPECT_NE(harness.find("What's new", tk::Role::Link), nullptr);
  click(harness.find("Update and restart", tk::Role::Button));
  EXPECT_EQ(backend->sent_of<cmd::UpdateLauncher>().size(), 1u);
  EXPECT_TRUE(ui->launcher_update.has_value());
}

// Dismissing clears the offer on the UI without telling the backend.
TEST_F(Banners, DismissHidesTheBarAndSendsNothing) {
  start_with();
  ui->launcher_update = launcher_release();
  draw();
  click(harness.find("Dismiss", tk::Role::Button));
  EXPECT_FALSE(ui->launcher_update.has_value());
  EXPECT_TRUE(backend->sent().empty());
  draw();
  EXPECT_FALSE(drawn_bar);
  EXPECT_EQ(harness.find("Update and restart"), nullptr);
}

// The dialog only hides the bar. The release stays set, so the bar returns as soon as the dialog
// is gone.
TEST_F(Banners, AnOpenDialogHidesTheBarUntilItCloses) {
  start_with();
  ui->launcher_update = launcher_release();
  ui->dialog = app::dialog::Notes{"ovstudio"};
  draw();
  EXPECT_FALSE(drawn_bar);
  EXPECT_EQ(harness.find("Update and restart"), nullptr);
  ui->dialog.reset();
  draw();
  EXPECT_TRUE(drawn_bar);
  EXPECT_NE(harness.find("Update and restart", tk::Role::Button), nullptr);
}

// The last capability, self-update, is off, so the button opens an address and no command goes to
// the backend. The asset expected is the first one, the macOS image.
TEST_F(Banners, WithoutSelfUpdateDownloadOpensTheAssetOrTheReleasePage) {
  start_with({"Show in Finder", true, false});
  ui->launcher_update = launcher_release();
  draw();
  auto out = click(harness.find("Download", tk::Role::Button));
  EXPECT_EQ(out.open_urls, (std::vector<std::string>{launcher_release().assets[0].url}));
  EXPECT_TRUE(backend->sent().empty());

  auto no_fit = launcher_release();
  // Keeps one asset and renames it to a Windows installer, so nothing fits this computer and the
  // release page is opened.
  no_fit.assets.resize(1);
  no_fit.assets[0].name = "ovlauncher-1.2.0-windows-x64.msi";
  ui->launcher_update = no_fit;
  draw();
  out = click(harness.find("Download", tk::Role::Button));
  EXPECT_EQ(out.open_urls, (std::vector<std::string>{no_fit.html_url}));
}

TEST_F(Banners, OnlyTheWaitingPhaseOffersCancel) {
  start_with();
  ui->launcher_update = launcher_release();
  // The cancel command names the job by the launcher's catalog key, as it would name an app by its
  // id.
  const std::string key(core::catalog::provider::current().launcher.key);
  ui->launcher_job = jp::Waiting{};
  draw();
  EXPECT_NE(harness.find("Waiting for other installs…", tk::Role::ProgressIndicator), nullptr);
  EXPECT_EQ(harness.find("Dismiss"), nullptr);
  EXPECT_EQ(harness.find("Update and restart"), nullptr);
  click(harness.find(WAIT_HINT, tk::Role::Button));
  EXPECT_EQ(backend->sent_of<cmd::Cancel>(), (std::vector<cmd::Cancel>{{key}}));

  // These phases show their progress without a cancel button, and Dismiss is absent while any of
  // them runs.
  const std::pair<core::protocol::JobPhase, std::string> others[] = {
      {jp::Downloading{536'870'912, 1'610'612'736}, "Downloading 512 MB of 1.5 GB"},
      {jp::Reconnecting{1, 2}, "Downloading…"},
      {jp::Verifying{}, "Verifying…"},
      {jp::Installing{}, "Installing, then restarting…"},
  };
  for (const auto& [phase, label] : others) {
    ui->launcher_job = phase;
    draw();
    EXPECT_NE(harness.find(label, tk::Role::ProgressIndicator), nullptr) << label;
    EXPECT_EQ(harness.find(WAIT_HINT), nullptr) << label;
    EXPECT_EQ(harness.find("Dismiss"), nullptr) << label;
  }
  // A failed job gives the buttons back.
  ui->launcher_job.reset();
  draw();
  EXPECT_NE(harness.find("Update and restart", tk::Role::Button), nullptr);
}

// Builds an announcement for the tests; the last field stays unset.
core::feed::Notice notice(std::string id, std::string title, std::string body,
                          std::optional<std::string> link = std::nullopt) {
  return {std::move(id), std::move(title), std::move(body), std::move(link), std::nullopt};
}

TEST_F(Banners, DismissingOneOfThreeAnnouncementsLeavesTwoForGood) {
  start_with();
  // Only "b" has a link and only "c" lacks a title, so each of the two variations can be told
  // apart in the drawn list.
  ui->announcements = {notice("a", "Maintenance", "Downloads pause on Sunday."),
                       notice("b", "New site", "Docs moved.", "https://example.invalid/docs"),
                       notice("c", "", "Only a description here.")};
  draw();
  ASSERT_EQ(buttons("Dismiss").size(), 3u);
  // One link: the announcement without a link has no "Learn more".
  int links = 0;
  for (const auto& n : harness.ctx().access_list()) links += n.name == "Learn more" && n.role == tk::Role::Link;
  EXPECT_EQ(links, 1);
  EXPECT_NE(harness.find("Only a description here."), nullptr);

  // The middle one is dismissed, so a mix-up of positions would show as a wrong id in the
  // settings.
  const tk::Rect second = buttons("Dismiss")[1];
  harness.click(second, [&](tk::Ui& root) { body(root); });
  draw();
  EXPECT_EQ(ui->settings.dismissed_notices, (std::set<std::string>{"b"}));
  // The boxes of a frame are copied at its start: the next frame shows two.
  draw();
  EXPECT_EQ(buttons("Dismiss").size(), 2u);
  EXPECT_EQ(harness.find("New site"), nullptr);
  EXPECT_EQ(harness.find("Learn more"), nullptr);

  // The dismissal lives in the settings, which outlive the process.
  auto stored = ui->settings.serialize();
  // The settings go through their stored text and into a newly built UI, which stands for a
  // restart.
  ASSERT_TRUE(stored.ok());
  auto restored = Settings::deserialize(*stored);
  ASSERT_TRUE(restored.ok());
  make(*restored);
  // The same ids come back with other texts. "b" stays hidden all the same, because a dismissal is
  // remembered by id.
  ui->announcements = {notice("a", "Maintenance", "x"), notice("b", "New site", "y"), notice("c", "", "z")};
  std::vector<std::string> shown;
  for (const auto& n : app::visible_announcements(*ui)) shown.push_back(n.id);
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Banners, AnnouncementWithoutTitleShowsOnlyItsDescription) {
  start_with();
  ui->announcements = {notice("c", "", "Only a description here.")};
  draw();
  // Every label is counted, so an empty title drawn as a label of its own would give 2.
  int labels = 0;
  for (const auto& n : harness.ctx().access_list()) labels += n.role == tk::Role::Label;
  EXPECT_EQ(labels, 1);
  EXPECT_NE(harness.find("Only a description here.", tk::Role::Label), nullptr);
}

// Draws the banner alone in a fixed panel, from x 20 to 780, so that text positions can be
// compared with known edges.
struct UnsignedBanner : AppFixture {
  tk::Rect panel{{20, 56}, {780, 120}};
  void draw() {
    harness.frame([&](tk::Ui& root) {
      (void)root;
      // A separate region is used instead of the root, whose own size would otherwise decide where
      // the lines fall.
      tk::Ui region(harness.ctx(), panel);
      app::unsigned_banner(*ui, region);
    });
  }
  std::vector<tk::DrawnText> texts() { return ui_test::texts_in(harness.ctx(), panel); }
};

TEST_F(UnsignedBanner, TitleIsStrongTextExplanationWhiteInBothThemes) {
  make();
  ui_test::setup(harness.ctx());
  for (const auto choice : {theme::ThemeChoice::Light, theme::ThemeChoice::Dark}) {
    theme::apply(harness.ctx(), choice);
    const theme::Palette p = choice == theme::ThemeChoice::Dark ? theme::DARK : theme::LIGHT;
    draw();
    bool title = false, explanation = false;
    const auto drawn = texts();
    ASSERT_FALSE(drawn.empty());
    // The title is recognised by position: text at the smallest y belongs to it, and text further
    // down is the explanation.
    float title_y = drawn.front().pos.y;
    for (const auto& t : drawn) title_y = std::min(title_y, t.pos.y);
    for (const auto& t : drawn) {
      if (t.pos.y == title_y) {
        title = true;
        EXPECT_EQ(t.color, p.text_strong);
      } else {
        explanation = true;
        EXPECT_EQ(t.color, tk::WHITE) << t.text;
      }
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(explanation);
    // The override lasts only for the banner.
    EXPECT_EQ(harness.ctx().style().visuals.override_text_color, std::optional(p.text));
  }
}

// The rightmost text must end within 1 unit of the panel's edge at 780, and no text may start left
// of 120, so the lines are pushed right instead of filling the panel from its left side.
TEST_F(UnsignedBanner, ArabicLinesAreAlignedRight) {
  make();
  ui_test::setup(harness.ctx());
  speak("ar");
  draw();
  const auto drawn = texts();
  ASSERT_FALSE(drawn.empty());
  // Both extremes start at the opposite end, so the first text drawn already replaces them.
  float right = 0, left = panel.max.x;
  for (const auto& t : drawn) {
    right = std::max(right, t.pos.x + t.width);
    left = std::min(left, t.pos.x);
    EXPECT_TRUE(t.text.find("Unsigned") == std::string::npos);
  }
  EXPECT_NEAR(right, panel.max.x, 1.0f);
  EXPECT_GT(left, panel.min.x + 100);
  EXPECT_NE(harness.find("قناة اختبار غير موقّعة", tk::Role::Label), nullptr);
}

}  // namespace
