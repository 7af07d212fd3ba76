#pragma once
// Describes the computer the launcher runs on. Detection never fails: what
// cannot be learnt stays absent with one English note saying why. It keeps
// no state; callers that want one profile per process keep it themselves.
// It runs tools with time limits (up to about 2 seconds each), so it must
// never run on the window's thread.
#include "ov_machine/command.hpp"
#include "ov_machine/linux_host.hpp"
#include "ov_machine/macos.hpp"
#include "ov_machine/model.hpp"
#include "ov_machine/system_info.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace ov_machine {

// The system this program runs on, which decides how it is described.
model::Os this_system();

// Everything detection reads from outside, replaceable for tests.
struct Sources {
  macos::ToolPaths tools;
  command::Limits limits;
  // nullptr: this computer (system_info::native()).
  const system_info::SystemInfo* system = nullptr;
  // A Mac is described through its tools (macos::probe), a Linux computer
  // through its files (linux_host::probe).
  model::Os host = this_system();
  linux_host::Paths linux_files;
};

// The profile of this computer; the working directory stands for the install location.
model::Profile detect();
model::Profile detect(const Sources& sources);

// The profile with the free space of the volume that holds `install_path`
// (which need not exist yet).
model::Profile detect_with(const std::filesystem::path& install_path);
model::Profile detect_with(const std::filesystem::path& install_path, const Sources& sources);

// Memory, core counts and install-volume free space, with their notes.
void resources(model::Profile& profile, const std::filesystem::path& install_path);
void resources(model::Profile& profile, const std::filesystem::path& install_path,
               const system_info::SystemInfo& system);

// Processor features this process can use, of "sse4.2", "avx", "avx2",
// "fma", "avx512f", in that order.
std::vector<std::string> process_features();

}  // namespace ov_machine
