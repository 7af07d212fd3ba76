/*
 * Draws the computer panel and the about panel on their own, without the rest of the window, and
 * checks what they show, copy and open. Machine reports go straight into handle_machine_event, and
 * the panels are then drawn from the state those leave behind. Clicks use the rectangle found in
 * the frame drawn before them, so each one needs an earlier frame with the same content. Opening
 * the About dialog is tested both by a direct call and through its button.
 */
#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace app_test;
namespace about = kelvane_launcher_ui::ov_about;

struct AppPanels : AppFixture {
  void SetUp() override {
    make();
  }
  tk::FrameOutput draw_computer() {
    return harness.frame([&](tk::Ui& root) { ui->computer_panel(root); });
  }
  // Only labels count, so a button with the same text does not satisfy the check.
  bool drawn(std::string_view text) const { return harness.find(text, tk::Role::Label) != nullptr; }
};

ov_machine::model::Profile profile(std::uint64_t ram_mb) {
  ov_machine::model::Profile p;
  p.os = ov_machine::model::Os::Macos;
  p.os_version = "14.4";
  p.ram_mb = ram_mb;
  return p;
}

TEST_F(AppPanels, ComputerPanelWaitsForTheFirstReport) {
  draw_computer();
  EXPECT_TRUE(drawn("This computer"));
  EXPECT_TRUE(drawn("Detecting this computer…"));
  EXPECT_FALSE(harness.find("Copy report"));
}

TEST_F(AppPanels, CopyReportCopiesThePrettyDescriptionOfTheNewestReport) {
  ui->handle_machine_event(harness.ctx(), ev::MachineReport{profile(8192).to_compact_json()});
  // The unreadable report must leave the 8192 MB profile in place, so the panel shows that one and
  // does not go back to waiting.
  ui->handle_machine_event(harness.ctx(), ev::MachineReport{"broken"});
  draw_computer();
  EXPECT_FALSE(drawn("Detecting this computer…"));
  for (const auto& [label, value] : profile(8192).summary("en")) EXPECT_TRUE(drawn(label)) << label;
  // The first frame asked the atlas for the report's characters; the button
  // is clicked where the frame drawn with them puts it.
  draw_computer();
  const auto* button = harness.find("Copy report");
  ASSERT_TRUE(button);
  harness.click(button->rect, [&](tk::Ui& root) { ui->computer_panel(root); });
  // The copied text is read from the output of the frame after the click.
  auto out = draw_computer();
  EXPECT_EQ(out.copied_text, profile(8192).to_pretty_json());

  // A second report with another memory size shows that the copy is made from the profile held now
  // and not kept from the first click.
  ui->handle_machine_event(harness.ctx(), ev::MachineReport{profile(4096).to_compact_json()});
  draw_computer();
  harness.click(harness.find("Copy report")->rect, [&](tk::Ui& root) { ui->computer_panel(root); });
  out = draw_computer();
  EXPECT_EQ(out.copied_text, profile(4096).to_pretty_json());
}

TEST_F(AppPanels, ArabicLaysTheSectionsOutFromTheRightEdge) {
  namespace tr = kelvane_launcher_ui::i18n::translate;
  ui->handle_machine_event(harness.ctx(), ev::MachineReport{profile(8192).to_compact_json()});
  // The region runs from x = 100 to x = 500, away from zero, so a panel that aligned to the window
  // instead of its own region would be noticed. In Arabic each item must end at 500 and start to
  // the right of 100.
  const tk::Rect region{{100, 0}, {500, 600}};
  const auto body = [&](tk::Ui& root) {
    speak("ar");
    tk::Ui panel(root.ctx(), region);
    ui->computer_panel(panel);
    ui->about_panel(panel);
  };
  harness.frame(body);
  const auto summary = profile(8192).summary("ar");
  ASSERT_FALSE(summary.empty());
  std::vector<std::string> expected = {std::string(tr::t(ui->language, "This computer")), summary[0].first, summary[0].second,
                                       std::string(tr::t(ui->language, "Copy report")), std::string(tr::t(ui->language, "About")),
                                       std::string(tr::t(ui->language, "About Orvik Launcher"))};
  EXPECT_NE(expected[0], "This computer") << "the Arabic catalog translates the heading";
  for (const auto& name : expected) {
    const auto* node = harness.find(name);
    ASSERT_TRUE(node) << name;
    EXPECT_NEAR(node->rect.max.x, region.max.x, 0.5) << name;
    EXPECT_GT(node->rect.min.x, region.min.x) << name;
  }
  // The same region in English puts the heading back at the left edge, at x = 100.
  speak("en");
  harness.frame([&](tk::Ui& root) {
    tk::Ui panel(root.ctx(), region);
    ui->computer_panel(panel);
  });
  EXPECT_NEAR(harness.find("This computer")->rect.min.x, region.min.x, 0.5);
}

TEST_F(AppPanels, OpenAboutReplacesAnyDialogAndRestartsTheAboutState) {
  ui->dialog = app::dialog::Settings{};
  // An empty frame comes first so that the input time read next is the one open_about will see.
  harness.frame([](tk::Ui&) {});
  const double first = harness.ctx().input_time();
  ui->open_about(harness.ctx());
  EXPECT_EQ(ui->dialog, app::Dialog(app::dialog::About{}));
  EXPECT_EQ(ui->about, (about::AboutState{first, about::Page::About}));

  // Both parts of the state are moved away from their fresh values, the page by hand and the clock
  // by 5, so the second call has to reset each of them.
  ui->about.page = about::Page::Licences;
  harness.advance(5);
  harness.frame([](tk::Ui&) {});
  ui->open_about(harness.ctx());
  EXPECT_EQ(ui->about, (about::AboutState{harness.ctx().input_time(), about::Page::About}));
  // Guards the comparison above: had the clock stood still, a stale start time would have passed
  // too.
  EXPECT_GT(harness.ctx().input_time(), first);
}

TEST_F(AppPanels, AboutButtonOpensTheAboutDialog) {
  ui->dialog = app::dialog::Settings{};
  const auto body = [&](tk::Ui& root) { ui->about_panel(root); };
  harness.frame(body);
  EXPECT_TRUE(drawn("About"));
  const auto* button = harness.find("About Orvik Launcher");
  ASSERT_TRUE(button);
  harness.click(button->rect, body);
  harness.frame(body);
  EXPECT_EQ(ui->dialog, app::Dialog(app::dialog::About{}));
}

}  // namespace
