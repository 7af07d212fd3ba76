#include "kelvane_launcher_ui/widgets/widgets.hpp"

#include <cmath>
#include <cstdio>

namespace kelvane_launcher_ui::widgets {

std::string human_bytes(std::uint64_t bytes) {
  constexpr double KB = 1024.0, MB = KB * 1024.0, GB = MB * 1024.0;
  char buf[48];
  const double b = static_cast<double>(bytes);
  // printf rounds half to even on the exact binary value, which is what we want.
  if (b >= GB) {
    std::snprintf(buf, sizeof buf, "%.1f GB", b / GB);
  } else if (b >= MB) {
    std::snprintf(buf, sizeof buf, "%.0f MB", b / MB);
  } else {
    double kb = std::nearbyint(b / KB);
    std::snprintf(buf, sizeof buf, "%.0f KB", kb < 1 ? 1.0 : kb);
  }
  return buf;
}

}  // namespace kelvane_launcher_ui::widgets
