#include "kelvane_base/log.hpp"

#include <cstdio>

namespace kelvane_base::log {

// Placeholder until the process logger lands: warn and above to stderr.
bool enabled(Level level, std::string_view) { return level >= Level::Warn; }

void write(Level level, std::string_view target, std::string_view message) {
  static constexpr const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "OFF"};
  std::fprintf(stderr, "[%-5s %.*s] %.*s\n", names[static_cast<int>(level)],
               static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()),
               message.data());
}

}  // namespace kelvane_base::log
