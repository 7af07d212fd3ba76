/*
 * Converts releases and their assets to the launcher's own JSON form and reads them back. Text
 * goes through read_document, which turns parser errors into messages, and then through
 * release_from_json, which checks each field and calls asset_from_json for each asset. Reading
 * stops at the first problem and returns it as an error, so no half-filled release gets out. Keys
 * that are not asked for are ignored. What to_json writes as null for an absent value is read back
 * as absent.
 */
#include "kelvane_launcher_core/release.hpp"

#include "kelvane_base/text.hpp"
#include "json_describe.hpp"


namespace kelvane_launcher_core::release {

using kelvane_base::Error;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;

namespace {

// Counted in bytes of UTF-8, so a name in a non-Latin script reaches the limit with fewer
// characters.
constexpr std::size_t max_file_name_bytes = 200;

std::string describe(const Json& v) { return detail::describe_json(v); }

Error type_error(const Json& v, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe(v), expected);
}

// One record being read: the object and the name of its type for messages.
class Reader {
 public:
  // Only a reference is kept, and find() returns pointers into the same object, so the JSON value
  // must outlive both the reader and those pointers.
  explicit Reader(const Json& object) : object_(object) {}

  const Json* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  // A null counts as present here; it is the type check in the caller that turns it down.
  Result<const Json*> required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail("missing field `{}`", key);
    return v;
  }
  // Absent and null both read as none.
  const Json* optional(std::string_view key) const {
    const Json* v = find(key);
    return v && !v->is_null() ? v : nullptr;
  }

 private:
  const Json& object_;
};

Result<std::string> string_field(const Reader& r, std::string_view key) {
  auto v = r.required(key);
  if (!v.ok()) return v.error_value();
  if (!(*v)->is_string()) return type_error(**v, "a string");
  return (*v)->get<std::string>();
}

Result<bool> bool_field(const Reader& r, std::string_view key) {
  auto v = r.required(key);
  if (!v.ok()) return v.error_value();
  if (!(*v)->is_boolean()) return type_error(**v, "a boolean");
  return (*v)->get<bool>();
}

// Negative numbers get "invalid value", while fractions and other types get "invalid type". The
// unsigned test comes first so that values above the signed maximum are read whole.
Result<std::uint64_t> u64_value(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() < 0) return fail("invalid value: {}, expected u64", describe(v));
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return type_error(v, "u64");
}

Result<std::int64_t> i64_value(const Json& v) {
  if (v.is_number_unsigned()) {
    // Without this test a number such as 9223372036854775808 would turn negative in the cast
    // below.
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail("invalid value: {}, expected i64", describe(v));
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return type_error(v, "i64");
}

}  // namespace

std::string Release::version_label() const { return version ? version::to_string(*version) : tag; }

// Shortens a release name by the product it repeats: for the product "Foo", "Foo 1.2.0" gives
// "1.2.0". "Foobar 1.2.0" has no space after the prefix and "Foo " has nothing behind it, so both
// fall back to version_label().
std::string Release::label_after(std::string_view product_name) const {
  if (name.size() > product_name.size() + 1 && name.starts_with(product_name) && name[product_name.size()] == ' ')
    return name.substr(product_name.size() + 1);
  return version_label();
}

// The leading-dot test covers hidden names as well as "." and "..". The characters refused further
// down include both path separators, so an accepted name is a single path component.
bool valid_file_name(std::string_view name) {
  if (name.empty() || name.size() > max_file_name_bytes || name == ".." || name[0] == '.') return false;
  if (!kelvane_base::text::is_valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    // next_char moves i past the character it returns. Control characters are tested on decoded
    // characters and not on bytes, because the range 0x80 to 0x9F also occurs inside ordinary
    // letters: "À" is stored as C3 80.
    char32_t c = kelvane_base::text::next_char(name, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos) return false;
  }
  return true;
}

OrderedJson to_json(const Asset& asset) {
  OrderedJson j = OrderedJson::object();
  j["name"] = asset.name;
  j["size"] = asset.size;
  j["url"] = asset.url;
  // The key is written even without a digest, as null, so that the record keeps the same set of
  // keys.
  j["sha256"] = asset.sha256 ? OrderedJson(*asset.sha256) : OrderedJson(nullptr);
  return j;
}

OrderedJson to_json(const Release& release) {
  OrderedJson j = OrderedJson::object();
  j["tag"] = release.tag;
  // The normalised version is stored beside the untouched tag. It is none when the tag held no
  // version, and version_label() then shows the tag.
  j["version"] = release.version ? OrderedJson(version::to_string(*release.version)) : OrderedJson(nullptr);
  j["name"] = release.name;
  j["published_at"] = release.published_at ? OrderedJson(*release.published_at) : OrderedJson(nullptr);
  j["html_url"] = release.html_url;
  j["notes"] = release.notes;
  j["prerelease"] = release.prerelease;
  OrderedJson assets = OrderedJson::array();
  for (const Asset& a : release.assets) assets.push_back(to_json(a));
  j["assets"] = std::move(assets);
  return j;
}

OrderedJson to_json(const std::optional<Release>& release) {
  return release ? to_json(*release) : OrderedJson(nullptr);
}

// Fields are checked in a fixed order, which decides what error is reported when several are
// wrong. The text of sha256 is taken as it stands; its length and digits are not checked here.
Result<Asset> asset_from_json(const Json& value) {
  if (!value.is_object()) return type_error(value, "struct Asset");
  Reader r(value);
  Asset a;
  auto name = string_field(r, "name");
  if (!name.ok()) return name.error_value();
  a.name = std::move(*name);
  auto size = r.required("size");
  if (!size.ok()) return size.error_value();
  auto size_value = u64_value(**size);
  if (!size_value.ok()) return size_value.error_value();
  a.size = *size_value;
  auto url = string_field(r, "url");
  if (!url.ok()) return url.error_value();
  a.url = std::move(*url);
  if (const Json* sha = r.optional("sha256")) {
    if (!sha->is_string()) return type_error(*sha, "a string");
    a.sha256 = sha->get<std::string>();
  }
  return a;
}

Result<Release> release_from_json(const Json& value) {
  if (!value.is_object()) return type_error(value, "struct Release");
  Reader r(value);
  Release rel;
  auto tag = string_field(r, "tag");
  if (!tag.ok()) return tag.error_value();
  rel.tag = std::move(*tag);
  // The writer always stores the strict three-part form; anything else was
  // not written by us and is refused rather than guessed at.
  if (const Json* v = r.optional("version")) {
    if (!v->is_string()) return type_error(*v, "a semantic version string");
    auto parsed = version::parse_strict(v->get_ref<const std::string&>());
    if (!parsed) return fail("invalid value: {}, expected a semantic version", describe(*v));
    rel.version = std::move(*parsed);
  }
  auto name = string_field(r, "name");
  if (!name.ok()) return name.error_value();
  rel.name = std::move(*name);
  if (const Json* p = r.optional("published_at")) {
    auto t = i64_value(*p);
    if (!t.ok()) return t.error_value();
    rel.published_at = *t;
  }
  auto html_url = string_field(r, "html_url");
  if (!html_url.ok()) return html_url.error_value();
  rel.html_url = std::move(*html_url);
  auto notes = string_field(r, "notes");
  if (!notes.ok()) return notes.error_value();
  rel.notes = std::move(*notes);
  auto prerelease = bool_field(r, "prerelease");
  if (!prerelease.ok()) return prerelease.error_value();
  rel.prerelease = *prerelease;
  auto assets = r.required("assets");
  if (!assets.ok()) return assets.error_value();
  if (!(*assets)->is_array()) return type_error(**assets, "a sequence");
  rel.assets.reserve((*assets)->size());
  // One bad asset makes the whole release fail. asset_from_value, which reads GitHub's form, drops
  // the single asset instead.
  for (const Json& item : **assets) {
    auto a = asset_from_json(item);
    if (!a.ok()) return a.error_value();
    rel.assets.push_back(std::move(*a));
  }
  return rel;
}

Result<std::optional<Release>> optional_release_from_json(const Json& value) {
  // A null document is a success that holds no release, which callers can tell apart from an
  // error.
  if (value.is_null()) return std::optional<Release>();
  auto r = release_from_json(value);
  if (!r.ok()) return r.error_value();
  return std::optional<Release>(std::move(*r));
}

Result<Json> read_document(std::string_view text) {
  namespace json = kelvane_base::json;
  auto parsed = json::parse(text);
  if (parsed.ok()) return std::move(parsed->root);
  // A NUL byte is refused before reading, yet a key repeated ahead of it is
  // still the record problem worth naming.
  const bool nul = parsed.error().kind == json::ParseErrorKind::nul_byte;
  // After a NUL error the text is parsed a second time with NUL allowed, just to learn whether a
  // repeated key comes first. For {"a":1,"a":2} followed by a NUL, the message is "duplicate field
  // `a`". In the other cases the error of the first parse is reported.
  auto first_stop = nul ? json::parse(text, json::ParseOptions{.refuse_nul = false}) : parsed;
  if (!first_stop.ok() && first_stop.error().kind == json::ParseErrorKind::duplicate_key) {
    return fail("duplicate field `{}`", first_stop.error().key);
  }
  return fail(parsed.error().message);
}

Result<Release> parse_release(std::string_view text) {
  auto doc = read_document(text);
  if (!doc.ok()) return doc.error_value();
  return release_from_json(*doc);
}

Result<std::optional<Release>> parse_optional_release(std::string_view text) {
  auto doc = read_document(text);
  if (!doc.ok()) return doc.error_value();
  return optional_release_from_json(*doc);
}

}  // namespace kelvane_launcher_core::release
