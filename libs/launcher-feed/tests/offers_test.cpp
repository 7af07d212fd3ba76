/*
 * Checks how release entries become install offers: the package kind is read from a file name, the
 * disk need from a download size, and an entry is joined to a base address before one offer is
 * chosen for a machine. The entry and mac_arm builders give a plain valid record and a roomy
 * machine, and a test then changes the part it is about. The tests share no state that changes, so
 * their order does not matter.
 */
#include "ov_launcher_feed/offers.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ov_launcher_feed {
namespace {

using ov_machine::model::Offer;
using ov_machine::model::Profile;

// The ending decides and its case is ignored. The dot belongs to it, so ".dmg" matches but "dmg"
// does not, and "a.gz" without ".tar" has no package kind.
TEST(Offers, PackageFromName) {
  struct Case {
    const char* name;
    std::optional<Package> package;
  };
  const Case cases[] = {
      {"App-1.0.dmg", Package::Dmg},       {"APP.DMG", Package::Dmg},
      {"a.msi", Package::Msi},             {"a.zip", Package::PortableZip},
      {"a.AppImage", Package::AppImage},   {"a.deb", Package::Deb},
      {"a.rpm", Package::Rpm},             {"a.tar.gz", Package::TarGz},
      {"a.TAR.GZ", Package::TarGz},        {".dmg", Package::Dmg},
      {".tar.gz", Package::TarGz},         {"a.pkg", std::nullopt},
      {"a.exe", std::nullopt},             {"a.gz", std::nullopt},
      {"", std::nullopt},                  {"dmg", std::nullopt},
      {"a.dmg.sig", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(package_from_name(c.name), c.package) << c.name;
}

TEST(Offers, DiskNeedRoundsUpWithoutOverflow) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t size, mb;
  };
  // Sizes round up to whole MiB, so 1048577, one byte over, needs 2. The value max - 1048575 is an
  // exact multiple of 1 MiB, hence max >> 20 with nothing added, while max itself has a remainder
  // and needs one more.
  const Case cases[] = {
      {1, 1}, {1048576, 1}, {1048577, 2}, {0, 0}, {3 * 1048576ull, 3},
      // Adding 1 MiB - 1 first would wrap around and claim 0 MiB here.
      {max, (max >> 20) + 1}, {max - 1048575, max >> 20}, {max - 1048576, max >> 20},
  };
  for (const auto& c : cases) EXPECT_EQ(needed_disk_mb(c.size), c.mb) << c.size;
}

// The default size of 1000 bytes rounds up to a disk need of 1 MB, small enough not to block an
// offer on the machine from mac_arm.
Entry entry(std::string product, std::string url, std::uint64_t size = 1000,
            Platform platform = Platform::MacosArm64) {
  Entry e;
  e.product = std::move(product);
  e.platform = platform;
  e.version = "1.0.0";
  e.revision = 1;
  e.machine_version = "1.0.1";
  e.url = std::move(url);
  e.artifact_sha256 = std::string(64, 'a');
  e.size = size;
  return e;
}

TEST(Offers, FileNameIsTheLastSegment) {
  EXPECT_EQ(entry("a", "x/y/App.dmg").file_name(), "App.dmg");
  EXPECT_EQ(entry("a", "App.dmg").file_name(), "App.dmg");
}

TEST(Offers, OfferCarriesDiskNeedAddressPlatformAndPackage) {
  Entry e = entry("app", "channel/App.dmg", 1048577);
  // Both trailing slashes of the base must go, so that the joined address has a single one before
  // "channel".
  auto offer = e.to_offer("https://dl.example//");
  ASSERT_TRUE(offer.ok());
  // There are two layers: the result says whether the call failed, and the optional inside it says
  // whether the entry has an offer at all.
  ASSERT_TRUE(*offer);
  const Offer& o = **offer;
  EXPECT_EQ(o.url, "https://dl.example/channel/App.dmg");
  EXPECT_EQ(o.platform, Platform::MacosArm64);
  EXPECT_EQ(o.package, Package::Dmg);
  ASSERT_TRUE(o.requirements);
  EXPECT_EQ(o.requirements->disk_mb, 2u);
  Requirements only_disk;
  only_disk.disk_mb = 2;
  // Comparing the whole struct shows that an entry without declared requirements gets the disk
  // need and nothing else.
  EXPECT_EQ(*o.requirements, only_disk);

  e.requirements = Requirements{};
  e.requirements->ram_mb = 4096;
  e.requirements->disk_mb = 500;
  e.requirements->cpu_features = {"avx2"};
  // The larger of the declared and the derived disk need wins: 500 against 2 stays 500, and
  // further down 1 against 2 becomes 2.
  auto declared = e.to_offer("https://dl.example");
  EXPECT_EQ((**declared).requirements->disk_mb, 500u);
  EXPECT_EQ((**declared).requirements->cpu_features, std::vector<std::string>{"avx2"});
  EXPECT_EQ(e.requirements->disk_mb, 500u);  // the entry itself is not changed
  e.requirements->disk_mb = 1;
  EXPECT_EQ((**e.to_offer("https://dl.example")).requirements->disk_mb, 2u);

  auto pkg = entry("app", "channel/App.pkg").to_offer("https://dl.example");
  ASSERT_TRUE(pkg.ok());
  // An unknown package kind is a success without an offer, not an error, which lets choose_product
  // skip such an entry and go on.
  EXPECT_FALSE(*pkg);
  EXPECT_EQ(entry("app", "App.dmg").to_offer("http://dl.example").error(), Error::InvalidUrl);
}

Profile mac_arm() {
  Profile p;
  p.os = ov_machine::model::Os::Macos;
  p.native_arch = ov_machine::model::Arch::Arm64;
  p.process_arch = ov_machine::model::Arch::Arm64;
  p.os_version = "14.0";
  // With Rosetta present the x64 build could run as well, so the test below really has to prefer
  // native over emulated.
  p.rosetta_installed = true;
  p.ram_mb = 16384;
  p.disk_free_mb = 100000;
  return p;
}

TEST(Offers, ChooseProductMapsTheChoiceBackToTheEntry) {
  std::vector<Entry> entries = {
      entry("other", "o/Other.dmg"),
      entry("app", "a/App.pkg"),                                    // unknown kind: skipped
      entry("app", "a/App-x64.dmg", 1000, Platform::MacosX64),      // emulated
      entry("app", "a/App-linux.tar.gz", 1000, Platform::LinuxX64),
      entry("app", "a/App-arm.dmg", 1000, Platform::MacosArm64),    // native: the one
  };
  auto r = choose_product(mac_arm(), entries, "app", "https://dl.example");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->choice);
  // The index counts positions in the full list passed in, including the entries that were skipped
  // or belong to another product.
  EXPECT_EQ(r->entry, 4u);
  EXPECT_EQ(r->choice->pick.platform, Platform::MacosArm64);

  // An unknown product is not an error either; the call succeeds with an empty choice.
  auto none = choose_product(mac_arm(), entries, "missing", "https://dl.example");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->choice);

  // Another product's entries are never offered, even when they would fit.
  auto other_only = choose_product(mac_arm(), {entry("other", "o/Other.dmg")}, "app", "https://dl.example");
  ASSERT_TRUE(other_only.ok());
  EXPECT_FALSE(other_only->choice);

  // A bad address of an entry of this product ends the whole call.
  entries.push_back(entry("app", "a/../x.dmg"));
  EXPECT_EQ(choose_product(mac_arm(), entries, "app", "https://dl.example").error(), Error::InvalidUrl);
}

TEST(Offers, BlockedChoiceStillNamesItsEntry) {
  Profile p = mac_arm();
  p.disk_free_mb = 1;
  // A 5 MiB download needs 5 MB of disk and the profile has 1 MB free, so the only candidate is
  // blocked but still returned.
  std::vector<Entry> entries = {entry("app", "a/App.dmg", 5 * 1048576)};
  auto r = choose_product(p, entries, "app", "https://dl.example");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->choice);
  EXPECT_TRUE(r->choice->blocked());
  EXPECT_EQ(r->entry, 0u);
}

}  // namespace
}  // namespace ov_launcher_feed
