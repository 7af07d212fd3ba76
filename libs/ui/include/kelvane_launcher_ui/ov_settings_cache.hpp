#pragma once
// The download-cache row of the branded Settings dialog: the backend's last
// cache report, kept in the toolkit's temporary memory (never saved).
#include <cstdint>
#include <optional>
#include <string>

namespace kelvane_launcher_ui::ov_settings {

struct CacheState {
  std::string folder;                // empty until the first report
  std::optional<std::string> error;  // English text of the last failed cache action
  std::uint64_t bytes = 0;
  double requested_at = 0.0;  // input-clock seconds of the last request or report
  bool busy = false;          // downloads or installs run, so clearing is unavailable
  bool operator==(const CacheState&) const = default;
};

inline constexpr std::uint32_t CACHE_STATE_ID = 0x6f76'6361;  // "ovca"

}  // namespace kelvane_launcher_ui::ov_settings
