/*
 * Loads the signed download index and turns it into a Feed of checked entries. load_index_with_key
 * bounds the sizes, settles trust from the signature, reads the JSON into plain wire structs and
 * then applies the rules on dates, names and versions while building the entries. A poor trust
 * result does not stop loading: it is stored in the Feed, and require_install_trust must be asked
 * before anything is installed. One bad record rejects the whole index.
 */
#include "ov_launcher_feed/index.hpp"

#include "document_json.hpp"
#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include <chrono>
#include <limits>
#include <set>

namespace ov_launcher_feed {
namespace {

namespace json = kelvane_base::json;
using json::Json;
using detail::Step;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// The per-platform map of a product and the release-notes map of an entry
// are maps, not records: a name given twice keeps the later value there.
bool index_map_allows_duplicates(const std::vector<Step>& path) {
  // root -> products -> product -> platforms [-> name -> release_notes]
  if (path.size() != 3 && path.size() != 5) return false;
  // The numbers are the zero-based places of these fields in the Record::open lists below
  // (products 3, platforms 1, release_notes 12), so reordering a list means changing them too. The
  // middle step must be an array position, because products is an array.
  if (!path[0].is("products", 3) || path[1].by_key || !path[2].is("platforms", 1)) return false;
  if (path.size() == 3) return true;
  return path[3].by_key && path[4].is("release_notes", 12);
}

std::int64_t add_capped(std::int64_t a, std::int64_t b) {
  // The test is made before adding, since signed overflow is undefined. It holds for b of zero or
  // more; a negative b would overflow the subtraction itself.
  return a > i64_max - b ? i64_max : a + b;
}

void lower_ascii(std::string& s) {
  // Only A to Z change, whatever the locale, which is all that hex digits need.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

// A part of X.Y.Z: digits, no leading zero unless it is "0", fits 32 bits.
std::optional<std::uint32_t> version_part(std::string_view s) {
  // Ten digits suffice for the largest 32-bit value, 4294967295. The cap also keeps the sum below
  // 10^10, so the 64-bit accumulator cannot overflow before the range check.
  if (s.empty() || s.size() > 10) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// ------------------------------------------------------------ wire reading

struct WireEntry {
  // These are the values as the document writes them, typed but not yet judged. upstream_version
  // later becomes Entry::version, while version is just compared with machine_version.
  std::string product, version, upstream_version, machine_version, url,
      artifact_sha256, sha256, manifest_url;
  ov_machine::model::Platform platform{};
  std::uint32_t revision = 0;
  std::uint64_t size = 0;
  std::optional<std::string> min_os;
  std::optional<ov_machine::model::Requirements> requirements;
  std::optional<std::int64_t> published;
  std::map<std::string, std::string> release_notes;
};

struct WireProduct {
  std::string id;
  std::vector<std::pair<std::string, WireEntry>> platforms;  // ascending by name
};

struct WireIndex {
  // Kept as read, so that load_index_with_key can answer Unsupported for another schema number
  // instead of Unreadable.
  std::uint64_t schema = 0;
  std::int64_t created = 0, expires = 0;
  std::vector<WireProduct> products;
};

const Json* required(const json::Record& r, std::string_view key) { return r.find(key); }

// Accepts a null pointer, so a missing field and one of the wrong type both come out as nothing.
std::optional<std::string> text(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<WireEntry> read_entry(const Json& v) {
  auto rec = json::Record::open(
      v, {"product", "platform", "version", "upstream_version", "revision", "machine_version", "url",
          "artifact_sha256", "size", "min_os", "requirements", "published", "release_notes",
          "sha256", "manifest_url"});
  if (!rec) return std::nullopt;
  WireEntry e;
  auto product = text(required(*rec, "product"));
  const Json* platform = required(*rec, "platform");
  auto version = text(required(*rec, "version"));
  auto upstream = text(required(*rec, "upstream_version"));
  const Json* revision = required(*rec, "revision");
  auto machine = text(required(*rec, "machine_version"));
  auto url = text(required(*rec, "url"));
  auto artifact = text(required(*rec, "artifact_sha256"));
  const Json* size = required(*rec, "size");
  auto sha = text(required(*rec, "sha256"));
  auto manifest = text(required(*rec, "manifest_url"));
  // Required fields are looked up first and tested together here; the dereferences below depend on
  // this test.
  if (!product || !platform || !version || !upstream || !revision || !machine || !url ||
      !artifact || !size || !sha || !manifest)
    return std::nullopt;
  auto plat = read_platform(*platform);
  if (!plat) return std::nullopt;
  // The upper bound makes the later cast to 32 bits lossless. The narrower range of 1 to 99 is
  // enforced in validate_entry.
  auto rev = json::get_u64(*revision, "revision", 0, std::numeric_limits<std::uint32_t>::max());
  auto sz = json::get_u64(*size, "size");
  if (!rev || !sz) return std::nullopt;
  e.product = std::move(*product);
  e.platform = *plat;
  e.version = std::move(*version);
  e.upstream_version = std::move(*upstream);
  e.revision = static_cast<std::uint32_t>(*rev);
  e.machine_version = std::move(*machine);
  e.url = std::move(*url);
  e.artifact_sha256 = std::move(*artifact);
  e.size = *sz;
  e.sha256 = std::move(*sha);
  e.manifest_url = std::move(*manifest);

  // An absent field leaves min_os unset, but a present one that is not text fails the entry rather
  // than being ignored.
  if (!rec->absent("min_os")) {
    auto m = text(rec->find("min_os"));
    if (!m) return std::nullopt;
    e.min_os = std::move(*m);
  }
  // The pointer is passed on without a check because read_requirements treats a missing value as
  // no requirements.
  auto req = read_requirements(rec->find("requirements"));
  if (!req) return std::nullopt;
  e.requirements = std::move(*req);
  if (!rec->absent("published")) {
    auto p = json::get_i64(*rec->find("published"), "published");
    if (!p) return std::nullopt;
    e.published = *p;
  }
  // Without this field the map stays empty. A single value that is not text fails the entry.
  if (const Json* notes = rec->find("release_notes")) {
    if (!notes->is_object()) return std::nullopt;
    for (const auto& [k, val] : notes->items()) {
      if (!val.is_string()) return std::nullopt;
      e.release_notes[k] = val.get<std::string>();
    }
  }
  return e;
}

std::optional<WireProduct> read_product(const Json& v) {
  auto rec = json::Record::open(v, {"id", "platforms"});
  if (!rec) return std::nullopt;
  auto id = text(rec->find("id"));
  const Json* platforms = rec->find("platforms");
  if (!id || !platforms || !platforms->is_object()) return std::nullopt;
  WireProduct p;
  p.id = std::move(*id);
  // nlohmann keeps object members in a std::map: ascending byte order.
  for (const auto& [name, value] : platforms->items()) {
    // The map name is stored beside the entry without comparing the two; load_index_with_key does
    // that later.
    auto e = read_entry(value);
    if (!e) return std::nullopt;
    p.platforms.emplace_back(name, std::move(*e));
  }
  return p;
}

std::optional<WireIndex> read_index(std::string_view bytes) {
  // Passing the policy lets names repeat in the two map kinds it recognises; a repeated key
  // elsewhere makes the document unreadable.
  auto doc = detail::parse_document(bytes, &index_map_allows_duplicates);
  if (!doc) return std::nullopt;
  auto rec = json::Record::open(*doc, {"schema", "created", "expires", "products"});
  if (!rec) return std::nullopt;
  const Json* schema = rec->find("schema");
  const Json* created = rec->find("created");
  const Json* expires = rec->find("expires");
  const Json* products = rec->find("products");
  if (!schema || !created || !expires || !products || !products->is_array()) return std::nullopt;
  WireIndex w;
  auto s = json::get_u64(*schema, "schema", 0, std::numeric_limits<std::uint32_t>::max());
  auto c = json::get_i64(*created, "created");
  auto e = json::get_i64(*expires, "expires");
  if (!s || !c || !e) return std::nullopt;
  w.schema = *s;
  w.created = *c;
  w.expires = *e;
  // List order is preserved, and with it the order of entries in the finished Feed. Repeated
  // product ids are still possible at this stage.
  for (const auto& pv : *products) {
    auto p = read_product(pv);
    if (!p) return std::nullopt;
    w.products.push_back(std::move(*p));
  }
  return w;
}

}  // namespace

bool valid_document_id(std::string_view id) {
  // The length is counted in bytes, which equals characters here because the loop admits just
  // lower-case ASCII letters, digits and hyphens.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::optional<Error> trust_error(Trust trust) {
  auto v = static_cast<std::uint8_t>(trust);
  // Trust values 0 to 3 carry the same numbers as the first four error codes, so the cast is the
  // whole mapping. Renumbering either enum would report the wrong error or let a refused state
  // through.
  if (v < 4) return Error(static_cast<Error::Code>(v));
  return std::nullopt;
}

Trust dated_trust(Trust current, std::int64_t created, std::int64_t expires, std::int64_t now) {
  // A missing or failed signature outranks any date.
  if (current == Trust::Unsigned || current == Trust::Invalid) return current;
  // The expiry second itself is already too late: with expires at 1000, a now of 999 passes and
  // 1000 does not. Expiry is tested before the future date, so it wins if both apply.
  if (now >= expires) return Trust::Expired;
  // A creation date ahead of this clock is tolerated up to the allowed skew, and exactly at that
  // limit it still passes. The capped sum keeps a huge now from wrapping round.
  if (created > add_capped(now, allowed_clock_skew_seconds)) return Trust::Future;
  return current;
}

std::int64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 yields 0 instead of a negative time.
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

Check Feed::require_install_trust(std::int64_t now) const {
  // The stored state is checked first, so a feed loaded as expired or future-dated stays refused
  // whatever now is passed.
  if (auto e = trust_error(trust)) return *e;
  // Dates are judged again because time passes between loading and installing: a feed that was
  // current when loaded may have expired since.
  Trust t = dated_trust(trust, created, expires, now);
  if (auto e = trust_error(t)) return *e;
  return {};
}

Check validate_entry(const Entry& entry) {
  std::string_view v = entry.version;
  std::size_t d1 = v.find('.');
  // Without a first dot, d1 is npos and d1 + 1 would wrap to 0, restarting the search at the
  // beginning. Passing npos through avoids that, and the next test refuses the version.
  std::size_t d2 = d1 == std::string_view::npos ? d1 : v.find('.', d1 + 1);
  if (d2 == std::string_view::npos || v.find('.', d2 + 1) != std::string_view::npos)
    return Error::InvalidRelease;
  auto x = version_part(v.substr(0, d1));
  auto y = version_part(v.substr(d1 + 1, d2 - d1 - 1));
  auto z = version_part(v.substr(d2 + 1));
  if (!x || !y || !z) return Error::InvalidRelease;
  // With z at most 654 and a revision of at most 99, the third part of the machine version below
  // reaches 65499 at most and so fits 16 bits.
  if (*x > 255 || *y > 255 || *z > 654) return Error::InvalidRelease;
  if (entry.revision < 1 || entry.revision > 99) return Error::InvalidRelease;
  // The revision fills the last two digits of the third part: version 1.2.3 with revision 4 gives
  // "1.2.304". The 1 to 99 limit keeps it from spilling into z, so two different pairs cannot give
  // the same text.
  std::string machine = std::to_string(*x) + "." + std::to_string(*y) + "." +
                        std::to_string(std::uint64_t{*z} * 100 + entry.revision);
  if (entry.machine_version != machine) return Error::InvalidRelease;
  if (entry.size == 0) return Error::InvalidRelease;
  if (!is_hex64(entry.artifact_sha256)) return Error::InvalidRelease;
  // Either letter case passes here. load_index_with_key has already lowered both digests by the
  // time it calls this.
  if (entry.sha256 && !is_hex64(*entry.sha256)) return Error::InvalidRelease;
  if (!valid_relative_path(entry.url)) return Error::InvalidUrl;
  for (const auto& [lang, path] : entry.release_notes)
    if (!valid_relative_path(path)) return Error::InvalidUrl;
  if (entry.manifest_url) {
    // This is a check alone: the derived relative path is discarded and the entry keeps the
    // address as written.
    auto m = manifest_relative_path(*entry.manifest_url);
    if (!m) return m.error();
  }
  return {};
}

kelvane_base::Result<Feed, Error> load_index_with_key(std::string_view index,
                                   std::optional<std::string_view> signature, bool allow_unsigned,
                                   std::int64_t now, std::string_view key_id,
                                   std::string_view public_key) {
  // The limits come before any hashing or parsing, so an oversized input costs no further work.
  if (index.size() > max_index_bytes) return Error::TooLarge;
  if (signature && signature->size() > max_signature_bytes) return Error::TooLarge;

  Trust trust;
  // allow_unsigned matters just when no signature is given. A signature that is present and fails
  // gives Invalid, even where unsigned feeds are allowed.
  if (!signature) trust = allow_unsigned ? Trust::AllowedUnsigned : Trust::Unsigned;
  else trust = verify_envelope(index, *signature, key_id, public_key) ? Trust::Verified : Trust::Invalid;

  auto wire = read_index(index);
  if (!wire) return Error::Unreadable;
  if (wire->schema != 2) return Error::Unsupported;
  // Both dates are therefore non-negative and the validity period is at least one second long.
  if (wire->created < 0 || wire->expires <= wire->created) return Error::InvalidRelease;
  if (trust == Trust::Verified || trust == Trust::AllowedUnsigned)
    trust = dated_trust(trust, wire->created, wire->expires, now);

  Feed feed;
  feed.created = wire->created;
  feed.expires = wire->expires;
  feed.trust = trust;
  std::set<std::string> seen;
  for (auto& product : wire->products) {
    if (!valid_document_id(product.id)) return Error::InvalidRelease;
    // A second product with the same id is refused, so its entries cannot compete with those of
    // the first.
    if (!seen.insert(product.id).second) return Error::InvalidRelease;
    for (auto& [name, w] : product.platforms) {
      auto named = ov_machine::model::platform_from_text(name);
      if (!named) return Error::InvalidRelease;
      // The same facts are stated twice in the document, as map name or product id and again
      // inside the entry. They must agree, or an entry could be listed under a platform it was not
      // made for.
      if (w.product != product.id || w.platform != *named) return Error::InvalidRelease;
      // The document's version must repeat the machine version. For version 1.2.3 with revision 4,
      // both read "1.2.304" and upstream_version reads "1.2.3".
      if (w.version != w.machine_version) return Error::InvalidRelease;
      Entry e;
      e.product = std::move(w.product);
      e.platform = w.platform;
      // The meaning of the field changes here: Entry::version holds the upstream number, from
      // which validate_entry recomputes the machine version.
      e.version = std::move(w.upstream_version);
      e.revision = w.revision;
      e.machine_version = std::move(w.machine_version);
      e.url = std::move(w.url);
      e.artifact_sha256 = std::move(w.artifact_sha256);
      // Artifact checks compare digests as text, so letter case is evened out once here.
      lower_ascii(e.artifact_sha256);
      e.size = w.size;
      e.min_os = std::move(w.min_os);
      e.requirements = std::move(w.requirements);
      e.published = w.published;
      e.release_notes = std::move(w.release_notes);
      lower_ascii(w.sha256);
      e.sha256 = std::move(w.sha256);
      e.manifest_url = std::move(w.manifest_url);
      // Validation runs on the finished Entry, after the moves, so it sees exactly what would be
      // stored. A failure drops the entries already collected along with this one.
      if (auto check = validate_entry(e); !check) return check.error();
      feed.entries.push_back(std::move(e));
    }
  }
  // The feed is returned even when its trust is Unsigned, Invalid, Expired or Future, so a caller
  // can still show its contents. A successful result alone does not permit installing.
  return feed;
}

}  // namespace ov_launcher_feed
