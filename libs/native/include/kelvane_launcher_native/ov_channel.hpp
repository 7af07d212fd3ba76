#pragma once
// The maker's signed download channels in the signed-catalog mode: the
// refresh that fetches and verifies every channel, the queries that answer
// for one product (its channel, package kinds, build for this computer, fit
// and latest release), and the gate every download passes before and after
// the transfer. Also the one machine profile of the process.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/repository.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/ov_tamsel.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"
#include "ov_machine/detect.hpp"
#include "ov_machine/model.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_launcher_native::ov_channel {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;
using kelvane_launcher_core::repository::RepositoryProduct;
using ov_machine::model::Profile;

inline constexpr std::size_t MAX_DISCOVERY_BYTES = 1'048'576;
inline constexpr std::size_t MAX_DISCOVERY_RELEASES = 8192;
inline constexpr std::size_t MAX_DISCOVERY_PRODUCTS = 512;
inline constexpr std::size_t MAX_NOTES_BYTES = 65'536;
inline constexpr std::string_view CORE_GROUP = "orvik";

struct Channel {
  ov_launcher_feed::Feed feed;
  ov_launcher_feed::FeedUrls urls;
  std::set<std::string> products;
  // Entry address → {"ar":…,"en":…} release notes of the build chosen here.
  std::map<std::string, std::string> notes;
};

// ---------------------------------------------------------------- state

// Detected on first use, off the window's thread, and never again.
Profile profile();
// The profile build selection judges: the detected one as a Mac
// (ov_machine::selection::install_target).
Profile selection_profile();
// Where machine detection reads this computer from (the real system unless
// changed). Changing it forgets a profile already detected; the product never
// changes it, tests point it at fake system tools.
void set_machine_sources(ov_machine::Sources sources);
ov_machine::Sources machine_sources();
std::vector<Channel> channels();
std::map<std::string, std::string> errors();
// The products whose recorded error is an answer that did not arrive (no
// connection, a timeout, a server error, a stop): nothing new is known of
// them, so their fit is what the last verified channel said, if any.
std::set<std::string> unreached();

// ---------------------------------------------------------------- refresh

// The keys the product trusts. Always the built-in ones; tests sign with
// keys made at test time.
struct Anchors {
  std::string channel_key;  // ECDSA P-256, Base64
  ov_tamsel::Keys tamsel;
  static Anchors builtin();
};

std::vector<RepositoryProduct> refresh(const http::Http& http);
// `allow_unsigned`: the backend's unsigned switch; none: the environment's.
std::vector<RepositoryProduct> refresh(const http::Http& http, const Anchors& anchors,
                                       const paths::Clock& clock = {},
                                       std::optional<bool> allow_unsigned = std::nullopt);

// The answers of the update check's channel refresh are kept in the cache
// folder under this name, so that the next start shows that check's results
// at once (`replay`). An answer that did not arrive never replaces one that
// did: a channel whose answers did not all arrive keeps the answers the file
// held for it, whole, and a stopped refresh writes nothing.
inline constexpr std::string_view ANSWERS_FILE = "channels.json";
inline constexpr std::uint64_t MAX_ANSWERS_FILE_BYTES = 32 * 1'048'576;

// One kept answer: the body, a 404 answer, or the transfer's error text;
// by address, with the channel (or Tamsel index) of the refresh that asked
// for it. The file is compact JSON: {"answers":[{"url":…,"body":Base64},
// {"url":…,"missing":true},{"url":…,"error":…}]}, each element also with
// "source":… when it has one.
struct KeptAnswer {
  std::optional<std::string> body;
  bool missing = false;
  std::optional<std::string> error;
  std::string source;
  bool operator==(const KeptAnswer&) const = default;
};
using KeptAnswers = std::map<std::string, KeptAnswer>;
std::string write_answers(const KeptAnswers& answers);
// The whole record or nothing: an element that is not exactly one of the
// three forms makes the file unusable.
std::optional<KeptAnswers> read_answers(std::string_view text);

// The refresh above, whose answers then replace `answers_file`.
std::vector<RepositoryProduct> refresh(const http::Http& http, const Anchors& anchors,
                                       const paths::Clock& clock, std::optional<bool> allow_unsigned,
                                       const fs::path& answers_file);
// The refresh again from the answers kept in `answers_file`, without the
// network, and published like a refresh: every signature, digest, key and
// date is checked anew at the current time, so a kept index that has expired
// or whose signature no longer matches is refused as it would be fresh.
// None, and nothing published, when the file is missing or unreadable or the
// refresh asks for an address it does not hold (the repositories changed).
std::optional<std::vector<RepositoryProduct>> replay(const fs::path& answers_file, const Anchors& anchors,
                                                     const paths::Clock& clock = {},
                                                     std::optional<bool> allow_unsigned = std::nullopt);

RepositoryProduct channel_product(std::string_view id, const RepositoryProduct& template_record,
                                  std::string_view index_url);
// The record of a product that a channel announces but does not carry yet.
RepositoryProduct catalog_only_product(std::string_view id, const RepositoryProduct& template_record,
                                       std::string_view index_url);

// The products the discovery document announces for the channel, in byte
// order, or why it cannot be read.
kelvane_base::Result<std::vector<std::string>> read_discovery(std::string_view body,
                                                              std::string_view index_url);

// ---------------------------------------------------------------- queries

std::optional<Channel> channel_for(std::string_view product_id);
std::vector<PackageKind> product_kinds(std::string_view product_id);
void configure_product_kinds(std::string_view product_id, std::vector<PackageKind> kinds);
std::optional<PackageKind> kind_of(std::string_view file_name);

struct Chosen {
  ov_machine::model::Choice choice;
  std::size_t entry = 0;  // index into the entries given
};
struct ChooseOutcome {
  std::optional<ov_launcher_feed::Error> error;
  std::optional<Chosen> chosen;  // none and no error: no build
};
ChooseOutcome choose_with_kinds(const Profile& profile,
                                const std::vector<ov_launcher_feed::Entry>& entries,
                                std::string_view product_id, std::string_view base,
                                const std::vector<PackageKind>& kinds);
struct SelectOutcome {
  std::optional<std::string> error;
  std::optional<Chosen> chosen;
};
SelectOutcome select_with_kinds(const Channel& channel, std::string_view product_id,
                                const Profile& profile, const std::vector<PackageKind>& kinds);
std::optional<Asset> asset(std::string_view base, const ov_launcher_feed::Entry& entry);

// `roots`: where the backend looks for installed apps (the Tamsel product's
// road asks whether and in which version it is installed).
std::optional<std::pair<Asset, PackageKind>> selected_asset_with_kinds(
    std::string_view product_id, const Release& release, const std::vector<PackageKind>& kinds,
    const detect::Roots& roots, const paths::Clock& clock = {});

struct Fit {
  bool blocked = false;
  std::vector<std::pair<std::string, std::string>> reasons;
  bool operator==(const Fit&) const = default;
};
Fit fit(std::string_view product_id, const paths::Clock& clock = {});
// Reasons as (English, Arabic) pairs, one per line, each in the bilingual
// form ("{English} / {Arabic}").
std::string joined_reasons(const std::vector<std::pair<std::string, std::string>>& reasons);
LatestRelease latest(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                     const paths::Clock& clock = {});
// For a product whose answers did not arrive in the last refresh: the
// release `latest` found in the channel kept from the refresh before; none
// for any other product.
std::optional<Release> kept_release(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                                    const paths::Clock& clock = {});

// ---------------------------------------------------------------- authorization

// Before the transfer and again right before installing.
kelvane_base::Status authorize(const Asset& asset, const fs::path& destination,
                               const paths::Clock& clock = {});
// After the transfer: the file is exactly the one the index lists.
kelvane_base::Status verify_download(const Asset& asset, const fs::path& file, const detect::Roots& roots,
                                     const paths::Clock& clock = {});
// The same for a file the caller has read once already (the install keeps
// the download and reads it once for every check of its bytes).
kelvane_base::Status verify_download(const Asset& asset, const ov_launcher_feed::ArtifactDigest& read,
                                     const detect::Roots& roots, const paths::Clock& clock = {});

// Channels, errors and package kinds back to a new process's (the profile
// stays). The process never needs it; tests start each case from it.
void reset_state();

}  // namespace kelvane_launcher_native::ov_channel
