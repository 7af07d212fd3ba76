/*
 * Decides whether a downloaded repository document may be used, and checks the icons it refers to.
 * load_repository_at is the gate: it checks the configuration and sizes, then the signature over
 * the raw bytes, and only then parses with read_document and applies the rules of
 * validate_document. read_document settles shape and types alone, so its result must not be used
 * without the validation step. The current time and the permission for unsigned content come from
 * the caller. verify_icon and icon_file_name work from the size, digest and URL the document
 * states for an icon.
 */
#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"

#include <limits>
#include <unordered_set>

namespace ov_launcher_feed::repositories {

namespace json = kelvane_base::json;
using kelvane_base::fail;
using kelvane_base::Result;

namespace {

Result<std::string> required_text(const json::Record& r, std::string_view key,
                                  std::string_view record) {
  const auto* v = r.find(key);
  if (!v) return fail("missing field `{}` in {}", key, record);
  if (!v->is_string()) return fail("invalid type for `{}` in {}: expected a string", key, record);
  return v->get<std::string>();
}

Result<Localized> read_localized(const json::Json& v) {
  auto r = json::Record::open(v, {"en", "ar"});
  if (!r) return fail("{}, expected struct Localized", r.error());
  auto en = required_text(*r, "en", "struct Localized");
  if (!en) return en.error_value();
  auto ar = required_text(*r, "ar", "struct Localized");
  if (!ar) return ar.error_value();
  return Localized{std::move(*en), std::move(*ar)};
}

// Negative numbers pass here; validate_document refuses them through its checks on created and
// expires.
Result<std::int64_t> required_i64(const json::Record& r, std::string_view key) {
  const auto* v = r.find(key);
  if (!v) return fail("missing field `{}` in struct RepositoryDocument", key);
  return json::get_i64(*v, key);
}

// Clamps at the top of the range instead of overflowing, which is undefined for signed integers. b
// must not be negative, or the subtraction in the test would itself overflow. With a = max - 10
// and b = 300, a exceeds max - 300 and the result is max.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// An empty id passes this test; the text() call beside it in validate_product is what refuses one.
bool valid_app_id(std::string_view id) {
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

// Both letter cases are accepted, which is why verify_icon and icon_file_name fold the digest
// before using it.
bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The two sets are shared by all products of one document, so a repeated id or app_id is caught on
// its second appearance. They are filled even for a product that fails later, which does no harm
// because one failure rejects the whole document.
Check validate_product(const RepositoryProduct& p, std::unordered_set<std::string>& ids,
                       std::unordered_set<std::string>& app_ids, bool allow_unsigned) {
  if (!valid_id(p.id)) return Error::InvalidRelease;
  if (!ids.insert(p.id).second) return Error::InvalidRelease;
  if (!app_ids.insert(p.app_id).second) return Error::InvalidRelease;
  if (!text(p.name, 128)) return Error::InvalidRelease;
  // An empty display_name is allowed, unlike the name above it.
  if (!p.display_name.empty() && !text(p.display_name, 128)) return Error::InvalidRelease;
  if (!text(p.app_id, 256) || !valid_app_id(p.app_id)) return Error::InvalidRelease;
  if (!localized(p.category, 128)) return Error::InvalidRelease;
  if (!localized(p.tagline, 1024)) return Error::InvalidRelease;
  if (!text(p.status, 64) || !text(p.stage, 64)) return Error::InvalidRelease;
  if (p.icon.size < 1 || p.icon.size > MAX_ICON_BYTES) return Error::InvalidRelease;
  if (!hex64(p.icon.sha256)) return Error::InvalidRelease;
  if (!valid_url(p.icon.url, allow_unsigned)) return Error::InvalidUrl;
  // The ending is tested on the whole URL, ignoring case: logo.PNG passes, logo.png?v=2 does not.
  // icon_file_name depends on the same two endings.
  const auto icon_url = kelvane_base::text::to_lower_ascii(p.icon.url);
  if (!icon_url.ends_with(".png") && !icon_url.ends_with(".svg")) return Error::InvalidUrl;
  if (!valid_url(p.page.en, allow_unsigned) || !valid_url(p.page.ar, allow_unsigned))
    return Error::InvalidUrl;
  if (const auto* c = std::get_if<OrvikChannel>(&p.source)) {
    if (!valid_url(c->index, allow_unsigned)) return Error::InvalidUrl;
  } else if (const auto* w = std::get_if<WrenfoldCatalog>(&p.source)) {
    if (!valid_url(w->index, allow_unsigned) || !valid_url(w->catalog, allow_unsigned))
      return Error::InvalidUrl;
  }
  return {};
}

}  // namespace

// The limit counts bytes, not characters. Arabic letters take two bytes each in UTF-8, so a limit
// of 128 leaves room for 64 of them. Empty text and text made only of whitespace are refused.
bool text(std::string_view value, std::size_t max_bytes) {
  if (value.size() > max_bytes) return false;
  if (!kelvane_base::text::is_valid_utf8(value)) return false;
  if (kelvane_base::text::trim(value).empty()) return false;
  // Control characters are the C0 range, DEL and the C1 range: category Cc.
  return !kelvane_base::text::has_control(value);
}

bool localized(const Localized& value, std::size_t max_bytes) {
  return text(value.en, max_bytes) && text(value.ar, max_bytes);
}

// Stops at the first problem, in the order the fields are read below. A schema number other than 1
// is still read, so that validate_document can report it as Unsupported.
Result<RepositoryDocument> read_document(std::string_view bytes) {
  auto parsed = json::parse_strict(bytes);
  if (!parsed) return parsed.error_value();
  constexpr std::string_view what = "struct RepositoryDocument";
  auto r = json::Record::open(*parsed,
                              {"schema", "id", "name", "publisher", "created", "expires", "products"});
  if (!r) return fail("{}, expected {}", r.error(), what);
  RepositoryDocument doc;
  const auto* schema = r->find("schema");
  if (!schema) return fail("missing field `schema` in {}", what);
  // The upper bound makes the narrowing cast below lossless.
  auto s = json::get_u64(*schema, "schema", 0, std::numeric_limits<std::uint32_t>::max());
  if (!s) return s.error_value();
  doc.schema = static_cast<std::uint32_t>(*s);
  auto id = required_text(*r, "id", what);
  if (!id) return id.error_value();
  doc.id = std::move(*id);
  const auto* name = r->find("name");
  if (!name) return fail("missing field `name` in {}", what);
  auto n = read_localized(*name);
  if (!n) return n.error_value();
  doc.name = std::move(*n);
  auto publisher = required_text(*r, "publisher", what);
  if (!publisher) return publisher.error_value();
  doc.publisher = std::move(*publisher);
  auto created = required_i64(*r, "created");
  if (!created) return created.error_value();
  doc.created = *created;
  auto expires = required_i64(*r, "expires");
  if (!expires) return expires.error_value();
  doc.expires = *expires;
  const auto* products = r->find("products");
  if (!products) return fail("missing field `products` in {}", what);
  auto list = read_products(*products);
  if (!list) return list.error_value();
  doc.products = std::move(*list);
  return doc;
}

// Schema and time come first, so an outdated document is reported as Expired even if its products
// are malformed too.
Check validate_document(const RepositoryDocument& doc, bool allow_unsigned, std::int64_t now) {
  if (doc.schema != 1) return Error::Unsupported;
  // The expiry second itself already counts as expired: expires = 1000 fails at now = 1000 and
  // passes at 999.
  if (doc.expires <= now) return Error::Expired;
  // Tolerates a local clock that runs behind by up to MAX_CLOCK_SKEW_SECONDS; a creation time
  // exactly at that limit still passes.
  if (doc.created > saturating_add(now, MAX_CLOCK_SKEW_SECONDS)) return Error::FromFuture;
  if (doc.created < 0 || doc.expires <= doc.created) return Error::InvalidRelease;
  if (!valid_id(doc.id) || !text(doc.name.en, 128) || !text(doc.name.ar, 128) ||
      !text(doc.publisher, 256))
    return Error::InvalidRelease;
  if (doc.products.size() > MAX_PRODUCTS) return Error::InvalidRelease;
  std::unordered_set<std::string> ids, app_ids;
  // Reserved after the MAX_PRODUCTS check, so the document cannot dictate the size of the
  // allocation.
  ids.reserve(doc.products.size());
  app_ids.reserve(doc.products.size());
  for (const auto& p : doc.products)
    if (auto c = validate_product(p, ids, app_ids, allow_unsigned); !c) return c;
  return {};
}

kelvane_base::Result<LoadedRepository, Error> load_repository_at(std::string_view body,
                                              std::optional<std::string_view> signature,
                                              const RepositoryConfig& config, bool allow_unsigned,
                                              std::int64_t now) {
  if (!valid_url(config.url, allow_unsigned)) return Error::InvalidUrl;
  // The core flag alone gives no standing: the entry must also carry the built-in id and key. Any
  // other entry needs a key that decodes to a curve point.
  if (config.core) {
    if (config.id != CORE_ID || config.public_key != kelvane_build::builtin_public_key)
      return Error::InvalidRelease;
  } else if (!valid_added_key(config.public_key)) {
    return Error::InvalidRelease;
  }
  // Sizes are bounded before the signature work and the parsing, both of which take longer on
  // larger input.
  if (body.size() > MAX_DOCUMENT_BYTES) return Error::TooLarge;
  if (signature && signature->size() > MAX_SIGNATURE_BYTES) return Error::TooLarge;

  Trust trust;
  if (!signature) {
    // Refused before the body is read: an unsigned body is nobody's word.
    if (!allow_unsigned) return Error::Unsigned;
    // The permission covers a missing signature only. One that is present must verify even when
    // unsigned content is allowed.
    trust = Trust::AllowedUnsigned;
  } else {
    // The key id is derived from the configured key, not taken from the signature, so the envelope
    // is checked against the key this entry pins.
    const std::string key_id = key_id_of(config.public_key);
    if (!verify_envelope(body, *signature, key_id, config.public_key)) return Error::BadSignature;
    trust = Trust::Verified;
  }

  auto doc = read_document(body);
  if (!doc) return Error::Unreadable;
  if (auto c = validate_document(*doc, allow_unsigned, now); !c) return c.error();
  // Ties the document to the configured entry, so a validly signed document of another repository
  // is refused. An empty configured id accepts whatever id the document states; the core entry
  // cannot get here with one.
  if (!config.id.empty() && config.id != doc->id) return Error::InvalidRelease;
  // These fields are local state, so they are set here whatever read_products left in them.
  // repo_id always names the document the product came from.
  for (auto& p : doc->products) {
    p.repo_id = doc->id;
    p.icon_file.reset();
    p.kept_installed = false;
  }
  return LoadedRepository{std::move(*doc), trust};
}

Check verify_icon(const RepositoryIcon& icon, std::string_view bytes) {
  if (bytes.size() > MAX_ICON_BYTES) return Error::TooLarge;
  // The exact size is compared before hashing, so a wrong length is refused cheaply and gets its
  // own error.
  if (bytes.size() != icon.size) return Error::SizeMismatch;
  if (sha256_hex(bytes) != kelvane_base::text::to_lower_ascii(icon.sha256))
    return Error::DigestMismatch;
  if (kelvane_base::text::to_lower_ascii(icon.url).ends_with(".png")) {
    static constexpr unsigned char png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // Keeps the loop below from reading past the end of a shorter file. An icon whose URL does not
    // end in .png is accepted on size and digest alone.
    if (bytes.size() < 8) return Error::InvalidRelease;
    for (std::size_t i = 0; i < 8; ++i)
      if (static_cast<unsigned char>(bytes[i]) != png[i]) return Error::InvalidRelease;
  }
  return {};
}

// Names the file after its digest, not its URL, so the name holds just hex digits, a dot and a
// fixed extension and can carry no path parts. Icons with equal content and the same type share
// one name, whatever address they came from.
std::optional<std::string> icon_file_name(const RepositoryIcon& icon) {
  if (!hex64(icon.sha256)) return std::nullopt;
  const auto url = kelvane_base::text::to_lower_ascii(icon.url);
  const char* ext = url.ends_with(".png") ? "png" : url.ends_with(".svg") ? "svg" : nullptr;
  if (!ext) return std::nullopt;
  return kelvane_base::text::to_lower_ascii(icon.sha256) + "." + ext;
}

}  // namespace ov_launcher_feed::repositories
