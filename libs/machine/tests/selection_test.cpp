/*
 * Tests how one download is chosen for a computer. A profile and a list of offers go into choose,
 * which returns nothing or a pick with a verdict (compatible, warnings or blocked) and its reasons
 * in English and Arabic. Helpers build well-equipped profiles and plain offers, and each test then
 * spoils or adds just what it is about. The package order and version comparison are also tested
 * on their own, as they shape which offers are considered and when a system counts as too old.
 */
#include "ov_machine/selection.hpp"

#include <gtest/gtest.h>

using namespace ov_machine::model;
using ov_machine::selection::choose;
using ov_machine::selection::compare_versions;
using ov_machine::selection::package_preferences;

namespace {

// A Mac that meets ordinary requirements: ample memory and disk, one graphics adapter, and a
// process that matches the machine. With so little to object to, a reason in the result comes from
// what the test changed or asked for.
Profile mac(Arch native, std::optional<bool> rosetta = true) {
  Profile p;
  p.os = Os::Macos;
  p.os_version = "14.2.1";
  p.native_arch = native;
  p.process_arch = native;
  p.rosetta_installed = rosetta;
  p.ram_mb = 16384;
  p.disk_free_mb = 100000;
  p.cpu.features = {"sse4.2", "avx", "avx2"};
  p.gpus = {Gpu{"GPU", std::nullopt, std::nullopt}};
  return p;
}

Profile linux_x64(PackageFamily family) {
  Profile p;
  p.os = Os::Linux;
  p.native_arch = Arch::X64;
  p.process_arch = Arch::X64;
  p.package_family = family;
  p.libc = Libc{LibcKind::Glibc, "2.36"};
  p.ram_mb = 8192;
  p.disk_free_mb = 50000;
  p.cpu.features = {"sse4.2", "avx", "avx2", "fma"};
  return p;
}

// Without requirements an offer has no minimum to fail, so only its platform and package matter.
Offer offer(Platform platform, Package package, std::optional<Requirements> req = std::nullopt) {
  return Offer{std::move(req), "https://example.invalid/x", platform, package};
}

Requirements ram(std::uint64_t mb) {
  Requirements r;
  r.ram_mb = mb;
  return r;
}

// Keeps the order and the duplicates of the reasons, for tests where the sequence matters but the
// wording does not.
std::vector<std::string> codes(const Choice& c) {
  std::vector<std::string> out;
  for (const auto& r : c.reasons) out.push_back(r.code);
  return out;
}

}  // namespace

// No result is different from a blocked one: it means that no offer even fits. This covers an
// empty list, an unsupported system, a 32-bit machine that must not be handed x64 builds, and a
// package format the system does not use.
TEST(Choose, NothingWithoutACandidate) {
  EXPECT_FALSE(choose(mac(Arch::Arm64), {}).has_value());
  Profile other = mac(Arch::X64);
  other.os = Os::Other;
  EXPECT_FALSE(choose(other, {offer(Platform::MacosX64, Package::Dmg)}).has_value());
  for (Os os : {Os::Windows, Os::Macos, Os::Linux}) {
    Profile p = mac(Arch::X86);
    p.os = os;
    EXPECT_FALSE(choose(p, {offer(Platform::WindowsX64, Package::Msi),
                            offer(Platform::MacosX64, Package::Dmg),
                            offer(Platform::LinuxX64, Package::TarGz)})
                     .has_value());
  }
  // An offer for the right platform in a format this computer does not use.
  EXPECT_FALSE(choose(mac(Arch::X64), {offer(Platform::MacosX64, Package::TarGz)}).has_value());
}

TEST(Choose, EmulatedBuildWinsWhenTheNativeOneIsShortOfMemory) {
  // False stands for Rosetta known to be missing, empty for not checked. The choice is the same in
  // both rounds and only the second warning differs.
  for (std::optional<bool> rosetta : {std::optional<bool>(false), std::optional<bool>()}) {
    Profile p = mac(Arch::Arm64, rosetta);
    // 2000 MB is under three quarters of 4096 MB, which is 3072, so the native offer is blocked
    // and not just warned about. That is what lets the emulated build win.
    p.ram_mb = 2000;
    auto c = choose(p, {offer(Platform::MacosArm64, Package::Dmg, ram(4096)),
                        offer(Platform::MacosX64, Package::Dmg)});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->kind, Choice::Kind::Warnings);
    // The fields are the index in the offer list, whether the build is native, its platform and
    // its package.
    EXPECT_EQ(c->pick, (Pick{1, false, Platform::MacosX64, Package::Dmg}));
    ASSERT_EQ(c->reasons.size(), 2u);
    EXPECT_EQ(c->reasons[0],
              (Reason{"emulated_build", "This build runs through emulation",
                      "يعمل هذا الإصدار باستخدام المحاكاة"}));
    // This asks whether a value is present, not whether it is true. The loop holds only false and
    // empty, so this branch is the case of Rosetta known to be missing.
    if (rosetta) {
      EXPECT_EQ(c->reasons[1],
                (Reason{"rosetta_missing",
                        "Rosetta is not installed; install it before running this build",
                        "أداة Rosetta غير مثبتة؛ ثبّتها قبل تشغيل هذا الإصدار"}));
    } else {
      EXPECT_EQ(c->reasons[1],
                (Reason{"check_skipped",
                        "Could not check Rosetta availability; the measurement is unavailable",
                        "تعذر التحقق من توفر Rosetta لعدم توفر بيانات القياس"}));
    }
  }
  // Rosetta installed: only the emulation warning.
  Profile p = mac(Arch::Arm64, true);
  auto c = choose(p, {offer(Platform::MacosX64, Package::Dmg)});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(codes(*c), std::vector<std::string>{"emulated_build"});
}

// When every offer is blocked, one is still returned so the reasons can be shown. The native build
// is taken at index 1 although the emulated one comes first, and the reasons describe only the
// picked offer.
TEST(Choose, NativeBlockedOfferIsTheFallbackEvenWhenListedLater) {
  Profile p = mac(Arch::Arm64);
  p.ram_mb = 1000;
  auto c = choose(p, {offer(Platform::MacosX64, Package::Dmg, ram(8192)),
                      offer(Platform::MacosArm64, Package::Dmg, ram(8192))});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->kind, Choice::Kind::Blocked);
  EXPECT_EQ(c->pick, (Pick{1, true, Platform::MacosArm64, Package::Dmg}));
  EXPECT_EQ(codes(*c), std::vector<std::string>{"ram_below_requirement"});
  EXPECT_EQ(c->reasons[0].en, "Needs 8192 MB RAM; this computer has 1000 MB");
  EXPECT_EQ(c->reasons[0].ar, "يتطلب ذاكرة بسعة 8192 ميغابايت؛ المتوفر في هذا الجهاز 1000 ميغابايت");
}

// The package order of the system decides before the position in the list, so the Deb at index 1
// beats the AppImage at index 0. Position counts only between offers that are otherwise equal.
TEST(Choose, PreferredPackageBeatsListOrder) {
  Profile p = linux_x64(PackageFamily::Deb);
  auto both = choose(p, {offer(Platform::LinuxX64, Package::AppImage),
                         offer(Platform::LinuxX64, Package::Deb)});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->pick.offer, 1u);
  EXPECT_EQ(both->kind, Choice::Kind::Compatible);

  Requirements big;
  // Far above the 50000 MB free in the profile, so the preferred Deb is blocked. An offer that can
  // be installed then wins over a preferred one that cannot.
  big.disk_mb = 999999;
  auto blocked_deb = choose(p, {offer(Platform::LinuxX64, Package::AppImage),
                                offer(Platform::LinuxX64, Package::Deb, big)});
  ASSERT_TRUE(blocked_deb.has_value());
  EXPECT_EQ(blocked_deb->pick.offer, 0u);
  EXPECT_EQ(blocked_deb->pick.package, Package::AppImage);

  // Among offers of one platform and package the earliest wins.
  auto twins = choose(p, {offer(Platform::LinuxX64, Package::Deb),
                          offer(Platform::LinuxX64, Package::Deb)});
  EXPECT_EQ(twins->pick.offer, 0u);
}

// On musl the Deb is not a candidate at all, even on a Debian-like system, which leaves the
// tarball as the only one. Its glibc minimum blocks it outright: the musl version 1.2.4 is not
// compared with 2.31, since the two number different libraries.
TEST(Choose, MuslTakesOnlyTarballsAndRefusesGlibcMinimums) {
  Profile p = linux_x64(PackageFamily::Deb);
  p.libc = Libc{LibcKind::Musl, "1.2.4"};
  Requirements needs_glibc;
  needs_glibc.min_os = MinOs{std::nullopt, std::nullopt, "2.31"};
  auto c = choose(p, {offer(Platform::LinuxX64, Package::Deb),
                      offer(Platform::LinuxX64, Package::TarGz, needs_glibc)});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->kind, Choice::Kind::Blocked);
  EXPECT_EQ(c->pick.offer, 1u);
  ASSERT_EQ(c->reasons.size(), 1u);
  EXPECT_EQ(c->reasons[0],
            (Reason{"glibc_required", "Needs glibc 2.31; this computer uses musl",
                    "يتطلب مكتبة glibc بالإصدار 2.31؛ يستخدم هذا الجهاز مكتبة musl"}));
}

// The limit lies at three quarters of the need: 3072 of 4096 is exactly on it and warns, one
// megabyte less blocks. For the largest values, comparing have * 4 with need * 3 in plain 64 bits
// would wrap to 2^64 - 8 against 2^64 - 3 and wrongly block the first of them.
TEST(Choose, MemoryShortByAQuarterWarnsAndMoreBlocks) {
  struct Case {
    std::uint64_t have, need;
    std::optional<Choice::Kind> kind;
  } cases[] = {
      {3072, 4096, Choice::Kind::Warnings},
      {3071, 4096, Choice::Kind::Blocked},
      {4096, 4096, Choice::Kind::Compatible},
      // Products beyond 64 bits must not wrap.
      {UINT64_MAX - 1, UINT64_MAX, Choice::Kind::Warnings},
      {UINT64_MAX / 2, UINT64_MAX, Choice::Kind::Blocked},
  };
  for (const auto& c : cases) {
    Profile p = linux_x64(PackageFamily::Other);
    p.ram_mb = c.have;
    auto r = choose(p, {offer(Platform::LinuxX64, Package::AppImage, ram(c.need))});
    ASSERT_TRUE(r.has_value());
    // The optional is read without a check, so each row of the table must set its kind.
    EXPECT_EQ(r->kind, *c.kind) << c.have << " of " << c.need;
  }
}

// Pins the wording in both languages and the order of the reasons. The whole list is compared, so
// an extra, missing or moved reason fails as well as a changed text.
TEST(Choose, EveryReasonTextInBothLanguages) {
  struct Case {
    const char* what;
    Profile profile;
    Platform platform;
    Package package;
    Requirements req;
    std::vector<Reason> reasons;
  };
  Profile win;
  win.os = Os::Windows;
  win.native_arch = win.process_arch = Arch::X64;
  win.windows_build = 19045;
  // So little memory gives no reason here, because the requirements below state no memory minimum.
  // Only what an offer asks for is checked.
  win.ram_mb = 100;
  win.disk_free_mb = 10;
  win.cpu.features = {"sse4.2"};

  Requirements win_req;
  // The macOS and glibc minimums are set impossibly high to show that a Windows computer ignores
  // them; only the build number counts.
  win_req.min_os = MinOs{22000u, "99", "99"};
  win_req.disk_mb = 11;
  // The missing features are reported one by one in this order and in the offer's own spelling, so
  // AVX2 stays in capitals. The sse4.2 in the middle is present and gives no reason.
  win_req.cpu_features = {"AVX2", "sse4.2", "avx512f"};
  win_req.gpu = GpuRequirement::Required;

  Profile old_mac = mac(Arch::X64);
  old_mac.os_version = "10.15";
  // The helper adds an adapter, which has to be removed before a missing GPU can be reported.
  old_mac.gpus.clear();
  Requirements mac_req;
  mac_req.min_os = MinOs{1u, "11.0", std::nullopt};
  mac_req.gpu = GpuRequirement::Recommended;

  Profile old_glibc = linux_x64(PackageFamily::Rpm);
  old_glibc.libc->version = "2.17";
  Requirements glibc_req;
  glibc_req.min_os = MinOs{std::nullopt, "12", "2.28"};

  Profile unmeasured = linux_x64(PackageFamily::Deb);
  unmeasured.ram_mb.reset();
  unmeasured.disk_free_mb.reset();
  // Only the version is cleared and the kind stays glibc. The check is therefore skipped with a
  // warning, instead of being refused as it is on musl.
  unmeasured.libc->version.reset();
  Requirements all;
  all.min_os = MinOs{std::nullopt, std::nullopt, "2.28"};
  // Any measured amount would meet a minimum of 1, so the reasons can only come from the missing
  // measurements.
  all.ram_mb = 1;
  all.disk_mb = 1;

  Profile translated = linux_x64(PackageFamily::Deb);
  // The build is native to the machine, so no emulation warning appears. But features seen by an
  // emulated process say little about the machine itself, so the missing neon is reported as a
  // skipped check and not as a missing feature.
  translated.emulated = true;
  Requirements feats;
  feats.cpu_features = {"neon"};

  const Case cases[] = {
      {"windows",
       win,
       Platform::WindowsX64,
       Package::Msi,
       win_req,
       {{"windows_too_old", "Needs Windows build 22000; this computer has build 19045",
         "يتطلب Windows بالبنية 22000 أو أحدث؛ بنية هذا الجهاز هي 19045"},
        {"disk_space_low", "Needs 11 MB free disk space; the install volume has 10 MB",
         "يتطلب مساحة خالية قدرها 11 ميغابايت؛ المتوفر على قرص التثبيت 10 ميغابايت"},
        {"cpu_feature_missing", "Needs CPU feature AVX2; it is unavailable to this process",
         "يتطلب ميزة المعالج AVX2؛ وهي غير متاحة لهذه العملية"},
        {"cpu_feature_missing", "Needs CPU feature avx512f; it is unavailable to this process",
         "يتطلب ميزة المعالج avx512f؛ وهي غير متاحة لهذه العملية"},
        {"gpu_required", "This build requires a GPU; none was detected",
         "يتطلب هذا الإصدار معالج رسومات؛ ولم يُكتشف أي معالج رسومات"}}},
      {"macos",
       old_mac,
       Platform::MacosX64,
       Package::Dmg,
       mac_req,
       {{"macos_too_old", "Needs macOS 11.0; this computer has macOS 10.15",
         "يتطلب macOS 11.0 أو أحدث؛ إصدار هذا الجهاز هو 10.15"},
        {"gpu_recommended", "A GPU is recommended; none was detected",
         "يُوصى بمعالج رسومات لهذا الإصدار؛ ولم يُكتشف أي معالج رسومات"}}},
      {"glibc",
       old_glibc,
       Platform::LinuxX64,
       Package::Rpm,
       glibc_req,
       {{"glibc_too_old", "Needs glibc 2.28; this computer has glibc 2.17",
         "يتطلب مكتبة glibc بالإصدار 2.28 أو أحدث؛ الإصدار المتوفر هو 2.17"}}},
      {"unmeasured",
       unmeasured,
       Platform::LinuxX64,
       Package::Deb,
       all,
       {{"check_skipped", "Could not check glibc version; the measurement is unavailable",
         "تعذر التحقق من إصدار مكتبة glibc لعدم توفر بيانات القياس"},
        {"check_skipped", "Could not check RAM capacity; the measurement is unavailable",
         "تعذر التحقق من سعة الذاكرة لعدم توفر بيانات القياس"},
        {"check_skipped", "Could not check free disk space; the measurement is unavailable",
         "تعذر التحقق من المساحة الخالية على القرص لعدم توفر بيانات القياس"}}},
      {"translated",
       translated,
       Platform::LinuxX64,
       Package::Deb,
       feats,
       {{"cpu_check_skipped",
         "CPU feature check skipped: process features cannot establish this build's "
         "compatibility",
         "جرى تجاوز فحص ميزات المعالج؛ فالميزات المتاحة لهذه العملية لا تكفي لتأكيد توافق هذا "
         "الإصدار"}}},
  };
  for (const auto& c : cases) {
    auto r = choose(c.profile, {offer(c.platform, c.package, c.req)});
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->reasons, c.reasons) << c.what;
  }

  // Skips of the other systems' minimums.
  Profile win_unknown = win;
  win_unknown.windows_build.reset();
  Requirements wb;
  wb.min_os = MinOs{1u, std::nullopt, std::nullopt};
  auto w = choose(win_unknown, {offer(Platform::WindowsX64, Package::Msi, wb)});
  EXPECT_EQ(w->reasons.at(0).en, "Could not check Windows build; the measurement is unavailable");
  EXPECT_EQ(w->reasons.at(0).ar, "تعذر التحقق من بنية Windows لعدم توفر بيانات القياس");
  Profile mac_bad_version = mac(Arch::X64);
  // Not a dotted number, so it cannot be compared. It is treated like a missing measurement, which
  // gives a warning; it does not count as too old, which would block.
  mac_bad_version.os_version = "14 beta";
  Requirements mv;
  mv.min_os = MinOs{std::nullopt, "13", std::nullopt};
  auto m = choose(mac_bad_version, {offer(Platform::MacosX64, Package::Dmg, mv)});
  EXPECT_EQ(m->kind, Choice::Kind::Warnings);
  EXPECT_EQ(m->reasons.at(0).en,
            "Could not check minimum macOS version; the measurement is unavailable");
  EXPECT_EQ(m->reasons.at(0).ar, "تعذر التحقق من الحد الأدنى لإصدار macOS لعدم توفر بيانات القياس");
}

TEST(Choose, FeatureNamesMatchWithoutRegardToAsciiCase) {
  Profile p = linux_x64(PackageFamily::Deb);
  Requirements r;
  r.cpu_features = {"AVX2", "Sse4.2"};
  auto c = choose(p, {offer(Platform::LinuxX64, Package::Deb, r)});
  EXPECT_EQ(c->kind, Choice::Kind::Compatible);
  // With no features left, both requirements fail and the same code appears twice, once for each
  // feature.
  p.cpu.features.clear();
  c = choose(p, {offer(Platform::LinuxX64, Package::Deb, r)});
  EXPECT_EQ(codes(*c), (std::vector<std::string>{"cpu_feature_missing", "cpu_feature_missing"}));
}

// Four findings on one offer: version 14.2.1 is below 15, the x64 build needs emulation on Arm64,
// Rosetta is missing, and the feature check is skipped. The blocker leads whatever the order of
// the checks.
TEST(Choose, BlockersComeBeforeWarnings) {
  Profile p = mac(Arch::Arm64, false);
  Requirements r;
  r.min_os = MinOs{std::nullopt, "15", std::nullopt};
  // The profile does list avx, yet the check is skipped and not passed, because the offered build
  // would run through emulation.
  r.cpu_features = {"avx"};
  auto c = choose(p, {offer(Platform::MacosX64, Package::Dmg, r)});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->kind, Choice::Kind::Blocked);
  EXPECT_FALSE(c->pick.native);
  EXPECT_EQ(codes(*c), (std::vector<std::string>{"macos_too_old", "emulated_build",
                                                  "rosetta_missing", "cpu_check_skipped"}));
}

// Needs both sides to fail: a required GPU is met by a single adapter, and a missing adapter is no
// problem if the offer asks for none.
TEST(Choose, GpuOnlyMattersWithoutGraphics) {
  Profile p = mac(Arch::X64);
  Requirements r;
  r.gpu = GpuRequirement::Required;
  EXPECT_EQ(choose(p, {offer(Platform::MacosX64, Package::Dmg, r)})->kind,
            Choice::Kind::Compatible);
  p.gpus.clear();
  r.gpu = GpuRequirement::None;
  EXPECT_EQ(choose(p, {offer(Platform::MacosX64, Package::Dmg, r)})->kind,
            Choice::Kind::Compatible);
}

// The list runs from most to least wanted and also acts as a filter, since choose ignores formats
// that are not in it. Deb and Rpm systems put their own format before the two that work across
// distributions.
TEST(PackagePreferences, FollowSystemFamilyAndLibc) {
  Profile w;
  w.os = Os::Windows;
  EXPECT_EQ(package_preferences(w), (std::vector<Package>{Package::Msi, Package::PortableZip}));
  EXPECT_EQ(package_preferences(mac(Arch::X64)), std::vector<Package>{Package::Dmg});
  EXPECT_EQ(package_preferences(linux_x64(PackageFamily::Rpm)),
            (std::vector<Package>{Package::Rpm, Package::AppImage, Package::TarGz}));
  EXPECT_EQ(package_preferences(linux_x64(PackageFamily::Other)),
            (std::vector<Package>{Package::AppImage, Package::TarGz}));
  // An unknown C library is not treated as musl, so the full Debian list stays instead of
  // shrinking to tarballs.
  Profile no_libc = linux_x64(PackageFamily::Deb);
  no_libc.libc.reset();
  EXPECT_EQ(package_preferences(no_libc),
            (std::vector<Package>{Package::Deb, Package::AppImage, Package::TarGz}));
  Profile other;
  EXPECT_TRUE(package_preferences(other).empty());
}

// head followed by 63 times ".1".
std::string dotted_ones(std::string head) {
  // Each round adds two bytes, 126 in all, so "10" grows to 128 bytes and "100" to 129. Both have
  // 64 parts, which leaves the length as the only reason why one is accepted and the other is not.
  for (int i = 0; i < 63; ++i) head += ".1";
  return head;
}

// Parts are compared as numbers, so 2.36 is above 2.4 because 36 is more than 4. Missing parts
// count as zero, which makes 10.15 equal to 10.15.0, and leading zeros do not matter.
TEST(CompareVersions, DottedDecimalOnly) {
  using std::strong_ordering;
  struct Case {
    std::string a, b;
    // Empty means the two cannot be compared. One bad side is enough, and nothing is trimmed or
    // repaired: a trailing space, a sign, an empty part or a part above 4294967295 each spoils the
    // comparison.
    std::optional<strong_ordering> want;
  } cases[] = {
      {"14.4.1", "14.5", strong_ordering::less},
      {"10.15", "10.15.0", strong_ordering::equal},
      {"14", "14.0.0", strong_ordering::equal},
      {"2.36", "2.4", strong_ordering::greater},
      {"007.1", "7.1", strong_ordering::equal},
      {"4294967295", "4294967294", strong_ordering::greater},
      {"4294967296", "1", std::nullopt},
      {"14.5 ", "14.5", std::nullopt},
      {"1..2", "1", std::nullopt},
      {".1", "1", std::nullopt},
      {"1.", "1", std::nullopt},
      {"", "1", std::nullopt},
      {"+1", "1", std::nullopt},
      {"1.a", "1", std::nullopt},
      {"1", "v1", std::nullopt},
      {dotted_ones("10"), "1", strong_ordering::greater},   // 128 bytes
      {dotted_ones("100"), "1", std::nullopt},              // 129 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}
