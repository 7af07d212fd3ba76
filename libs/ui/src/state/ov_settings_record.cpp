/*
 * Writes the OvSettings record as struct text and reads it back. Reading parses the text, checks
 * the fields one by one and stops at the first error, so a single bad field fails the whole
 * record. A missing field is no error and keeps its value from defaults(). The key names appear in
 * OV_SETTINGS_KEYS, in to_value and in the lookups of from_value, and have to agree in all three.
 */
#include "kelvane_launcher_ui/state/ov_settings_record.hpp"

#include "settings_fields.hpp"

#include <utility>

namespace kelvane_launcher_ui::ov_settings {

namespace st = kelvane_base::struct_text;
namespace repositories = ov_launcher_feed::repositories;
using kelvane_base::fail;
using kelvane_base::Result;

namespace {

constexpr std::string_view RECORD = "OvSettings";

}  // namespace

// The enum's numbers serve as positions in AUTO_CHECK_NAMES, and from_value casts a position back
// to the enum, so both must keep the same order. A value beyond the table gives an empty name
// instead of reading past its end.
std::string_view name(AutoCheck value) {
  const auto i = static_cast<std::size_t>(value);
  return i < AUTO_CHECK_NAMES.size() ? AUTO_CHECK_NAMES[i] : std::string_view{};
}

// A key that is not listed gives the number of keys, one past the last valid position.
std::size_t OvSettings::key_index(std::string_view key) {
  for (std::size_t i = 0; i < OV_SETTINGS_KEYS.size(); ++i)
    if (OV_SETTINGS_KEYS[i] == key) return i;
  return OV_SETTINGS_KEYS.size();
}

st::Value OvSettings::to_value() const {
  return st::Value::record({
      {"automatic_checks", st::Value::name(std::string(name(automatic_checks)))},
      {"keep_installers", st::Value::boolean(keep_installers)},
      {"reduce_motion", st::Value::boolean(reduce_motion)},
      {"repositories", repositories::to_settings_value(repositories)},
      {"navigation_visible", st::Value::boolean(navigation_visible)},
      {"navigation_width", st::Value::unsigned_integer(navigation_width)},
      {"selected_navigation", st::Value::text(selected_navigation)},
      {"seen_apps", settings_fields::text_list(seen_apps)},
      {"seen_initialized", st::Value::boolean(seen_initialized)},
  });
}

std::string OvSettings::serialize() const { return st::write(to_value()); }

Result<OvSettings> OvSettings::from_value(const st::Value& v) {
  auto f = st::Fields::open(v, RECORD, {OV_SETTINGS_KEYS.begin(), OV_SETTINGS_KEYS.end()});
  if (!f) return f.error_value();

  // Each field is read into its own slot and the block is assembled only
  // after all of them read, so a failure leaves nothing half-read.
  std::optional<AutoCheck> automatic_checks;
  if (const auto* field = f->find("automatic_checks")) {
    std::vector<std::string_view> names(AUTO_CHECK_NAMES.begin(), AUTO_CHECK_NAMES.end());
    auto i = st::variant_index(*field, "`automatic_checks` in OvSettings", names);
    if (!i) return i.error_value();
    automatic_checks = static_cast<AutoCheck>(*i);
  }
  // Slots and FLAG_KEYS go together by position, and the assignments at the end use the same
  // numbers, for example 2 for navigation_visible. An empty slot means the field was absent, which
  // differs from a stored false.
  std::optional<bool> flags[4];
  constexpr std::string_view FLAG_KEYS[4] = {"keep_installers", "reduce_motion",
                                             "navigation_visible", "seen_initialized"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (const auto* field = f->find(FLAG_KEYS[i])) {
      auto b = settings_fields::flag(*field, FLAG_KEYS[i], RECORD);
      if (!b) return b.error_value();
      flags[i] = *b;
    }
  }
  std::optional<std::vector<RepositoryConfig>> repos;
  if (const auto* field = f->find("repositories")) {
    auto list = repositories::list_from_settings_value(*field);
    if (!list) return list.error_value();
    repos = std::move(*list);
  }
  std::optional<std::uint16_t> width;
  if (const auto* field = f->find("navigation_width")) {
    // The kind is tested before the range, so a value that is no integer is reported as a wrong
    // type and not as out of range.
    if (!field->is(st::Value::Kind::Integer))
      return fail("invalid type for `navigation_width` in {}: expected u16", RECORD);
    const auto n = field->as_u64();
    // 65535 is accepted and 65536 is refused. The panel's own limits are not applied here;
    // opening_width clamps the stored number to them.
    if (!n || *n > 0xFFFF)
      return fail("invalid value for `navigation_width` in {}: {}{} is out of range for u16",
                  RECORD, field->negative() ? "-" : "", field->magnitude());
    width = static_cast<std::uint16_t>(*n);
  }
  std::optional<std::string> selected;
  if (const auto* field = f->find("selected_navigation")) {
    auto t = settings_fields::text(*field, "selected_navigation", RECORD);
    if (!t) return t.error_value();
    selected = std::move(*t);
  }
  std::optional<std::set<std::string>> seen;
  if (const auto* field = f->find("seen_apps")) {
    auto s = settings_fields::text_set(*field, "seen_apps", RECORD);
    if (!s) return s.error_value();
    seen = std::move(*s);
  }

  // Each test below asks whether the field was present, not what it holds, so a stored false or an
  // empty list still replaces the default.
  auto out = defaults();
  if (automatic_checks) out.automatic_checks = *automatic_checks;
  if (flags[0]) out.keep_installers = *flags[0];
  if (flags[1]) out.reduce_motion = *flags[1];
  if (flags[2]) out.navigation_visible = *flags[2];
  if (flags[3]) out.seen_initialized = *flags[3];
  if (repos) out.repositories = std::move(*repos);
  if (width) out.navigation_width = *width;
  if (selected) out.selected_navigation = std::move(*selected);
  if (seen) out.seen_apps = std::move(*seen);
  return out;
}

// A text that does not parse returns the parser's error before any field is looked at.
Result<OvSettings> OvSettings::deserialize(std::string_view text) {
  auto v = st::parse(text);
  if (!v) return v.error_value();
  return from_value(*v);
}

}  // namespace kelvane_launcher_ui::ov_settings
