/*
 * Checks how a machine profile is filled, from single figures up to whole detection runs. The
 * early tests feed resources() a FakeSystemInfo and compare the megabyte figures, core counts and
 * notes it writes into a Profile. The native Linux and Mac readers are then held against what the
 * running system's own commands and files report. The last tests drive detect() and detect_with()
 * through fake command-line tools, so Mac behaviour can be exercised on another system. Notes are
 * mostly compared as whole vectors, so their wording, order and number are all part of what is
 * fixed here.
 */
#include "ov_machine/detect.hpp"

#include "fake_system_info.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace ov_machine::model;
using ov_machine::Sources;
using ov_machine::system_info::Disk;
using testing_support::FakeSystemInfo;
using testing_support::FakeTools;
using testing_support::ScratchDir;

namespace {

// Two separate outcomes: this note means the path itself could not be turned into a real location,
// while the next one means it could, but no listed volume contains it.
const std::string kUnresolved = "Install volume could not be resolved; disk check skipped";
const std::string kNoVolume = "Install volume free space unavailable; disk check skipped";

// A scratch folder standing for the file system: "root" for "/", and
// "root/Volumes/Backup" for a second volume.
struct Volumes {
  // Must stay the first member: root and backup are initialised from dir.path(), and members are
  // initialised in declaration order.
  ScratchDir dir;
  std::string root = (dir.path() / "root").string();
  std::string backup = (dir.path() / "root" / "Volumes" / "Backup").string();
  Volumes() {
    std::filesystem::create_directories(backup + "/Apps");
    std::filesystem::create_directories(root + "/Applications");
  }
};

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Returns whatever the shell command wrote to standard output, trailing newline included. The exit
// status is ignored and a failed popen gives an empty string, so callers have to judge the text
// itself.
std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  ::pclose(f);
  return out;
}

}  // namespace

TEST(Resources, MemoryAndCoreFigures) {
  // Memory is cut down to whole megabytes: 17179869184 >> 20 is 16384, and 1048575, one byte short
  // of a megabyte, is a present 0. A memory reading of 0 bytes instead means unknown and leaves
  // the field absent with a note. A core count of 0 is likewise unknown, and one note covers
  // either or both core counts.
  struct Case {
    std::uint64_t memory;
    std::size_t logical;
    std::optional<std::uint32_t> physical;
    std::optional<std::uint64_t> ram_mb, logical_cores, physical_cores;
    std::vector<std::string> notes;
  } cases[] = {
      {17179869184ull, 8, 4, 16384, 8, 4, {}},
      {1048575, 8, 4, 0, 8, 4, {}},
      {0, 8, 4, std::nullopt, 8, 4, {"RAM probe unavailable"}},
      {1 << 20, 8, std::nullopt, 1, 8, std::nullopt, {"CPU core count probe incomplete"}},
      {1 << 20, 0, 0, 1, std::nullopt, std::nullopt, {"CPU core count probe incomplete"}},
      {0, 0, 2, std::nullopt, std::nullopt, 2,
       {"RAM probe unavailable", "CPU core count probe incomplete"}},
  };
  Volumes v;
  for (const auto& c : cases) {
    FakeSystemInfo sys;
    sys.memory = c.memory;
    sys.logical = c.logical;
    sys.physical = c.physical;
    // The install path lies on this volume, so no disk note joins the list that is compared whole
    // below.
    sys.volumes = {Disk{v.root, 1}};
    Profile p;
    ov_machine::resources(p, v.root, sys);
    EXPECT_EQ(p.ram_mb, c.ram_mb) << c.memory;
    EXPECT_EQ(p.cpu.logical_cores, c.logical_cores);
    EXPECT_EQ(p.cpu.physical_cores, c.physical_cores);
    EXPECT_EQ(p.notes, c.notes);
  }
}

// Pins down how the install path is matched to a volume: it is made absolute and resolved, missing
// folders are climbed out of, and the deepest mount that contains the result supplies the figure.
// The two volumes have different sizes, so the number shows which one was picked.
TEST(Resources, InstallVolumeIsTheDeepestMountHoldingThePath) {
  Volumes v;
  // Shares the text "Backup" with the second mount but is a sibling folder. Comparing plain string
  // prefixes would wrongly give 3 here; comparing whole path components gives the root's 1023.
  std::filesystem::create_directories(v.root + "/Volumes/BackupExtra");
  std::filesystem::create_directory_symlink(v.backup, v.root + "/link-to-backup");
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::uint64_t> mb;
    std::optional<std::string> note;
  } cases[] = {
      {"root only", v.root + "/Applications", 1023, std::nullopt},
      {"missing folders climb to the backup volume", v.backup + "/Apps/New/Deeper", 3, std::nullopt},
      {"the mount point itself", v.backup, 3, std::nullopt},
      {"prefix that is not a component", v.root + "/Volumes/BackupExtra", 1023, std::nullopt},
      {"links are resolved first", v.root + "/link-to-backup/Apps", 3, std::nullopt},
      {"dot-dot leaves the volume", v.backup + "/../..", 1023, std::nullopt},
      {"relative to the working directory", "Apps", 3, std::nullopt},
      {"empty means the working directory", "", 3, std::nullopt},
      {"outside every volume", "/", std::nullopt, kNoVolume},
  };
  for (const auto& c : cases) {
    FakeSystemInfo sys;
    // The working directory is the backup volume, so the relative path "Apps" and the empty path
    // must both yield 3 rather than the root's figure.
    sys.cwd = v.backup;
    // 1073741823 is one byte below 1024 MB, so it must round down to 1023. The third volume's
    // mount point does not exist; its 5 is expected by no case, and its presence must not disturb
    // the others.
    sys.volumes = {Disk{v.root, 1073741823}, Disk{v.backup, 3u << 20},
                   Disk{v.dir.path().string() + "/not-there", 5u << 20}};
    Profile p;
    ov_machine::resources(p, c.path, sys);
    EXPECT_EQ(p.disk_free_mb, c.mb) << c.what;
    // Compares the full list, so a case without a note also proves that nothing else was reported.
    EXPECT_EQ(p.notes, c.note ? std::vector<std::string>{*c.note} : std::vector<std::string>{})
        << c.what;
  }
}

// With two entries for the same mount point the second one counts, so 0 replaces 7. Unlike memory,
// a disk figure of 0 is a real answer: a full volume is reported as 0 with no note.
TEST(Resources, LaterOfTwoEquallyDeepMountsWinsAndZeroIsPresent) {
  Volumes v;
  FakeSystemInfo sys;
  sys.volumes = {Disk{v.backup, 7u << 20}, Disk{v.backup, 0}};
  Profile p;
  ov_machine::resources(p, v.backup + "/Apps", sys);
  EXPECT_EQ(p.disk_free_mb, 0u);
  EXPECT_TRUE(p.notes.empty());
}

TEST(Resources, UnresolvableInstallPaths) {
  Volumes v;
  // A plain file used as a folder: "file/Apps" cannot exist below it, and the path must be given
  // up rather than measured at the nearest real parent.
  v.dir.write("file", "x");
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> cwd;
  } cases[] = {
      {"relative without a working directory", "Apps", std::nullopt},
      {"through a plain file", (v.dir.path() / "file" / "Apps").string(), v.root},
  };
  for (const auto& c : cases) {
    FakeSystemInfo sys;
    sys.cwd = c.cwd;
    sys.volumes = {Disk{v.root, 1 << 20}};
    Profile p;
    // A leftover value from earlier, to show that resources() clears the field when the path
    // cannot be resolved instead of leaving 99 standing.
    p.disk_free_mb = 99;
    ov_machine::resources(p, c.path, sys);
    EXPECT_FALSE(p.disk_free_mb.has_value()) << c.what;
    EXPECT_EQ(p.notes, std::vector<std::string>{kUnresolved}) << c.what;
  }
}

TEST(ProcessFeatures, MatchTheKernelsView) {
  // The kernel lists what CPUID offers and the system enables.
  std::ifstream in("/proc/cpuinfo");
  std::string line, flags;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) == 0) {
      // The spaces at both ends let each name be searched for as a whole word, even the first and
      // last. Without them "avx" would also be found inside "avx2" or "avx512f".
      flags = " " + line.substr(line.find(':') + 1) + " ";
      break;
    }
  }
  if (flags.empty()) GTEST_SKIP() << "no processor flags on this system";
  std::vector<std::string> expected;
  // Pairs the kernel's spelling with the profile's; only sse4_2 differs. The order matters,
  // because the vectors are compared element by element.
  for (auto [kernel, ours] : {std::pair{"sse4_2", "sse4.2"}, std::pair{"avx", "avx"},
                              std::pair{"avx2", "avx2"}, std::pair{"fma", "fma"},
                              std::pair{"avx512f", "avx512f"}}) {
    if (flags.find(std::string(" ") + kernel + " ") != std::string::npos) expected.push_back(ours);
  }
  EXPECT_EQ(ov_machine::process_features(), expected) << flags;
}

TEST(LinuxSystemInfo, AgreesWithTheSystemsOwnTools) {
  const auto& sys = ov_machine::system_info::native();

  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kb = 0;
  // Reading stops at white space, so the key keeps its colon. The file gives kilobytes, hence the
  // shift by 10 on the byte count below.
  meminfo >> key >> kb;
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(sys.total_memory_bytes() >> 10, kb);

  // The command's output ends in a newline, so one is added to the number rather than trimmed from
  // the text.
  EXPECT_EQ(std::to_string(sys.logical_processors()) + "\n", run("getconf _NPROCESSORS_ONLN"));

  // Each logical processor prints a "core,socket" line; after sort -u one line per physical core
  // is left to count. Two sockets with four cores each give 8, however many threads they run.
  // Without lscpu the pipeline still prints 0, which skips the comparison.
  const std::string lscpu = run("lscpu -p=core,socket 2>/dev/null | grep -v '^#' | sort -u | wc -l");
  if (!lscpu.empty() && lscpu != "0\n") {
    ASSERT_TRUE(sys.physical_cores().has_value());
    EXPECT_EQ(std::to_string(*sys.physical_cores()) + "\n", lscpu);
  }

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(sys.current_dir(), std::string(cwd));
}

TEST(LinuxSystemInfo, FreeSpaceAgreesWithDf) {
  ScratchDir dir;
  Profile p;
  // Neither folder exists, so the figure has to come from the nearest existing parent, the scratch
  // folder. That is why df below is asked about the scratch folder itself.
  ov_machine::resources(p, dir.path() / "not-yet" / "created", ov_machine::system_info::native());
  ASSERT_TRUE(p.disk_free_mb.has_value()) << (p.notes.empty() ? "" : p.notes.back());
  // df prints a header and then the number of bytes; tail keeps only the number. If df fails the
  // text is empty, and the assertion stops the test before stoull could throw.
  const std::string df = run("df -B1 --output=avail '" + dir.path().string() + "' | tail -1");
  ASSERT_FALSE(df.empty());
  const std::uint64_t bytes = std::stoull(df);
  // Other work on the machine may change the figure between the two reads.
  const auto df_mb = static_cast<double>(bytes >> 20);
  // The margin is 64 MB plus one percent: with 100000 MB free, a difference of up to 1064 MB is
  // accepted.
  EXPECT_NEAR(static_cast<double>(*p.disk_free_mb), df_mb, 64.0 + df_mb / 100);
}

// The Mac's readings go through sysctl by its path; the fake prints what the
// real one prints for these settings, fails as it does for an unknown name,
// or prints junk.
TEST(MacosSystemInfo, MemoryAndCoresComeFromSysctl) {
  // Only a complete number that fits is accepted. 18446744073709551616 is one more than 64 bits
  // can hold and 4294967296 one more than 32 bits can, so both read as unknown instead of wrapping
  // to 0. As with the fake system above, 1048575 bytes is a present 0 MB, but 0 cores is unknown.
  struct Case {
    const char* name;
    std::optional<std::string> memsize;   // nothing: sysctl refuses
    std::optional<std::string> physical;
    std::optional<std::uint64_t> ram_mb;
    std::optional<std::uint64_t> cores;
  } cases[] = {
      {"a real answer", "17179869184\n", "8\n", 16384, 8},
      {"sysctl refuses both", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"junk", "16 GB\n", "eight\n", std::nullopt, std::nullopt},
      {"negative and blank", "-1\n", " \n", std::nullopt, std::nullopt},
      {"too large", "18446744073709551616\n", "4294967296\n", std::nullopt, std::nullopt},
      {"zero cores is unknown", "1048575\n", "0\n", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    // A name given no answer here is refused by the fake, which is how the "refuses" case comes
    // about.
    if (c.memsize) tools.prints("sysctl.-n.hw.memsize", *c.memsize);
    if (c.physical) tools.prints("sysctl.-n.hw.physicalcpu", *c.physical);
    const ov_machine::system_info::MacosSystemInfo mac(tools.paths.sysctl);
    Profile p;
    ov_machine::resources(p, "/", mac);
    EXPECT_EQ(p.ram_mb, c.ram_mb);
    EXPECT_EQ(p.cpu.physical_cores, c.cores);
    // Only the physical count is scripted; the logical one comes from the computer running the
    // test, so it is compared with the reader's own answer.
    EXPECT_EQ(p.cpu.logical_cores, std::optional<std::uint64_t>(mac.logical_processors()));
    EXPECT_EQ(std::count(p.notes.begin(), p.notes.end(), "RAM probe unavailable"), c.ram_mb ? 0 : 1);
    EXPECT_EQ(std::count(p.notes.begin(), p.notes.end(), "CPU core count probe incomplete"), c.cores ? 0 : 1);
    // Both names must have been asked for, even where the first was refused or answered with junk.
    const auto calls = tools.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sysctl.-n.hw.memsize"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sysctl.-n.hw.physicalcpu"), calls.end());
  }
  // A sysctl that is not there at all reads as unknown, too.
  const ov_machine::system_info::MacosSystemInfo missing("/nonexistent/sysctl");
  EXPECT_EQ(missing.total_memory_bytes(), 0u);
  EXPECT_FALSE(missing.physical_cores());
}

// The install volume is measured by statfs on the path itself, not from the
// Linux mount table; coreutils' stat reads the same figures.
TEST(MacosSystemInfo, FreeSpaceIsThatOfTheVolumeHoldingThePath) {
  ScratchDir dir;
  FakeTools tools;
  const ov_machine::system_info::MacosSystemInfo mac(tools.paths.sysctl);
  Profile p;
  ov_machine::resources(p, dir.path() / "not-yet" / "created", mac);
  ASSERT_TRUE(p.disk_free_mb.has_value()) << (p.notes.empty() ? "" : p.notes.back());
  // %a is the number of blocks open to ordinary users and %S the size of the blocks it is counted
  // in, so their product is the free space in bytes.
  const std::string out = run("stat -f -c '%a %S' '" + dir.path().string() + "'");
  std::istringstream fields(out);
  std::uint64_t blocks = 0, size = 0;
  ASSERT_TRUE(fields >> blocks >> size) << out;
  const auto stat_mb = static_cast<double>((blocks * size) >> 20);
  // Other work on the machine may change the figure between the two reads.
  EXPECT_NEAR(static_cast<double>(*p.disk_free_mb), stat_mb, 64.0 + stat_mb / 100);
  // Asked directly about a missing folder, the reader gives nothing.
  EXPECT_FALSE(mac.available_at((dir.path() / "missing").string()));
}

// The mount point is the fifth field, in which the kernel writes special characters as a backslash
// and three octal digits: \040 is a space, \011 a tab and \134 a backslash. A line with too few
// fields is skipped without spoiling the others.
TEST(Mountinfo, DecodesEscapedMountPoints) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:35 / /mnt/My\\040Disk rw - fuse x rw\n"
      "41 22 0:36 / /mnt/tab\\011and\\134slash rw - tmpfs t rw\n"
      "short line\n";
  EXPECT_EQ(ov_machine::system_info::mount_points_from_mountinfo(text),
            (std::vector<std::string>{"/", "/mnt/My Disk", "/mnt/tab\tand\\slash"}));
}

// A Mac described through fake tools, whatever system the test runs on.
Sources mac(const ov_machine::macos::ToolPaths& tools, const ov_machine::system_info::SystemInfo* sys) {
  Sources s;
  s.tools = tools;
  s.system = sys;
  s.host = Os::Macos;
  return s;
}

TEST(Detect, AppleSiliconProfileEndToEnd) {
  FakeTools tools;
  tools.prints("sysctl.-n.hw.optional.arm64", "1\n");
  tools.prints("sysctl.-n.sysctl.proc_translated", "1\n");
  tools.prints("sw_vers.-productVersion", "14.2.1\n");
  tools.prints("sysctl.-n.machdep.cpu.brand_string", "Apple M1\n");
  tools.prints("system_profiler.SPDisplaysDataType.-json", R"({"SPDisplaysDataType":[]})");
  Volumes v;
  FakeSystemInfo sys;
  sys.volumes = {Disk{v.root, 10u << 20}};
  // Takes away the physical core count, so the profile carries exactly one note, which also shows
  // that the scripted tools caused none.
  sys.physical.reset();
  const Profile p = ov_machine::detect_with(v.root + "/Applications", mac(tools.paths, &sys));
  EXPECT_EQ(p.os, Os::Macos);
  EXPECT_EQ(p.process_arch, Arch::X64);
  EXPECT_EQ(p.native_arch, Arch::Arm64);
  EXPECT_TRUE(p.emulated);
  EXPECT_EQ(p.rosetta_installed, false);
  EXPECT_EQ(p.package_family, PackageFamily::Other);
  EXPECT_TRUE(p.id_like.empty());
  EXPECT_FALSE(p.libc || p.session || p.distro_id || p.windows_build || p.windows_ubr);
  EXPECT_EQ(p.ram_mb, 16384u);
  EXPECT_EQ(p.disk_free_mb, 10u);
  EXPECT_EQ(p.cpu.logical_cores, 8u);
  ASSERT_FALSE(p.cpu.features.empty());
  EXPECT_EQ(p.cpu.features.back(), "apple-silicon");
  // The Mac marker is added after the features found for the running process, so the expected list
  // is built from the same call and holds on whatever processor runs the test.
  auto expected = ov_machine::process_features();
  expected.push_back("apple-silicon");
  EXPECT_EQ(p.cpu.features, expected);
  EXPECT_EQ(p.notes, std::vector<std::string>{"CPU core count probe incomplete"});
  // The record survives its own JSON form.
  EXPECT_EQ(Profile::from_json(p.to_compact_json()).value_or(Profile{}), p);
}

// The failure note names the tool and not the value asked for, so several refused sysctl calls
// produce the same text. It must be kept once, at the place where it first occurred. The
// hw.machine answer is what still settles the native architecture after the arm64 query is
// refused.
TEST(Detect, RepeatedNotesAppearOnceInFirstOrder) {
  FakeTools tools;  // sysctl knows no name at all
  tools.prints("sysctl.-n.hw.machine", "x86_64\n");
  Volumes v;
  FakeSystemInfo sys;
  // detect() takes no install path and measures the working directory, so this is what leads to
  // the 1 MB volume.
  sys.cwd = v.root;
  sys.volumes = {Disk{v.root, 1 << 20}};
  const Profile p = ov_machine::detect(mac(tools.paths, &sys));
  EXPECT_EQ(p.native_arch, Arch::X64);
  EXPECT_FALSE(p.emulated);
  const std::string failed = tools.paths.sysctl + ": command failed; probe skipped";
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         failed,
                         tools.paths.sw_vers + ": command failed; probe skipped",
                         "macOS CPU brand was unavailable or malformed.",
                         tools.paths.system_profiler + ": command failed; probe skipped"}));
  EXPECT_EQ(p.disk_free_mb, 1u);
}

TEST(Detect, WithoutAWorkingDirectoryTheDiskNoteComesLast) {
  FakeTools tools;
  FakeSystemInfo sys;
  sys.cwd.reset();
  const Profile p = ov_machine::detect(mac(tools.paths, &sys));
  EXPECT_FALSE(p.disk_free_mb.has_value());
  // Two notes are expected about the disk: the general one from the path lookup, and after it the
  // one that gives the cause. The size check protects back() from an empty list.
  ASSERT_GE(p.notes.size(), 2u);
  EXPECT_EQ(p.notes.back(), "Working directory unavailable; disk check skipped");
  EXPECT_TRUE(has(p.notes, kUnresolved));
}

TEST(Detect, EveryToolHangingIsBoundedByTheDeadlines) {
  FakeTools tools;
  // Seven queries would hang, but a timeout does not count as a refusal, so hw.machine is never
  // asked. Four sysctl calls, sw_vers and system_profiler remain, at most about 12 seconds in
  // total.
  for (const char* key : {"sysctl.-n.hw.optional.arm64", "sysctl.-n.sysctl.proc_translated",
                          "sysctl.-n.hw.machine", "sw_vers.-productVersion",
                          "sysctl.-n.machdep.cpu.brand_string", "sysctl.-n.hw.model",
                          "system_profiler.SPDisplaysDataType.-json"}) {
    tools.hangs(key);
  }
  Volumes v;
  FakeSystemInfo sys;
  sys.volumes = {Disk{v.root, 1 << 20}};
  // The steady clock is used because a change of the system's time must not affect the measured
  // span.
  const auto begun = std::chrono::steady_clock::now();
  const Profile p = ov_machine::detect_with(v.root, mac(tools.paths, &sys));
  const auto took = std::chrono::steady_clock::now() - begun;
  // Six probes run (the machine-name probe only follows refusals), each cut
  // off at its 2 seconds; a generous margin stays far below a hung tool's 30.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(tools.calls().size(), 6u);
  const std::string dir = tools.dir.path().string();
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         dir + "/sysctl: command timed out; probe skipped",
                         "macOS native CPU architecture could not be determined.",
                         dir + "/sw_vers: command timed out; probe skipped",
                         "macOS CPU brand was unavailable or malformed.",
                         dir + "/system_profiler: command timed out; probe skipped"}));
  // With the architecture query timed out, the profile says Other rather than guessing from the
  // running process. The disk figure does not depend on the tools and is still filled in.
  EXPECT_EQ(p.native_arch, Arch::Other);
  EXPECT_EQ(p.disk_free_mb, 1u);
}
