/*
 * Checks the text forms of the machine model: Profile is written as compact or indented JSON and
 * read back, Requirements are read from parsed JSON, and the small enums are matched against their
 * names. Writing is tested by exact text, reading by round trips and by small edits to a minimal
 * document. The reader is lenient about unknown keys, key order and missing optional values, but
 * strict about types, ranges, spelling and required members.
 */
#include "ov_machine/model.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace ov_machine::model;

namespace {

// Fills all nineteen fields, mixing systems in a way no real computer would, so that a field lost
// in writing or reading breaks the round trip. New Profile fields should get a value here that
// differs from their default.
Profile full_profile() {
  Profile p;
  p.os = Os::Macos;
  p.os_name = "macOS \"Sonoma\"\nline two";
  p.os_version = "14.2.1";
  // The largest 32-bit value, followed by a zero that must come back as a known 0 and not as null.
  // The free disk space further down is 0 for the same reason.
  p.windows_build = 4294967295u;
  p.windows_ubr = 0;
  p.native_arch = Arch::Arm64;
  p.process_arch = Arch::X64;
  p.emulated = true;
  p.rosetta_installed = false;
  p.distro_id = "debian";
  p.id_like = {"ubuntu", "مرحبا"};
  p.package_family = PackageFamily::Deb;
  // A known kind with an unknown version: the inner null must survive without turning the whole
  // libc value into null.
  p.libc = Libc{LibcKind::Musl, std::nullopt};
  p.session = Session::None;
  p.cpu = Cpu{"Apple M1", 8, 8, {"sse4.2", "apple-silicon"}};
  p.ram_mb = 16384;
  p.disk_free_mb = 0;
  p.gpus = {Gpu{"Apple M1", "Apple", std::nullopt}, Gpu{"X", std::nullopt, 8192}};
  p.notes = {"a note"};
  return p;
}

// The smallest object a reader accepts.
const char* kMinimal =
    R"({"os":"linux","native_arch":"x64","process_arch":"x64","emulated":false,)"
    R"("id_like":[],"package_family":"other","cpu":{"features":[]},"gpus":[],"notes":[]})";

// Replaces the first occurrence only. If the searched text is absent, the expectation reports it
// and replace then throws for the position out of range, so a case cannot quietly run on an
// unchanged document.
std::string with(const std::string& base, const std::string& from, const std::string& to) {
  std::string s = base;
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// Values that are not known are written as null instead of being left out, and the key order is
// fixed. The whole string is compared, so moving a key or adding one breaks this test.
TEST(ProfileJson, CompactFormWritesEveryKeyInOrderWithNulls) {
  Profile p;
  p.os = Os::Macos;
  p.native_arch = Arch::X64;
  p.process_arch = Arch::X64;
  EXPECT_EQ(p.to_compact_json(),
            R"({"os":"macos","os_name":null,"os_version":null,"windows_build":null,)"
            R"("windows_ubr":null,"native_arch":"x64","process_arch":"x64","emulated":false,)"
            R"("rosetta_installed":null,"distro_id":null,"id_like":[],"package_family":"other",)"
            R"("libc":null,"session":null,"cpu":{"brand":null,"physical_cores":null,)"
            R"("logical_cores":null,"features":[]},"ram_mb":null,"disk_free_mb":null,)"
            R"("gpus":[],"notes":[]})");
}

// Empty lists stay on one line as [] while filled lists and objects are spread out. The text has
// no line break at its end, so a caller who wants one must add it.
TEST(ProfileJson, PrettyFormIndentsByTwoAndEndsWithoutNewline) {
  Profile p;
  p.os = Os::Linux;
  p.libc = Libc{LibcKind::Glibc, "2.36"};
  p.gpus = {Gpu{"G", std::nullopt, 512}};
  p.notes = {"n"};
  const std::string expected = R"({
  "os": "linux",
  "os_name": null,
  "os_version": null,
  "windows_build": null,
  "windows_ubr": null,
  "native_arch": "other",
  "process_arch": "other",
  "emulated": false,
  "rosetta_installed": null,
  "distro_id": null,
  "id_like": [],
  "package_family": "other",
  "libc": {
    "kind": "glibc",
    "version": "2.36"
  },
  "session": null,
  "cpu": {
    "brand": null,
    "physical_cores": null,
    "logical_cores": null,
    "features": []
  },
  "ram_mb": null,
  "disk_free_mb": null,
  "gpus": [
    {
      "name": "G",
      "vendor": null,
      "vram_mb": 512
    }
  ],
  "notes": [
    "n"
  ]
})";
  EXPECT_EQ(p.to_pretty_json(), expected);
  // serialize gives the same text as the pretty form, but wrapped in a result that has to be
  // checked before it is read.
  auto s = p.serialize();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, expected);
}

TEST(ProfileJson, BothFormsReadBackToTheSameRecord) {
  const Profile p = full_profile();
  for (const std::string& text : {p.to_compact_json(), p.to_pretty_json()}) {
    auto r = Profile::from_json(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, p);
  }
  // Texts with quotes and line breaks are escaped, not cut.
  EXPECT_NE(p.to_compact_json().find(R"(\"Sonoma\"\nline two)"), std::string::npos);
  EXPECT_NE(p.to_compact_json().find("مرحبا"), std::string::npos);
}

// False means Rosetta was looked for and is missing, empty means it is not known. Folding the two
// together would lose the difference between a missing and an unchecked Rosetta.
TEST(ProfileJson, RosettaKeepsThreeStates) {
  for (std::optional<bool> state : {std::optional<bool>(true), std::optional<bool>(false),
                                    std::optional<bool>()}) {
    Profile p;
    p.rosetta_installed = state;
    auto r = Profile::from_json(p.to_compact_json());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->rosetta_installed, state);
  }
}

// The text "none" is a value of its own and reads as Session::None. Null and a missing key both
// read as an empty session.
TEST(ProfileJson, SessionNoneNullAndMissingAreDistinguished) {
  auto none = Profile::from_json(with(kMinimal, R"("notes":[])", R"("notes":[],"session":"none")"));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->session, Session::None);
  auto null = Profile::from_json(with(kMinimal, R"("notes":[])", R"("notes":[],"session":null)"));
  ASSERT_TRUE(null.ok());
  EXPECT_FALSE(null->session.has_value());
  auto missing = Profile::from_json(kMinimal);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->session.has_value());
  EXPECT_TRUE(missing->gpus.empty());
}

// The reader also takes a profile as a bare list, where position replaces the key. The list is
// built from the object form of the same profile, so both readings must give equal records.
TEST(ProfileJson, AcceptsTheArrayOfNineteenValues) {
  const Profile p = full_profile();
  auto obj = kelvane_base::json::parse_strict(p.to_compact_json());
  ASSERT_TRUE(obj.ok());
  kelvane_base::json::Json arr = kelvane_base::json::Json::array();
  // This order is the format: it matches the order in which the object form writes its keys.
  // Swapping two names here would put values into the wrong fields.
  for (const char* k : {"os", "os_name", "os_version", "windows_build", "windows_ubr",
                        "native_arch", "process_arch", "emulated", "rosetta_installed",
                        "distro_id", "id_like", "package_family", "libc", "session", "cpu",
                        "ram_mb", "disk_free_mb", "gpus", "notes"}) {
    arr.push_back((*obj)[k]);
  }
  auto r = Profile::from_json(arr.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, p);
}

TEST(ProfileJson, SkipsUnknownKeysAndReadsKeysInAnyOrder) {
  // Unknown members appear at the top level, inside cpu and inside a gpu, one of them with nested
  // content, and each must be skipped. The os key comes nearly last to show that reading does not
  // depend on order.
  auto r = Profile::from_json(
      R"({"extra":{"deep":[1,2]},"notes":["x"],"gpus":[{"vram_mb":null,"name":"G","more":1}],)"
      R"("cpu":{"features":["avx"],"unknown":null,"brand":"B"},"package_family":"rpm",)"
      R"("id_like":["fedora"],"emulated":true,"process_arch":"arm64","native_arch":"arm64",)"
      R"("os":"windows","windows_build":4294967295})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->os, Os::Windows);
  EXPECT_EQ(r->windows_build, 4294967295u);
  EXPECT_EQ(r->cpu.brand, "B");
  EXPECT_EQ(r->gpus.at(0).name, "G");
  EXPECT_EQ(r->package_family, PackageFamily::Rpm);
}

// Cases made using with() change one spot of the minimal document, so the refusal can be traced to
// that change. Required members may be neither missing nor null, a repeated key is refused even
// when both values agree, and enum names must match in letter case.
TEST(ProfileJson, RejectsWhatIsNotOneWellFormedProfile) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string m = kMinimal;
  const Case cases[] = {
      {"empty object", "{}"},
      {"not JSON", "os=linux"},
      {"trailing text", m + " x"},
      {"two values", m + m},
      {"missing os", with(m, R"("os":"linux",)", "")},
      {"missing cpu", with(m, R"("cpu":{"features":[]},)", "")},
      {"missing features", with(m, R"({"features":[]})", "{}")},
      {"missing notes", with(m, R"(,"notes":[])", "")},
      {"required field null", with(m, R"("emulated":false)", R"("emulated":null)")},
      {"gpus null", with(m, R"("gpus":[])", R"("gpus":null)")},
      {"duplicate key", with(m, R"("os":"linux",)", R"("os":"linux","os":"linux",)")},
      {"upper-case enum", with(m, R"("os":"linux")", R"("os":"macOS")")},
      {"unknown arch", with(m, R"("native_arch":"x64")", R"("native_arch":"X64")")},
      {"windows_build too wide", with(m, R"("notes":[])", R"("notes":[],"windows_build":4294967296)")},
      {"negative ram", with(m, R"("notes":[])", R"("notes":[],"ram_mb":-1)")},
      {"fractional ram", with(m, R"("notes":[])", R"("notes":[],"ram_mb":1.5)")},
      {"ram above 64 bits", with(m, R"("notes":[])", R"("notes":[],"ram_mb":18446744073709551616)")},
      {"number as text", with(m, R"("notes":[])", R"("notes":[],"ram_mb":"1")")},
      {"note not text", with(m, R"("notes":[])", R"("notes":[1])")},
      {"gpu without name", with(m, R"("gpus":[])", R"("gpus":[{"vendor":"A"}])")},
      {"libc without kind", with(m, R"("notes":[])", R"("notes":[],"libc":{"version":"2"})")},
      {"libc kind wrong case", with(m, R"("notes":[])", R"("notes":[],"libc":{"kind":"Glibc"})")},
      {"session unknown", with(m, R"("notes":[])", R"("notes":[],"session":"X11")")},
      {"array of twenty values", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
      {"array with a wrong value", R"(["linux",null,null,null,null,"x64","x64","no"])"},
  };
  for (const auto& c : cases) {
    auto r = Profile::from_json(c.text);
    EXPECT_FALSE(r.ok()) << c.what;
  }
}

// The largest values that still fit. Together with the rejected 4294967296 and
// 18446744073709551616 above, they pin the limits at exactly 32 and 64 bits.
TEST(ProfileJson, ReadsBoundaryWidths) {
  auto r = Profile::from_json(with(kMinimal, R"("notes":[])",
                                   R"("notes":[],"windows_build":4294967295,)"
                                   R"("ram_mb":18446744073709551615,"disk_free_mb":0)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->windows_build, 4294967295u);
  EXPECT_EQ(r->ram_mb, 18446744073709551615ull);
  EXPECT_EQ(r->disk_free_mb, 0u);
}

// After trimming and lowering, the whole text must be a known name. So "x86 64" with a space
// inside is not taken for x86, and a bare "arm" is not taken for Arm64; both give Other instead of
// an error.
TEST(ArchParse, TrimsLowersAndNeverFails) {
  struct Case {
    const char* text;
    Arch arch;
  } cases[] = {
      {"x86_64", Arch::X64},   {" AMD64\n", Arch::X64}, {"x64", Arch::X64},
      {"aarch64", Arch::Arm64}, {"ARM64", Arch::Arm64}, {"i386", Arch::X86},
      {"i686", Arch::X86},     {"x86", Arch::X86},      {"", Arch::Other},
      {"arm", Arch::Other},    {"x86 64", Arch::Other}, {"riscv64", Arch::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_arch(c.text), c.arch) << c.text;
}

TEST(Requirements, ReadsObjectArrayNullsAndUnknownKeys) {
  using kelvane_base::json::Json;
  // Unknown keys sit both inside min_os and at the top level. The ram_mb of 0 must be kept as a
  // stated value and not be treated as absent.
  auto full = Requirements::from_json_value(Json::parse(
      R"({"min_os":{"windows_build":22000,"macos":"13.0","glibc":null,"x":[]},"ram_mb":0,)"
      R"("disk_mb":12,"cpu_features":["avx2"],"gpu":"recommended","later":{"a":1}})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->min_os, (MinOs{22000u, "13.0", std::nullopt}));
  EXPECT_EQ(full->ram_mb, 0u);
  EXPECT_EQ(full->disk_mb, 12u);
  EXPECT_EQ(full->cpu_features, std::vector<std::string>{"avx2"});
  EXPECT_EQ(full->gpu, GpuRequirement::Recommended);

  // The list form nests: min_os is itself a list in the order windows_build, macos, glibc,
  // followed by memory, disk, features and gpu.
  auto as_array = Requirements::from_json_value(
      Json::parse(R"([[22000,"13.0",null],0,12,["avx2"],"recommended"])"));
  ASSERT_TRUE(as_array.ok()) << as_array.error();
  EXPECT_EQ(*as_array, *full);

  auto empty = Requirements::from_json_value(Json::parse(R"({"min_os":null,"gpu":null})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Requirements{});
  // An empty min_os object is not the same as none: it gives a MinOs without minimums, so the
  // record differs from a default one. A null min_os, as above, leaves the default.
  auto empty_min = Requirements::from_json_value(Json::parse(R"({"min_os":{}})"));
  ASSERT_TRUE(empty_min.ok());
  EXPECT_NE(*empty_min, Requirements{});

  // Null is accepted for min_os and gpu but not for cpu_features, which must be a list of texts if
  // it is given at all. A macOS version has to be text too, so the number 13 is refused.
  for (const char* bad : {R"({"cpu_features":null})", R"({"cpu_features":[1]})",
                          R"({"gpu":"Required"})", R"({"ram_mb":-1})", R"({"ram_mb":1.5})",
                          R"({"min_os":{"windows_build":4294967296}})", R"({"min_os":{"macos":13}})",
                          R"("x")"}) {
    EXPECT_FALSE(Requirements::from_json_value(Json::parse(bad)).ok()) << bad;
  }
}

// The order of the texts is tied to the numeric values of the enum, from 0 for windows-x64 to 5
// for linux-arm64. Reordering the enum breaks this test even if the names still match.
TEST(PlatformText, ReadsExactlyTheSixTexts) {
  const char* texts[] = {"windows-x64", "windows-arm64", "macos-arm64",
                         "macos-x64",   "linux-x64",     "linux-arm64"};
  for (int i = 0; i < 6; ++i) {
    auto p = platform_from_text(texts[i]);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(static_cast<int>(*p), i);
    EXPECT_EQ(to_text(*p), texts[i]);
  }
  // Unlike parse_arch, these lookups do not ignore letter case, and a system without its
  // architecture is not enough.
  EXPECT_FALSE(platform_from_text("MacOS-arm64").has_value());
  EXPECT_FALSE(platform_from_text("macos").has_value());
  EXPECT_EQ(gpu_requirement_from_text("required"), GpuRequirement::Required);
  EXPECT_FALSE(gpu_requirement_from_text("Required").has_value());
}
