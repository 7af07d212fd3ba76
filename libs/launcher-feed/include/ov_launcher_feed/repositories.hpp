#pragma once
// Signed repositories: the configured list with its core entry and status,
// the address and pinned-key rules, loading and checking a repository
// document, icon checks, and merging several repositories' products.
//
// The record types live in the core model (the catalog and the backend
// protocol carry them); this module adds the rules and the signed-document
// side, under the names the rest of the document layer uses.
#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include "kelvane_base/result.hpp"
#include "kelvane_base/struct_text.hpp"
#include "kelvane_launcher_core/repository.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov_launcher_feed::repositories {

using kelvane_launcher_core::repository::Localized;
using kelvane_launcher_core::repository::OrvikChannel;
using kelvane_launcher_core::repository::ProductSource;
using kelvane_launcher_core::repository::RepositoryConfig;
using kelvane_launcher_core::repository::RepositoryIcon;
using kelvane_launcher_core::repository::RepositoryProduct;
using kelvane_launcher_core::repository::RepositoryReport;
using kelvane_launcher_core::repository::RepositoryStatus;
using kelvane_launcher_core::repository::Unsupported;
using kelvane_launcher_core::repository::WrenfoldCatalog;
// Product records read from JSON, and their compact written form.
using kelvane_launcher_core::repository::read_product;
using kelvane_launcher_core::repository::read_products;
using kelvane_launcher_core::repository::write_products_compact;

inline constexpr std::string_view CORE_ID = "orvik";
inline constexpr std::size_t MAX_USER_REPOSITORIES = 15;
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 1'048'576;
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 16'384;
inline constexpr std::size_t MAX_PRODUCTS = 512;
inline constexpr std::uint64_t MAX_ICON_BYTES = 262'144;
inline constexpr std::size_t MAX_URL_BYTES = 2048;
inline constexpr std::int64_t MAX_CLOCK_SKEW_SECONDS = 300;

// ---------------------------------------------------------------- status

// The bare variant name, as the settings text writes it ("Ok", "OfflineCached", …).
std::string_view status_name(RepositoryStatus s);
std::optional<RepositoryStatus> status_from_name(std::string_view name);
// The label shown for a status: Arabic when `lang` is at least two bytes and
// begins with "ar", else English.
std::string_view status_message(RepositoryStatus s, std::string_view lang);

// ---------------------------------------------------------------- configuration

// The built-in core repository: id "orvik", the maker's download host,
// the built-in signing key, enabled, marked core, status Offline.
RepositoryConfig core_repository();
// The core repository's document address.
std::string core_repository_url();

// Core entry first (kept from a stored entry with the core id and address,
// else fresh), then at most fifteen user entries with valid, unique ids and
// unique addresses, in their former order. Never fails.
void normalize_repositories(std::vector<RepositoryConfig>& list);

// Whether the text is a key a user may pin: 44 characters of canonical
// Base64 for 32 bytes that decompress to a point of the Ed25519 curve
// (points of small order included; the signature check refuses those later).
bool valid_added_key(std::string_view text);

// The one rule for repository, document and Tamsel addresses: at most 2048
// bytes, no white space, control character or backslash, an absolute https
// URL with a host and no credentials, query or fragment; plain http only to
// localhost, 127.0.0.1 or [::1], and only when `allow_loopback_http`.
bool valid_url(std::string_view text, bool allow_loopback_http);

// A signed channel's addresses from its index address: the base is the text
// before the last "/channel/", or the address's origin when there is none.
kelvane_base::Result<FeedUrls, Error> channel_urls(std::string_view index_url, bool allow_loopback_http);

// ---------------------------------------------------------------- settings text

// A configured repository as a record of the settings text, fields in
// declared order, no type name.
kelvane_base::struct_text::Value to_settings_value(const RepositoryConfig& config);
// Reads one record: keys in any order, unknown keys skipped, a key given
// twice, a `name` without `en` or `ar`, or an unknown status name fail.
kelvane_base::Result<RepositoryConfig> from_settings_value(const kelvane_base::struct_text::Value& v);
// The list forms, for the branded block's `repositories` field.
kelvane_base::struct_text::Value to_settings_value(const std::vector<RepositoryConfig>& list);
kelvane_base::Result<std::vector<RepositoryConfig>> list_from_settings_value(
    const kelvane_base::struct_text::Value& v);
// The list as a whole settings text, and back.
std::string write_settings_text(const std::vector<RepositoryConfig>& list);
kelvane_base::Result<std::vector<RepositoryConfig>> read_settings_text(std::string_view text);

// ---------------------------------------------------------------- documents

struct RepositoryDocument {
  std::uint32_t schema = 0;
  std::string id;
  Localized name;
  std::string publisher;
  std::int64_t created = 0;
  std::int64_t expires = 0;
  std::vector<RepositoryProduct> products;

  bool operator==(const RepositoryDocument&) const = default;
};

struct LoadedRepository {
  RepositoryDocument document;
  Trust trust = Trust::Unsigned;  // Verified or AllowedUnsigned
};

// Reads the JSON of a repository document (object, or array of its seven
// values); no value rules are checked here.
kelvane_base::Result<RepositoryDocument> read_document(std::string_view bytes);

// Verifies and reads a fetched or cached document against the repository's
// pinned key. Pure: the caller passes the clock.
kelvane_base::Result<LoadedRepository, Error> load_repository_at(std::string_view body,
                                              std::optional<std::string_view> signature,
                                              const RepositoryConfig& config,
                                              bool allow_unsigned, std::int64_t now);

Check validate_document(const RepositoryDocument& doc, bool allow_unsigned, std::int64_t now);

// Checks icon bytes against the record the document declared: size limit,
// exact size, digest (either case), and the PNG signature for ".png".
Check verify_icon(const RepositoryIcon& icon, std::string_view bytes);

// At most `max_bytes` UTF-8 bytes, not blank after trimming Unicode white
// space, no control character.
bool text(std::string_view value, std::size_t max_bytes);
bool localized(const Localized& value, std::size_t max_bytes);

// The file name under which a verified icon is kept in the repository's
// cache folder: "{sha256}.{png|svg}" from the record's own (checked) digest,
// never from the address, so no document can point outside that folder.
std::optional<std::string> icon_file_name(const RepositoryIcon& icon);

// ---------------------------------------------------------------- merging

struct MergeResult {
  std::vector<RepositoryProduct> products;
  // Repository id → "{product id} ({providing repository id})" labels.
  std::map<std::string, std::vector<std::string>> conflicts;
};

// Joins the loaded repositories' products in priority order, keeps installed
// products that no loaded repository lists any more, caps the list at 512
// and sorts it by (order, id).
MergeResult merge_products(const std::vector<RepositoryProduct>& previous,
                           const std::vector<std::pair<std::string, std::vector<RepositoryProduct>>>& loaded,
                           const std::set<std::string>& installed_ids);

}  // namespace ov_launcher_feed::repositories
