#pragma once
// A computer described by the test: memory, processors, mounted volumes and
// the working directory, as the system-information interface reports them.
#include "ov_machine/system_info.hpp"

namespace testing_support {

struct FakeSystemInfo final : ov_machine::system_info::SystemInfo {
  std::uint64_t memory = 17179869184ull;
  std::size_t logical = 8;
  std::optional<std::uint32_t> physical = 4;
  std::vector<ov_machine::system_info::Disk> volumes;
  std::optional<std::string> cwd;

  std::uint64_t total_memory_bytes() const override { return memory; }
  std::size_t logical_processors() const override { return logical; }
  std::optional<std::uint32_t> physical_cores() const override { return physical; }
  std::vector<ov_machine::system_info::Disk> disks() const override { return volumes; }
  std::optional<std::string> current_dir() const override { return cwd; }
};

}  // namespace testing_support
