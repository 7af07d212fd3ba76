#pragma once
// Paths that a job of this process is working in right now: a disk image's
// mount folder, a staged copy of an app, a temporary file of the rollback
// store, a copy on its way into the Trash. Start-up repair removes what
// killed processes left of these, and never what is held here.
#include <filesystem>

namespace kelvane_launcher_native::install {

class InUse {
 public:
  explicit InUse(std::filesystem::path path);
  ~InUse();
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

  static bool contains(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

}  // namespace kelvane_launcher_native::install
