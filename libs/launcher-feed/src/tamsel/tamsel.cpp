/*
 * Works out which release, and which installer for it, a platform should get from a signed index
 * and a catalog. The index is checked for size, signature, schema and dates before its version for
 * the platform is looked up. That version then bounds the search of the catalog, where the newest
 * usable installer not above it is chosen. The readers are all or nothing: one malformed record
 * makes its whole document unreadable. The public entry point supplies the built-in key to the
 * keyed loaders.
 */
#include "ov_launcher_feed/tamsel.hpp"

#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/repositories.hpp"
#include "ov_launcher_feed/url.hpp"
#include "tamsel/json_records.hpp"
#include "tamsel/keyed.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"

#include <array>
#include <charconv>
#include <limits>

namespace ov_launcher_feed::tamsel {

using detail::Document;
using detail::Json;
using detail::Record;

// Takes exactly three dot-separated decimal numbers. Leading zeros are allowed, so "1.02.3" equals
// "1.2.3", while signs, suffixes and empty parts are refused.
std::optional<Version> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.', start);
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto piece = text.substr(start, last ? std::string_view::npos : dot - start);
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
      if (c < '0' || c > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[i]);
    // The characters are known to be digits, so what fails here is a number beyond 64 bits.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

// Either spelling maps to the one in the last column. That name is itself accepted as input, so
// load_release_with can hand its result to select_installer, which maps it again.
std::optional<std::string_view> platform_name(std::string_view key) {
  static constexpr std::array<std::array<std::string_view, 3>, 6> table{{
      {"macos-x64", "macos-x86_64", "macos-x86_64"},
      {"macos-arm64", "macos-aarch64", "macos-aarch64"},
      {"linux-x64", "linux-x86_64", "linux-x86_64"},
      {"linux-arm64", "linux-aarch64", "linux-aarch64"},
      {"windows-x64", "windows-x86_64", "windows-x86_64"},
      {"windows-arm64", "windows-aarch64", "windows-aarch64"},
  }};
  for (const auto& row : table)
    if (key == row[0] || key == row[1]) return row[2];
  return std::nullopt;
}

// Lower is preferred; the rank only breaks ties between installers of the same version.
unsigned installer_rank(std::string_view kind) {
  if (kind == "dmg" || kind == "msi" || kind == "AppImage" || kind == "appimage") return 0;
  if (kind == "exe" || kind == "tar.gz") return 1;
  return 2;
}

// ---------------------------------------------------------------- readers

namespace {

std::optional<std::uint32_t> get_u32(const Json* v) {
  // The limit is applied before the cast, so the narrowing below cannot lose bits.
  auto n = detail::get_u64(v, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<Product> read_product(const Document& doc, const Json& v) {
  auto r = Record::open(doc, v, {"id", "platforms"});
  if (!r) return std::nullopt;
  Product p;
  auto id = detail::get_text(r->find("id"));
  if (!id) return std::nullopt;
  p.id = std::move(*id);
  const Json* platforms = r->find("platforms");
  if (!platforms || !platforms->is_object()) return std::nullopt;
  // Walked as a plain map and not opened as a Record, so the duplicate check covers each
  // platform's value but not the platform names.
  for (const auto& [name, value] : platforms->items()) {
    auto ir = Record::open(doc, value, {"version"});
    if (!ir) return std::nullopt;
    auto version = detail::get_text(ir->find("version"));
    if (!version) return std::nullopt;
    p.platforms[name] = Indexed{std::move(*version)};
  }
  return p;
}

std::optional<TamselInstaller> read_installer(const Document& doc, const Json& v) {
  auto r = Record::open(doc, v,
                        {"product", "platform", "version", "kind", "url", "size", "sha256",
                         "published"});
  if (!r) return std::nullopt;
  TamselInstaller t;
  // Pairs each required text field with its destination, so all six go through the same check and
  // a missing or non-text one refuses the installer.
  for (auto [key, target] : std::array<std::pair<std::string_view, std::string*>, 6>{{
           {"product", &t.product},
           {"platform", &t.platform},
           {"version", &t.version},
           {"kind", &t.kind},
           {"url", &t.url},
           {"sha256", &t.sha256},
       }}) {
    auto s = detail::get_text(r->find(key));
    if (!s) return std::nullopt;
    *target = std::move(*s);
  }
  auto size = detail::get_u64(r->find("size"));
  if (!size) return std::nullopt;
  t.size = *size;
  // The one optional field. Absent or null leaves the default; the array form needs the null,
  // because it must hold a value for every field.
  if (const Json* published = r->find("published"); published && !published->is_null()) {
    auto when = detail::get_i64(published);
    if (!when) return std::nullopt;
    t.published = *when;
  }
  return t;
}

std::optional<Index> read_index_doc(const Document& doc) {
  auto r = Record::open(doc, doc.root, {"schema", "created", "expires", "products"});
  if (!r) return std::nullopt;
  Index index;
  // The number is only read here and compared by the callers afterwards. A document of another
  // schema whose shape also differs is therefore reported as Unreadable, not Unsupported.
  auto schema = get_u32(r->find("schema"));
  auto created = detail::get_i64(r->find("created"));
  auto expires = detail::get_i64(r->find("expires"));
  if (!schema || !created || !expires) return std::nullopt;
  index.schema = *schema;
  index.created = *created;
  index.expires = *expires;
  const Json* products = r->find("products");
  if (!products || !products->is_array()) return std::nullopt;
  index.products.reserve(products->size());
  for (const auto& item : *products) {
    auto p = read_product(doc, item);
    if (!p) return std::nullopt;
    index.products.push_back(std::move(*p));
  }
  return index;
}

std::optional<Catalog> read_catalog_doc(const Document& doc) {
  auto r = Record::open(doc, doc.root, {"schema", "entries"});
  if (!r) return std::nullopt;
  Catalog catalog;
  auto schema = get_u32(r->find("schema"));
  if (!schema) return std::nullopt;
  catalog.schema = *schema;
  const Json* entries = r->find("entries");
  if (!entries || !entries->is_array()) return std::nullopt;
  catalog.entries.reserve(entries->size());
  for (const auto& item : *entries) {
    auto t = read_installer(doc, item);
    if (!t) return std::nullopt;
    catalog.entries.push_back(std::move(*t));
  }
  return catalog;
}

}  // namespace

std::optional<Index> read_index(std::string_view bytes) {
  auto doc = detail::parse(bytes);
  if (!doc) return std::nullopt;
  return read_index_doc(*doc);
}

std::optional<Catalog> read_catalog(std::string_view bytes) {
  auto doc = detail::parse(bytes);
  if (!doc) return std::nullopt;
  return read_catalog_doc(*doc);
}

// ---------------------------------------------------------------- choice

namespace {

// Matching is case-sensitive, and a platform with another prefix accepts nothing.
bool accepted_kind(std::string_view platform, std::string_view kind) {
  if (platform.starts_with("windows-")) return kind == "msi" || kind == "exe";
  if (platform.starts_with("macos-")) return kind == "dmg" || kind == "pkg";
  if (platform.starts_with("linux-"))
    return kind == "AppImage" || kind == "appimage" || kind == "tar.gz";
  return false;
}

bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Checks what the catalog claims about a download before it may be chosen: an https URL, a size
// within limits, a well-formed digest and a file name that fits the kind.
bool usable(const TamselInstaller& t) {
  if (!repositories::valid_url(t.url, false)) return false;
  if (t.size < 1 || t.size > MAX_INSTALLER_BYTES) return false;
  if (!hex64(t.sha256)) return false;
  auto parsed = parse_url(t.url);
  if (!parsed) return false;
  const auto path = kelvane_base::text::to_lower_ascii(parsed->path);
  // Both sides are lowered, so kind "AppImage" accepts a path ending in ".appimage" or
  // ".AppImage".
  return path.ends_with(std::string(".").append(kelvane_base::text::to_lower_ascii(t.kind)));
}

// Stops at the largest value instead of overflowing, which would be undefined. b must not be
// negative, or the subtraction in the test would itself overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

}  // namespace

// Finds the highest version that does not exceed the wanted one. With 1.4.0 wanted and 1.3.0 as
// exe, 1.3.0 as msi and 1.5.0 as msi on offer, 1.5.0 is skipped and the msi of 1.3.0 wins by rank.
// An empty result means nothing suited, which is not an error.
kelvane_base::Result<std::optional<TamselInstaller>, Error> select_installer(std::string_view catalog,
                                                          std::string_view platform_key,
                                                          std::string_view version) {
  if (catalog.size() > MAX_CATALOG_BYTES) return Error::TooLarge;
  const auto wanted = parse_version(version);
  const auto platform = platform_name(platform_key);
  if (!wanted || !platform) return Error::InvalidRelease;
  auto doc = detail::parse(catalog);
  if (!doc) return Error::Unreadable;
  auto read = read_catalog_doc(*doc);
  if (!read) return Error::Unreadable;
  if (read->schema != 1) return Error::Unsupported;

  std::optional<TamselInstaller> chosen;
  Version chosen_version;
  for (auto& entry : read->entries) {
    if (entry.product != PRODUCT_ID || entry.platform != *platform) continue;
    const auto v = parse_version(entry.version);
    // Comes before the filters below, so an unreadable version fails the whole selection even if
    // the entry's kind would have been skipped.
    if (!v) return Error::InvalidRelease;
    if (*v > *wanted) continue;
    if (!accepted_kind(*platform, entry.kind)) continue;
    // Only entries that could be chosen get this far; a bad one is an error, so the search does
    // not quietly fall back to an older installer.
    if (!usable(entry)) return Error::InvalidRelease;
    // On equal version and rank the earlier entry stays.
    if (!chosen || *v > chosen_version ||
        (*v == chosen_version && installer_rank(entry.kind) < installer_rank(chosen->kind))) {
      // Moving out of the list is fine because the loop visits an entry once and later comparisons
      // read chosen.
      chosen = std::move(entry);
      chosen_version = *v;
    }
  }
  return chosen;
}

namespace detail {

kelvane_base::Result<std::optional<TamselRelease>, Error> load_release_with(const PinnedKey& key,
                                                         std::string_view index,
                                                         std::optional<std::string_view> signature,
                                                         std::string_view catalog,
                                                         std::string_view platform_key,
                                                         bool allow_unsigned, std::int64_t now) {
  if (index.size() > MAX_INDEX_BYTES) return Error::TooLarge;
  Trust trust;
  // A signature that is present must verify even when unsigned indexes are allowed; allow_unsigned
  // only covers its absence.
  if (signature) {
    if (signature->size() > MAX_SIGNATURE_BYTES) return Error::TooLarge;
    if (!verify_envelope(index, *signature, key.key_id, key.public_key)) return Error::BadSignature;
    trust = Trust::Verified;
  } else {
    if (!allow_unsigned) return Error::Unsigned;
    trust = Trust::AllowedUnsigned;
  }
  // Parsing waits until the signature has been settled, so with a signature only verified bytes
  // reach the JSON reader.
  auto read = read_index(index);
  if (!read) return Error::Unreadable;
  if (read->schema != 2) return Error::Unsupported;
  if (read->created < 0 || read->expires <= read->created) return Error::InvalidRelease;
  // The expiry moment itself already counts as expired.
  if (now >= read->expires) return Error::Expired;
  // Leaves room for clocks that differ: with now at 1000, created may be 1300 but not 1301.
  if (read->created > saturating_add(now, 300)) return Error::FromFuture;

  const Product* product = nullptr;
  for (const auto& p : read->products) {
    if (p.id != PRODUCT_ID) continue;
    // The scan goes on after a match so that a second entry for the product is noticed; which one
    // to believe would be ambiguous.
    if (product) return Error::InvalidRelease;
    product = &p;
  }
  const auto platform = platform_name(platform_key);
  // Tested before the missing product, so an unknown platform is an error even when the index does
  // not list the product.
  if (!platform) return Error::InvalidRelease;
  if (!product) return std::optional<TamselRelease>{};
  const auto it = product->platforms.find(std::string(*platform));
  if (it == product->platforms.end()) return std::optional<TamselRelease>{};
  const std::string& version = it->second.version;
  if (!parse_version(version)) return Error::InvalidRelease;

  auto installer = select_installer(catalog, *platform, version);
  if (!installer) return installer.error();
  TamselRelease release;
  // May be empty: the release then still tells the version, without an installer. When present,
  // the installer can be older than release.version, which comes from the index.
  release.installer = std::move(*installer);
  release.version = version;
  release.created = read->created;
  release.expires = read->expires;
  // The catalog's signature is not seen here; load_installer_release_with sets the flag afterwards
  // when it has checked one.
  release.catalog_signed = false;
  release.trust = trust;
  return std::optional<TamselRelease>{std::move(release)};
}

kelvane_base::Result<std::optional<TamselRelease>, Error> load_installer_release_with(
    const PinnedKey& key, std::string_view index, std::optional<std::string_view> index_signature,
    std::string_view catalog, std::optional<std::string_view> catalog_signature,
    std::string_view platform_key, std::int64_t now) {
  if (catalog.size() > MAX_CATALOG_BYTES) return Error::TooLarge;
  bool catalog_signed = false;
  // A missing catalog signature is accepted and shows up as catalog_signed being false, but one
  // that is present and wrong ends the load.
  if (catalog_signature) {
    if (catalog_signature->size() > MAX_SIGNATURE_BYTES) return Error::TooLarge;
    if (!verify_envelope(catalog, *catalog_signature, key.key_id, key.public_key))
      return Error::BadSignature;
    catalog_signed = true;
  }
  auto release = load_release_with(key, index, index_signature, catalog, platform_key, false, now);
  if (!release) return release;
  // Two layers: the Result holds no error at this point, yet the optional inside is empty when the
  // index has no release for the platform.
  if (release->has_value()) (*release)->catalog_signed = catalog_signed;
  return release;
}

}  // namespace detail

kelvane_base::Result<std::optional<TamselRelease>, Error> load_release_at(std::string_view index,
                                                       std::optional<std::string_view> signature,
                                                       std::string_view catalog,
                                                       std::string_view platform_key,
                                                       bool allow_unsigned, std::int64_t now) {
  return detail::load_release_with({kelvane_build::builtin_key_id, kelvane_build::builtin_public_key}, index,
                                   signature, catalog, platform_key, allow_unsigned, now);
}

}  // namespace ov_launcher_feed::tamsel
