/*
 * Checks the generic window's settings dialog: the plain rules for the package choice and the
 * footer's layout, then the dialog drawn in a window. The window tests put the dialog straight
 * into ui->dialog, draw some frames, and find rows by their visible label. The platform and
 * can_install decide which rows exist, so a change to either needs a new frame before the next
 * lookup. Results are read from ui->settings, ui->dialog, ui->toasts and the calls the host
 * recorded.
 */
#include "kelvane_launcher_ui/dialogs/generic_settings.hpp"

#include "generic_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace generic_support;
namespace generic = kelvane_launcher_ui::generic;
using generic::PackageKind;
using kelvane_launcher_ui::settings::CheckEvery;

TEST(GenericSettingsRules, PackageChoiceShowsTheFirstKindAndAPickKeepsOnlyIt) {
  // No value stands for the system package in both directions: an empty list shows as nullopt, and
  // picking nullopt stores an empty list.
  EXPECT_EQ(generic::shown_package({}), std::nullopt);
  // The stored order decides, not the order of the enum or of the menu: Rpm comes first here, so
  // Rpm is shown.
  EXPECT_EQ(generic::shown_package({PackageKind::Rpm, PackageKind::Deb}), PackageKind::Rpm);
  EXPECT_EQ(generic::picked_packages(std::nullopt), std::vector<PackageKind>{});
  EXPECT_EQ(generic::picked_packages(PackageKind::Flatpak), std::vector<PackageKind>{PackageKind::Flatpak});
  EXPECT_EQ(generic::package_label(kelvane_launcher_ui::i18n::lang::Lang::english(), std::nullopt), "System package (recommended)");
  EXPECT_EQ(generic::package_label(kelvane_launcher_ui::i18n::lang::Lang::english(), PackageKind::TarGz), "Tarball (.tar.gz)");
  EXPECT_EQ(generic::package_label(kelvane_launcher_ui::i18n::lang::Lang::english(), PackageKind::Dmg), "Disk image (.dmg)");
}

TEST(GenericSettingsRules, TheFooterStacksOnlyWhenQuitAndDoneDoNotFitSideBySide) {
  // The widths of the two buttons and of the row go in; whether the buttons stack and how tall the
  // footer gets come out.
  struct Case {
    float quit, done, available;
    bool can_install;
    bool stacked;
    float height;
  };
  const Case cases[] = {
      {180, 90, 520, true, false, 34},
      {180, 90, 278, true, false, 34},  // 180 + 90 + 8 fits exactly
      {180, 90, 277, true, true, 68 + 4},
      {180, 90, 120, false, false, 34},  // no Quit button: "Done" alone
  };
  for (const auto& c : cases) {
    // The 8 is the gap between buttons side by side and the 4 the gap when stacked. At 277 points,
    // 180 + 90 + 8 = 278 is one too many, so the height becomes 34 + 34 + 4 = 72.
    const auto plan = app::generic_settings_footer(c.quit, c.done, c.available, 8, 4, c.can_install);
    EXPECT_EQ(plan.stacked, c.stacked) << c.available;
    EXPECT_FLOAT_EQ(plan.height, c.height) << c.available;
  }
  // What is left for the rows: the window less 80, the title row, the
  // footer, the 24 points above it and one spacing; never below nothing.
  EXPECT_FLOAT_EQ(app::generic_settings_scroll_height(760, 70, 34, 4), 760 - 80 - 70 - 34 - 24 - 4);
  // A stacked footer in a low window: 200 - 80 - 70 - 72 - 24 - 4 is -50, which is raised to 0.
  EXPECT_FLOAT_EQ(app::generic_settings_scroll_height(200, 70, 72, 4), 0);
}

struct GenericSettings : GenericFrame {
  // Two kinds are stored although the dialog shows one, so a test can tell whether the list was
  // cut down. The settings go in through make, while the platform is set on ui afterwards and
  // before the first frame with the dialog. At 900 points of height the rows need no scrolling.
  void open(core::platform::Os os) {
    Settings s;
    s.preferred_kinds = {PackageKind::Deb, PackageKind::Rpm};
    make({900, 900}, s);
    ui->platform.os = os;
    ui->dialog = kelvane_launcher_ui::app::Dialog{kelvane_launcher_ui::app::dialog::Settings{}};
    for (int i = 0; i < 4; ++i) draw();
  }
};

TEST_F(GenericSettings, OpeningOnLinuxKeepsEveryStoredPackageKind) {
  open(core::platform::Os::Linux);
  ASSERT_NE(harness->find("Debian package (.deb)", tk::Role::Button), nullptr) << "the Linux row shows";
  // Deb is shown because it comes first; merely drawing the row must not reduce the list to it.
  EXPECT_EQ(ui->settings.preferred_kinds, (std::vector<PackageKind>{PackageKind::Deb, PackageKind::Rpm}));
  // Opening the choice lists the system package and the five Linux formats.
  click("Debian package (.deb)", tk::Role::Button);
  for (std::string_view label : {"System package (recommended)", "RPM package (.rpm)", "Flatpak bundle", "AppImage",
                                 "Tarball (.tar.gz)"})
    EXPECT_NE(harness->find(label, tk::Role::Button), nullptr) << label;
  // Opening the drop-down must not write either, so both kinds are still there until an entry is
  // clicked.
  EXPECT_EQ(ui->settings.preferred_kinds.size(), 2u);
  // A pick is what rewrites them.
  click("Flatpak bundle", tk::Role::Button);
  EXPECT_EQ(ui->settings.preferred_kinds, std::vector<PackageKind>{PackageKind::Flatpak});
  draw();
  EXPECT_NE(harness->find("Flatpak bundle", tk::Role::Button), nullptr) << "the face shows the pick";
}

TEST_F(GenericSettings, OtherSystemsShowNoPackageRow) {
  // The same two kinds are stored as in the Linux test, so the missing row is due to the platform,
  // and the preference outlives a visit to the dialog.
  open(core::platform::Os::MacOs);
  EXPECT_EQ(harness->find("Debian package (.deb)", tk::Role::Button), nullptr);
  EXPECT_EQ(ui->settings.preferred_kinds.size(), 2u);
}

TEST_F(GenericSettings, CheckEveryChoicesAndDone) {
  open(core::platform::Os::MacOs);
  EXPECT_NE(harness->find("Automatically", tk::Role::Button), nullptr) << "Hour shows as Automatically";
  // The first click opens the drop-down by its current face, the second picks an entry.
  click("Automatically", tk::Role::Button);
  click("Only when I ask", tk::Role::Button);
  EXPECT_EQ(ui->settings.check_every, CheckEvery::Never);
  EXPECT_TRUE(ui->dialog.has_value()) << "a pick in the drop-down keeps the dialog open";
  click("Done", tk::Role::Button);
  draw();
  EXPECT_FALSE(ui->dialog.has_value());
}

TEST_F(GenericSettings, AFailedLoginChangeIsReportedOnce) {
  // The host starts with the login item off and is given an error to report, both before the
  // dialog is drawn.
  host.login = false;
  host.login_error = "not allowed";
  open(core::platform::Os::MacOs);
  click("Start Orvik Launcher when I log in", tk::Role::Checkbox);
  // One click makes one request to turn the item on; the failure leads to a single toast and no
  // second try.
  EXPECT_EQ(host.login_changes, std::vector<bool>{true});
  ASSERT_EQ(ui->toasts.size(), 1u);
  EXPECT_EQ(ui->toasts[0].text, "Couldn't change the login item: not allowed");
  EXPECT_TRUE(ui->toasts[0].error);
}

TEST_F(GenericSettings, WithoutInstallingNoQuitButtonNorBackgroundRows) {
  open(core::platform::Os::Linux);
  // The dialog is drawn with the default capabilities first, then again without installing. The
  // package row goes even on Linux, so this capability outweighs the platform.
  ui->capabilities.can_install = false;
  draw();
  EXPECT_EQ(harness->find("Quit Orvik Launcher", tk::Role::Button), nullptr);
  EXPECT_EQ(harness->find("Keep running in the tray when the window is closed", tk::Role::Checkbox), nullptr);
  EXPECT_EQ(harness->find("Debian package (.deb)", tk::Role::Button), nullptr);
  EXPECT_NE(harness->find("Done", tk::Role::Button), nullptr);
}

// Below about 760 points of height the rows scroll between the title and
// the footer: every row is reached, and "Done" is always on screen.
TEST_F(GenericSettings, AShortWindowScrollsTheRowsAndKeepsTheFooter) {
  Settings s;
  // The window is made here because open() uses a height of 900, at which nothing would scroll.
  make({900, 560}, s);
  ui->platform.os = core::platform::Os::Linux;
  ui->dialog = kelvane_launcher_ui::app::Dialog{kelvane_launcher_ui::app::dialog::Settings{}};
  for (int i = 0; i < 4; ++i) draw();
  const auto* done = harness->find("Done", tk::Role::Button);
  ASSERT_NE(done, nullptr);
  // At least 40 points stay free below the footer, so Done ends at 520 or higher, with half a
  // point for rounding.
  EXPECT_LE(done->rect.max.y, 560 - 40 + 0.5f);
  const auto* quit = harness->find("Quit Orvik Launcher", tk::Role::Button);
  ASSERT_NE(quit, nullptr);
  EXPECT_LE(quit->rect.max.y, done->rect.max.y);
  // The rows end 24 points above the higher of the two buttons; taking the minimum covers both the
  // stacked and the side-by-side footer.
  const float rows_end = std::min(quit->rect.min.y, done->rect.min.y) - 24;
  const auto* system = harness->find("Match system");
  ASSERT_NE(system, nullptr);
  EXPECT_GT(system->rect.min.y, rows_end) << "Appearance starts out of view";
  EXPECT_NE(harness->find("Questions, ideas and news from the Orvik team", tk::Role::Label), nullptr);

  // The wheel over the rows brings Appearance up; the footer stays.
  harness->set_pointer(tk::Vec2{450, 200});
  for (int i = 0; i < 12; ++i) {
    harness->scroll({0, -3});
    draw();
  }
  draw();
  // Looked up again because scrolling moved it; rows_end is a plain number kept from before and
  // still marks the footer's edge.
  system = harness->find("Match system");
  ASSERT_NE(system, nullptr);
  EXPECT_LE(system->rect.max.y, rows_end + 0.5f);
  EXPECT_GT(system->rect.min.y, 40.0f);
  // The click shows that a row scrolled into view also responds at its new place.
  click("Dark");
  EXPECT_EQ(ui->settings.theme, kelvane_launcher_ui::theme::ThemeChoice::Dark);
  EXPECT_FLOAT_EQ(harness->find("Done", tk::Role::Button)->rect.max.y, done->rect.max.y);
  click("Done", tk::Role::Button);
  draw();
  EXPECT_FALSE(ui->dialog.has_value());
}

}  // namespace
