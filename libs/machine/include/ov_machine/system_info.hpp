#pragma once
// The few facts about the computer that detection reads from the system
// itself rather than from a tool: memory, processors, mounted volumes with
// their free space, and the working directory. An interface so that tests
// can describe any computer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov_machine::system_info {

struct Disk {
  std::string mount_point;
  std::uint64_t available_bytes = 0;  // space an unprivileged user may fill
  bool operator==(const Disk&) const = default;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Total physical memory in bytes; 0 when unknown.
  virtual std::uint64_t total_memory_bytes() const = 0;
  // Number of logical processors listed by the system; 0 when unknown.
  virtual std::size_t logical_processors() const = 0;
  // The system's physical core count as it reports it (may be 0);
  // nothing when the query fails.
  virtual std::optional<std::uint32_t> physical_cores() const = 0;
  // Mounted volumes in the system's order; a volume whose free space cannot
  // be read is not listed.
  virtual std::vector<Disk> disks() const = 0;
  // The process's working directory; nothing when it cannot be read.
  virtual std::optional<std::string> current_dir() const = 0;
};

// Reads this Linux computer: sysconf for memory and processors, sysfs
// topology for cores, /proc/self/mountinfo and statvfs for volumes.
class LinuxSystemInfo final : public SystemInfo {
 public:
  std::uint64_t total_memory_bytes() const override;
  std::size_t logical_processors() const override;
  std::optional<std::uint32_t> physical_cores() const override;
  std::vector<Disk> disks() const override;
  std::optional<std::string> current_dir() const override;
};

// The system information of the computer this process runs on.
const SystemInfo& native();

// Mount points of /proc/self/mountinfo-formatted text, in order, with the
// kernel's octal escapes (\040 for a space…) decoded.
std::vector<std::string> mount_points_from_mountinfo(const std::string& text);

}  // namespace ov_machine::system_info
