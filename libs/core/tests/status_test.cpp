/*
 * Checks what is reported about an installed product: the label and package kind of its origin,
 * the status chosen from the installation and the latest known release, and the independence of
 * copies. The first two tests are tables run row by row. The status table pairs a pointer to an
 * installation, null when there is none, with the outcome of looking for a release.
 */
#include "kelvane_launcher_core/status.hpp"

#include <gtest/gtest.h>

namespace kelvane_launcher_core::status {
namespace {

using platform::PackageKind;

// Label and kind are separate answers: a bundle has a kind but no label, an Arch package has a
// label but no kind, and a managed installation has neither.
TEST(Origin, LabelsAndKeptKinds) {
  struct Case {
    Origin origin;
    std::optional<std::string_view> label;
    std::optional<PackageKind> kind;
  };
  const Case cases[] = {
      {Origin::Managed, std::nullopt, std::nullopt},
      {Origin::Bundle, std::nullopt, PackageKind::Dmg},
      {Origin::WindowsInstaller, "Windows Installer", PackageKind::Msi},
      {Origin::DebianPackage, "Debian package", PackageKind::Deb},
      {Origin::RpmPackage, "RPM package", PackageKind::Rpm},
      {Origin::ArchPackage, "Arch package (AUR)", std::nullopt},
      {Origin::Flatpak, "Flatpak", PackageKind::Flatpak},
      {Origin::AppImage, "AppImage", PackageKind::AppImage},
      {Origin::SystemBinary, "System binary", PackageKind::TarGz},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Ties each row's position to the enumerator's value, for example 6 for Flatpak. Reordering
    // the enumerators or inserting one in the middle fails here, and a new origin needs its row at
    // the matching place.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].origin), i);
    EXPECT_EQ(label(cases[i].origin), cases[i].label) << i;
    EXPECT_EQ(kept_kind(cases[i].origin), cases[i].kind) << i;
  }
}

// With an installation, versions are compared only if a release was found and both versions are
// known; otherwise the status stays Installed. Without one, the outcome of the lookup decides, and
// the download flag separates Available from NotAvailableHere.
TEST(Status, DecidesWhatTheWindowShows) {
  // Dereferences without a check, so each text given here must parse.
  auto v = [](const char* text) { return *version::parse(text); };
  // The pairs differ in one aspect each: patch number, build metadata, pre-release, or a numeric
  // identifier where 10 must beat 2 although it sorts first as text.
  const version::Version v123 = v("1.2.3"), v124 = v("1.2.4"), v122 = v("1.2.2"), v123b = v("1.2.3+build.7"),
                         v123rc = v("1.2.3-rc1"), beta2 = v("2.0.0-beta.2"), beta10 = v("2.0.0-beta.10");
  Installed at_123{v123, Origin::Managed, "/Applications/Foo.app", std::nullopt};
  Installed at_rc{v123rc, Origin::Bundle, "/Applications/Foo.app", std::nullopt};
  Installed at_beta2{beta2, Origin::Managed, "/Applications/Foo.app", std::nullopt};
  Installed unknown_version{std::nullopt, Origin::Bundle, "/Applications/Foo.app", std::nullopt};
  using K = LatestKind;
  using S = ProductStatus;
  // Rows point at the installations and versions above, which must outlive the table. The failed
  // check on an installed product carries a newer version on purpose: it must not lead to
  // UpdateAvailable.
  struct Case {
    const char* what;
    const Installed* installed;
    LatestState latest;
    ProductStatus expected;
  };
  const Case cases[] = {
      {"same version", &at_123, {K::Found, true, &v123}, S::UpToDate},
      {"only build metadata differs", &at_123, {K::Found, true, &v123b}, S::UpToDate},
      {"newer patch", &at_123, {K::Found, true, &v124}, S::UpdateAvailable},
      {"newer even without a download here", &at_123, {K::Found, false, &v124}, S::UpdateAvailable},
      {"older latest", &at_123, {K::Found, true, &v122}, S::UpToDate},
      {"pre-release of the installed version", &at_123, {K::Found, true, &v123rc}, S::UpToDate},
      {"release after the installed pre-release", &at_rc, {K::Found, true, &v123}, S::UpdateAvailable},
      {"numeric identifiers by value", &at_beta2, {K::Found, true, &beta10}, S::UpdateAvailable},
      {"installed version unreadable", &unknown_version, {K::Found, true, &v124}, S::Installed},
      {"latest without a parsed version", &at_123, {K::Found, true, nullptr}, S::Installed},
      {"installed, no answer yet", &at_123, {K::Unknown, false, nullptr}, S::Installed},
      {"installed, check failed", &at_123, {K::Failed, false, &v124}, S::Installed},
      {"installed, nothing offered", &at_123, {K::NotOffered, false, nullptr}, S::Installed},
      {"not installed, no answer yet", nullptr, {K::Unknown, false, nullptr}, S::Checking},
      {"not installed, check failed", nullptr, {K::Failed, false, nullptr}, S::Unchecked},
      {"not installed, nothing published", nullptr, {K::NotOffered, false, nullptr}, S::ComingSoon},
      {"not installed, download here", nullptr, {K::Found, true, &v124}, S::Available},
      {"not installed, no download here", nullptr, {K::Found, false, &v124}, S::NotAvailableHere},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.installed, c.latest), c.expected) << c.what;
}

TEST(Installed, CopiesAreIndependent) {
  Installed a{version::parse("1.0.0"), Origin::ArchPackage, "/usr/bin/foo", "foo-bin"};
  Installed b = a;
  // The three changes reach into the nested list, the optional package name and the path, so
  // storage shared with `a` would show in the comparison below.
  b.version->pre.push_back("x");
  b.package->append("-git");
  b.path += "2";
  EXPECT_EQ(a, (Installed{version::parse("1.0.0"), Origin::ArchPackage, "/usr/bin/foo", "foo-bin"}));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelvane_launcher_core::status
