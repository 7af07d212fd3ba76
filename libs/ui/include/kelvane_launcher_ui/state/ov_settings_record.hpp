#pragma once
// The branded shell's own preferences. They are never stored on their own:
// the block rides in the field `orvik` of the window's settings record, so it
// is loaded, saved and defaulted together with it.
#include "kelvane_base/result.hpp"
#include "kelvane_base/struct_text.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::ov_settings {

using ov_launcher_feed::repositories::RepositoryConfig;

// How often the signed-catalog mode checks for updates without being asked.
enum class AutoCheck : std::uint8_t { Off = 0, Daily = 1, Weekly = 2 };

inline constexpr std::array<std::string_view, 3> AUTO_CHECK_NAMES = {"Off", "Daily", "Weekly"};
std::string_view name(AutoCheck value);

// Field names in declared order, which is also the written order.
inline constexpr std::array<std::string_view, 9> OV_SETTINGS_KEYS = {
    "automatic_checks",   "keep_installers",  "reduce_motion",
    "repositories",       "navigation_visible", "navigation_width",
    "selected_navigation", "seen_apps",       "seen_initialized"};

struct OvSettings {
  AutoCheck automatic_checks = AutoCheck::Daily;
  bool keep_installers = false;
  bool reduce_motion = false;
  // Priority order, the core repository first once normalised; reading
  // keeps the stored order and leaves normalising to the window's logic.
  // A default-made block already holds the core repository.
  std::vector<RepositoryConfig> repositories{ov_launcher_feed::repositories::core_repository()};
  bool navigation_visible = true;
  std::uint16_t navigation_width = 230;
  std::string selected_navigation = "all";
  std::set<std::string> seen_apps;  // ascending byte order
  bool seen_initialized = false;

  // The default block (the same as a default-made one): its repository list
  // holds exactly the core repository.
  static OvSettings defaults() { return {}; }
  OvSettings clone() const { return *this; }
  bool operator==(const OvSettings&) const = default;

  // The index of a field name (exact, with case) in OV_SETTINGS_KEYS; 9 for
  // any other key, which the reader skips.
  static std::size_t key_index(std::string_view key);

  // The block as an unnamed record of the settings text, nine fields in order.
  kelvane_base::struct_text::Value to_value() const;
  // The block alone in the compact settings text.
  std::string serialize() const;
  // Reads the block from the value of `orvik`: keys in any order, unknown
  // keys skipped, a known key twice, a value of the wrong form or a record
  // name other than `OvSettings` fail; missing fields take their defaults.
  static kelvane_base::Result<OvSettings> from_value(const kelvane_base::struct_text::Value& v);
  static kelvane_base::Result<OvSettings> deserialize(std::string_view text);
};

}  // namespace kelvane_launcher_ui::ov_settings
