// The About dialog: the logo animation's timing, its stillness under reduced
// motion, and the licences page.
#include "branded_frame_support.hpp"
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace branded_test;
namespace about = kelvane_launcher_ui::ov_about;

// Tracing comes before filling: at 0.5 seconds the first outline is a little over half drawn and
// the fourth has begun, while the four fills are still at zero. By 1.75 seconds both have reached
// 1.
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
  // A pass of the sweep takes 4 seconds: 5 seconds is 1 second into the second pass, and 1 / 4 =
  // 0.25.
  EXPECT_FLOAT_EQ(about::logo_progress(5, false).sweep, 0.25f);
}

// With the second argument true the time has no effect: 0, 0.5 and 100 seconds give the same
// values, and the sweep rests at half its pass.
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

// The result is the first argument minus the second, replaced by 0 when it is negative or not
// finite: 3.5 - 1 = 2.5, but 1 - 2 = -1 becomes 0, as do a NaN clock and an infinite opening time.
TEST(OvAboutRules, AnimationTimeIsNeverNegativeNorNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(about::animation_time(nan, 0), 0.0);
  EXPECT_EQ(about::animation_time(5, inf), 0.0);
  EXPECT_EQ(about::animation_time(1, 2), 0.0);
  EXPECT_EQ(about::animation_time(3.5, 1), 2.5);
}

// The scheme and whatever follows the host are dropped, path, query and fragment alike. An address
// without a scheme is taken as it stands.
TEST(OvAboutRules, WebsiteButtonShowsTheHostOnly) {
  EXPECT_EQ(about::website_host("https://orvik.example.com"), "orvik.example.com");
  EXPECT_EQ(about::website_host("https://orvik.example.com/apps?x#y"), "orvik.example.com");
  EXPECT_EQ(about::website_host("orvik.example.com"), "orvik.example.com");
}

TEST(OvAboutRules, LicencesNameTheFontsAndLibrariesTheProgramShips) {
  const auto sections = about::licence_sections();
  // The number and order of the sections are fixed here because other code in these tests reads
  // the notices by their index, 2.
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

// Fixture for the dialog in a drawn window. It lets the clock run before the dialog opens, so that
// times counted from the opening can be told from times counted from the start, and it reads the
// logo's position and strength back from the lines the frame drew.
struct AboutDialog : BrandedFrame {
  // Returns a copy, so a test asks again after a click to see the new page or time.
  about::AboutState state() { return ui->about; }
  void open_at(double seconds) {
    ready();
    harness.advance(seconds);
    draw();
    ui->open_about(harness.ctx());
  }

  // The strokes along the logo panel's foot as this frame drew them: the
  // baseline and the sweep's thirty segments, left to right.
  struct Foot {
    tk::Rect panel;
    std::optional<tk::DrawnLine> baseline;
    std::vector<tk::DrawnLine> sweep;
  };
  // Finds the strokes by geometry: both ends must lie exactly one unit above the panel's lower
  // edge. A 0.7 wide line across the whole panel is the baseline, and 1.2 wide lines are the
  // sweep, kept in drawing order. Without a logo the result is empty, so callers must check the
  // count before they use front() or back().
  Foot foot() {
    Foot f;
    const auto* logo = find("Orvik Launcher logo", tk::Role::Image);
    if (!logo) return f;
    f.panel = logo->rect;
    const float y = logo->rect.max.y - 1;
    for (const auto& l : harness.ctx().drawn_lines()) {
      if (l.a.y != y || l.b.y != y) continue;
      if (l.stroke.width == 0.7f && l.a.x == logo->rect.min.x && l.b.x == logo->rect.max.x)
        f.baseline = l;
      else if (l.stroke.width == 1.2f)
        f.sweep.push_back(l);
    }
    return f;
  }
  // Where the sweep's first segment starts at phase b of its pass.
  static float sweep_start(const tk::Rect& panel, double b) {
    // At phase 0 the first segment starts 180 units left of the panel and at phase 1 on its right
    // edge. For a panel from 0 to 420, phase 0.5 gives -180 + 0.5 * 600 = 120.
    return static_cast<float>(panel.min.x - 180 + b * (panel.width() + 180));
  }
};

// The clock has run for 10 seconds before the dialog opens; a logo timed by
// the clock instead of the opening would be far along its sweep at once.
TEST_F(AboutDialog, TheDrawnLogoStartsAtTheOpeningTime) {
  open_at(10);
  const double opened = state().opened_at;
  std::uint8_t faded = 0;
  // The waits add up, so the three frames fall at about 0, 0.3 and 2 seconds after the opening,
  // not counting what the frames themselves add to the clock.
  for (double wait : {0.0, 0.3, 1.7}) {
    harness.advance(wait);
    draw();
    const double clock = harness.ctx().input_time();
    const double t = clock - opened;
    SCOPED_TRACE(t);
    const Foot f = foot();
    ASSERT_EQ(f.sweep.size(), 30u);
    ASSERT_TRUE(f.baseline);
    EXPECT_NEAR(f.sweep.front().a.x, sweep_start(f.panel, std::fmod(t, 4) / 4), 0.01);
    // The dialog opens about 10 seconds in, and 10 mod 4 = 2, so a logo timed by the clock would
    // be half a pass away from the right place.
    EXPECT_GT(std::abs(f.sweep.front().a.x - sweep_start(f.panel, std::fmod(clock, 4) / 4)), 5)
        << "the test tells the opening from the clock";
    // Fading in over the first 0.6 seconds: faint at first, then more.
    const std::uint8_t brightest = f.sweep.back().stroke.color.a;
    if (t < 0.1)
      EXPECT_LT(brightest, 30);
    else
      EXPECT_GT(brightest, faded);
    // Carried into the next round, where the streak must be stronger than it was here.
    faded = brightest;
    for (std::size_t k = 1; k < f.sweep.size(); ++k)
      EXPECT_LE(f.sweep[k - 1].stroke.color.a, f.sweep[k].stroke.color.a) << "the streak brightens to its right";
  }
}

TEST_F(AboutDialog, UnderReducedMotionTheLogoIsWholeAtOnceAndStandsStill) {
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source == 0 ? "the system" : "the setting");
    // Each round turns on exactly one of the two sources, which shows that either is enough
    // without the other.
    host.motion_reduced = source == 0;
    ui->settings.orvik.reduce_motion = source == 1;
    open_at(1);
    settle();
    const Foot first = foot();
    ASSERT_EQ(first.sweep.size(), 30u);
    ASSERT_TRUE(first.baseline);
    EXPECT_NEAR(first.sweep.front().a.x, sweep_start(first.panel, 0.5), 0.01) << "resting mid-way";
    EXPECT_GT(first.baseline->stroke.color.a, 0) << "faded in from the first frame";
    EXPECT_GT(first.sweep.back().stroke.color.a, 0);

    // 2.5 seconds is 0.625 of a pass, not a whole number of passes, so a moving sweep could not be
    // back at the same place.
    harness.advance(2.5);
    draw();
    const Foot later = foot();
    ASSERT_EQ(later.sweep.size(), 30u);
    // The whole stroke is compared, colour included, so a fade still under way would fail as well
    // as a movement.
    EXPECT_EQ(later.baseline->stroke, first.baseline->stroke);
    for (std::size_t k = 0; k < 30; ++k) {
      EXPECT_EQ(later.sweep[k].a, first.sweep[k].a) << k;
      EXPECT_EQ(later.sweep[k].stroke, first.sweep[k].stroke) << k;
    }
    // Closes the dialog so that the second round opens it afresh with the other source.
    ui->dialog.reset();
  }
}

// Every font the program carries inside itself is named among the notices
// the licences page shows.
TEST_F(AboutDialog, TheLicencesPageNamesEveryBuiltInFont) {
  open_at(1);
  settle();
  click("Open-source licences");
  const std::string notices(about::licence_sections()[2].text);
  ASSERT_NE(find(notices, tk::Role::Label), nullptr) << "the notices are on the page";
  // Font entry names may have no spaces where the notices do, so spaces are removed from both:
  // "Geist Mono" then matches an entry called GeistMono-Regular, whose name is cut at the first
  // hyphen. A name without a hyphen is used whole.
  auto squeezed = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  int built_in = 0;
  for (const auto& [name, entry] : kelvane_launcher_ui::theme::font_definitions(std::nullopt).entries) {
    if (entry->pieces.empty() || entry->owned) continue;  // the toolkit's own, or a system font
    ++built_in;
    const std::string family = squeezed(name.substr(0, name.find('-')));
    EXPECT_NE(squeezed(notices).find(family), std::string::npos) << name;
  }
  // If the filter above skipped every entry the loop would pass without checking a name.
  EXPECT_GT(built_in, 0);
}

TEST_F(AboutDialog, TheLogoAnimatesFromTheOpeningTime) {
  open_at(10);
  // No frame is drawn between opening and this check, so the two times must be exactly equal.
  EXPECT_EQ(state().opened_at, harness.ctx().input_time());
  EXPECT_EQ(state().page, about::Page::About);
  const tk::FrameOutput out = settle();
  ASSERT_TRUE(out.repaint_after);
  // A wait no longer than the logo's interval keeps the animation going without input. The 1e-9
  // only allows for rounding.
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
    // A frame that asks for no repaint counts as a wait of 1e9 seconds. A request for some other
    // reason is accepted as long as it comes later than the logo's interval.
    EXPECT_GT(out.repaint_after.value_or(1e9), about::LOGO_REPAINT_SECONDS);
    ui->dialog.reset();
  }
}

// Going to the licences and back must not set a new opening time, or the logo would be traced and
// faded in again on each return.
TEST_F(AboutDialog, LicencesAndBackKeepTheOpeningTime) {
  open_at(3);
  settle();
  const double opened = state().opened_at;
  click("Open-source licences");
  EXPECT_EQ(state().page, about::Page::Licences);
  for (std::string_view heading : {"MIT", "Apache-2.0", "Third-party notices", "libsodium", "OpenSSL"})
    EXPECT_NE(find(heading, tk::Role::Label), nullptr) << heading;
  // The licences page takes the place of the logo instead of being drawn beside it.
  EXPECT_EQ(find("Orvik Launcher logo", tk::Role::Image), nullptr);
  click("Back to About");
  EXPECT_EQ(state().page, about::Page::About);
  EXPECT_EQ(state().opened_at, opened);
  click("Close");
  EXPECT_FALSE(ui->dialog);
}

}  // namespace
