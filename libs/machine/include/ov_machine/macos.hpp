#pragma once
// The macOS half of machine detection: architecture and translation, Rosetta,
// system version, processor brand and graphics adapters, learnt from the
// system's own tools run through the probe runner.
#include "ov_machine/command.hpp"
#include "ov_machine/model.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ov_machine::macos {

// The path of a macOS tool: in the build's tool folder when it names one
// (our stand-ins where macOS is not), else `system_path`.
std::string tool_path(std::string_view name, std::string_view system_path);

// Where the system's tools live. One value so that tests can point every
// probe at a fake tool of ours; notes that quote a program quote these paths.
struct ToolPaths {
  std::string sysctl = tool_path("sysctl", "/usr/sbin/sysctl");
  std::string sw_vers = tool_path("sw_vers", "/usr/bin/sw_vers");
  std::string system_profiler = tool_path("system_profiler", "/usr/sbin/system_profiler");
  std::string rosetta = "/Library/Apple/usr/share/rosetta";
};

// Fills native_arch, emulated, rosetta_installed, os_version, os_name, the
// processor brand and gpus of `profile`, and appends notes. Never fails.
void probe(model::Profile& profile);
void probe(model::Profile& profile, const ToolPaths& tools,
           const command::Limits& limits = command::Limits{});

// A label read from the system, trimmed; nothing when blank or when it holds
// a control character.
std::optional<std::string> model_text(std::string_view text);

// The adapters of the display profiler's JSON answer, all or none; nothing
// when the answer is malformed or incomplete.
std::optional<std::vector<model::Gpu>> parse_displays(std::string_view json_text);

// "1536 MB", "8 GB", "1.5 GB" as MiB; nothing for anything else.
std::optional<std::uint64_t> parse_vram(std::string_view text);

// Whether the text is a macOS product version: two or three dot-separated
// decimal parts that fit 32 bits, the first not 0.
bool is_product_version(std::string_view text);

}  // namespace ov_machine::macos
