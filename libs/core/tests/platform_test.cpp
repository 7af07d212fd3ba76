/*
 * Checks the path from a release's file names to the one package offered for a machine: a name is
 * parsed into prefix, version, platform and kind, the machine yields an ordered list of platform
 * tokens, and the picker combines the two. The remaining tests pin the texts shown to users and
 * the JSON form of the package kinds. Most are tables of cases, and the picking table relies on
 * the parsing and token rules tested before it.
 */
#include "kelvane_launcher_core/platform.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kelvane_launcher_core::platform {

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. Otherwise a failed comparison would not print these readable fields.
void PrintTo(const AssetName& n, std::ostream* os) {
  *os << n.prefix << " | " << n.version << " | " << n.platform << " | " << name(n.kind);
}

namespace {

using release::Asset;
using release::Release;

const std::vector<std::string> foo = {"Foo"};

// The accepted form is prefix, version and platform joined by hyphens, then a suffix that decides
// the kind. A version may hold hyphens itself, so the platform is the last two parts:
// "2.0.0-beta.1-linux-x86_64" splits into "2.0.0-beta.1" and "linux-x86_64".
TEST(AssetName, RecognisesTheNamingRule) {
  struct Case {
    std::string name;
    std::vector<std::string> prefixes;
    std::optional<AssetName> expected;
  };
  // With prefixes "Foo" and "Foo-Pro", the shorter one would leave "Pro-1.0.0" as the version of
  // the Foo-Pro file. That is no version, so the next prefix is tried. Suffixes are
  // case-sensitive, a leading "v" is refused here although release tags carry one, and two or
  // three version numbers are accepted but not four.
  const Case cases[] = {
      {"Foo-1.2.3-macos-arm64.dmg", foo, AssetName{"Foo", "1.2.3", "macos-arm64", PackageKind::Dmg}},
      {"Foo-2.0.0-beta.1-linux-x86_64.tar.gz", foo,
       AssetName{"Foo", "2.0.0-beta.1", "linux-x86_64", PackageKind::TarGz}},
      {"Foo-1.4-linux-aarch64.AppImage", foo, AssetName{"Foo", "1.4", "linux-aarch64", PackageKind::AppImage}},
      {"Foo-1.0.0-windows-x64-portable.zip", foo,
       AssetName{"Foo", "1.0.0", "windows-x64", PackageKind::PortableZip}},
      {"Foo-1.0.0-windows-x64.msi", foo, AssetName{"Foo", "1.0.0", "windows-x64", PackageKind::Msi}},
      {"Foo-1.0.0-linux-x86_64.deb", foo, AssetName{"Foo", "1.0.0", "linux-x86_64", PackageKind::Deb}},
      {"Foo-1.0.0-linux-x86_64.rpm", foo, AssetName{"Foo", "1.0.0", "linux-x86_64", PackageKind::Rpm}},
      {"Foo-1.0.0-linux-x86_64.flatpak", foo, AssetName{"Foo", "1.0.0", "linux-x86_64", PackageKind::Flatpak}},
      {"Foo-1.0.0~rc1-linux-x86_64.deb", foo, AssetName{"Foo", "1.0.0~rc1", "linux-x86_64", PackageKind::Deb}},
      {"Foo-Pro-1.0.0-macos-arm64.dmg", {"Foo", "Foo-Pro"},
       AssetName{"Foo-Pro", "1.0.0", "macos-arm64", PackageKind::Dmg}},
      {"Foo-1.0.0-macos-arm64.dmg", {"Bar", "Foo"}, AssetName{"Foo", "1.0.0", "macos-arm64", PackageKind::Dmg}},
      {"Foo-1.0.0-windows-x64.zip", foo, std::nullopt},  // a plain .zip names no kind
      {"Foo-v1.0.0-macos-arm64.dmg", foo, std::nullopt},
      {"Foo-1.0.0-macos.dmg", foo, std::nullopt},
      {"Foo-1.0.0-macos-arm64.DMG", foo, std::nullopt},
      {"Foobar-1.0.0-macos-arm64.dmg", foo, std::nullopt},
      {"Foo-1.0-x_y-macos-arm64.dmg", foo, std::nullopt},  // "1.0-x_y" is no version
      {"Foo-1.0.0.1-macos-arm64.dmg", foo, std::nullopt},
      {"Foo--macos-arm64.dmg", foo, std::nullopt},
      {"Foo-1.0.0-macos-arm64.dmg", {}, std::nullopt},
      {"Foo.dmg", foo, std::nullopt},
      {".dmg", foo, std::nullopt},
      {"dmg", foo, std::nullopt},
      {"", foo, std::nullopt},
      {"-portable.zip", foo, std::nullopt},
      // Too few parts under the first matching prefix ends the search.
      {"Foo-Pro-macos.dmg", {"Foo", "Foo-Pro"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals covers both outcomes at once: nullopt means the name must be refused,
    // and a value means all its fields must match.
    EXPECT_EQ(parse_asset_name(c.name, c.prefixes), c.expected) << c.name;
  }
}

const Platform mac_intel{Os::MacOs, Arch::X64};
const Platform mac_arm{Os::MacOs, Arch::Arm64};

TEST(PlatformTokens, IntelMacsHaveNoArmTokensAndArmMacsKeepTheFullOrder) {
  using V = std::vector<std::string_view>;
  // The order is the order of preference. An ARM Mac ends with the Intel token because it can fall
  // back to that build, whereas an Intel Mac lists no ARM token, so it is never offered one.
  EXPECT_EQ(platform_tokens(mac_arm), (V{"macos-universal", "macos-aarch64", "macos-arm64", "macos-x86_64"}));
  EXPECT_EQ(platform_tokens(mac_intel), (V{"macos-universal", "macos-x86_64"}));
  EXPECT_EQ(platform_tokens({Os::Windows, Arch::Arm64}), (V{"windows-arm64", "windows-x64", "windows-x86"}));
  EXPECT_EQ(platform_tokens({Os::Linux, Arch::RiscV}), (V{"linux-riscv64"}));
  EXPECT_EQ(platform_tokens({Os::FreeBsd, Arch::X64}), (V{"freebsd-x86_64"}));
  // Unsupported combinations give an empty list rather than an error, and the picker then finds
  // nothing for them.
  EXPECT_TRUE(platform_tokens({Os::Linux, Arch::X86}).empty());
  EXPECT_TRUE(platform_tokens({Os::Windows, Arch::RiscV}).empty());
  EXPECT_TRUE(platform_tokens({Os::FreeBsd, Arch::Arm64}).empty());
}

// Assets keep the order of the names, so an index into the case's list is also an index into
// r.assets.
Release release_of(const std::vector<std::string>& names) {
  Release r;
  r.tag = "v1.0.0";
  for (const auto& n : names) r.assets.push_back(Asset{n, 1, "https://example.test/" + n, std::nullopt});
  return r;
}

TEST(PickAsset, ChoosesByKindThenPlatformThenReleaseOrder) {
  using K = PackageKind;
  struct Case {
    const char* what;
    std::vector<std::string> assets;
    Platform platform;
    std::vector<K> kinds;
    std::optional<std::size_t> expected;  // index into assets
  };
  // The Intel build comes first in both lists, so an ARM Mac choosing index 1 shows that the
  // platform order outranks the position in the release.
  const std::vector<std::string> mac_pair = {"Foo-1.0.0-macos-x86_64.dmg", "Foo-1.0.0-macos-arm64.dmg"};
  const std::vector<std::string> mac_three = {"Foo-1.0.0-macos-x86_64.dmg", "Foo-1.0.0-macos-arm64.dmg",
                                              "Foo-1.0.0-macos-universal.dmg"};
  // Kinds are exhausted one at a time. For Windows x64 with Msi before PortableZip, the x86 .msi
  // at index 1 beats the x64 portable .zip at index 0, because a less preferred platform of the
  // first kind still comes before the second kind. Names with equal kind and platform tie, and the
  // earlier asset wins.
  const Case cases[] = {
      {"ARM Mac takes the ARM build", mac_pair, mac_arm, {K::Dmg}, 1},
      {"Intel Mac takes the Intel build, not one it cannot run", mac_pair, mac_intel, {K::Dmg}, 0},
      {"Intel Mac, assets in the other order", {mac_pair[1], mac_pair[0]}, mac_intel, {K::Dmg}, 1},
      {"universal first on ARM", mac_three, mac_arm, {K::Dmg}, 2},
      {"universal first on Intel", mac_three, mac_intel, {K::Dmg}, 2},
      {"Intel Mac never takes an aarch64-only build", {"Foo-1.0.0-macos-aarch64.dmg"}, mac_intel, {K::Dmg},
       std::nullopt},
      {"Intel Mac never takes an arm64-only build", {"Foo-1.0.0-macos-arm64.dmg"}, mac_intel, {K::Dmg},
       std::nullopt},
      {"Intel Mac takes its own build after ARM ones", {mac_three[1], "Foo-1.0.0-macos-aarch64.dmg", mac_three[0]},
       mac_intel, {K::Dmg}, 2},
      {"ARM Mac falls back to an Intel build", {"Foo-1.0.0-macos-x86_64.dmg"}, mac_arm, {K::Dmg}, 0},
      {"aarch64 spelling before arm64", {"Foo-1.0.0-macos-arm64.dmg", "Foo-1.0.0-macos-aarch64.dmg"}, mac_arm,
       {K::Dmg}, 1},
      {"kind outranks platform",
       {"Foo-1.0.0-windows-x64-portable.zip", "Foo-1.0.0-windows-x86.msi"},
       {Os::Windows, Arch::X64},
       {K::Msi, K::PortableZip},
       1},
      {"second kind when the first has nothing",
       {"Foo-1.0.0-linux-x86_64.deb", "Foo-1.0.0-linux-x86_64.tar.gz"},
       {Os::Linux, Arch::X64},
       {K::Rpm, K::TarGz},
       1},
      {"first of equals wins",
       {"Foo-1.0.0-macos-arm64.dmg", "Foo-1.0.0-rc.1-macos-arm64.dmg"},
       mac_arm,
       {K::Dmg},
       0},
      {"unrecognised names take no part", {"Foo-1.0.0-macos-arm64.DMG", "Foo-1.0.0-macos-arm64.dmg"}, mac_arm,
       {K::Dmg}, 1},
      {"empty kinds", mac_three, mac_arm, {}, std::nullopt},
      {"no assets", {}, mac_arm, {K::Dmg}, std::nullopt},
      {"wrong kind only", mac_three, mac_arm, {K::TarGz}, std::nullopt},
      {"Linux x86 has no tokens", {"Foo-1.0.0-linux-x86.tar.gz"}, {Os::Linux, Arch::X86}, {K::TarGz}, std::nullopt},
      {"Windows RISC-V has no tokens",
       {"Foo-1.0.0-windows-x64.msi", "Foo-1.0.0-windows-x86.msi"},
       {Os::Windows, Arch::RiscV},
       {K::Msi},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Must outlive the result, because picked->asset points into r.assets.
    Release r = release_of(c.assets);
    auto picked = pick_asset(r, foo, c.platform, c.kinds);
    // Stops before the expected index is dereferenced when only one side has a value.
    ASSERT_EQ(picked.has_value(), c.expected.has_value()) << c.what;
    if (picked) {
      // Compares addresses, so the pick must be the very element of the release and not an equal
      // copy of it.
      EXPECT_EQ(picked->asset, &r.assets[*c.expected]) << c.what;
      EXPECT_EQ(picked->kind, parse_asset_name(picked->asset->name, foo)->kind) << c.what;
    }
  }
}

TEST(Platform, LabelsForMessages) {
  // On macOS the label leaves out the architecture, whatever it is. The other systems add it.
  for (Arch a : {Arch::X64, Arch::X86, Arch::Arm64, Arch::RiscV}) EXPECT_EQ((Platform{Os::MacOs, a}.label()), "macOS");
  EXPECT_EQ((Platform{Os::FreeBsd, Arch::X64}.label()), "FreeBSD x64");
  EXPECT_EQ((Platform{Os::Windows, Arch::Arm64}.label()), "Windows ARM64");
  EXPECT_EQ((Platform{Os::Linux, Arch::RiscV}.label()), "Linux RISC-V");
  EXPECT_EQ((Platform{Os::Windows, Arch::X86}.label()), "Windows x86");
}

// The build's own platform must name the machine the tests run on, as
// uname reports it.
TEST(Platform, CurrentIsTheBuildTarget) {
  std::string machine, system;
  // The two commands print one line each, machine first and system second, and are read in that
  // order. If the pipe can't be opened, both strings stay empty and the last check fails the test.
  if (FILE* p = popen("uname -m; uname -s", "r")) {
    char buf[64];
    if (fgets(buf, sizeof buf, p)) machine = buf;
    if (fgets(buf, sizeof buf, p)) system = buf;
    pclose(p);
  }
  Platform here = current();
  // fgets keeps the newline, so it is part of each compared text. A system or machine not listed
  // here is left unchecked.
  if (system == "Linux\n") {
    EXPECT_EQ(here.os, Os::Linux);
  }
  if (system == "Darwin\n") {
    EXPECT_EQ(here.os, Os::MacOs);
  }
  // Compares the build's architecture with the running one, so a binary built for one architecture
  // and run under emulation of it depends on what uname reports there.
  if (machine == "x86_64\n") {
    EXPECT_EQ(here.arch, Arch::X64);
  }
  if (machine == "aarch64\n" || machine == "arm64\n") {
    EXPECT_EQ(here.arch, Arch::Arm64);
  }
  // Without this, a failed command would match none of the conditions above and the test would
  // pass without comparing anything.
  EXPECT_FALSE(machine.empty());
}

TEST(PackageKind, NamesSuffixesAndLabels) {
  struct Case {
    PackageKind kind;
    const char* name;
    const char* suffix;
    const char* label;
  };
  // Rows must follow the enum's order, since each row's index is compared with the enumerator's
  // value: Msi is 0 and TarGz is 7. The portable suffix includes "-portable", which is why a plain
  // .zip has no kind.
  const Case cases[] = {
      {PackageKind::Msi, "Msi", ".msi", "Installer (.msi)"},
      {PackageKind::PortableZip, "PortableZip", "-portable.zip", "Portable (.zip)"},
      {PackageKind::Dmg, "Dmg", ".dmg", "Disk image (.dmg)"},
      {PackageKind::AppImage, "AppImage", ".AppImage", "AppImage"},
      {PackageKind::Deb, "Deb", ".deb", "Debian package (.deb)"},
      {PackageKind::Rpm, "Rpm", ".rpm", "RPM package (.rpm)"},
      {PackageKind::Flatpak, "Flatpak", ".flatpak", "Flatpak bundle"},
      {PackageKind::TarGz, "TarGz", ".tar.gz", "Tarball (.tar.gz)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i);
    EXPECT_EQ(name(c.kind), c.name);
    EXPECT_EQ(suffix(c.kind), c.suffix);
    EXPECT_EQ(label(c.kind), c.label);
    // The JSON form is the quoted name, such as "Dmg", and reading it back must give the same
    // kind. Renaming an enumerator's text would therefore change stored or exchanged JSON.
    EXPECT_EQ(kelvane_base::json::dump_compact(to_json(c.kind)), fmt::format("\"{}\"", c.name));
    auto back = package_kind_from_json(kelvane_base::json::Json(c.name));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.kind);
  }
}

TEST(PackageKind, RefusesUnknownJson) {
  // The message lists the names in enum order, so adding or moving a kind changes this text too.
  const std::string expected_list = "one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, `Flatpak`, `TarGz`";
  struct Case {
    std::string json;
    std::string error;
  };
  // Names are matched exactly, so "dmg" is as unknown as "Exe", and an empty string is an unknown
  // name too. Values that are not strings get a different message, which gives their type, and an
  // array is refused even when it holds a valid name.
  const Case cases[] = {
      {R"("dmg")", "unknown variant `dmg`, expected " + expected_list},
      {R"("Exe")", "unknown variant `Exe`, expected " + expected_list},
      {R"("")", "unknown variant ``, expected " + expected_list},
      {"2", "invalid type: integer `2`, expected variant identifier"},
      {"null", "invalid type: null, expected variant identifier"},
      {"[\"Dmg\"]", "invalid type: sequence, expected variant identifier"},
  };
  for (const auto& c : cases) {
    auto r = package_kind_from_json(kelvane_base::json::Json::parse(c.json));
    // The error text exists only on failure, so this check comes before it is read.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace kelvane_launcher_core::platform
