#pragma once
// The few facts about the computer that detection reads from the system
// itself rather than from a tool: memory, processors, mounted volumes with
// their free space, and the working directory. An interface so that tests
// can describe any computer.
#include "ov_machine/command.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  // The space available on the volume that holds `path` (an existing real
  // path), where the system answers that for the path itself; nothing sends
  // the caller to the list of disks.
  virtual std::optional<std::uint64_t> available_at(const std::string& path) const { return std::nullopt; }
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

// Reads a Mac: memory and physical cores from "sysctl" run by its path (so
// tests give a fake one), logical processors from sysconf, the free space of
// an install volume from statfs on the path itself, and the mounted volumes
// from the system's mount table (none where there is no such call).
class MacosSystemInfo final : public SystemInfo {
 public:
  explicit MacosSystemInfo(std::string sysctl = "/usr/sbin/sysctl", command::Limits limits = {});
  std::uint64_t total_memory_bytes() const override;
  std::size_t logical_processors() const override;
  std::optional<std::uint32_t> physical_cores() const override;
  std::vector<Disk> disks() const override;
  std::optional<std::string> current_dir() const override;
  std::optional<std::uint64_t> available_at(const std::string& path) const override;

 private:
  std::optional<std::uint64_t> number(const char* name) const;
  std::string sysctl_;
  command::Limits limits_;
};

// What "sysctl -n" printed for a numeric setting: decimal digits with an
// optional line end; nothing for anything else.
std::optional<std::uint64_t> parse_sysctl_number(std::string_view text);

// The system information of the computer this process runs on.
const SystemInfo& native();

// Mount points of /proc/self/mountinfo-formatted text, in order, with the
// kernel's octal escapes (\040 for a space…) decoded.
std::vector<std::string> mount_points_from_mountinfo(const std::string& text);

}  // namespace ov_machine::system_info
