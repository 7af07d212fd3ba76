#include "ov_machine/macos.hpp"

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace ov_machine::model;
using ov_machine::command::Limits;
using ov_machine::macos::model_text;
using ov_machine::macos::parse_displays;
using ov_machine::macos::parse_vram;
using ov_machine::macos::probe;
using testing_support::FakeTools;

namespace {

// Each key is the tool's name and its arguments joined by dots. The same string names the answer
// files in FakeTools and appears as a line in its call log, so one constant serves both to script
// a command and to check that it ran.
const std::string kArm64 = "sysctl.-n.hw.optional.arm64";
const std::string kTranslated = "sysctl.-n.sysctl.proc_translated";
const std::string kMachine = "sysctl.-n.hw.machine";
const std::string kVersion = "sw_vers.-productVersion";
const std::string kBrand = "sysctl.-n.machdep.cpu.brand_string";
const std::string kModel = "sysctl.-n.hw.model";
const std::string kDisplays = "system_profiler.SPDisplaysDataType.-json";

// Hanging fakes are cut off sooner than the real 2 seconds to keep tests quick.
const Limits kQuick{std::chrono::milliseconds(1000)};

// Returns the whole file as text. A file that cannot be opened gives an empty string rather than
// an error, so a wrong fixture name only shows up later as a failed expectation about the graphics
// list.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KELVANE_TEST_FIXTURES) / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process architecture has to be set before probe runs, because the probe compares it with the
// native one to decide emulation. X64 is the default since it can stand for both an Intel Mac and
// a translated process.
Profile fresh(Arch process = Arch::X64) {
  Profile p;
  p.os = Os::Macos;
  p.process_arch = process;
  return p;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(MacProbe, AppleSiliconUnderRosetta) {
  FakeTools tools;
  tools.prints(kArm64, "1\n");
  tools.prints(kTranslated, "1\n");
  tools.prints(kVersion, "14.2.1\n");
  tools.prints(kBrand, "Apple M1 Pro\n");
  tools.prints(kDisplays, fixture("displays-apple-m1.json"));
  // FakeTools only names the Rosetta path and leaves it missing, so the folder must be made here
  // for the installed result to be true.
  std::filesystem::create_directories(tools.paths.rosetta);

  Profile p = fresh();
  probe(p, tools.paths);
  EXPECT_EQ(p.native_arch, Arch::Arm64);
  EXPECT_TRUE(p.emulated);
  EXPECT_EQ(p.rosetta_installed, true);
  EXPECT_EQ(p.os_version, "14.2.1");
  EXPECT_EQ(p.os_name, "macOS 14.2.1");
  EXPECT_EQ(p.cpu.brand, "Apple M1 Pro");
  EXPECT_EQ(p.gpus, (std::vector<Gpu>{Gpu{"Apple M1", "Apple", std::nullopt}}));
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(p.notes.empty()) << p.notes.front();
  // Comparing the whole log fixes both the order and the absences: hw.machine is not asked once
  // the arm64 flag has answered, and hw.model is not asked once the brand is known.
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{kArm64, kTranslated, kVersion, kBrand,
                                                     kDisplays}));
}

TEST(MacProbe, IntelMacWhoseSysctlKnowsNeitherName) {
  FakeTools tools;
  // Nothing is scripted for the two architecture flags, so both commands fail and the probe has to
  // fall back to hw.machine.
  tools.prints(kMachine, "x86_64\n");
  tools.prints(kVersion, "10.15.7\n");
  tools.prints(kBrand, "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz\n");
  tools.prints(kDisplays, fixture("displays-intel-amd.json"));
  // The folder exists on purpose. Without it, an empty rosetta_installed could not be told apart
  // from a lookup that had found nothing.
  std::filesystem::create_directories(tools.paths.rosetta);

  Profile p = fresh();
  probe(p, tools.paths);
  EXPECT_EQ(p.native_arch, Arch::X64);
  EXPECT_FALSE(p.emulated);
  EXPECT_FALSE(p.rosetta_installed.has_value());  // not looked up on Intel
  const std::string failed = tools.paths.sysctl + ": command failed; probe skipped";
  // One note for each refused flag. The text names the tool's path but not its arguments, which is
  // why the two are identical.
  EXPECT_EQ(p.notes, (std::vector<std::string>{failed, failed}));
  EXPECT_EQ(p.cpu.brand, "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz");
  EXPECT_EQ(p.gpus, (std::vector<Gpu>{Gpu{"Intel UHD Graphics 630", "Intel", 1536},
                                      Gpu{"AMD Radeon Pro 5500M", "AMD", 8192}}));
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{kArm64, kTranslated, kMachine, kVersion,
                                                     kBrand, kDisplays}));
}

// Shows which answer wins. A translation flag of 1 means Arm64 even against an arm64 flag of 0. An
// arm64 flag of 1 is enough when the translation flag is missing. hw.machine is consulted only
// when both flags refuse; if both time out it is left alone and the architecture stays Other.
TEST(MacProbe, ArchitectureDecisionTable) {
  // "" : the probe refuses (command failed); "hang": it times out.
  struct Case {
    const char* what;
    std::string a, t, machine;
    Arch process;
    Arch native;
    // True in the rows where an X64 process meets a native Arm64 machine. An undetermined machine
    // is not reported as emulated, even for an X64 process.
    bool emulated;
    bool runs_machine;
  } cases[] = {
      {"intel native", "0\n", "0\n", "", Arch::X64, Arch::X64, false, false},
      {"intel, translation unknown", "0", "hang", "", Arch::X64, Arch::X64, false, false},
      {"arm64 flag 0 but translated", "0", "1", "", Arch::X64, Arch::Arm64, true, false},
      {"arm64 translated", "1", "1", "", Arch::X64, Arch::Arm64, true, false},
      {"arm64, x64 process, no translation flag", "1", "", "", Arch::X64, Arch::Arm64, true, false},
      {"arm64 native process", "1", "0", "", Arch::Arm64, Arch::Arm64, false, false},
      {"arm64 flag unusable, translated", "yes", "1", "", Arch::X64, Arch::Arm64, true, false},
      {"arm64 process untranslated", "", "0", "", Arch::Arm64, Arch::Arm64, false, false},
      {"x64 process untranslated, flag missing", "", "0", "", Arch::X64, Arch::Other, false, false},
      {"both refuse, machine arm64", "", "", "arm64\n", Arch::X64, Arch::Arm64, true, true},
      {"both refuse, machine arm64, arm64 process", "", "", "arm64", Arch::Arm64, Arch::Arm64,
       false, true},
      {"both refuse, machine x86_64", "", "", "x86_64", Arch::X64, Arch::X64, false, true},
      {"both refuse, machine unknown", "", "", "sparc", Arch::X64, Arch::Other, false, true},
      {"both time out", "hang", "hang", "x86_64", Arch::X64, Arch::Other, false, false},
  };
  for (const auto& c : cases) {
    FakeTools tools;
    for (auto [key, value] : {std::pair{kArm64, c.a}, std::pair{kTranslated, c.t},
                              std::pair{kMachine, c.machine}}) {
      if (value == "hang") {
        // An empty value writes no file at all, which makes the fake refuse. That is a different
        // case from a hang, and the table expects different outcomes for the two.
        tools.hangs(key);
      } else if (!value.empty()) {
        tools.prints(key, value);
      }
    }
    Profile p = fresh(c.process);
    probe(p, tools.paths, kQuick);
    EXPECT_EQ(p.native_arch, c.native) << c.what;
    EXPECT_EQ(p.emulated, c.emulated) << c.what;
    EXPECT_EQ(has(tools.calls(), kMachine), c.runs_machine) << c.what;
    // The comparison works in both directions: the note must be there when the architecture is
    // Other and must be absent when it was settled.
    EXPECT_EQ(has(p.notes, "macOS native CPU architecture could not be determined."),
              c.native == Arch::Other)
        << c.what;
  }
}

// A flag that answers with something other than 0 or 1 gets its own note and decides nothing. It
// still counts as an answer, so unlike a refusal it does not lead to hw.machine, and the result is
// Other.
TEST(MacProbe, MalformedFlagsAreNotedAndTheDecisionGoesOn) {
  FakeTools tools;
  tools.prints(kArm64, "yes\n");
  tools.prints(kTranslated, "2");
  Profile p = fresh();
  probe(p, tools.paths);
  EXPECT_EQ(p.native_arch, Arch::Other);
  EXPECT_TRUE(has(p.notes, "macOS native CPU architecture output was malformed."));
  EXPECT_TRUE(has(p.notes, "macOS translation status output was malformed."));
  EXPECT_TRUE(has(p.notes, "macOS native CPU architecture could not be determined."));
  EXPECT_FALSE(has(tools.calls(), kMachine));
}

TEST(MacProbe, RosettaFoundMissingOrUncheckable) {
  struct Case {
    const char* what;
    int setup;  // 0 folder, 1 nothing, 2 a file where a folder should be on the way
    // Three states: true for found, false for looked up and missing, empty when the lookup itself
    // failed. Only the last one leaves a note.
    std::optional<bool> installed;
    bool note;
  } cases[] = {{"present", 0, true, false},
               {"missing", 1, false, false},
               {"uncheckable", 2, std::nullopt, true}};
  for (const auto& c : cases) {
    FakeTools tools;
    // These two flags make the machine native Arm64, which is needed because the Rosetta folder is
    // not looked up on Intel.
    tools.prints(kArm64, "1");
    tools.prints(kTranslated, "0");
    if (c.setup == 0) std::filesystem::create_directories(tools.paths.rosetta);
    if (c.setup == 2) {
      tools.dir.write("plain-file", "x");
      // The path runs through a regular file, so it cannot be resolved as a folder. The probe must
      // report this as unknown and not as missing.
      tools.paths.rosetta = (tools.dir.path() / "plain-file" / "rosetta").string();
    }
    Profile p = fresh(Arch::Arm64);
    probe(p, tools.paths);
    EXPECT_EQ(p.rosetta_installed, c.installed) << c.what;
    EXPECT_EQ(has(p.notes, "Rosetta installation directory could not be checked."), c.note)
        << c.what;
  }
}

// A version is accepted with two or three numeric parts after trimming. One part, four parts, an
// empty part, a leading 0 as in 0.9, or a part beyond 32 bits such as 4294967296 drops the whole
// value; no shortened version is kept.
TEST(MacProbe, SystemVersionTakenWholeOrNotAtAll) {
  struct Case {
    std::string out;
    std::optional<std::string> version;
    bool malformed;
  } cases[] = {
      {"14.2.1\n", "14.2.1", false}, {" 10.15 ", "10.15", false}, {"0.9", std::nullopt, true},
      {"14", std::nullopt, true},    {"14.2.1.3", std::nullopt, true},
      {"14.a", std::nullopt, true},  {"14..1", std::nullopt, true},
      {"4294967296.1", std::nullopt, true}, {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeTools tools;
    // The empty row scripts nothing, so sw_vers fails. That leaves the version empty without the
    // malformed note, since there was no output to judge.
    if (!c.out.empty()) tools.prints(kVersion, c.out);
    Profile p = fresh();
    // An old value is planted so the test can tell a field that the probe cleared from one it
    // never touched.
    p.os_version = "stale";
    probe(p, tools.paths);
    EXPECT_EQ(p.os_version, c.version) << c.out;
    EXPECT_EQ(p.os_name, c.version ? std::optional<std::string>("macOS " + *c.version)
                                   : std::nullopt)
        << c.out;
    EXPECT_EQ(has(p.notes, "macOS version output was malformed."), c.malformed) << c.out;
  }
}

TEST(MacProbe, BrandFallsBackToTheHardwareModel) {
  FakeTools tools;
  // Only whitespace, so nothing is left after trimming. The probe notes the empty output and goes
  // on to hw.model, and because that succeeds no note about a missing brand follows.
  tools.prints(kBrand, " \n");
  tools.prints(kModel, "MacBookPro16,1\n");
  Profile p = fresh();
  probe(p, tools.paths);
  EXPECT_EQ(p.cpu.brand, "MacBookPro16,1");
  EXPECT_TRUE(has(p.notes, tools.paths.sysctl + ": empty output; probe skipped"));
  EXPECT_FALSE(has(p.notes, "macOS CPU brand was unavailable or malformed."));

  // Here both sources answer with a control character, so the fallback fails as well. The brand
  // stays empty, and this time the note about it is expected.
  FakeTools control;
  control.prints(kBrand, "Apple\x01M1");
  control.prints(kModel, "\x7f");
  Profile q = fresh();
  probe(q, control.paths);
  EXPECT_FALSE(q.cpu.brand.has_value());
  EXPECT_TRUE(has(q.notes, "macOS CPU brand was unavailable or malformed."));
}

// The adapter list is taken whole or dropped. In the unnamed row the first adapter is fine, but
// its neighbour has only a memory figure, so the count is 0 rather than 1. An empty list is a
// valid answer and gives 0 adapters without a malformed note.
TEST(MacProbe, GraphicsAllOrNothing) {
  struct Case {
    const char* what;
    std::string out;  // "hang", "flood" or the profiler's output
    std::size_t gpus;
    std::string note;  // expected last note, or empty for none
  };
  const std::string malformed = "macOS display profiler JSON was malformed or incomplete.";
  const Case cases[] = {
      {"empty list", R"({"SPDisplaysDataType":[]})", 0, ""},
      {"two adapters", fixture("displays-intel-amd.json"), 2, ""},
      {"one adapter unnamed",
       R"({"SPDisplaysDataType":[{"sppci_model":"A"},{"spdisplays_vram":"1 GB"}]})", 0, malformed},
      {"empty element", R"({"SPDisplaysDataType":[{}]})", 0, malformed},
      {"element not object", R"({"SPDisplaysDataType":["x"]})", 0, malformed},
      {"member not list", R"({"SPDisplaysDataType":{}})", 0, malformed},
      {"member missing", R"({"SPHardwareDataType":[]})", 0, malformed},
      {"root is list", R"([])", 0, malformed},
      {"not JSON", "<plist version=\"1.0\">", 0, malformed},
      {"trailing text", R"({"SPDisplaysDataType":[]} x)", 0, malformed},
      {"hang", "hang", 0, "system_profiler: command timed out; probe skipped"},
      {"flood", "flood", 0, "system_profiler: output too large; probe skipped"},
      {"not UTF-8", "{\"SPDisplaysDataType\":[{\"_name\":\"\xff\"}]}", 0,
       "system_profiler: output is not UTF-8; probe skipped"},
  };
  for (const auto& c : cases) {
    FakeTools tools;
    if (c.out == "hang") {
      tools.hangs(kDisplays);
    } else if (c.out == "flood") {
      tools.floods(kDisplays);
    } else {
      tools.prints(kDisplays, c.out);
    }
    Profile p = fresh();
    // Only the hanging fake needs the short deadline; a flood must be cut by
    // size, not by time, even on a loaded machine.
    probe(p, tools.paths, c.out == "hang" ? kQuick : Limits{});
    EXPECT_EQ(p.gpus.size(), c.gpus) << c.what;
    if (c.note.empty()) {
      // The list cannot be expected to be empty here: the sysctl and sw_vers commands are not
      // scripted in this test and leave failure notes of their own.
      EXPECT_FALSE(has(p.notes, malformed)) << c.what;
    } else if (c.note == malformed) {
      // The display query runs last, so its note is at the back. The earlier refused commands have
      // already added notes, so the list is not empty.
      EXPECT_EQ(p.notes.back(), malformed) << c.what;
    } else {
      // Notes about a failed command begin with the full path of the tool, which lies in this
      // test's scratch folder, so the prefix has to be built at run time.
      EXPECT_EQ(p.notes.back(), tools.dir.path().string() + "/" + c.note) << c.what;
    }
  }
}

TEST(DisplayParsing, NamesVendorsAndMemory) {
  // Wraps the given members into a one-adapter document and returns that adapter. If parsing fails
  // it records the failure and returns an empty Gpu, so the caller's comparison fails instead of
  // reading a missing value.
  auto one = [](const std::string& members) {
    auto gpus = parse_displays(R"({"SPDisplaysDataType":[{)" + members + "}]}");
    EXPECT_TRUE(gpus.has_value()) << members;
    return gpus && !gpus->empty() ? gpus->front() : Gpu{};
  };
  EXPECT_EQ(one(R"("sppci_model":"Apple M1","spdisplays_vendor":"sppci_vendor_Apple")"),
            (Gpu{"Apple M1", "Apple", std::nullopt}));
  // Names are tried in the order sppci_model, spdisplays_chipset-model, _name. A blank candidate,
  // or one that is not text as in the next check, is passed over.
  EXPECT_EQ(one(R"("sppci_model":"  ","spdisplays_chipset-model":"Chip","_name":"N")").name,
            "Chip");
  EXPECT_EQ(one(R"("sppci_model":7,"_name":" Named ")").name, "Named");
  EXPECT_FALSE(parse_displays(R"({"SPDisplaysDataType":[{"sppci_model":"A\u0007"}]})"));

  // Known makers are recognised by word or by PCI vendor number, also inside longer text. Unknown
  // plain text is kept as it is, but an unknown maker behind the sppci_vendor_ prefix gives no
  // vendor, and neither does a blank.
  struct Vendor {
    const char* raw;
    std::optional<std::string> vendor;
  } vendors[] = {
      {"Intel", "Intel"},         {"0x8086", "Intel"},         {"NVIDIA (0x10de)", "NVIDIA"},
      {"sppci_vendor_amd", "AMD"}, {"0x1002", "AMD"},          {"ATI", "AMD"},
      {"sppci_vendor_Matrox", std::nullopt}, {"Acme Graphics", "Acme Graphics"},
      {" ", std::nullopt},
  };
  for (const auto& v : vendors) {
    EXPECT_EQ(one(std::string(R"("_name":"G","spdisplays_vendor":")") + v.raw + "\"").vendor,
              v.vendor)
        << v.raw;
  }
  // A vendor of the wrong type costs only the vendor; the adapter itself is still returned, unlike
  // one without a usable name.
  EXPECT_FALSE(one(R"("_name":"G","spdisplays_vendor":5)").vendor.has_value());

  // The first memory member that gives a value wins.
  EXPECT_EQ(one(R"("_name":"G","spdisplays_vram":"512 KB","spdisplays_vram_shared":"0.5 MB",)"
                R"("spdisplays_vram_dynamic":"2 GB")")
                .vram_mb,
            2048u);
}

// A figure is a number, a space and a unit in any letter case, counted in steps of 1024 and
// rounded down to whole megabytes: 1.5 GB gives 1536 and 1.9 MB gives 1. Anything below 1 MB gives
// no value. 17592186044416 TB would be exactly 2^64 MB and is refused, while one terabyte less
// still fits.
TEST(DisplayParsing, MemoryFigures) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> mb;
  } cases[] = {
      {"1536 MB", 1536},   {"8 GB", 8192},      {"1.5 GB", 1536},    {"1.5 gib", 1536},
      {"2 TB", 2097152},   {"1 MiB extra", 1},  {"1.9 MB", 1},       {"512 KB", std::nullopt},
      {"0.5 MB", std::nullopt}, {"-1 GB", std::nullopt}, {"GB 8", std::nullopt},
      {"8GB", std::nullopt}, {"nan MB", std::nullopt}, {"inf MB", std::nullopt},
      {"17592186044416 TB", std::nullopt}, {"17592186044415 TB", 18446744073708503040ull},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vram(c.text), c.mb) << c.text;
}

TEST(ModelText, TrimsAndRefusesControlCharacters) {
  EXPECT_EQ(model_text("  Apple M2\t\n"), "Apple M2");
  // Trimming covers Unicode spaces too, here a no-break space in front and an ideographic space
  // behind.
  EXPECT_EQ(model_text("\u00a0Name\u3000"), "Name");
  EXPECT_FALSE(model_text(" \n ").has_value());
  // The literal is split because B is a hex digit: written together, the escape would swallow it
  // and no longer mean the single character 0x1F.
  EXPECT_FALSE(model_text("A\x1f" "B").has_value());
  EXPECT_FALSE(model_text("A\u0085B").has_value());  // a C1 control inside
  EXPECT_EQ(model_text("Ünïcode"), "Ünïcode");
}
