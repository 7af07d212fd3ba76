// The About dialog: the logo animation's timing, its stillness under reduced
// motion, and the licences page.
#include "branded_frame_support.hpp"
#include "kelvane_launcher_ui/ov_about.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace branded_test;
namespace about = kelvane_launcher_ui::ov_about;

TEST(OvAboutRules, HalfASecondInOutlinesAreBeingTracedAndNothingIsFilled) {
  const auto lp = about::logo_progress(0.5, false);
  EXPECT_GT(lp.outline[0], 0.5f);
  EXPECT_LT(lp.outline[0], 0.6f);
  EXPECT_GT(lp.outline[3], 0.0f);
  for (float f : lp.fill) EXPECT_EQ(f, 0.0f);
  EXPECT_LT(lp.fade, 1.0f);

  const auto settled = about::logo_progress(1.75, false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(settled.outline[i], 1.0f) << i;
    EXPECT_FLOAT_EQ(settled.fill[i], 1.0f) << i;
  }
  // The lattice keeps turning and the sweep keeps passing.
  EXPECT_NE(about::logo_progress(10, false).angle, about::logo_progress(11, false).angle);
  EXPECT_FLOAT_EQ(about::logo_progress(5, false).sweep, 0.25f);
}

TEST(OvAboutRules, ReducedMotionDrawsTheFinishedLogoStandingStill) {
  for (double t : {0.0, 0.5, 100.0}) {
    const auto lp = about::logo_progress(t, true);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(lp.outline[i], 1.0f);
      EXPECT_EQ(lp.fill[i], 1.0f);
    }
    EXPECT_EQ(lp.fade, 1.0f);
    EXPECT_EQ(lp.angle, 0.0f);
    EXPECT_EQ(lp.sweep, 0.5f);
  }
}

TEST(OvAboutRules, AnimationTimeIsNeverNegativeNorNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(about::animation_time(nan, 0), 0.0);
  EXPECT_EQ(about::animation_time(5, inf), 0.0);
  EXPECT_EQ(about::animation_time(1, 2), 0.0);
  EXPECT_EQ(about::animation_time(3.5, 1), 2.5);
}

TEST(OvAboutRules, WebsiteButtonShowsTheHostOnly) {
  EXPECT_EQ(about::website_host("https://orvik.example.com"), "orvik.example.com");
  EXPECT_EQ(about::website_host("https://orvik.example.com/apps?x#y"), "orvik.example.com");
  EXPECT_EQ(about::website_host("orvik.example.com"), "orvik.example.com");
}

TEST(OvAboutRules, LicencesNameTheFontsAndLibrariesTheProgramShips) {
  const auto sections = about::licence_sections();
  ASSERT_EQ(sections.size(), 5u);
  EXPECT_EQ(sections[0].heading, "MIT");
  EXPECT_EQ(sections[1].heading, "Apache-2.0");
  EXPECT_EQ(sections[2].heading, "Third-party notices");
  EXPECT_TRUE(sections[2].translated_heading);
  const std::string notices(sections[2].text);
  for (std::string_view shipped : {"Inter", "Archivo", "Geist Mono", "SIL Open Font License 1.1", "Dear ImGui",
                                   "GLFW", "libcurl", "OpenSSL", "libsodium", "ICU", "FreeType", "stb_image",
                                   "libnotify", "CC BY 4.0"})
    EXPECT_NE(notices.find(shipped), std::string::npos) << shipped;
  EXPECT_EQ(sections[3].heading, "libsodium");
  EXPECT_EQ(sections[4].heading, "OpenSSL");
}

struct AboutDialog : BrandedFrame {
  about::AboutState state() { return harness.ctx().memory<about::AboutState>(about::ABOUT_STATE_ID); }
  void open_at(double seconds) {
    ready();
    harness.advance(seconds);
    draw();
    ui->open_about(harness.ctx());
  }
};

TEST_F(AboutDialog, TheLogoAnimatesFromTheOpeningTime) {
  open_at(10);
  EXPECT_EQ(state().opened_at, harness.ctx().input_time());
  EXPECT_EQ(state().page, about::Page::About);
  const tk::FrameOutput out = settle();
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, about::LOGO_REPAINT_SECONDS + 1e-9);
  EXPECT_NE(find("Orvik Launcher logo", tk::Role::Image), nullptr);
  EXPECT_NE(find(std::string(about::LAUNCHER_VERSION) + " · Alpha", tk::Role::Label), nullptr);
  EXPECT_NE(find("Download, install and update every Orvik Desktop app", tk::Role::Label), nullptr);
}

TEST_F(AboutDialog, ReducedMotionAsksForNoRepaint) {
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source == 0 ? "the system" : "the setting");
    host.motion_reduced = source == 0;
    ui->settings.orvik.reduce_motion = source == 1;
    open_at(1);
    settle();
    harness.advance(2);
    const tk::FrameOutput out = settle();
    ASSERT_NE(find("Orvik Launcher logo", tk::Role::Image), nullptr);
    EXPECT_GT(out.repaint_after.value_or(1e9), about::LOGO_REPAINT_SECONDS);
    ui->dialog.reset();
  }
}

TEST_F(AboutDialog, LicencesAndBackKeepTheOpeningTime) {
  open_at(3);
  settle();
  const double opened = state().opened_at;
  click("Open-source licences");
  EXPECT_EQ(state().page, about::Page::Licences);
  for (std::string_view heading : {"MIT", "Apache-2.0", "Third-party notices", "libsodium", "OpenSSL"})
    EXPECT_NE(find(heading, tk::Role::Label), nullptr) << heading;
  EXPECT_EQ(find("Orvik Launcher logo", tk::Role::Image), nullptr);
  click("Back to About");
  EXPECT_EQ(state().page, about::Page::About);
  EXPECT_EQ(state().opened_at, opened);
  click("Close");
  EXPECT_FALSE(ui->dialog);
}

}  // namespace
