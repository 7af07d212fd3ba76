/*
 * Pins the exact label and value rows a hand-built machine profile turns into, in English and
 * Arabic. Rows are compared as an ordered vector, so their order, count and wording are all part
 * of the expectation. Some tests adjust a filled-in Mac profile, while others start from a default
 * one to show how absent fields read. Both the free function and the profile's own member are
 * called.
 */
#include "ov_machine/summary.hpp"

#include <gtest/gtest.h>

using namespace ov_machine::model;
using Rows = std::vector<std::pair<std::string, std::string>>;

namespace {

// Returns a fresh profile on each call, so a test can change its copy freely. Rosetta's state and
// the notes stay unset, which the expected rows rely on.
Profile apple_silicon() {
  Profile p;
  p.os = Os::Macos;
  p.os_name = "macOS 14.2.1";
  p.os_version = "14.2.1";
  p.native_arch = Arch::Arm64;
  p.process_arch = Arch::X64;
  p.emulated = true;
  p.cpu = Cpu{"Apple M1", 8, 8, {"sse4.2", "avx", "apple-silicon"}};
  p.ram_mb = 16384;
  // Sizes are expected in plain megabytes whatever their magnitude: 1023 reads "1023 MB" and 16384
  // is not turned into gigabytes.
  p.disk_free_mb = 1023;
  // One processor without a memory size and one with it: the first shows its name alone, the
  // second "Radeon (8192 MB)". The vendor is not shown.
  p.gpus = {Gpu{"Apple M1", "Apple", std::nullopt}, Gpu{"Radeon", "AMD", 8192}};
  return p;
}

}  // namespace

TEST(Summary, AppleSiliconInEnglish) {
  EXPECT_EQ(ov_machine::summary::summary(apple_silicon(), "en"),
            (Rows{{"Operating system", "macOS 14.2.1"},
                  {"OS version", "14.2.1"},
                  {"Machine architecture", "arm64"},
                  {"Process architecture", "x64"},
                  {"Running through emulation", "Yes"},
                  {"Rosetta installed", "Unknown"},
                  {"Processor", "Apple M1"},
                  {"Physical cores", "8"},
                  {"Logical cores", "8"},
                  {"Features visible to this process", "sse4.2, avx, apple-silicon"},
                  {"RAM", "16384 MB"},
                  {"Free space on install volume", "1023 MB"},
                  {"Graphics processors", "Apple M1, Radeon (8192 MB)"}}));
}

TEST(Summary, LinuxInArabicWithNotes) {
  Profile p;
  p.os = Os::Linux;
  p.native_arch = Arch::X64;
  p.process_arch = Arch::Other;
  // A known library without a version keeps its name and takes the translated word for unknown in
  // the version's place.
  p.libc = Libc{LibcKind::Musl, std::nullopt};
  // None is a finding of its own, with its own text, not the word for unknown.
  p.session = Session::None;
  p.ram_mb = 512;
  // The note's text never reaches the rows; its presence adds one fixed sentence at the end.
  p.notes = {"x"};
  EXPECT_EQ(p.summary("ar_SA"),
            (Rows{{"نظام التشغيل", "Linux"},
                  {"إصدار نظام التشغيل", "غير معروف"},
                  {"بنية الجهاز", "x64"},
                  {"بنية العملية", "غير معروف"},
                  {"التشغيل باستخدام المحاكاة", "لا"},
                  {"المعالج", "غير معروف"},
                  {"الأنوية الفعلية", "غير معروف"},
                  {"الأنوية المنطقية", "غير معروف"},
                  {"الميزات المتاحة لهذه العملية", "غير معروف"},
                  {"الذاكرة", "512 ميغابايت"},
                  {"المساحة الخالية على قرص التثبيت", "غير معروف"},
                  {"معالجات الرسومات", "لم يُكتشف معالج رسومات"},
                  {"التوزيعة", "غير معروف"},
                  {"مكتبة C", "musl غير معروف"},
                  {"جلسة سطح المكتب", "لا توجد جلسة رسومية"},
                  {"حالة الفحص", "تعذر جمع بعض البيانات؛ قد تُتجاوز الفحوص التي تعتمد عليها"}}));
}

TEST(Summary, RowCountsBySystem) {
  Profile intel = apple_silicon();
  // Changing the native architecture alone drops the Rosetta row, 13 to 12, though the profile is
  // still marked as emulated.
  intel.native_arch = Arch::X64;
  EXPECT_EQ(apple_silicon().summary("en").size(), 13u);
  EXPECT_EQ(intel.summary("en").size(), 12u);
  intel.notes = {"n"};
  EXPECT_EQ(intel.summary("en").size(), 13u);
  EXPECT_EQ(intel.summary("en").back(),
            (std::pair<std::string, std::string>{
                "Probe status", "Some probes failed; dependent checks may be skipped"}));
  // Even with nothing else set, Linux gives the 12 common rows plus distribution, C library and
  // desktop session.
  Profile linux_profile;
  linux_profile.os = Os::Linux;
  EXPECT_EQ(linux_profile.summary("en").size(), 15u);
}

// The code is matched without regard to case up to "-" or "_", so "aR-x" is Arabic, while "arz"
// and "-ar" fall back to English.
TEST(Summary, LanguageFromThePrimarySubtag) {
  struct Case {
    const char* code;
    bool arabic;
  } cases[] = {{"ar", true},  {"AR", true},   {"ar-EG", true}, {"ar_SA", true}, {"aR-x", true},
               {"arz", false}, {"en", false}, {"", false},     {"a", false},    {"-ar", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(apple_silicon().summary(c.code).front().first,
              c.arabic ? "نظام التشغيل" : "Operating system")
        << c.code;
  }
}

TEST(Summary, ValuesForAbsentAndOtherFields) {
  struct Case {
    Os os;
    std::optional<std::string> name;
    std::string shown;
  } cases[] = {{Os::Windows, std::nullopt, "Windows"},
               {Os::Macos, std::nullopt, "macOS"},
               {Os::Other, std::nullopt, "Unknown"},
               {Os::Other, std::string(), ""}};
  // An absent name falls back to the system's, but a present empty one is shown as it is.
  for (const auto& c : cases) {
    Profile p;
    p.os = c.os;
    p.os_name = c.name;
    EXPECT_EQ(p.summary("en").front().second, c.shown);
  }
  Profile p;
  p.os = Os::Linux;
  p.libc = Libc{LibcKind::Glibc, "2.36"};
  p.session = Session::Wayland;
  p.distro_id = "debian";
  // Indexes 12 to 14 are the Linux rows, straight after the common ones at 0 to 11.
  const auto rows = p.summary("en");
  EXPECT_EQ(rows[12].second, "debian");
  EXPECT_EQ(rows[13].second, "glibc 2.36");
  EXPECT_EQ(rows[14].second, "Wayland");
  p.session = Session::X11;
  // An absent library keeps its row, so the session stays at index 14.
  p.libc.reset();
  EXPECT_EQ(p.summary("en")[14].second, "X11");
  EXPECT_EQ(p.summary("en")[13].second, "Unknown");
  Profile mac_yes = apple_silicon();
  mac_yes.rosetta_installed = true;
  EXPECT_EQ(mac_yes.summary("ar")[5].second, "نعم");
  mac_yes.rosetta_installed = false;
  EXPECT_EQ(mac_yes.summary("en")[5].second, "No");
}
