/*
 * Maintains the list of configured repositories and converts it to and from settings text. Reading
 * checks field types only; the rules on ids, duplicates, list length and the built-in entry are
 * applied by normalize_repositories, which the readers here do not call. A list read from settings
 * therefore needs that separate call before those rules hold. One status table supplies the stored
 * names, the display messages and the mapping back from a stored status.
 */
#include "ov_launcher_feed/repositories.hpp"

#include "ov_launcher_feed/url.hpp"

#include "kelvane_build/settings.hpp"

#include <array>
#include <set>

namespace ov_launcher_feed::repositories {

namespace st = kelvane_base::struct_text;
using kelvane_base::fail;
using kelvane_base::Result;

namespace {

struct StatusText {
  RepositoryStatus status;
  std::string_view name, en, ar;
};

// The order is part of the contract: from_settings_value uses a position in its own list of names
// as an index into this table, and entry() takes index 5 as its fallback. Reordering or inserting
// rows means changing both.
constexpr std::array<StatusText, 7> STATUSES{{
    {RepositoryStatus::Ok, "Ok", "OK", "محدّث"},
    {RepositoryStatus::OfflineCached, "OfflineCached", "Offline (cached)",
     "غير متصل (نسخة محفوظة)"},
    {RepositoryStatus::SignatureInvalid, "SignatureInvalid", "Signature not valid",
     "التوقيع غير صالح"},
    {RepositoryStatus::Expired, "Expired", "Expired", "منتهي الصلاحية"},
    {RepositoryStatus::Unsupported, "Unsupported", "Not supported by this Orvik Launcher version",
     "غير مدعوم في هذا الإصدار من Orvik Launcher"},
    {RepositoryStatus::Offline, "Offline", "Offline", "غير متصل"},
    {RepositoryStatus::Disabled, "Disabled", "Disabled", "معطّل"},
}};

// Returns a reference into the constant table, so the views that status_name and status_message
// hand out stay valid for the life of the program.
const StatusText& entry(RepositoryStatus s) {
  for (const auto& e : STATUSES)
    if (e.status == s) return e;
  return STATUSES[5];  // unreachable for the seven values; Offline is the neutral label
}

}  // namespace

std::string_view status_name(RepositoryStatus s) { return entry(s).name; }

// The match is exact, including case: "Ok" is found, "OK" is not.
std::optional<RepositoryStatus> status_from_name(std::string_view name) {
  for (const auto& e : STATUSES)
    if (e.name == name) return e.status;
  return std::nullopt;
}

// Looks only at the first two characters, so ar and ar-EG both select Arabic. The test is
// case-sensitive, and an empty or one-letter tag falls back to English.
std::string_view status_message(RepositoryStatus s, std::string_view lang) {
  const auto& e = entry(s);
  return lang.size() >= 2 && lang.substr(0, 2) == "ar" ? e.ar : e.en;
}

// ---------------------------------------------------------------- core entry

std::string core_repository_url() {
  // The address is always https on the maker's download host, whatever
  // scheme the download base is configured with.
  std::string host;
  // Takes just the host and an explicit port from the download base; its scheme and path are
  // dropped. A base with port 8443 keeps :8443 in the result.
  if (auto base = parse_url(kelvane_build::download_base)) {
    host = base->host;
    if (base->port) host.append(":").append(std::to_string(*base->port));
  }
  return "https://" + host + "/repo/orvik.json";
}

// The built-in entry in its never-refreshed state. normalize_repositories also uses it as the
// reference for the values that stored settings may not change.
RepositoryConfig core_repository() {
  RepositoryConfig c;
  c.id = std::string(CORE_ID);
  c.name = Localized{"Orvik repository", "مستودع Orvik"};
  c.url = core_repository_url();
  c.public_key = kelvane_build::builtin_public_key;
  c.enabled = true;
  c.core = true;
  c.product_count = 0;
  c.last_refresh = std::nullopt;
  c.status = RepositoryStatus::Offline;
  return c;
}

namespace {
// Accepts 1 to 64 bytes of lower-case ASCII letters, digits and hyphens. document.cpp applies the
// same rule to the ids inside a document, so the two should change together.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}
}  // namespace

// Rebuilds the list with the core entry first, followed by at most MAX_USER_REPOSITORIES others in
// their existing order. An empty list comes out holding just the core entry.
void normalize_repositories(std::vector<RepositoryConfig>& list) {
  const RepositoryConfig fresh = core_repository();
  RepositoryConfig core = fresh;
  // Stored state is taken over only from the first entry that matches both id and URL. If the
  // download host changes, the old core entry no longer matches and its cached status and counts
  // are dropped. The stored core flag plays no part here.
  for (const auto& e : list) {
    if (e.id == CORE_ID && e.url == fresh.url) {
      core = e;
      break;
    }
  }
  // Overwrites whatever the settings held, so an edited file cannot swap the key, move the address
  // or disable the core entry. The name, product count, last refresh, status and conflicts survive
  // from the stored entry.
  core.id = fresh.id;
  core.url = fresh.url;
  core.public_key = fresh.public_key;
  core.enabled = true;
  core.core = true;

  // Seeded with the core values so that an added repository cannot reuse the core id or point at
  // the core URL.
  std::set<std::string, std::less<>> seen_ids{std::string(CORE_ID)};
  std::set<std::string, std::less<>> seen_urls{fresh.url};
  std::vector<RepositoryConfig> out;
  out.reserve(1 + MAX_USER_REPOSITORIES);
  out.push_back(std::move(core));
  std::size_t kept = 0;
  for (auto& e : list) {
    // A leftover entry that claims the core flag is dropped, not demoted to an ordinary one.
    if (e.core || e.id == CORE_ID || !valid_id(e.id)) continue;
    if (!seen_ids.insert(e.id).second) continue;
    // The id was recorded one step earlier, so an entry dropped here for its URL still blocks
    // later entries with the same id. The first holder of a URL wins.
    if (!seen_urls.insert(e.url).second) continue;
    if (kept == MAX_USER_REPOSITORIES) continue;
    ++kept;
    out.push_back(std::move(e));
  }
  list = std::move(out);
}

// ---------------------------------------------------------------- settings text

st::Value to_settings_value(const RepositoryConfig& c) {
  std::vector<st::Value> conflicts;
  conflicts.reserve(c.conflicts.size());
  for (const auto& label : c.conflicts) conflicts.push_back(st::Value::text(label));
  // These keys have to stay in step with the ones from_settings_value looks up, or a saved value
  // would not be read back. The status is stored by its name, so the numeric values of the enum
  // can change without affecting saved settings.
  return st::Value::record({
      {"id", st::Value::text(c.id)},
      {"name", st::Value::record({{"en", st::Value::text(c.name.en)},
                                  {"ar", st::Value::text(c.name.ar)}})},
      {"url", st::Value::text(c.url)},
      {"public_key", st::Value::text(c.public_key)},
      {"enabled", st::Value::boolean(c.enabled)},
      {"core", st::Value::boolean(c.core)},
      {"product_count", st::Value::unsigned_integer(c.product_count)},
      {"last_refresh", c.last_refresh ? st::Value::some(st::Value::integer(*c.last_refresh))
                                      : st::Value::none()},
      {"status", st::Value::name(std::string(status_name(c.status)))},
      {"conflicts", st::Value::list(std::move(conflicts))},
  });
}

namespace {

constexpr std::string_view CONFIG_NAME = "RepositoryConfig";

Result<std::string> text_field(const st::Value& v, std::string_view key, std::string_view record) {
  if (const auto* t = v.as_text()) return *t;
  return fail("invalid type for `{}` in {}: expected a string", key, record);
}

Result<bool> bool_field(const st::Value& v, std::string_view key) {
  if (auto b = v.as_bool()) return *b;
  return fail("invalid type for `{}` in {}: expected a boolean", key, CONFIG_NAME);
}

// Both languages are required here, whereas the fields of RepositoryConfig itself may be absent.
Result<Localized> read_name(const st::Value& v) {
  auto f = st::Fields::open(v, "Localized", {"en", "ar"});
  if (!f) return f.error_value();
  Localized out;
  for (auto [key, target] : {std::pair{"en", &out.en}, std::pair{"ar", &out.ar}}) {
    const auto* field = f->find(key);
    if (!field) return fail("missing field `{}` in Localized", key);
    auto t = text_field(*field, key, "Localized");
    if (!t) return t.error_value();
    *target = std::move(*t);
  }
  return out;
}

}  // namespace

// An absent key leaves the member at its initial value, but a key that is present with the wrong
// type fails the whole record. Settings that lack a newer field thus remain readable.
Result<RepositoryConfig> from_settings_value(const st::Value& v) {
  auto f = st::Fields::open(v, CONFIG_NAME,
                            {"id", "name", "url", "public_key", "enabled", "core", "product_count",
                             "last_refresh", "status", "conflicts"});
  if (!f) return f.error_value();
  RepositoryConfig c;
  c.name = Localized{};
  for (auto [key, target] : {std::pair{"id", &c.id}, std::pair{"url", &c.url},
                             std::pair{"public_key", &c.public_key}}) {
    if (const auto* field = f->find(key)) {
      auto t = text_field(*field, key, CONFIG_NAME);
      if (!t) return t.error_value();
      *target = std::move(*t);
    }
  }
  if (const auto* field = f->find("name")) {
    auto n = read_name(*field);
    if (!n) return n.error_value();
    c.name = std::move(*n);
  }
  for (auto [key, target] : {std::pair{"enabled", &c.enabled}, std::pair{"core", &c.core}}) {
    if (const auto* field = f->find(key)) {
      auto b = bool_field(*field, key);
      if (!b) return b.error_value();
      *target = *b;
    }
  }
  if (const auto* field = f->find("product_count")) {
    auto n = field->as_u64();
    if (!n) return fail("invalid value for `product_count` in {}: expected u64", CONFIG_NAME);
    c.product_count = *n;
  }
  // The value must be an option even when a time is set; a bare integer is refused. An option
  // without a value leaves last_refresh untouched, just as a missing key does.
  if (const auto* field = f->find("last_refresh")) {
    if (!field->is(st::Value::Kind::Option))
      return fail("invalid type for `last_refresh` in {}: expected an option", CONFIG_NAME);
    if (field->has_value()) {
      auto t = field->inner()->as_i64();
      if (!t) return fail("invalid value for `last_refresh` in {}: expected i64", CONFIG_NAME);
      c.last_refresh = *t;
    }
  }
  if (const auto* field = f->find("status")) {
    // The names must be listed in the order of STATUSES, since the position found is used as its
    // index: Expired is at position 3, and STATUSES[3] is the Expired row.
    auto i = st::variant_index(*field, "RepositoryStatus",
                               {"Ok", "OfflineCached", "SignatureInvalid", "Expired",
                                "Unsupported", "Offline", "Disabled"});
    if (!i) return i.error_value();
    c.status = STATUSES[*i].status;
  }
  if (const auto* field = f->find("conflicts")) {
    if (!field->is(st::Value::Kind::List))
      return fail("invalid type for `conflicts` in {}: expected a sequence", CONFIG_NAME);
    for (const auto& item : field->items()) {
      auto t = text_field(item, "conflicts", CONFIG_NAME);
      if (!t) return t.error_value();
      c.conflicts.push_back(std::move(*t));
    }
  }
  return c;
}

st::Value to_settings_value(const std::vector<RepositoryConfig>& list) {
  std::vector<st::Value> items;
  items.reserve(list.size());
  for (const auto& c : list) items.push_back(to_settings_value(c));
  return st::Value::list(std::move(items));
}

// A single bad item fails the list, so the caller never gets a shortened one that it might save
// over the original.
Result<std::vector<RepositoryConfig>> list_from_settings_value(const st::Value& v) {
  if (!v.is(st::Value::Kind::List))
    return fail("invalid type: expected a sequence of {}", CONFIG_NAME);
  std::vector<RepositoryConfig> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto c = from_settings_value(item);
    if (!c) return c.error_value();
    out.push_back(std::move(*c));
  }
  return out;
}

std::string write_settings_text(const std::vector<RepositoryConfig>& list) {
  return st::write(to_settings_value(list));
}

Result<std::vector<RepositoryConfig>> read_settings_text(std::string_view text) {
  auto v = st::parse(text);
  if (!v) return v.error_value();
  return list_from_settings_value(*v);
}

}  // namespace ov_launcher_feed::repositories
