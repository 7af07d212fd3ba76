/*
 * Checks how a Linux computer is described from its files and environment, and how that
 * description is then judged for installing. FakeLinux lays out the files in a scratch folder and
 * hands their places to lh::probe() or to detect(), which fill a Profile. The files and the
 * environment have to be set up before that call. Parsing of os-release and the choice of package
 * family are also tested directly, without files. The last test passes a Linux profile through
 * install_target() and choose() to show that the installer's view and the computer's own
 * description stay separate.
 */
#include "ov_machine/detect.hpp"
#include "ov_machine/linux_host.hpp"
#include "ov_machine/selection.hpp"

#include "fake_system_info.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
namespace lh = ov_machine::linux_host;
using namespace ov_machine::model;
using testing_support::ScratchDir;

// A Linux computer made of files: os-release, cpuinfo and the kernel's
// display-adapter folder, with the environment the session is read from.
struct FakeLinux {
  // Nothing is created in it beforehand, so each file a test does not write counts as missing on
  // that computer.
  ScratchDir dir;
  std::map<std::string, std::string> environment;
  // Names the places whether or not anything exists there. The architecture and C library are
  // fixed values, so the results do not depend on the computer running the tests.
  lh::Paths paths() const {
    lh::Paths p;
    p.os_release = dir.path() / "os-release";
    p.os_release_fallback = dir.path() / "usr-lib-os-release";
    p.cpuinfo = dir.path() / "cpuinfo";
    p.drm = dir.path() / "drm";
    p.machine = "x86_64";
    p.libc = Libc{LibcKind::Glibc, "2.36"};
    // The lookup function keeps its own copy of the variables, so it stays valid apart from this
    // object. Changes to environment after paths() was called are not seen by it.
    const auto env = environment;
    p.getenv = [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      // An unset variable gives nothing, while one set to an empty text gives that text; the
      // session test relies on the two being distinct here.
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return p;
  }
  // Builds one adapter the way the kernel shows it: a vendor file, a driver link whose target's
  // last part is the driver's name, and a video memory size in bytes. Driver and memory are left
  // out when empty. The link targets live outside the drm folder, so they cannot be taken for
  // adapters.
  void adapter(const std::string& card, const std::string& vendor, const std::string& driver = {},
               const std::string& vram_bytes = {}) const {
    const fs::path device = dir.path() / "drm" / card / "device";
    fs::create_directories(device);
    std::ofstream(device / "vendor") << vendor << "\n";
    if (!driver.empty()) {
      fs::create_directories(dir.path() / "drivers" / driver);
      fs::create_symlink(dir.path() / "drivers" / driver, device / "driver");
    }
    if (!vram_bytes.empty()) std::ofstream(device / "mem_info_vram_total") << vram_bytes << "\n";
  }
};

// Has no ID_LIKE line, so the profile's id_like list must stay empty and the family must follow
// from ID alone.
constexpr const char* kDebian =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
    "NAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\n"
    "VERSION=\"12 (bookworm)\"\n"
    "ID=debian\n";

TEST(LinuxHost, OsReleaseValuesLoseTheirQuotesAndEscapes) {
  const std::string text =
      "# a comment\n"
      "NAME=\"Fedora Linux\"\n"
      "ID_LIKE='rhel centos'\n"
      "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n"
      "VERSION_ID=39\n"
      "VERSION_ID=40\n";
  EXPECT_EQ(lh::os_release_value(text, "NAME"), "Fedora Linux");
  EXPECT_EQ(lh::os_release_value(text, "ID_LIKE"), "rhel centos");
  EXPECT_EQ(lh::os_release_value(text, "PRETTY_NAME"), "Say \"hi\" \\ there");
  EXPECT_EQ(lh::os_release_value(text, "VERSION_ID"), "40") << "the last assignment wins";
  // Keys are matched whole: ID_LIKE and VERSION_ID are present, but neither may answer for ID.
  EXPECT_EQ(lh::os_release_value(text, "ID"), std::nullopt);
  EXPECT_EQ(lh::os_release_value(text, "a comment"), std::nullopt);
}

TEST(LinuxHost, PackageFamilyFollowsTheDistributionAndWhatItIsLike) {
  // The distribution's own name is enough for debian and fedora, even with an empty list. Where
  // neither a name nor a relative points to a known family, as with arch or no name at all, the
  // answer is Other.
  const struct {
    std::optional<std::string> id;
    std::vector<std::string> like;
    PackageFamily family;
  } cases[] = {
      {"debian", {}, PackageFamily::Deb},
      {"linuxmint", {"ubuntu", "debian"}, PackageFamily::Deb},
      {"fedora", {}, PackageFamily::Rpm},
      {"rocky", {"rhel", "centos", "fedora"}, PackageFamily::Rpm},
      {"opensuse-tumbleweed", {"opensuse", "suse"}, PackageFamily::Rpm},
      {"arch", {}, PackageFamily::Other},
      {std::nullopt, {}, PackageFamily::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lh::package_family(c.id, c.like), c.family) << c.id.value_or("(none)");
}

TEST(LinuxHost, ADebianDesktopIsDescribedFromItsFiles) {
  FakeLinux host;
  host.dir.write("os-release", kDebian);
  // The model name is repeated for each processor, but the profile holds a single brand.
  host.dir.write("cpuinfo",
                 "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n\n"
                 "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n");
  // card1 is created before card0, yet card0 is expected first below, so the order comes from the
  // names and not from creation. 8589934592 bytes become 8192 MB; card0 has no memory file and its
  // size stays absent.
  host.adapter("card1", "0x1002", "amdgpu", "8589934592");
  host.adapter("card0", "0x8086", "i915");
  // A connector of the first adapter is no adapter of its own.
  fs::create_directories(host.dir.path() / "drm" / "card0-eDP-1");
  host.environment = {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}};

  Profile p;
  lh::probe(p, host.paths());
  EXPECT_EQ(p.os, Os::Linux);
  EXPECT_EQ(p.os_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(p.os_version, "12");
  EXPECT_EQ(p.native_arch, Arch::X64);
  EXPECT_EQ(p.distro_id, "debian");
  EXPECT_TRUE(p.id_like.empty());
  EXPECT_EQ(p.package_family, PackageFamily::Deb);
  EXPECT_EQ(p.libc, (Libc{LibcKind::Glibc, "2.36"}));
  EXPECT_EQ(p.session, Session::Wayland);
  EXPECT_EQ(p.cpu.brand, "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
  ASSERT_EQ(p.gpus.size(), 2u);
  EXPECT_EQ(p.gpus[0], (Gpu{"Intel graphics (i915)", "Intel", std::nullopt}));
  EXPECT_EQ(p.gpus[1], (Gpu{"AMD graphics (amdgpu)", "AMD", 8192}));
  EXPECT_TRUE(p.notes.empty()) << p.notes.front();
}

TEST(LinuxHost, SessionComesFromTheSessionTypeElseTheDisplayVariables) {
  // The session type decides when it is set, so "tty" gives None although DISPLAY is set too.
  // Without it WAYLAND_DISPLAY comes before DISPLAY, because a Wayland desktop often sets both for
  // older programs. An empty DISPLAY counts as unset.
  const struct {
    std::map<std::string, std::string> env;
    Session session;
  } cases[] = {
      {{{"XDG_SESSION_TYPE", "x11"}}, Session::X11},
      {{{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", ":0"}}, Session::None},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, Session::Wayland},
      {{{"DISPLAY", ":99"}}, Session::X11},
      {{{"DISPLAY", ""}}, Session::None},
      {{}, Session::None},
  };
  for (const auto& c : cases) {
    FakeLinux host;
    host.dir.write("os-release", kDebian);
    host.environment = c.env;
    Profile p;
    lh::probe(p, host.paths());
    EXPECT_EQ(p.session, c.session);
  }
}

TEST(LinuxHost, WhatCannotBeReadStaysAbsentWithANote) {
  FakeLinux host;  // no os-release, no cpuinfo, no display adapters
  host.dir.write("usr-lib-os-release", "NAME=Alpine\nID=alpine\nVERSION_ID=3.19.1\n");
  Profile p;
  lh::probe(p, host.paths());
  EXPECT_EQ(p.os_name, "Alpine") << "the fallback file, and NAME without PRETTY_NAME";
  EXPECT_EQ(p.os_version, "3.19.1");
  EXPECT_EQ(p.package_family, PackageFamily::Other);
  EXPECT_FALSE(p.cpu.brand);
  EXPECT_TRUE(p.gpus.empty());
  // Only the processor name is noted: using the fallback file and finding no display adapters are
  // both ordinary, so neither adds a note.
  EXPECT_EQ(p.notes, std::vector<std::string>{"Linux CPU name was unavailable in /proc/cpuinfo."});

  FakeLinux bare;
  bare.dir.write("os-release", "ID=custom\nVERSION_ID=rolling\n");
  Profile q;
  lh::probe(q, bare.paths());
  EXPECT_FALSE(q.os_name);
  EXPECT_FALSE(q.os_version) << "not a dotted version: selection could not compare it";
  EXPECT_EQ(q.distro_id, "custom");

  FakeLinux none;
  Profile r;
  lh::probe(r, none.paths());
  EXPECT_EQ(r.os, Os::Linux);
  EXPECT_FALSE(r.distro_id);
  // Looks at the first note only, since the missing cpuinfo is a further reason for one.
  EXPECT_EQ(r.notes.front(), "Linux distribution could not be read from os-release.");
}

TEST(LinuxHost, DetectionOnLinuxDescribesLinuxAndItsSummaryListsTheDistribution) {
  FakeLinux host;
  host.dir.write("os-release", kDebian);
  host.dir.write("cpuinfo", "model name\t: Test CPU\n");
  host.environment = {{"DISPLAY", ":5"}};
  testing_support::FakeSystemInfo sys;
  ov_machine::Sources sources;
  sources.host = Os::Linux;
  // Taken after the files and variables are in place. The files are read later, during detect(),
  // so host must still exist then.
  sources.linux_files = host.paths();
  sources.system = &sys;
  const Profile p = ov_machine::detect(sources);
  EXPECT_EQ(p.os, Os::Linux);
  EXPECT_EQ(p.process_arch, Arch::X64);
  EXPECT_FALSE(p.emulated);
  EXPECT_FALSE(p.rosetta_installed);

  // Looking up a label that is not there yields an empty text, so a missing row fails its
  // comparison. Absence itself is tested with contains(), which does not add the label.
  std::map<std::string, std::string> rows;
  for (const auto& [label, value] : p.summary("en")) rows[label] = value;
  EXPECT_EQ(rows["Operating system"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(rows["OS version"], "12");
  EXPECT_EQ(rows["Distribution"], "debian");
  EXPECT_EQ(rows["C library"], "glibc 2.36");
  EXPECT_EQ(rows["Desktop session"], "X11");
  EXPECT_EQ(rows["Processor"], "Test CPU");
  EXPECT_FALSE(rows.contains("Rosetta installed"));
}

// This launcher installs macOS disk images: whatever computer it runs on,
// selection judges the Mac builds, while the report keeps the computer's
// own description.
TEST(InstallTarget, ALinuxComputerIsJudgedAsAMacWithItsProcessor) {
  Profile debian;
  debian.os = Os::Linux;
  debian.os_name = "Debian GNU/Linux 12 (bookworm)";
  debian.os_version = "12";
  debian.native_arch = debian.process_arch = Arch::X64;
  debian.distro_id = "debian";
  debian.package_family = PackageFamily::Deb;
  debian.libc = Libc{LibcKind::Glibc, "2.36"};
  debian.session = Session::X11;
  debian.ram_mb = 4096;
  debian.cpu.features = {"sse4.2"};

  // The system's name, version, distribution, C library and session are dropped, while the
  // processor, its features and the memory carry over, since those still decide which Mac build
  // can run.
  const Profile mac = ov_machine::selection::install_target(debian);
  EXPECT_EQ(mac.os, Os::Macos);
  EXPECT_FALSE(mac.os_version) << "\"12\" is Debian's, not a macOS version";
  EXPECT_FALSE(mac.os_name || mac.distro_id || mac.libc || mac.session);
  EXPECT_EQ(mac.package_family, PackageFamily::Other);
  EXPECT_EQ(mac.native_arch, Arch::X64);
  EXPECT_EQ(mac.ram_mb, 4096u);
  EXPECT_EQ(mac.cpu.features, debian.cpu.features);

  Offer dmg{std::nullopt, "https://example.invalid/a.dmg", Platform::MacosX64, Package::Dmg};
  const auto choice = ov_machine::selection::choose(mac, {dmg});
  ASSERT_TRUE(choice);
  // With the version absent, the offer is still chosen and not blocked; Debian's "12" must not be
  // compared as if it were a macOS version.
  EXPECT_FALSE(choice->blocked());
  EXPECT_FALSE(ov_machine::selection::choose(debian, {dmg})) << "the computer itself takes no Mac build";

  // Differs from the converted profile only in having a version, which must survive: a profile
  // that already describes a Mac comes back unchanged.
  Profile real_mac = mac;
  real_mac.os_version = "14.5";
  EXPECT_EQ(ov_machine::selection::install_target(real_mac), real_mac) << "a Mac is judged as it is";
}

}  // namespace
