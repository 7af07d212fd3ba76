#pragma once
// The download-cache row of the branded Settings dialog: the backend's last
// cache report, kept in the window state (`DialogState::download_cache`) and
// never saved.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::ov_settings {

struct CacheState {
  std::string folder;                // empty until the first report
  std::optional<std::string> error;  // English text of the last failed cache action
  std::uint64_t bytes = 0;
  double requested_at = 0.0;  // input-clock seconds of the last request or report
  bool busy = false;          // downloads or installs run, so clearing is unavailable
  std::uint64_t kept = 0;     // of `bytes`: paused downloads, which clearing keeps
  bool operator==(const CacheState&) const = default;
};

// A new cache report is asked for once the last request or report is older.
inline constexpr double CACHE_REPORT_SECONDS = 5.0;

// "1.5 MB": the count in decimal thousands, millions or milliards with one
// digit after the point and ASCII digits; Arabic unit letters with `arabic`.
std::string cache_size(std::uint64_t bytes, bool arabic);

// What the size line adds when paused downloads are in the folder: that
// clearing keeps them, how much they hold and how that space is freed;
// nothing without any.
std::optional<std::string> kept_text(i18n::lang::Lang lang, std::uint64_t kept, bool arabic);

// The language choices of the Settings dialog: "auto" (the system's language)
// first, then every language of the catalogs under its own name.
struct LanguageOption {
  std::string label;  // already in its final form
  std::string code;
  bool operator==(const LanguageOption&) const = default;
};
std::vector<LanguageOption> language_options(i18n::lang::Lang in_use);

}  // namespace kelvane_launcher_ui::ov_settings
