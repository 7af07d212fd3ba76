#pragma once
// Small helpers of the launcher's own widgets.
#include <cstdint>
#include <string>

namespace kelvane_launcher_ui::widgets {

// A download size in multiples of 1,024: "1 KB", "12 MB", "1.5 GB".
std::string human_bytes(std::uint64_t bytes);

}  // namespace kelvane_launcher_ui::widgets
