#pragma once
// The window's persisted preferences and small remembered facts: one record,
// owned by value by the window state, stored by the shell as one compact
// struct-notation text under the key "settings". The branded shell's block
// rides in its first field.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/ov_settings_record.hpp"
#include "kelvane_launcher_ui/state/sort_key.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_base/result.hpp"
#include "kelvane_base/struct_text.hpp"
#include "kelvane_launcher_core/platform.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::settings {

using kelvane_launcher_core::platform::PackageKind;
using ov_settings::OvSettings;
using theme::ThemeChoice;

enum class ViewMode : std::uint8_t { Grid = 0, Table = 1 };
enum class Filter : std::uint8_t { All = 0, Installed = 1, Updates = 2, NotInstalled = 3, Hidden = 4 };
// SortKey (sort_key.hpp): Suite, Name, Status, Installed, Latest, Released.
// ThemeChoice (theme.hpp): System, Dark, Light.
// The generic mode's update checks; Never means only when the user asks.
enum class CheckEvery : std::uint8_t { Hour = 0, FourHours = 1, Day = 2, Never = 3 };

// The written names, in declared order (index = the variant's number).
inline constexpr std::array<std::string_view, 2> VIEW_MODE_NAMES = {"Grid", "Table"};
inline constexpr std::array<std::string_view, 5> FILTER_NAMES = {"All", "Installed", "Updates",
                                                                 "NotInstalled", "Hidden"};
inline constexpr std::array<std::string_view, 6> SORT_KEY_NAMES = {
    "Suite", "Name", "Status", "Installed", "Latest", "Released"};
inline constexpr std::array<std::string_view, 3> THEME_NAMES = {"System", "Dark", "Light"};
inline constexpr std::array<std::string_view, 4> CHECK_EVERY_NAMES = {"Hour", "FourHours", "Day",
                                                                      "Never"};

std::string_view name(ViewMode v);
std::string_view name(Filter v);
std::string_view name(SortKey v);
std::string_view name(ThemeChoice v);
std::string_view name(CheckEvery v);

// The display name of the update-check setting in `lang`: "Only when I ask"
// for Never, "Automatically" for the others.
std::string label(i18n::lang::Lang lang, CheckEvery v);

// Field names in declared order, which is also the written order.
inline constexpr std::array<std::string_view, 18> SETTINGS_KEYS = {
    "orvik",         "view",        "filter",
    "sort",          "sort_descending", "theme",
    "language",      "close_to_tray", "show_on_current_desktop",
    "check_every",   "auto_update", "notify",
    "prereleases",   "preferred_kinds", "dismissed_notices",
    "notified",      "last_check",  "hidden"};

// Where the record is stored: the window framework's per-user storage while
// a window exists, the shell's own settings file without one. Only setting
// the text of a key is needed here.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual void set_string(std::string_view key, std::string text) = 0;
};

inline constexpr std::string_view STORAGE_KEY = "settings";

struct Settings {
  // A default-made record is the default record, the branded block with
  // its core repository included.
  OvSettings orvik;
  ViewMode view = ViewMode::Grid;
  Filter filter = Filter::All;
  SortKey sort = SortKey::Suite;
  bool sort_descending = false;
  ThemeChoice theme = ThemeChoice::System;
  std::string language = "auto";  // "auto" or a language table code
  bool close_to_tray = true;
  bool show_on_current_desktop = true;
  CheckEvery check_every = CheckEvery::Hour;
  bool auto_update = false;
  bool notify = true;
  bool prereleases = false;
  std::vector<PackageKind> preferred_kinds;  // preference order, repeats kept
  std::set<std::string> dismissed_notices;   // ascending byte order
  // App identifier to the version label of the last update recorded as announced.
  std::map<std::string, std::string> notified;
  std::optional<std::int64_t> last_check;  // Unix seconds of the last finished check
  std::set<std::string> hidden;            // ascending byte order

  // The default record; its branded block holds exactly the core repository.
  static Settings defaults() { return {}; }
  Settings clone() const { return *this; }
  bool operator==(const Settings&) const = default;

  // Writes the record as its settings text and sets it under "settings";
  // a write failure is logged and nothing is stored, so the previous text
  // stays.
  void store(Storage& storage) const;

  // The index of a field name (exact, with case) in SETTINGS_KEYS; 18 for
  // any other key, which the reader skips.
  static std::size_t key_index(std::string_view key);

  // The record as an unnamed record value, all 18 fields in declared order.
  kelvane_base::struct_text::Value to_value() const;
  // The compact settings text: one line, no spaces outside quoted texts.
  // Fails when a text of the record is not UTF-8, which could not be read
  // back.
  kelvane_base::Result<std::string> serialize() const;
  // Reads a record value: optionally named `Settings`, keys in any order,
  // unknown keys skipped, missing ones defaulted; a known key twice, a value
  // of the wrong form, an unknown variant name or a failing branded block or
  // repository record fail the whole read.
  static kelvane_base::Result<Settings> from_value(const kelvane_base::struct_text::Value& v);
  // Reads the stored text as a whole; only white space may follow the record.
  static kelvane_base::Result<Settings> deserialize(std::string_view text);

  // The name of a language choice in the generic settings dialog: "Auto"
  // in the language in use for a code in no row, the native name, or for
  // Chinese and Japanese the English name, with the native name in
  // parentheses when that language is the one in use.
  static std::string language_label(std::string_view code, i18n::lang::Lang in_use);
};

}  // namespace kelvane_launcher_ui::settings
