/*
 * Picks, from a list of offered builds, the one that suits a machine profile, and words the
 * reasons in English and Arabic. choose walks the platforms the machine can run, then the package
 * formats in order of preference, then the offers in list order, and runs the requirement checks
 * on a match. The checks append to one Verdict per offer: a blocker for a known shortfall, a
 * warning for a missing measurement or a tolerable gap. The first offer without blockers ends the
 * search, and the first blocked one is kept as the fallback answer. The machine itself is not
 * probed here; the facts come from the profile.
 */
#include "ov_machine/selection.hpp"

#include "kelvane_base/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace ov_machine::selection {

using model::Arch;
using model::Choice;
using model::Offer;
using model::Os;
using model::Package;
using model::Platform;
using model::Profile;
using model::Reason;

namespace {

// A platform whose builds the machine can run. native is false when such a build would need
// emulation.
struct Candidate {
  Platform platform;
  bool native;
};

// The order is a ranking, because choose tries the entries from front to back: the native platform
// comes before the emulated one. Arm64 falls back to x64 on Windows and macOS but not on Linux.
std::vector<Candidate> candidates(const Profile& p) {
  switch (p.os) {
    case Os::Windows:
      if (p.native_arch == Arch::X64) return {{Platform::WindowsX64, true}};
      if (p.native_arch == Arch::Arm64)
        return {{Platform::WindowsArm64, true}, {Platform::WindowsX64, false}};
      // Any other architecture leaves the switch and gets the empty list, so choose has nothing to
      // try and returns no value.
      break;
    case Os::Macos:
      if (p.native_arch == Arch::X64) return {{Platform::MacosX64, true}};
      if (p.native_arch == Arch::Arm64)
        return {{Platform::MacosArm64, true}, {Platform::MacosX64, false}};
      break;
    case Os::Linux:
      if (p.native_arch == Arch::X64) return {{Platform::LinuxX64, true}};
      if (p.native_arch == Arch::Arm64) return {{Platform::LinuxArm64, true}};
      break;
    case Os::Other:
      break;
  }
  return {};
}

// Parses a strict dotted decimal version: "10.15.7" gives {10, 15, 7}. One bad part rejects the
// whole text, so "2.31-beta" yields nullopt rather than {2, 31}.
std::optional<std::vector<std::uint32_t>> split_version(std::string_view s) {
  if (s.empty() || s.size() > 128) return std::nullopt;
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, doubled or trailing dot. For "14." the second round starts at 3, which
    // equals the size; substr still accepts that and returns an empty view.
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // from_chars reports an error for a part above 4294967295, so an oversized number is refused
    // instead of wrapping to a small one.
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(v);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Check names for "check_skipped", English and Arabic.
constexpr std::string_view kSkipRosettaEn = "Rosetta availability";
// Each name completes the sentence "Could not check ..." built by skipped, so it has to read as a
// noun phrase. The two names of a pair are passed together, English first.
constexpr std::string_view kSkipRosettaAr = "توفر Rosetta";
constexpr std::string_view kSkipWindowsEn = "Windows build";
constexpr std::string_view kSkipWindowsAr = "بنية Windows";
constexpr std::string_view kSkipMacosEn = "minimum macOS version";
constexpr std::string_view kSkipMacosAr = "الحد الأدنى لإصدار macOS";
constexpr std::string_view kSkipGlibcEn = "glibc version";
constexpr std::string_view kSkipGlibcAr = "إصدار مكتبة glibc";
constexpr std::string_view kSkipRamEn = "RAM capacity";
constexpr std::string_view kSkipRamAr = "سعة الذاكرة";
constexpr std::string_view kSkipDiskEn = "free disk space";
constexpr std::string_view kSkipDiskAr = "المساحة الخالية على القرص";

// Ignores ASCII case, so an offer may ask for "AVX2" where the profile lists "avx2".
bool same_feature(std::string_view a, std::string_view b) {
  return kelvane_base::text::equals_ignore_ascii_case(a, b);
}

// Findings for a single offer, in the order the checks ran. One blocker rules the offer out;
// warnings alone leave it eligible.
struct Verdict {
  std::vector<Reason> warnings;
  std::vector<Reason> blockers;
};

// Looks only at the minimum for the profile's own system, so a glibc minimum has no effect on
// macOS. A missing measurement warns, a known older version blocks, and an equal or newer one adds
// nothing.
void check_min_os(const Profile& p, const model::MinOs& m, Verdict& v) {
  switch (p.os) {
    case Os::Windows:
      if (m.windows_build) {
        if (!p.windows_build) {
          v.warnings.push_back(skipped(kSkipWindowsEn, kSkipWindowsAr));
        } else if (*p.windows_build < *m.windows_build) {
          v.blockers.push_back(reason(
              "windows_too_old",
              fmt::format("Needs Windows build {}; this computer has build {}", *m.windows_build,
                          *p.windows_build),
              fmt::format("يتطلب Windows بالبنية {} أو أحدث؛ بنية هذا الجهاز هي {}",
                          *m.windows_build, *p.windows_build)));
        }
      }
      break;
    case Os::Macos:
      if (m.macos) {
        // Stays empty when the version was not measured and also when either text cannot be
        // parsed. Both cases end as a skipped check, so an odd version string does not block an
        // install.
        std::optional<std::strong_ordering> cmp;
        if (p.os_version) cmp = compare_versions(*p.os_version, *m.macos);
        if (!cmp) {
          v.warnings.push_back(skipped(kSkipMacosEn, kSkipMacosAr));
        } else if (*cmp == std::strong_ordering::less) {
          // cmp can hold a value only if os_version is set, and the messages below rely on that
          // when they dereference it.
          v.blockers.push_back(reason(
              "macos_too_old",
              fmt::format("Needs macOS {}; this computer has macOS {}", *m.macos, *p.os_version),
              fmt::format("يتطلب macOS {} أو أحدث؛ إصدار هذا الجهاز هو {}", *m.macos,
                          *p.os_version)));
        }
      }
      break;
    case Os::Linux:
      if (m.glibc) {
        if (!p.libc) {
          v.warnings.push_back(skipped(kSkipGlibcEn, kSkipGlibcAr));
        } else if (p.libc->kind == model::LibcKind::Musl) {
          // musl blocks whatever its version is, since its numbering has nothing to do with
          // glibc's and a comparison would mean nothing.
          v.blockers.push_back(reason(
              "glibc_required", fmt::format("Needs glibc {}; this computer uses musl", *m.glibc),
              fmt::format("يتطلب مكتبة glibc بالإصدار {}؛ يستخدم هذا الجهاز مكتبة musl",
                          *m.glibc)));
        } else {
          // Parts are compared as numbers: glibc 2.9 against a minimum of 2.31 gives 9 < 31 and
          // blocks, where a plain text comparison would rank 2.9 higher.
          std::optional<std::strong_ordering> cmp;
          if (p.libc->version) cmp = compare_versions(*p.libc->version, *m.glibc);
          if (!cmp) {
            v.warnings.push_back(skipped(kSkipGlibcEn, kSkipGlibcAr));
          } else if (*cmp == std::strong_ordering::less) {
            v.blockers.push_back(reason(
                "glibc_too_old",
                fmt::format("Needs glibc {}; this computer has glibc {}", *m.glibc,
                            *p.libc->version),
                fmt::format("يتطلب مكتبة glibc بالإصدار {} أو أحدث؛ الإصدار المتوفر هو {}",
                            *m.glibc, *p.libc->version)));
          }
        }
      }
      break;
    case Os::Other:
      break;
  }
}

// Has three outcomes. For a need of 16000 MB, 16000 or more adds nothing, 12000 warns because
// 48000 is not below 48000, and 11999 blocks because 47996 is.
void check_ram(const Profile& p, std::uint64_t need, Verdict& v) {
  if (!p.ram_mb) {
    v.warnings.push_back(skipped(kSkipRamEn, kSkipRamAr));
    return;
  }
  const std::uint64_t have = *p.ram_mb;
  if (have >= need) return;
  // Built once, since the wording is the same either way. Only the list it lands in decides how
  // serious it is.
  Reason r = reason(
      "ram_below_requirement",
      fmt::format("Needs {} MB RAM; this computer has {} MB", need, have),
      fmt::format("يتطلب ذاكرة بسعة {} ميغابايت؛ المتوفر في هذا الجهاز {} ميغابايت", need, have));
  // Less than three quarters of the need blocks; the products are taken in
  // 128 bits because both figures may be anywhere in the 64-bit range.
  const unsigned __int128 have4 = static_cast<unsigned __int128>(have) * 4;
  const unsigned __int128 need3 = static_cast<unsigned __int128>(need) * 3;
  if (have4 < need3) {
    v.blockers.push_back(std::move(r));
  } else {
    v.warnings.push_back(std::move(r));
  }
}

// Unlike RAM there is no tolerance band: for a need of 500 MB, 500 passes and 499 blocks.
void check_disk(const Profile& p, std::uint64_t need, Verdict& v) {
  if (!p.disk_free_mb) {
    v.warnings.push_back(skipped(kSkipDiskEn, kSkipDiskAr));
    return;
  }
  if (*p.disk_free_mb < need) {
    v.blockers.push_back(reason(
        "disk_space_low",
        fmt::format("Needs {} MB free disk space; the install volume has {} MB", need,
                    *p.disk_free_mb),
        fmt::format("يتطلب مساحة خالية قدرها {} ميغابايت؛ المتوفر على قرص التثبيت {} ميغابايت",
                    need, *p.disk_free_mb)));
  }
}

// The profile lists the features visible to this process. They say something about the offered
// build only when the process and the build both run natively, so otherwise a single warning
// replaces the comparison.
void check_features(const Profile& p, const std::vector<std::string>& need, bool native,
                    Verdict& v) {
  // Must come before the emulation test, or an offer with no feature needs would still collect the
  // warning.
  if (need.empty()) return;
  if (p.process_arch != p.native_arch || p.emulated || !native) {
    v.warnings.push_back(reason(
        "cpu_check_skipped",
        "CPU feature check skipped: process features cannot establish this build's compatibility",
        "جرى تجاوز فحص ميزات المعالج؛ فالميزات المتاحة لهذه العملية لا تكفي لتأكيد توافق هذا "
        "الإصدار"));
    return;
  }
  // Each missing feature adds its own blocker, so the user sees the full list and not just the
  // first gap.
  for (const auto& f : need) {
    bool found = false;
    for (const auto& have : p.cpu.features) {
      if (same_feature(f, have)) {
        found = true;
        break;
      }
    }
    if (!found) {
      v.blockers.push_back(
          reason("cpu_feature_missing",
                 fmt::format("Needs CPU feature {}; it is unavailable to this process", f),
                 fmt::format("يتطلب ميزة المعالج {}؛ وهي غير متاحة لهذه العملية", f)));
    }
  }
}

// Any detected GPU settles the requirement; its model and memory are not compared. Past the first
// line g is known to hold a value, so it can be dereferenced.
void check_gpu(const Profile& p, const std::optional<model::GpuRequirement>& g, Verdict& v) {
  if (!p.gpus.empty() || !g) return;
  if (*g == model::GpuRequirement::Recommended) {
    v.warnings.push_back(reason("gpu_recommended", "A GPU is recommended; none was detected",
                                "يُوصى بمعالج رسومات لهذا الإصدار؛ ولم يُكتشف أي معالج رسومات"));
  } else if (*g == model::GpuRequirement::Required) {
    v.blockers.push_back(reason("gpu_required", "This build requires a GPU; none was detected",
                                "يتطلب هذا الإصدار معالج رسومات؛ ولم يُكتشف أي معالج رسومات"));
  }
}

}  // namespace

// Copies the three views into strings, so callers may pass the temporaries that fmt::format
// returns.
Reason reason(std::string_view code, std::string_view en, std::string_view ar) {
  return Reason{std::string(code), std::string(en), std::string(ar)};
}

// Skipped checks share the code "check_skipped"; only the text tells which measurement was
// missing.
Reason skipped(std::string_view en_name, std::string_view ar_name) {
  return reason("check_skipped",
                fmt::format("Could not check {}; the measurement is unavailable", en_name),
                fmt::format("تعذر التحقق من {} لعدم توفر بيانات القياس", ar_name));
}

// Missing trailing parts count as zero, so "14" equals "14.0" and is less than "14.0.1". An empty
// result means one side could not be parsed, which is different from equal, and callers must test
// for it first.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  auto pa = split_version(a);
  auto pb = split_version(b);
  if (!pa || !pb) return std::nullopt;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::uint32_t y = i < pb->size() ? (*pb)[i] : 0;
    // The first differing part decides and later ones are ignored: 10.9 against 10.15 is less
    // because 9 < 15.
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

// Gives the profile to use when the target is macOS. A macOS profile comes back unchanged; any
// other is copied, keeping its architecture, processor, memory, disk and GPU data.
Profile install_target(const Profile& p) {
  if (p.os == Os::Macos) return p;
  Profile mac = p;
  mac.os = Os::Macos;
  mac.os_name.reset();
  // Figures of the other system must go, or check_min_os would compare its version with a macOS
  // minimum. Once reset they count as unmeasured and lead to skipped-check warnings.
  mac.os_version.reset();
  mac.windows_build.reset();
  mac.windows_ubr.reset();
  mac.rosetta_installed.reset();
  mac.distro_id.reset();
  mac.id_like.clear();
  mac.package_family = model::PackageFamily::Other;
  mac.libc.reset();
  mac.session.reset();
  return mac;
}

// Lists the formats from most to least preferred. A format left out here is never chosen, even if
// it is the only one offered.
std::vector<Package> package_preferences(const Profile& p) {
  switch (p.os) {
    case Os::Windows:
      return {Package::Msi, Package::PortableZip};
    case Os::Macos:
      return {Package::Dmg};
    case Os::Linux:
      // On musl only the plain archive is considered, whatever the distribution's package family.
      if (p.libc && p.libc->kind == model::LibcKind::Musl) return {Package::TarGz};
      switch (p.package_family) {
        case model::PackageFamily::Deb:
          return {Package::Deb, Package::AppImage, Package::TarGz};
        case model::PackageFamily::Rpm:
          return {Package::Rpm, Package::AppImage, Package::TarGz};
        case model::PackageFamily::Other:
          return {Package::AppImage, Package::TarGz};
      }
      return {};
    case Os::Other:
      return {};
  }
  return {};
}

// An empty result means no offer matched a usable platform and format; a Blocked choice means one
// matched but failed. Suppose an Arm64 Mac is too old for the native build, while the x64 build
// states no requirements: the x64 build is returned with its emulation warning, and the blocked
// native one is dropped.
std::optional<Choice> choose(const Profile& profile, const std::vector<Offer>& offers) {
  const auto cands = candidates(profile);
  const auto packages = package_preferences(profile);
  std::optional<Choice> fallback;

  for (const auto& cand : cands) {
    for (Package pkg : packages) {
      for (std::size_t i = 0; i < offers.size(); ++i) {
        const Offer& offer = offers[i];
        if (offer.platform != cand.platform || offer.package != pkg) continue;
        // i is a position in the caller's list, so the pick makes sense only together with that
        // same list.
        const model::Pick pick{i, cand.native, cand.platform, pkg};
        Verdict v;
        // This warning goes in before any check, so an emulated build can at best come back as
        // Warnings, never as Compatible.
        if (!cand.native) {
          v.warnings.push_back(reason("emulated_build", "This build runs through emulation",
                                      "يعمل هذا الإصدار باستخدام المحاكاة"));
          // Missing Rosetta warns rather than blocks, since the user can install it before running
          // the build.
          if (profile.os == Os::Macos) {
            if (!profile.rosetta_installed) {
              v.warnings.push_back(skipped(kSkipRosettaEn, kSkipRosettaAr));
            } else if (!*profile.rosetta_installed) {
              v.warnings.push_back(reason(
                  "rosetta_missing",
                  "Rosetta is not installed; install it before running this build",
                  "أداة Rosetta غير مثبتة؛ ثبّتها قبل تشغيل هذا الإصدار"));
            }
          }
        }
        // Without stated requirements no check runs, and only the emulation warnings can be
        // present.
        if (!offer.requirements) {
          if (v.warnings.empty()) return Choice{Choice::Kind::Compatible, pick, {}};
          return Choice{Choice::Kind::Warnings, pick, std::move(v.warnings)};
        }
        const model::Requirements& req = *offer.requirements;
        if (req.min_os) check_min_os(profile, *req.min_os, v);
        if (req.ram_mb) check_ram(profile, *req.ram_mb, v);
        if (req.disk_mb) check_disk(profile, *req.disk_mb, v);
        check_features(profile, req.cpu_features, cand.native, v);
        check_gpu(profile, req.gpu, v);

        if (v.blockers.empty()) {
          if (v.warnings.empty()) return Choice{Choice::Kind::Compatible, pick, {}};
          return Choice{Choice::Kind::Warnings, pick, std::move(v.warnings)};
        }
        // Only the first blocked offer is kept. It ranks highest in the search order, so its
        // reasons concern the build the user would otherwise have received.
        if (!fallback) {
          // Blockers go first and warnings after them, so the reasons open with what actually
          // prevents the install.
          std::vector<Reason> reasons = std::move(v.blockers);
          for (auto& w : v.warnings) reasons.push_back(std::move(w));
          fallback = Choice{Choice::Kind::Blocked, pick, std::move(reasons)};
        }
      }
    }
  }
  return fallback;
}

}  // namespace ov_machine::selection
