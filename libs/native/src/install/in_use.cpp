/*
 * Keeps a process-wide count of holders per path, raised by each InUse and lowered when it ends,
 * under one mutex.
 */
#include "install/in_use.hpp"

#include <map>
#include <mutex>

namespace kelvane_launcher_native::install {

namespace {

struct Held {
  std::mutex m;
  std::map<std::filesystem::path, int> paths;  // a count: two holders may name one path
};

// Never destroyed, so an InUse that ends during process exit still finds the mutex.
Held& held() {
  static Held& h = *new Held;
  return h;
}

}  // namespace

InUse::InUse(std::filesystem::path path) : path_(std::move(path)) {
  std::lock_guard l(held().m);
  ++held().paths[path_];
}

InUse::~InUse() {
  std::lock_guard l(held().m);
  auto it = held().paths.find(path_);
  // Only the last holder removes the entry.
  if (it != held().paths.end() && --it->second == 0) held().paths.erase(it);
}

bool InUse::contains(const std::filesystem::path& path) {
  std::lock_guard l(held().m);
  return held().paths.contains(path);
}

}  // namespace kelvane_launcher_native::install
