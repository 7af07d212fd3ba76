#pragma once
// The Linux half of machine detection: the distribution from os-release,
// the machine's architecture, the C library, the graphical session, the
// processor's name and the graphics adapters the kernel lists. Everything
// is read from files and the environment (no tool is run); what cannot be
// read stays absent with one English note.
#include "ov_machine/model.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_machine::linux_host {

// Where the facts live; tests point them at files of their own.
struct Paths {
  std::filesystem::path os_release = "/etc/os-release";
  // Read when os_release is missing, as the os-release convention says.
  std::filesystem::path os_release_fallback = "/usr/lib/os-release";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  std::filesystem::path drm = "/sys/class/drm";
  // The machine's architecture as the kernel names it ("x86_64"); nothing:
  // this computer's (uname).
  std::optional<std::string> machine;
  // The C library's kind and version; nothing: this process's own.
  std::optional<model::Libc> libc;
  // The environment (XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY); nothing:
  // this process's.
  std::function<std::optional<std::string>(const char*)> getenv;
};

// Fills os (Linux), os_name, os_version, native_arch, distro_id, id_like,
// package_family, libc, session, the processor's brand and gpus of
// `profile`, and appends notes. Never fails.
void probe(model::Profile& profile, const Paths& paths = {});

// One os-release file's value for `key`, its quotes and escapes undone;
// nothing when the key is not set.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

// The distribution family's package format, from its id and the ids it is
// like.
model::PackageFamily package_family(const std::optional<std::string>& id, const std::vector<std::string>& id_like);

}  // namespace ov_machine::linux_host
