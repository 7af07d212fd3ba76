#include "kelvane_launcher_ui/generic_settings.hpp"

#include "generic_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace generic_support;
namespace generic = kelvane_launcher_ui::generic;
using generic::PackageKind;
using kelvane_launcher_ui::settings::CheckEvery;

TEST(GenericSettingsRules, PackageChoiceShowsTheFirstKindAndAPickKeepsOnlyIt) {
  EXPECT_EQ(generic::shown_package({}), std::nullopt);
  EXPECT_EQ(generic::shown_package({PackageKind::Rpm, PackageKind::Deb}), PackageKind::Rpm);
  EXPECT_EQ(generic::picked_packages(std::nullopt), std::vector<PackageKind>{});
  EXPECT_EQ(generic::picked_packages(PackageKind::Flatpak), std::vector<PackageKind>{PackageKind::Flatpak});
  EXPECT_EQ(generic::package_label(std::nullopt), "System package (recommended)");
  EXPECT_EQ(generic::package_label(PackageKind::TarGz), "Tarball (.tar.gz)");
  EXPECT_EQ(generic::package_label(PackageKind::Dmg), "Disk image (.dmg)");
}

struct GenericSettings : GenericFrame {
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
  EXPECT_EQ(ui->settings.preferred_kinds, (std::vector<PackageKind>{PackageKind::Deb, PackageKind::Rpm}));
  // Opening the choice lists the system package and the five Linux formats.
  click("Debian package (.deb)", tk::Role::Button);
  for (std::string_view label : {"System package (recommended)", "RPM package (.rpm)", "Flatpak bundle", "AppImage",
                                 "Tarball (.tar.gz)"})
    EXPECT_NE(harness->find(label, tk::Role::Button), nullptr) << label;
  EXPECT_EQ(ui->settings.preferred_kinds.size(), 2u);
  // A pick is what rewrites them.
  click("Flatpak bundle", tk::Role::Button);
  EXPECT_EQ(ui->settings.preferred_kinds, std::vector<PackageKind>{PackageKind::Flatpak});
  draw();
  EXPECT_NE(harness->find("Flatpak bundle", tk::Role::Button), nullptr) << "the face shows the pick";
}

TEST_F(GenericSettings, OtherSystemsShowNoPackageRow) {
  open(core::platform::Os::MacOs);
  EXPECT_EQ(harness->find("Debian package (.deb)", tk::Role::Button), nullptr);
  EXPECT_EQ(ui->settings.preferred_kinds.size(), 2u);
}

TEST_F(GenericSettings, CheckEveryChoicesAndDone) {
  open(core::platform::Os::MacOs);
  EXPECT_NE(harness->find("Automatically", tk::Role::Button), nullptr) << "Hour shows as Automatically";
  click("Automatically", tk::Role::Button);
  click("Only when I ask", tk::Role::Button);
  EXPECT_EQ(ui->settings.check_every, CheckEvery::Never);
  EXPECT_TRUE(ui->dialog.has_value()) << "a pick in the drop-down keeps the dialog open";
  click("Done", tk::Role::Button);
  draw();
  EXPECT_FALSE(ui->dialog.has_value());
}

TEST_F(GenericSettings, AFailedLoginChangeIsReportedOnce) {
  host.login = false;
  host.login_error = "not allowed";
  open(core::platform::Os::MacOs);
  click("Start Orvik Launcher when I log in", tk::Role::Checkbox);
  EXPECT_EQ(host.login_changes, std::vector<bool>{true});
  ASSERT_EQ(ui->toasts.size(), 1u);
  EXPECT_EQ(ui->toasts[0].text, "Couldn't change the login item: not allowed");
  EXPECT_TRUE(ui->toasts[0].error);
}

TEST_F(GenericSettings, WithoutInstallingNoQuitButtonNorBackgroundRows) {
  open(core::platform::Os::Linux);
  ui->capabilities.can_install = false;
  draw();
  EXPECT_EQ(harness->find("Quit Orvik Launcher", tk::Role::Button), nullptr);
  EXPECT_EQ(harness->find("Keep running in the tray when the window is closed", tk::Role::Checkbox), nullptr);
  EXPECT_EQ(harness->find("Debian package (.deb)", tk::Role::Button), nullptr);
  EXPECT_NE(harness->find("Done", tk::Role::Button), nullptr);
}

}  // namespace
