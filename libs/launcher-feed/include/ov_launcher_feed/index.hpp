#pragma once
// The signed download index: every installable build of a channel, with the
// trust state decided at load time. Loading never refuses a badly signed or
// unsigned index; refusing installs is require_install_trust's job, so that a
// channel can still be listed while installing from it is disabled.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/requirements.hpp"

#include "ov_machine/model.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_launcher_feed {

inline constexpr std::size_t max_index_bytes = 1048576;
inline constexpr std::size_t max_signature_bytes = 16384;
// How far ahead of this computer's clock a document's `created` may lie.
inline constexpr std::int64_t allowed_clock_skew_seconds = 300;

enum class Trust : std::uint8_t {
  Unsigned = 0,
  Invalid = 1,
  Expired = 2,
  Future = 3,
  Verified = 4,
  AllowedUnsigned = 5,
};

// The refusal of a trust state below Verified: the error of the same number.
std::optional<Error> trust_error(Trust trust);

// Trust of a document dated created..expires at `now`: Expired from the
// `expires` second on, Future when `created` lies more than 300 seconds
// ahead, else `current` unchanged. Unsigned and Invalid are kept whatever the
// dates.
Trust dated_trust(Trust current, std::int64_t created, std::int64_t expires, std::int64_t now);

// The system clock as signed Unix seconds: 0 before 1970, capped at the
// largest value.
std::int64_t unix_now();

struct Entry {
  std::string product;
  ov_machine::model::Platform platform = ov_machine::model::Platform::WindowsX64;
  std::string version;  // upstream X.Y.Z
  std::uint32_t revision = 0;
  std::string machine_version;
  std::string url;              // relative path under the channel's base
  std::string artifact_sha256;  // lower case
  std::uint64_t size = 0;
  std::optional<std::string> min_os;
  std::optional<ov_machine::model::Requirements> requirements;
  std::optional<std::int64_t> published;
  std::map<std::string, std::string> release_notes;
  std::optional<std::string> sha256;  // of the platform manifest, lower case
  std::optional<std::string> manifest_url;

  bool operator==(const Entry&) const = default;

  // The text after the last "/" of `url` (all of it when it has none).
  std::string file_name() const;
  // Nothing when the installer kind is unknown; else the candidate build for
  // the selection, its disk need raised to the installer's size in MiB.
  kelvane_base::Result<std::optional<ov_machine::model::Offer>, Error> to_offer(std::string_view base) const;
};

struct Feed {
  std::vector<Entry> entries;
  std::int64_t created = 0;
  std::int64_t expires = 0;
  Trust trust = Trust::Unsigned;

  // Whether installing from this index is allowed at `now`, else the reason
  // (codes 0 to 3). The dates are checked again: an index can expire after
  // it was loaded.
  Check require_install_trust(std::int64_t now) const;
  // The same at the system clock's current second.
  Check require_install_trust() const { return require_install_trust(unix_now()); }
};

// `signature`: nothing when no signature file was fetched (an empty one is
// still a signature file, and fails). Sizes are checked before anything is
// parsed or verified.
kelvane_base::Result<Feed, Error> load_index_with_key(std::string_view index,
                                   std::optional<std::string_view> signature, bool allow_unsigned,
                                   std::int64_t now, std::string_view key_id,
                                   std::string_view public_key);

// The rules every entry obeys, also those expanded from a platform manifest.
Check validate_entry(const Entry& entry);

// 1 to 64 bytes of lower-case ASCII letters, digits and "-".
bool valid_document_id(std::string_view id);

}  // namespace ov_launcher_feed
