/*
 * Builds a computer's profile from one host probe, the resource readings and the processor
 * features, then draws the conclusions that need them together. Each detect and detect_with
 * overload ends in build, with default sources or the working directory filled in where the caller
 * gave none. Sources chooses the host, tools, files and system reader.
 */
#include "ov_machine/detect.hpp"

#include <unordered_set>

namespace ov_machine {

namespace {

constexpr std::string_view kNoWorkingDirectory = "Working directory unavailable; disk check skipped";

// The architecture this program is built for, as the system would name it.
constexpr std::string_view kBuiltFor =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "i386";
#else
    "";
#endif

const system_info::SystemInfo& system_of(const Sources& s) {
  return s.system != nullptr ? *s.system : system_info::native();
}

void remove_repeated_notes(std::vector<std::string>& notes) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  kept.reserve(notes.size());
  for (auto& n : notes) {
    // The set copies the text before the move, and the first of equal notes keeps its place: A, B,
    // A becomes A, B.
    if (seen.insert(n).second) kept.push_back(std::move(n));
  }
  notes = std::move(kept);
}

model::Profile build(const std::filesystem::path& install_path, const Sources& sources) {
  model::Profile p;
  p.os = model::Os::Macos;
  p.process_arch = model::parse_arch(kBuiltFor);
  p.native_arch = model::Arch::Other;
  p.emulated = false;
  p.package_family = model::PackageFamily::Other;

  if (sources.host == model::Os::Linux)
    linux_host::probe(p, sources.linux_files);
  else
    macos::probe(p, sources.tools, sources.limits);
  resources(p, install_path, system_of(sources));
  p.cpu.features = process_features();
  if (p.os == model::Os::Macos && p.native_arch == model::Arch::Arm64) {
    p.cpu.features.emplace_back("apple-silicon");
  }
  // Both sides must be known before they can differ. An x86_64 build on an arm64 machine is
  // emulated; a true already set by the probe is never cleared here.
  if (p.native_arch != model::Arch::Other && p.process_arch != model::Arch::Other &&
      p.native_arch != p.process_arch) {
    p.emulated = true;
  }
  remove_repeated_notes(p.notes);
  return p;
}

}  // namespace

model::Os this_system() {
#if defined(__APPLE__)
  return model::Os::Macos;
#elif defined(__linux__)
  return model::Os::Linux;
#else
  // Described as the Mac it installs for, through the tools' stand-ins.
  return model::Os::Macos;
#endif
}

model::Profile detect() { return detect(Sources{}); }

model::Profile detect(const Sources& sources) {
  if (auto cwd = system_of(sources).current_dir()) return detect_with(*cwd, sources);
  model::Profile p = build(".", sources);
  p.notes.emplace_back(kNoWorkingDirectory);
  // The build above ran on "." merely to fill the rest, so its disk figure is dropped.
  p.disk_free_mb.reset();
  return p;
}

model::Profile detect_with(const std::filesystem::path& install_path) {
  return detect_with(install_path, Sources{});
}

model::Profile detect_with(const std::filesystem::path& install_path, const Sources& sources) {
  return build(install_path, sources);
}

}  // namespace ov_machine
