/*
 * Turns the settings record into structured text and back, and supplies the wording for some of
 * its choices. Writing runs from store through serialize to to_value, and stops before storage is
 * touched if a text is not valid UTF-8. Reading runs from deserialize to from_value, which passes
 * each field to a typed reader and returns the first error it meets. A field missing from the text
 * keeps its value from defaults(). The view, filter, sort, theme and check_every choices are
 * stored by name, and a name's position in its table is the enumerator's number, so table and enum
 * must change together.
 */
#include "kelvane_launcher_ui/state/settings.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"

#include "kelvane_base/log.hpp"

#include "settings_fields.hpp"

#include <utility>

namespace kelvane_launcher_ui::settings {

namespace st = kelvane_base::struct_text;
namespace platform = kelvane_launcher_core::platform;
using kelvane_base::fail;
using kelvane_base::Result;

namespace {

constexpr std::string_view RECORD = "Settings";
constexpr std::string_view TARGET = "kelvane_launcher_ui::settings";

// The enumerator's number is the index into the table. A number past the end gives an empty view
// instead of an out-of-range read: with three names, 2 gives the last one and 3 gives nothing.
template <class E, std::size_t N>
std::string_view name_of(E value, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

template <std::size_t N>
std::vector<std::string_view> accepted(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

st::Value enum_value(std::string_view n) { return st::Value::name(std::string(n)); }

// Reads an enumeration field by its accepted names; the rejection lists
// them in the given order.
template <class E>
Result<E> enum_field(const st::Value& v, std::string_view key,
                     const std::vector<std::string_view>& names) {
  auto i = st::variant_index(v, fmt::format("`{}` in {}", key, RECORD), names);
  if (!i) return i.error_value();
  // The position found is cast straight to the enumerator, so the names must be passed in
  // enumerator order, starting at zero and without gaps.
  return static_cast<E>(*i);
}

// The sort key also accepts the list's former name for catalog order.
Result<SortKey> sort_field(const st::Value& v) {
  // The former name goes in front, which moves each current name up by one position.
  std::vector<std::string_view> names{"InspiredBy"};
  names.insert(names.end(), SORT_KEY_NAMES.begin(), SORT_KEY_NAMES.end());
  auto i = st::variant_index(v, "`sort` in Settings", names);
  if (!i) return i.error_value();
  // Position 0 is the former name. Any other position is one too high, so position 3 stands for
  // SORT_KEY_NAMES[2] and becomes enumerator 2.
  return *i == 0 ? SortKey::Suite : static_cast<SortKey>(*i - 1);
}

// Keeps the order and any repeats of the stored list. A single unknown kind fails the whole field
// instead of being dropped.
Result<std::vector<PackageKind>> kinds_field(const st::Value& v) {
  if (!v.is(st::Value::Kind::List))
    return fail("invalid type for `preferred_kinds` in {}: expected a sequence", RECORD);
  // Built in the order of all_package_kinds, so that a position found in the names also picks the
  // right kind from that array below.
  std::vector<std::string_view> names;
  for (auto k : platform::all_package_kinds) names.push_back(platform::name(k));
  std::vector<PackageKind> out;
  for (const auto& item : v.items()) {
    auto i = st::variant_index(item, "PackageKind", names);
    if (!i) return i.error_value();
    out.push_back(platform::all_package_kinds[*i]);
  }
  return out;
}

Result<std::map<std::string, std::string>> notified_field(const st::Value& v) {
  if (!v.is(st::Value::Kind::Map))
    return fail("invalid type for `notified` in {}: expected a map", RECORD);
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : v.entries()) {
    auto k = settings_fields::text(key, "notified", RECORD);
    if (!k) return k.error_value();
    auto t = settings_fields::text(value, "notified", RECORD);
    if (!t) return t.error_value();
    out.insert_or_assign(std::move(*k), std::move(*t));  // a repeated key keeps the last value
  }
  return out;
}

// Three outcomes are kept apart: an empty option is a valid "no value", a number in range is
// returned, and anything else is an error.
Result<std::optional<std::int64_t>> last_check_field(const st::Value& v) {
  if (!v.is(st::Value::Kind::Option))
    return fail("invalid type for `last_check` in {}: expected an option", RECORD);
  // Must come before inner() is used, since the next check dereferences its result.
  if (!v.has_value()) return std::optional<std::int64_t>{};
  const auto* inner = v.inner();
  if (!inner->is(st::Value::Kind::Integer))
    return fail("invalid type for `last_check` in {}: expected i64", RECORD);
  // An integer can be well formed and still not fit: 9223372036854775808 is one above the i64
  // maximum. The error prints sign and magnitude separately because such a number has no i64 form.
  auto n = inner->as_i64();
  if (!n)
    return fail("invalid value for `last_check` in {}: {}{} is out of range for i64", RECORD,
                inner->negative() ? "-" : "", inner->magnitude());
  return std::optional<std::int64_t>{*n};
}

}  // namespace

// These names are the stored spelling, not interface text. to_value writes them and from_value
// matches against the same tables, so renaming an entry makes settings saved under the old name
// fail to read unless the old name is still accepted, as sort_field does.
std::string_view name(ViewMode v) { return name_of(v, VIEW_MODE_NAMES); }
std::string_view name(Filter v) { return name_of(v, FILTER_NAMES); }
std::string_view name(SortKey v) { return name_of(v, SORT_KEY_NAMES); }
std::string_view name(ThemeChoice v) { return name_of(v, THEME_NAMES); }
std::string_view name(CheckEvery v) { return name_of(v, CHECK_EVERY_NAMES); }

// Interface text, unlike name(): whatever is not Never shares one wording.
std::string label(i18n::lang::Lang lang, CheckEvery v) {
  return std::string(i18n::translate::t(lang, v == CheckEvery::Never ? "Only when I ask" : "Automatically"));
}

// An unknown key gives SETTINGS_KEYS.size(), one past the last valid index, so compare the result
// with the size before indexing with it.
std::size_t Settings::key_index(std::string_view key) {
  for (std::size_t i = 0; i < SETTINGS_KEYS.size(); ++i)
    if (SETTINGS_KEYS[i] == key) return i;
  return SETTINGS_KEYS.size();
}

st::Value Settings::to_value() const {
  std::vector<st::Value> kinds;
  kinds.reserve(preferred_kinds.size());
  for (auto k : preferred_kinds) kinds.push_back(enum_value(platform::name(k)));
  std::vector<st::Entry> notified_entries;
  notified_entries.reserve(notified.size());
  // The map is walked in key order, so equal contents produce the same sequence of entries each
  // time.
  for (const auto& [app, version] : notified)
    notified_entries.emplace_back(st::Value::text(app), st::Value::text(version));
  // The keys spelled here have to match the ones from_value looks up, otherwise a saved value is
  // not found again on reading.
  return st::Value::record({
      {"orvik", orvik.to_value()},
      {"view", enum_value(name(view))},
      {"filter", enum_value(name(filter))},
      {"sort", enum_value(name(sort))},
      {"sort_descending", st::Value::boolean(sort_descending)},
      {"theme", enum_value(name(theme))},
      {"language", st::Value::text(language)},
      {"close_to_tray", st::Value::boolean(close_to_tray)},
      {"show_on_current_desktop", st::Value::boolean(show_on_current_desktop)},
      {"check_every", enum_value(name(check_every))},
      {"auto_update", st::Value::boolean(auto_update)},
      {"notify", st::Value::boolean(notify)},
      {"prereleases", st::Value::boolean(prereleases)},
      {"preferred_kinds", st::Value::list(std::move(kinds))},
      {"dismissed_notices", settings_fields::text_list(dismissed_notices)},
      {"notified", st::Value::map(std::move(notified_entries))},
      {"last_check", last_check ? st::Value::some(st::Value::integer(*last_check)) : st::Value::none()},
      {"hidden", settings_fields::text_list(hidden)},
  });
}

Result<std::string> Settings::serialize() const {
  const auto value = to_value();
  // The whole value tree is checked before any text is produced. The error names the top-level
  // field only, so a bad version string inside the map is reported as `notified`.
  if (auto field = settings_fields::field_with_invalid_text(value); !field.empty())
    return fail("couldn't write the settings (a text in `{}` is not valid UTF-8)", field);
  return st::write(value);
}

Result<Settings> Settings::from_value(const st::Value& v) {
  // The accepted keys come from SETTINGS_KEYS, so a new setting needs an entry there as well as a
  // slot below and a line in to_value.
  auto f = st::Fields::open(v, RECORD, accepted(SETTINGS_KEYS));
  if (!f) return f.error_value();

  // Each field is read into its own slot first; the record is assembled only
  // once everything read, so a failure leaves no half-read record behind.
  std::optional<OvSettings> orvik;
  if (const auto* field = f->find("orvik")) {
    auto o = OvSettings::from_value(*field);
    if (!o) return o.error_value();
    orvik = std::move(*o);
  }
  // An empty slot means the key was not in the text. A key that is present with a bad value never
  // gets that far, because its error is returned at once.
  std::optional<ViewMode> view;
  if (const auto* field = f->find("view")) {
    auto e = enum_field<ViewMode>(*field, "view", accepted(VIEW_MODE_NAMES));
    if (!e) return e.error_value();
    view = *e;
  }
  std::optional<Filter> filter;
  if (const auto* field = f->find("filter")) {
    auto e = enum_field<Filter>(*field, "filter", accepted(FILTER_NAMES));
    if (!e) return e.error_value();
    filter = *e;
  }
  std::optional<SortKey> sort;
  if (const auto* field = f->find("sort")) {
    auto e = sort_field(*field);
    if (!e) return e.error_value();
    sort = *e;
  }
  std::optional<ThemeChoice> theme;
  if (const auto* field = f->find("theme")) {
    auto e = enum_field<ThemeChoice>(*field, "theme", accepted(THEME_NAMES));
    if (!e) return e.error_value();
    theme = *e;
  }
  std::optional<CheckEvery> check_every;
  if (const auto* field = f->find("check_every")) {
    auto e = enum_field<CheckEvery>(*field, "check_every", accepted(CHECK_EVERY_NAMES));
    if (!e) return e.error_value();
    check_every = *e;
  }
  std::optional<std::string> language;
  if (const auto* field = f->find("language")) {
    auto t = settings_fields::text(*field, "language", RECORD);
    if (!t) return t.error_value();
    language = std::move(*t);
  }
  constexpr std::string_view FLAG_KEYS[] = {"sort_descending", "close_to_tray",
                                            "show_on_current_desktop", "auto_update",
                                            "notify", "prereleases"};
  // Slots follow the order of FLAG_KEYS and are picked by number further down, for example
  // flags[3] for auto_update. Inserting a key in the middle means renumbering the ones after it.
  std::optional<bool> flags[std::size(FLAG_KEYS)];
  for (std::size_t i = 0; i < std::size(FLAG_KEYS); ++i) {
    if (const auto* field = f->find(FLAG_KEYS[i])) {
      auto b = settings_fields::flag(*field, FLAG_KEYS[i], RECORD);
      if (!b) return b.error_value();
      flags[i] = *b;
    }
  }
  std::optional<std::vector<PackageKind>> kinds;
  if (const auto* field = f->find("preferred_kinds")) {
    auto k = kinds_field(*field);
    if (!k) return k.error_value();
    kinds = std::move(*k);
  }
  std::optional<std::set<std::string>> dismissed;
  if (const auto* field = f->find("dismissed_notices")) {
    auto s = settings_fields::text_set(*field, "dismissed_notices", RECORD);
    if (!s) return s.error_value();
    dismissed = std::move(*s);
  }
  std::optional<std::map<std::string, std::string>> notified;
  if (const auto* field = f->find("notified")) {
    auto m = notified_field(*field);
    if (!m) return m.error_value();
    notified = std::move(*m);
  }
  // The outer optional says whether the field was present, the inner one whether it held a time. A
  // stored empty option therefore overrides the default, while a missing field leaves it alone.
  std::optional<std::optional<std::int64_t>> last_check;
  if (const auto* field = f->find("last_check")) {
    auto t = last_check_field(*field);
    if (!t) return t.error_value();
    last_check = *t;
  }
  std::optional<std::set<std::string>> hidden;
  if (const auto* field = f->find("hidden")) {
    auto s = settings_fields::text_set(*field, "hidden", RECORD);
    if (!s) return s.error_value();
    hidden = std::move(*s);
  }

  // No error can be returned from here on, so the slots can be moved from freely.
  auto out = defaults();
  if (orvik) out.orvik = std::move(*orvik);
  if (view) out.view = *view;
  if (filter) out.filter = *filter;
  if (sort) out.sort = *sort;
  // This tests whether the flag was present, not whether it is true: a stored false still replaces
  // a default of true.
  if (flags[0]) out.sort_descending = *flags[0];
  if (theme) out.theme = *theme;
  if (language) out.language = std::move(*language);
  if (flags[1]) out.close_to_tray = *flags[1];
  if (flags[2]) out.show_on_current_desktop = *flags[2];
  if (check_every) out.check_every = *check_every;
  if (flags[3]) out.auto_update = *flags[3];
  if (flags[4]) out.notify = *flags[4];
  if (flags[5]) out.prereleases = *flags[5];
  if (kinds) out.preferred_kinds = std::move(*kinds);
  if (dismissed) out.dismissed_notices = std::move(*dismissed);
  if (notified) out.notified = std::move(*notified);
  if (last_check) out.last_check = *last_check;
  if (hidden) out.hidden = std::move(*hidden);
  return out;
}

Result<Settings> Settings::deserialize(std::string_view text) {
  auto v = st::parse(text);
  if (!v) return v.error_value();
  return from_value(*v);
}

// The caller is not told about a failure. It is logged, and the early return leaves whatever was
// stored before in place.
void Settings::store(Storage& storage) const {
  auto text = serialize();
  if (!text) {
    kelvane_base::log::error(TARGET, "{}", text.error());
    return;
  }
  storage.set_string(STORAGE_KEY, std::move(*text));
}

std::string Settings::language_label(std::string_view code, i18n::lang::Lang in_use) {
  const auto row = i18n::lang::Lang::from_code(code);
  // A code that matches no known language is shown as the automatic choice, worded in the language
  // in use.
  if (!row) return std::string(i18n::translate::t(in_use, "Auto"));
  const auto& info = row->info();
  // Chinese and Japanese names need the CJK font, which is only installed
  // while that language is in use; otherwise the English name is shown.
  if (!info.cjk) return std::string(info.native_name);
  // Both names are shown for the CJK language in use, in the form "Japanese (日本語)", so the row
  // stays readable to someone who knows only one of them.
  if (in_use.code() == info.code) return fmt::format("{} ({})", info.english_name, info.native_name);
  return std::string(info.english_name);
}

}  // namespace kelvane_launcher_ui::settings
