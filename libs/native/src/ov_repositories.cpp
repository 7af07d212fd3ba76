/*
 * Keeps the list of configured repositories, obtains and checks the document of each, and turns
 * the accepted ones into one report of installable products. A refresh downloads document and
 * signature, falls back to the disk cache when the network fails, then merges the products of the
 * repositories in list order. The configuration, the trust windows and the last report are
 * process-wide, each behind its own mutex; where two are held together, the configuration lock is
 * taken before the report lock. Authorization reads all three, so its answers depend on an earlier
 * refresh or complete replay having stored a report. Network and disk work runs outside these
 * locks.
 */
#include "kelvane_launcher_native/ov_repositories.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

namespace kelvane_launcher_native::ov_repositories {

namespace feed = ov_launcher_feed;
namespace repos = ov_launcher_feed::repositories;
namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr std::string_view TARGET = "kelvane_launcher_native::ov_repositories";

// The version grows only when the identity of the list changes. A refresh notes it before its slow
// work and compares it again before storing, which is how it notices that the list was replaced
// meanwhile.
struct ConfigState {
  std::mutex lock;
  std::vector<RepositoryConfig> list{repos::core_repository()};
  std::atomic<std::uint64_t> version{0};
};
// Allocated once and never destroyed, so a thread still running while the process exits can lock
// the mutex without touching a dead object. The other two states are built the same way.
ConfigState& config_state() {
  static ConfigState& state = *new ConfigState;
  return state;
}

// Holds the validity period of each accepted document by repository id. The transparent comparator
// lets a lookup use a string_view without building a string.
struct TrustState {
  std::mutex lock;
  std::map<std::string, TrustWindow, std::less<>> windows;
};
TrustState& trust_state() {
  static TrustState& state = *new TrustState;
  return state;
}

// Empty until a refresh or a complete replay stores its result, or channel products are added to a
// report.
struct ReportState {
  std::mutex lock;
  std::optional<RepositoryReport> report;
};
ReportState& report_state() {
  static ReportState& state = *new ReportState;
  return state;
}

// Copies byte for byte with no decoding, so the result may hold invalid UTF-8; callers that put it
// into JSON check that first.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Changes ASCII letters only and ignores the locale, so file names built from it are the same on
// every machine.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Name, status, product count, refresh time and conflicts are left out on purpose: a refresh
// writes those itself, and they must not count as a change of settings.
bool identity_equal(const RepositoryConfig& a, const RepositoryConfig& b) {
  return a.id == b.id && a.url == b.url && a.public_key == b.public_key &&
         a.enabled == b.enabled && a.core == b.core;
}

// Bytes that are not UTF-8 become U+FFFD so the path can travel as text.
std::string path_text(const fs::path& p) { return kelvane_base::text::to_valid_utf8(p.string()); }


}  // namespace

// ---------------------------------------------------------------- configuration

bool same_configuration(const std::vector<RepositoryConfig>& a,
                        const std::vector<RepositoryConfig>& b) {
  // Order matters: the same repositories in another sequence compare as different, since an
  // earlier repository wins a disputed bundle identifier.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!identity_equal(a[i], b[i])) return false;
  return true;
}

void configure(std::vector<RepositoryConfig> list) {
  // Normalizing comes before the comparison, so that the stored list is compared with the form
  // that will replace it.
  repos::normalize_repositories(list);
  auto& s = config_state();
  std::lock_guard l(s.lock);
  // The list is replaced even when its identity is unchanged, because the incoming status or name
  // may differ, but then the version stays and a refresh in progress may still store its result.
  if (!same_configuration(s.list, list)) s.version.fetch_add(1);
  s.list = std::move(list);
}

bool configuration_matches(const std::vector<RepositoryConfig>& list) {
  auto& s = config_state();
  std::lock_guard l(s.lock);
  return same_configuration(s.list, list);
}

std::vector<RepositoryConfig> configuration() {
  auto& s = config_state();
  std::lock_guard l(s.lock);
  return s.list;
}

std::uint64_t configuration_version() {
  auto& s = config_state();
  // Taken although the counter is atomic, so that the number read is never from the middle of a
  // configure call that has raised it but not yet replaced the list.
  std::lock_guard l(s.lock);
  return s.version.load();
}

// ---------------------------------------------------------------- trust windows

bool window_open(const TrustWindow& window, std::int64_t now) {
  // The sum is capped at the largest value because signed overflow is undefined behaviour. The
  // skew helps only at the start of the window. If it were 300 with not_before at 1000, a clock
  // showing 700 would be accepted and 699 refused. The end is strict: at now == expires the window
  // is already closed.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t ahead = now > max - feed::allowed_clock_skew_seconds
                           ? max
                           : now + feed::allowed_clock_skew_seconds;
  return now < window.expires && ahead >= window.not_before;
}

// Hands out a copy, so the caller can judge the window after the lock is released and a refresh
// has swapped the table.
std::optional<TrustWindow> trust_window(std::string_view repository_id) {
  auto& s = trust_state();
  std::lock_guard l(s.lock);
  auto it = s.windows.find(repository_id);
  if (it == s.windows.end()) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------- switches

bool allow_unsigned() {
  // Only the exact text "1" turns the switch on; "true", "01" or an empty value leave it off.
  const char* v = std::getenv("OVLAUNCHER_ALLOW_UNSIGNED");
  return v != nullptr && std::string_view(v) == "1";
}

std::optional<std::string> core_address_override(bool unsigned_switch) {
  // The address of the core repository can be replaced only together with the unsigned switch. A
  // value that is not valid UTF-8 counts as not set.
  if (!unsigned_switch) return std::nullopt;
  const char* v = std::getenv("OVLAUNCHER_REPOSITORY");
  if (v == nullptr || !kelvane_base::text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

Switches Switches::from_environment() {
  Switches s;
  s.allow_unsigned = ov_repositories::allow_unsigned();
  // Passing true reads the variable whatever the unsigned switch says; core_address() applies that
  // condition later. A set repository field therefore does not mean the override is in effect.
  s.repository = core_address_override(true);
  return s;
}

std::optional<std::string> Switches::core_address() const {
  if (!allow_unsigned) return std::nullopt;
  return repository;
}

// ---------------------------------------------------------------- cache

fs::path cache_path(const fs::path& data, const RepositoryConfig& config) {
  // The folder depends on both address and key, so a document stored under one key is not found
  // after the key changes. The newline keeps the two parts apart: without it "ab" with "c" and "a"
  // with "bc" would share a folder.
  std::string key = feed::sha256_hex(config.url + "\n" + config.public_key);
  return data / "repositories" / key / REPOSITORY_FILE;
}

fs::path icon_path(const fs::path& data, const RepositoryIcon& icon) {
  // Icons are stored by their hash, so repositories that list the same image in the same format
  // share one file. The extension comes from the end of the address: "logo.PNG" gives .png, while
  // "logo.png?v=2" gives .svg.
  std::string url = lower(icon.url);
  bool png = url.size() >= 4 && url.compare(url.size() - 4, 4, ".png") == 0;
  return data / "repositories" / "icons" / (lower(icon.sha256) + (png ? ".png" : ".svg"));
}

std::optional<std::string> read_bounded(const fs::path& path, std::uint64_t limit) {
  // A missing file and one that cannot be read within the limit both come back as nullopt; callers
  // treat the two alike, and the logging call is the place where a difference can show.
  auto file = kelvane_base::stored_file::read(path, limit);
  kelvane_base::stored_file::log_unreadable(TARGET, path, file);
  if (!file.read()) return std::nullopt;
  return std::move(file.bytes);
}

Status write_atomic(const fs::path& path, std::string_view bytes) {
  namespace sf = kelvane_base::stored_file;
  sf::WriteOptions cache;
  cache.staging_extension = "new";
  // The target is replaced by the rename itself: deleting it first would
  // leave a moment (or, after a crash, a state) with no cache at all.
  auto failed = sf::write(path, bytes, cache);
  // The write call returns a failure description, so an empty value means success. On failure the
  // step reached selects the message.
  if (!failed) return kelvane_base::ok();
  switch (failed->step) {
    case sf::Step::NoFolder: return fail("Invalid repository cache");
    case sf::Step::CreateFolder: return fail("Cannot create repository cache");
    case sf::Step::Create:
    case sf::Step::Write: return fail("Cannot save repository cache");
    // Leaves the switch for the shared return below, which reports the failed rename.
    case sf::Step::Replace: break;
  }
  return fail("Cannot commit repository cache");
}

std::string write_cached(const Cached& cached) {
  kelvane_base::json::OrderedJson j = kelvane_base::json::OrderedJson::object();
  j["body"] = cached.body;
  // The key is written in both cases, with null standing for a document that had no signature.
  // This keeps "no signature" distinct from an empty one.
  if (cached.signature) j["signature"] = *cached.signature;
  else j["signature"] = nullptr;
  return kelvane_base::json::dump_compact(j);
}

// Accepts two layouts: an object with body and an optional signature, or an array of exactly two
// elements in that order, such as ["text", null]. Wrong types are errors rather than defaults, so
// a damaged record is reported as such and never loads as an empty document.
Result<Cached> read_cached(std::string_view bytes) {
  auto parsed = kelvane_base::json::parse_strict(bytes);
  if (!parsed) return fail("invalid struct Cached ({})", parsed.error());
  const auto& j = *parsed;
  Cached out;
  // Shared by both layouts. Null succeeds and leaves the signature unset; a string is stored
  // straight into the result.
  auto signature_of = [&](const kelvane_base::json::Json& v) -> Status {
    if (v.is_null()) return kelvane_base::ok();
    if (!v.is_string()) return fail("invalid type for signature, expected struct Cached");
    out.signature = v.get<std::string>();
    return kelvane_base::ok();
  };
  if (j.is_object()) {
    auto body = j.find("body");
    if (body == j.end()) return fail("missing field `body` of struct Cached");
    if (!body->is_string()) return fail("invalid type for body, expected struct Cached");
    out.body = body->get<std::string>();
    auto sig = j.find("signature");
    // A missing key means the same as null here, whereas the array layout must always carry its
    // second element.
    if (sig != j.end()) {
      if (auto s = signature_of(*sig); !s) return s.error_value();
    }
    return out;
  }
  if (j.is_array()) {
    if (j.size() != 2) return fail("invalid length {}, expected struct Cached with 2 elements", j.size());
    if (!j[0].is_string()) return fail("invalid type for body, expected struct Cached");
    out.body = j[0].get<std::string>();
    if (auto s = signature_of(j[1]); !s) return s.error_value();
    return out;
  }
  return fail("invalid type, expected struct Cached");
}

// ---------------------------------------------------------------- fetching

FetchOutcome fetch_document(const http::Http& http, const RepositoryConfig& config,
                            const Switches& switches, const paths::Clock& clock) {
  const bool unsigned_switch = switches.allow_unsigned;
  FetchOutcome out;
  // Records a reason other than NETWORK_FAILED. The difference matters to the refresh: a refused
  // document is final for that run, while a network failure lets it try the cache.
  auto refuse = [&](feed::Error::Code c) {
    out.code = c;
    return out;
  };
  if (!repos::valid_url(config.url, unsigned_switch)) return refuse(feed::Error::InvalidUrl);
  std::string address = config.url;
  // The core entry must carry the built-in id and key, so changing its configuration cannot make
  // another key count as the core one. Added repositories only need a key of acceptable form.
  if (config.core) {
    if (config.id != repos::CORE_ID || config.public_key != repos::core_repository().public_key)
      return refuse(feed::Error::InvalidRelease);
    if (auto o = switches.core_address()) address = *o;
  } else if (!repos::valid_added_key(config.public_key)) {
    return refuse(feed::Error::InvalidRelease);
  }
  // Checked a second time because the address may now be the override, which the first check did
  // not see.
  if (!repos::valid_url(address, unsigned_switch)) return refuse(feed::Error::InvalidUrl);

  // A document or signature larger than its limit is the document's fault,
  // with a text of its own, not a network that failed. Whatever else keeps
  // the network from answering (a server that drips bytes until the time
  // limit, one that refuses) reads as offline; its cause goes to the log.
  auto body = http.get_bytes(address, MAX_DOCUMENT_BYTES);
  // The failure is recognised by its text, so the address and limit given here must be exactly
  // those of the request; otherwise an oversized document would read as offline and fall back to
  // the cache.
  if (!body && body.error() == http::Http::over_limit(address, MAX_DOCUMENT_BYTES)) {
    kelvane_base::log::warn(TARGET, "repository {}: {}", address, body.error());
    return refuse(feed::Error::TooLarge);
  }
  if (!body || !body->has_value()) {
    kelvane_base::log::warn(TARGET, "repository {}: {}", address,
                            body ? std::string("the document is not there (HTTP 404)") : body.error());
    out.code = NETWORK_FAILED;
    return out;
  }
  // The result has three outcomes: an error means the network failed, an empty value means the
  // server has no signature file, and a value is the signature. Only the first ends the fetch
  // here; a missing signature goes on to the loader, which gets the unsigned switch to decide
  // with.
  auto sig = http.get_bytes(address + ".sig", MAX_SIGNATURE_BYTES);
  if (!sig && sig.error() == http::Http::over_limit(address + ".sig", MAX_SIGNATURE_BYTES)) {
    kelvane_base::log::warn(TARGET, "repository {}: {}", address, sig.error());
    return refuse(feed::Error::TooLarge);
  }
  if (!sig) {
    kelvane_base::log::warn(TARGET, "repository {}: signature: {}", address, sig.error());
    out.code = NETWORK_FAILED;
    return out;
  }
  Fetched f;
  f.body = as_text(**body);
  if (sig->has_value()) f.signature = as_text(**sig);
  // The view points into f.signature, so it has to be used before f is moved into the outcome
  // below.
  std::optional<std::string_view> sig_view;
  if (f.signature) sig_view = *f.signature;
  auto loaded = repos::load_repository_at(f.body, sig_view, config, unsigned_switch, paths::now(clock));
  if (!loaded) return refuse(loaded.error().code());
  f.loaded = std::move(*loaded);
  out.fetched = std::move(f);
  return out;
}

namespace {

// Without a client set (a replay at start) only the cache is read.
Status icons_from(const http::Http* http, const fs::path& data, std::vector<RepositoryProduct>& products,
                  bool from_cache) {
  // The first icon that cannot be provided ends the loop with an error, and the caller then
  // rejects the whole repository. Icons stored up to that point stay on disk for a later run.
  for (auto& product : products) {
    fs::path file = icon_path(data, product.icon);
    // Even a file already on disk is verified again before use. A damaged one is not an error:
    // control drops out of both conditions and the icon is downloaded anew, if downloading is
    // permitted.
    if (auto bytes = read_bounded(file, MAX_ICON_BYTES)) {
      if (repos::verify_icon(product.icon, *bytes)) {
        product.icon_file = fs::path(path_text(file));
        continue;
      }
    }
    // A document taken from the cache uses only cached icons, even when a client exists, since the
    // network has just failed for that repository.
    if (from_cache || http == nullptr) return fail("Repository icon cache unavailable");
    auto got = http->get_bytes(product.icon.url, MAX_ICON_BYTES);
    if (!got) return fail(got.error());
    if (!got->has_value()) return fail("Repository icon unavailable");
    std::string bytes = as_text(**got);
    // Verification precedes the write, so bytes that do not match the icon's description never
    // reach the shared icon folder.
    if (auto check = repos::verify_icon(product.icon, bytes); !check)
      return fail(check.error().to_string());
    if (auto w = write_atomic(file, bytes); !w) return w;
    product.icon_file = fs::path(path_text(file));
  }
  return kelvane_base::ok();
}

}  // namespace

Status icons(const http::Http& http, const fs::path& data, std::vector<RepositoryProduct>& products,
             bool from_cache) {
  return icons_from(&http, data, products, from_cache);
}

// ---------------------------------------------------------------- refresh

namespace {

// ArtifactUnreadable maps to Offline because the refresh uses that code when the network failed
// and no cached record could be read. Address, size and format errors fall into the default.
RepositoryStatus status_for(std::uint8_t code) {
  switch (code) {
    case feed::Error::Unsigned:
    case feed::Error::BadSignature:
      return RepositoryStatus::SignatureInvalid;
    case feed::Error::Expired:
      return RepositoryStatus::Expired;
    case feed::Error::ArtifactUnreadable:
      return RepositoryStatus::Offline;
    default:
      return RepositoryStatus::Unsupported;
  }
}

// A repository listed later may not claim the bundle identifier of a product
// that an earlier repository (the core one first) already provides under
// another product identifier: detection, update and uninstall find apps by
// that identifier, so they would act on the other product's app. Such a
// product is dropped and reported as a conflict, like a repeated identifier.
void drop_claimed_bundle_ids(
    std::vector<std::pair<std::string, std::vector<RepositoryProduct>>>& kept,
    std::map<std::string, std::vector<std::string>>& conflicts) {
  // If r1 lists product a with app com.x and r2 lists product b with com.x, b is dropped and r2
  // gets the label "b (r1)". If r2 lists a itself with com.x, it passes, and the later merge deals
  // with the repeated product id. Products without an app id are never compared.
  std::map<std::string, std::pair<std::string, std::string>> owners;  // app_id → (product, repo)
  for (auto& [repo_id, products] : kept) {
    std::vector<RepositoryProduct> allowed;
    for (auto& p : products) {
      if (!p.app_id.empty()) {
        auto it = owners.find(p.app_id);
        if (it != owners.end() && it->second.first != p.id) {
          conflicts[repo_id].push_back(p.id + " (" + it->second.second + ")");
          continue;
        }
      }
      allowed.push_back(std::move(p));
    }
    // Owners are entered only after the repository has been gone through, so claims are compared
    // with earlier repositories alone. The loop reads from allowed because the entries in products
    // have been moved from, and emplace keeps the first owner.
    for (const auto& p : allowed)
      if (!p.app_id.empty()) owners.emplace(p.app_id, std::make_pair(p.id, repo_id));
    products = std::move(allowed);
  }
}

}  // namespace

namespace {

// Statuses under which the last refresh accepted a repository's document.
bool accepted_status(RepositoryStatus status) {
  return status == RepositoryStatus::Ok || status == RepositoryStatus::OfflineCached;
}

// The refresh, or without a client set the replay at start: every document
// from the verified cache alone, checked again at the current time, each
// repository keeping the status the last refresh gave it. A replay that
// cannot take a document the last refresh accepted is incomplete and stores
// nothing.
RepositoryReport refresh_from(const http::Http* http, const paths::Paths& paths,
                              const std::set<std::string>& installed, const paths::Clock& clock,
                              const std::optional<Switches>& given, bool* complete) {
  const bool replaying = http == nullptr;
  bool all_taken = true;
  const Switches switches = given ? *given : Switches::from_environment();
  const bool unsigned_switch = switches.allow_unsigned;
  std::uint64_t seen_version = 0;
  std::vector<RepositoryConfig> list;
  {
    auto& s = config_state();
    std::lock_guard l(s.lock);
    seen_version = s.version.load();
    list = s.list;
  }
  repos::normalize_repositories(list);
  const auto builtin = dynamic::snapshot_repository_products();
  auto previous_report = report();
  const std::vector<RepositoryProduct> previous =
      previous_report ? previous_report->products : builtin;
  // Products outside this set count as newly seen; a live refresh puts their ids in the report's
  // conflicts list unless they are marked kept_installed. Before the first report the built-in
  // products serve as the baseline.
  std::set<std::string> known;
  for (const auto& p : previous) known.insert(p.id);

  // The new trust table is built aside and installed whole at the end, so a
  // download check made meanwhile still sees the previous refresh's windows
  // instead of an empty table that would wave every product through.
  std::map<std::string, TrustWindow, std::less<>> windows;
  RepositoryReport out;
  std::vector<std::pair<std::string, std::vector<RepositoryProduct>>> kept;

  for (auto& config : list) {
    // Cleared for every entry, disabled ones included, because the labels are appended at the end
    // and would otherwise pile up from one refresh to the next.
    config.conflicts.clear();
    if (!config.enabled) {
      config.status = RepositoryStatus::Disabled;
      continue;
    }
    if (replaying && !accepted_status(config.status)) {
      // The last refresh refused it: it shows as then.
      if (config.core) {
        config.product_count = builtin.size();
        kept.emplace_back(config.id, builtin);
      }
      continue;
    }
    // Whenever loaded ends up empty, at least one of these two has been set. The status chosen at
    // the end of the loop body relies on this, as it reads the code without a check when no status
    // is present. A new failure path must set one of them.
    std::optional<std::uint8_t> failed_code;
    std::optional<RepositoryStatus> failed_status;
    std::optional<repos::LoadedRepository> loaded;
    std::optional<Fetched> fresh;
    bool from_cache = false;

    // A replay leaves this outcome as constructed, and it must then carry NETWORK_FAILED, or the
    // cache branch below would not be reached.
    FetchOutcome fetched;
    if (!replaying) fetched = fetch_document(*http, config, switches, clock);
    if (fetched.fetched) {
      fresh = std::move(fetched.fetched);
      loaded = fresh->loaded;
    } else if (fetched.code != NETWORK_FAILED) {
      failed_code = fetched.code;
    } else {
      auto bytes = read_bounded(cache_path(paths.data, config), MAX_CACHE_RECORD_BYTES);
      if (!bytes) {
        failed_code = feed::Error::ArtifactUnreadable;
      } else if (auto cached = read_cached(*bytes); !cached) {
        failed_status = RepositoryStatus::Unsupported;
      } else {
        std::optional<std::string_view> sig;
        if (cached->signature) sig = *cached->signature;
        // A cached record goes through the same check as a download, at the current time, so a
        // document that expired since it was stored is refused here.
        auto again =
            repos::load_repository_at(cached->body, sig, config, unsigned_switch, paths::now(clock));
        if (!again) failed_code = again.error().code();
        else {
          loaded = std::move(*again);
          from_cache = true;
        }
      }
    }

    if (loaded) {
      // Without its icons a document is discarded entirely: it gets no trust window, no cache
      // write and no products in the report. The status tells whether cached or downloaded icons
      // were at fault.
      if (auto got = icons_from(http, paths.data, loaded->document.products, from_cache); !got) {
        kelvane_base::log::warn(TARGET, "repository {}: {}", config.id, got.error());
        failed_status = from_cache ? RepositoryStatus::Offline : RepositoryStatus::Unsupported;
        loaded.reset();
      }
    }

    if (loaded) {
      const auto& doc = loaded->document;
      if (loaded->trust == feed::Trust::AllowedUnsigned) out.allowed_unsigned = true;
      // Entered only for documents accepted in this run, so a repository that failed now loses its
      // earlier window once the table is installed.
      windows[config.id] = TrustWindow{doc.created, doc.expires};
      config.name = doc.name;
      config.product_count = doc.products.size();
      if (replaying) {
        // As the last refresh left it: its status and time stay.
      } else if (from_cache) {
        config.status = RepositoryStatus::OfflineCached;
      } else {
        config.status = RepositoryStatus::Ok;
        config.last_refresh = paths::now(clock);
        // The record is JSON and can hold only valid UTF-8, so a body that is not is used for this
        // run but not cached. A failed cache write is only logged and the repository stays Ok.
        if (kelvane_base::text::is_valid_utf8(fresh->body)) {
          Cached record{fresh->body, std::nullopt};
          if (fresh->signature && kelvane_base::text::is_valid_utf8(*fresh->signature))
            record.signature = fresh->signature;
          if (auto w = write_atomic(cache_path(paths.data, config), write_cached(record)); !w)
            kelvane_base::log::warn(TARGET, "repository {}: {}", config.id, w.error());
        }
      }
      kept.emplace_back(config.id, doc.products);
      continue;
    }

    // Turns false only in a replay; in a live refresh a failed repository is a normal result and
    // the report is still stored.
    all_taken = all_taken && !replaying;
    config.status = failed_status ? *failed_status : status_for(*failed_code);
    // If its document cannot be used, the core repository still contributes the built-in products,
    // so the list does not lose them. Other failed repositories contribute nothing to kept.
    if (config.core) {
      config.product_count = builtin.size();
      kept.emplace_back(config.id, builtin);
    }
  }

  if (all_taken) {
    auto& s = trust_state();
    std::lock_guard l(s.lock);
    s.windows.swap(windows);
  }

  // Runs before the merge, so that a dropped product cannot take part in it. Its labels are added
  // to the merge's own below.
  std::map<std::string, std::vector<std::string>> claimed;
  drop_claimed_bundle_ids(kept, claimed);
  auto merged = repos::merge_products(previous, kept, installed);
  for (auto& config : list) {
    auto& labels = config.conflicts;
    if (auto it = merged.conflicts.find(config.id); it != merged.conflicts.end())
      labels.insert(labels.end(), it->second.begin(), it->second.end());
    if (auto it = claimed.find(config.id); it != claimed.end())
      labels.insert(labels.end(), it->second.begin(), it->second.end());
  }
  // What a replay shows was known before this process: nothing is new.
  if (!replaying)
    for (const auto& p : merged.products)
      if (!known.contains(p.id) && !p.kept_installed) out.conflicts.push_back(p.id);
  out.repositories = list;
  out.products = std::move(merged.products);
  if (complete != nullptr) *complete = all_taken;

  if (all_taken) {
    auto& s = config_state();
    std::lock_guard l(s.lock);
    // If the configuration changed during the downloads, neither the list nor the report is
    // stored, as both describe settings that no longer apply. The caller still receives the
    // report. Both stores happen under the configuration lock, so nobody can change the list
    // between them.
    if (s.version.load() == seen_version) {
      s.list = list;
      auto& r = report_state();
      std::lock_guard lr(r.lock);
      r.report = out;
    }
  }
  return out;
}

}  // namespace

RepositoryReport refresh(const http::Http& http, const paths::Paths& paths,
                         const std::set<std::string>& installed, const paths::Clock& clock,
                         const std::optional<Switches>& switches) {
  return refresh_from(&http, paths, installed, clock, switches, nullptr);
}

Replayed replay(const paths::Paths& paths, const std::set<std::string>& installed, const paths::Clock& clock,
                const std::optional<Switches>& switches) {
  Replayed out;
  // When out.complete is false, the report is still returned but the stored list, windows and
  // report are as they were before.
  out.report = refresh_from(nullptr, paths, installed, clock, switches, &out.complete);
  return out;
}

std::optional<RepositoryReport> report() {
  auto& r = report_state();
  std::lock_guard l(r.lock);
  return r.report;
}

// ---------------------------------------------------------------- adding

Result<RepositoryConfig> candidate(const http::Http& http, const paths::Paths& paths,
                                   const std::string& url, const std::string& public_key,
                                   const paths::Clock& clock, const std::optional<Switches>& given) {
  const Switches switches = given ? *given : Switches::from_environment();
  const bool unsigned_switch = switches.allow_unsigned;
  // Stands in for a configured entry during the fetch. Its id is still empty, since the real one
  // comes from the document; address and key are final, so the cache path matches the one later
  // refreshes compute.
  RepositoryConfig provisional;
  provisional.url = url;
  provisional.public_key = public_key;
  provisional.enabled = true;
  provisional.core = false;
  provisional.status = RepositoryStatus::Offline;

  if (!repos::valid_url(url, unsigned_switch)) return fail(feed::Error(feed::Error::InvalidUrl).to_string());
  if (!repos::valid_added_key(public_key)) return fail(feed::Error(feed::Error::InvalidRelease).to_string());

  auto fetched = fetch_document(http, provisional, switches, clock);
  if (!fetched.fetched) {
    if (fetched.code == NETWORK_FAILED) return fail("Repository unavailable");
    return fail(feed::Error(static_cast<feed::Error::Code>(fetched.code)).to_string());
  }
  auto& f = *fetched.fetched;
  // Stricter than a refresh: even with the unsigned switch on, an unsigned repository cannot be
  // added.
  if (f.loaded.trust != feed::Trust::Verified)
    return fail("A signed repository is required / يلزم مستودع موقّع");
  auto& doc = f.loaded.document;
  if (doc.id == repos::CORE_ID) return fail("The core repository is already configured");
  {
    auto& s = config_state();
    std::lock_guard l(s.lock);
    // The id is known only after the fetch, so this check cannot come earlier. A match on either
    // id or address is enough, and disabled entries count too.
    for (const auto& c : s.list)
      if (c.id == doc.id || c.url == url) return fail("Repository already configured");
  }
  if (auto got = icons(http, paths.data, doc.products, false); !got) return got.error_value();
  // Unlike in a refresh, text that cannot be cached is an error here, so a successful result means
  // that its record has been written.
  if (!kelvane_base::text::is_valid_utf8(f.body)) return fail("Invalid repository text");
  if (f.signature && !kelvane_base::text::is_valid_utf8(*f.signature))
    return fail("Invalid signature text");
  std::string record = write_cached(Cached{f.body, f.signature});
  if (auto w = write_atomic(cache_path(paths.data, provisional), record); !w) return w.error_value();

  // The entry is only returned, not put into the configuration; it takes effect once the caller
  // passes a list containing it to configure.
  RepositoryConfig out;
  out.id = doc.id;
  out.name = doc.name;
  out.url = url;
  out.public_key = public_key;
  out.enabled = true;
  out.core = false;
  out.product_count = doc.products.size();
  out.last_refresh = paths::now(clock);
  out.status = RepositoryStatus::Ok;
  return out;
}

// ---------------------------------------------------------------- products

Status include_channel_products(RepositoryReport& report,
                                std::vector<RepositoryProduct> channel_products) {
  // Held until the report is stored, so the settings compared here cannot change before then.
  auto& s = config_state();
  std::lock_guard l(s.lock);
  if (!same_configuration(s.list, report.repositories))
    return fail("Repository settings changed; refresh again / تغيّرت إعدادات المستودع؛ حدّثه مجددًا");
  for (auto& product : channel_products) {
    auto same_id = std::find_if(report.products.begin(), report.products.end(),
                                [&](const RepositoryProduct& p) { return p.id == product.id; });
    if (same_id != report.products.end()) {
      // A listed product normally wins over a channel product with the same id. The exception is
      // an entry marked kept_installed from the same repository, which the channel's current
      // version replaces.
      if (same_id->kept_installed && same_id->repo_id == product.repo_id)
        *same_id = std::move(product);
      continue;
    }
    // A channel product may not take over the app of a listed product either;
    // its repository shows the claim as a conflict, as the refresh does for
    // claims between repositories.
    if (!product.app_id.empty()) {
      auto owner = std::find_if(report.products.begin(), report.products.end(),
                                [&](const RepositoryProduct& p) { return p.app_id == product.app_id; });
      if (owner != report.products.end()) {
        auto repo = std::find_if(report.repositories.begin(), report.repositories.end(),
                                 [&](const RepositoryConfig& c) { return c.id == product.repo_id; });
        if (repo != report.repositories.end()) {
          std::string label = product.id + " (" + owner->repo_id + ")";
          // The same label is added once only, so passing a report through this function again
          // does not repeat its conflicts.
          if (std::find(repo->conflicts.begin(), repo->conflicts.end(), label) == repo->conflicts.end())
            repo->conflicts.push_back(std::move(label));
        } else {
          kelvane_base::log::warn(TARGET, "channel product {} claims the app of {}; dropped", product.id,
                                  owner->id);
        }
        continue;
      }
    }
    // Reached only by products that would lengthen the list, so replacing an entry still works at
    // the limit. On this error the caller's report may already hold some additions, while the
    // stored one is untouched.
    if (report.products.size() >= MAX_REPORT_PRODUCTS)
      return fail("Repository product limit reached / تم بلوغ الحد الأقصى للتطبيقات");
    if (!dynamic::repository_product(product.id)) report.conflicts.push_back(product.id);
    report.products.push_back(std::move(product));
  }
  auto& r = report_state();
  std::lock_guard lr(r.lock);
  r.report = report;
  return kelvane_base::ok();
}

// Returns the reason for refusing, or nullopt when there is no objection. With no report, or for
// an id the report does not list, there is none. Everything is judged on copies, so no lock is
// held across the steps.
std::optional<std::string> authorize_product(std::string_view product_id, const paths::Clock& clock) {
  auto current = report();
  if (!current) return std::nullopt;
  auto product = std::find_if(current->products.begin(), current->products.end(),
                              [&](const RepositoryProduct& p) { return p.id == product_id; });
  if (product == current->products.end()) return std::nullopt;
  if (product->kept_installed) return "No longer listed / لم يعد مدرجًا";
  if (std::holds_alternative<kelvane_launcher_core::repository::Unsupported>(product->source))
    return std::string(repos::status_message(RepositoryStatus::Unsupported, "en"));

  // The current configuration is consulted as well as the report, so disabling a repository takes
  // effect at once, without a refresh.
  std::optional<RepositoryConfig> config;
  {
    auto& s = config_state();
    std::lock_guard l(s.lock);
    for (const auto& c : s.list)
      if (c.id == product->repo_id && c.enabled) {
        config = c;
        break;
      }
  }
  if (!config) return "Repository disabled";
  const std::string changed =
      "Repository settings changed; refresh before installing / تغيّرت إعدادات المستودع؛ حدّثه قبل التثبيت";
  // Compares the repository as the report saw it with the current one. If address or key has
  // changed since, the listed product came from a source the user no longer has configured.
  auto used = std::find_if(current->repositories.begin(), current->repositories.end(),
                           [&](const RepositoryConfig& c) { return c.id == config->id; });
  if (used == current->repositories.end() || used->url != config->url ||
      used->public_key != config->public_key)
    return changed;

  // The core repository takes this path whatever its status; any other needs an accepted status,
  // or its status message becomes the refusal.
  if (config->status == RepositoryStatus::Ok || config->status == RepositoryStatus::OfflineCached ||
      config->core) {
    auto window = trust_window(product->repo_id);
    if (!window) {
      // The core repository's products are vouched for by the signed channel
      // index even without an accepted core document. A user repository that
      // claims a good status without an accepted document was never checked
      // by the refresh that stands now.
      if (config->core) return std::nullopt;
      return changed;
    }
    // Checked again at the time of the request, because a document valid at the last refresh may
    // have expired since.
    if (window_open(*window, paths::now(clock))) return std::nullopt;
    return "Repository expired / انتهت صلاحية المستودع";
  }
  return std::string(repos::status_message(config->status, "en"));
}

// Disabled repositories yield no key, the same answer as for an unknown id.
std::optional<std::string> signing_key(std::string_view repository_id) {
  auto& s = config_state();
  std::lock_guard l(s.lock);
  for (const auto& c : s.list)
    if (c.id == repository_id && c.enabled) return c.public_key;
  return std::nullopt;
}

// The inner blocks release each lock before the next is taken, so this function adds no lock order
// of its own.
void reset_state() {
  {
    auto& s = config_state();
    std::lock_guard l(s.lock);
    s.list = {repos::core_repository()};
  }
  {
    auto& t = trust_state();
    std::lock_guard l(t.lock);
    t.windows.clear();
  }
  auto& r = report_state();
  std::lock_guard l(r.lock);
  r.report.reset();
}

}  // namespace kelvane_launcher_native::ov_repositories
