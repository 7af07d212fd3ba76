/*
 * Fetches and checks download channels, then answers from them which build of a product suits this
 * computer and whether a given download may be installed. run_refresh does the work through a
 * fetch function, so the same steps serve the network (refresh) and a file of earlier answers
 * (replay); publish then moves its result into shared state. Queries copy what they need out of
 * that state under its lock and go on without it. Channels, errors, package preferences and the
 * machine profile each have their own lock, so new channels can briefly be seen beside old errors.
 * Products on the Tamsel road are handed to ov_tamsel.
 */
#include "kelvane_launcher_native/ov_channel.hpp"

#include "kelvane_base/base64.hpp"
#include "kelvane_base/json.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/manifest.hpp"
#include "ov_launcher_feed/offers.hpp"
#include "ov_launcher_feed/repositories.hpp"
#include "ov_machine/detect.hpp"
#include "ov_machine/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>

namespace kelvane_launcher_native::ov_channel {

namespace feed = ov_launcher_feed;
namespace repos = ov_launcher_feed::repositories;
namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_launcher_core::repository::OrvikChannel;
using kelvane_launcher_core::repository::WrenfoldCatalog;
using ov_machine::model::Arch;
using ov_machine::model::Os;
using ov_machine::model::Platform;

namespace {

constexpr std::string_view TARGET = "kelvane_launcher_native::ov_channel";
constexpr std::string_view UNSUPPORTED_SOURCE = "Unsupported repository source / مصدر المستودع غير مدعوم";
constexpr std::string_view REFRESH_INDEX = "Refresh the download index / حدّث فهرس التنزيلات";
constexpr std::string_view CATALOG_ONLY_ERROR =
    "Listed in download catalog, but no authenticated channel entry authorizes an installer. / "
    "مُدرج في فهرس التنزيلات، لكن لا يوجد إدراج موثّق في القناة يجيز تثبيته.";
constexpr std::string_view CHANNEL_UNAVAILABLE = "Download channel unavailable / قناة التنزيل غير متاحة";

// Where a published channel came from (its address, key and group), and the
// products its discovery document announced: a later refresh whose answers
// for that source do not arrive keeps the channel and its announcements.
struct Source {
  std::string key;
  std::vector<std::string> discovered;
};

// The two vectors are matched by position, so they must be replaced together under one hold of the
// lock; run_refresh later pairs them by index.
struct ChannelState {
  std::mutex lock;
  std::vector<Channel> channels;
  std::vector<Source> sources;  // one for each channel, in the same order
};
// The object is allocated once and never freed, so threads that still run while the process exits
// do not touch a destroyed lock. The other state functions here do the same.
ChannelState& channel_state() {
  static ChannelState& state = *new ChannelState;
  return state;
}

// Both are keyed by product identifier. unreached marks those errors that come from an answer that
// did not arrive; fit does not let such an error block a product, while latest still reports it.
struct ErrorState {
  std::mutex lock;
  std::map<std::string, std::string> errors;
  std::set<std::string> unreached;
};
ErrorState& error_state() {
  static ErrorState& state = *new ErrorState;
  return state;
}

struct PolicyState {
  std::mutex lock;
  // The transparent comparison lets product_kinds search with a string_view without building a
  // string.
  std::map<std::string, std::vector<PackageKind>, std::less<>> kinds;
};
PolicyState& policy_state() {
  static PolicyState& state = *new PolicyState;
  return state;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool unsigned_switch() { return ov_repositories::allow_unsigned(); }

std::string builtin_index_url() {
  return std::string(kelvane_build::download_base) + "/" + std::string(feed::index_path);
}

// Accepts 1 to 64 lowercase ASCII letters, digits and hyphens. channel_product puts the identifier
// into page addresses and the application identifier, so slashes, dots and spaces must not get
// through.
bool valid_product_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The identifier alone is not enough: if its current record names another kind of source, the
// product takes the ordinary channel route.
bool is_tamsel_road(std::string_view product_id) {
  if (product_id != ov_tamsel::PRODUCT_ID) return false;
  auto record = dynamic::repository_product(product_id);
  return record && std::holds_alternative<WrenfoldCatalog>(record->source);
}

std::vector<std::pair<std::string, std::string>> pairs_of(
    const std::vector<ov_machine::model::Reason>& reasons) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : reasons) out.emplace_back(r.en, r.ar);
  return out;
}

std::optional<Platform> linux_platform(const Profile& profile) {
  if (profile.native_arch == Arch::X64) return Platform::LinuxX64;
  if (profile.native_arch == Arch::Arm64) return Platform::LinuxArm64;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- state

namespace {
struct ProfileState {
  std::mutex lock;
  ov_machine::Sources sources;
  std::optional<Profile> profile;
};
ProfileState& profile_state() {
  static ProfileState& state = *new ProfileState;
  return state;
}
}  // namespace

Profile profile() {
  auto& s = profile_state();
  // Held across the detection on purpose: concurrent first callers wait for
  // the one detection instead of probing the machine again.
  std::lock_guard l(s.lock);
  if (!s.profile) s.profile = ov_machine::detect(s.sources);
  return *s.profile;
}

Profile selection_profile() { return ov_machine::selection::install_target(profile()); }

void set_machine_sources(ov_machine::Sources sources) {
  auto& s = profile_state();
  std::lock_guard l(s.lock);
  s.sources = std::move(sources);
  // Drops the cached result, so the next call of profile detects the machine again from the new
  // sources.
  s.profile.reset();
}

ov_machine::Sources machine_sources() {
  auto& s = profile_state();
  std::lock_guard l(s.lock);
  return s.sources;
}

std::vector<Channel> channels() {
  auto& s = channel_state();
  std::lock_guard l(s.lock);
  return s.channels;
}

std::map<std::string, std::string> errors() {
  auto& s = error_state();
  std::lock_guard l(s.lock);
  return s.errors;
}

std::set<std::string> unreached() {
  auto& s = error_state();
  std::lock_guard l(s.lock);
  return s.unreached;
}

// Takes one lock at a time, so there is no lock order to keep. The machine profile and its sources
// are not reset here.
void reset_state() {
  {
    auto& s = channel_state();
    std::lock_guard l(s.lock);
    s.channels.clear();
    s.sources.clear();
  }
  {
    auto& s = error_state();
    std::lock_guard l(s.lock);
    s.errors.clear();
    s.unreached.clear();
  }
  auto& p = policy_state();
  std::lock_guard l(p.lock);
  p.kinds.clear();
}

Anchors Anchors::builtin() {
  return {std::string(kelvane_build::builtin_public_key), ov_tamsel::Keys::builtin()};
}

// ---------------------------------------------------------------- records

RepositoryProduct channel_product(std::string_view id, const RepositoryProduct& template_record,
                                  std::string_view index_url) {
  // Starts from a full copy, so whatever is not set below comes from the template. That includes
  // repo_id, which run_refresh compares with the channel's group to recognise its own records.
  RepositoryProduct p = template_record;
  p.id = std::string(id);
  p.name = p.id;
  p.display_name = p.id;
  p.app_id = std::string(kelvane_build::bundle_id_prefix) + p.id;
  p.category = {"Applications", "تطبيقات"};
  p.tagline = {"Published in the download channel", "منشور في قناة التنزيل"};
  std::string site(kelvane_build::website);
  p.page = {site + "/products/" + p.id + "/", site + "/ar/products/" + p.id + "/"};
  p.status = "published";
  p.stage = "beta";
  p.order = std::numeric_limits<std::int32_t>::max();
  p.source = OrvikChannel{std::string(index_url)};
  p.kept_installed = false;
  p.icon_file.reset();
  return p;
}

RepositoryProduct catalog_only_product(std::string_view id, const RepositoryProduct& template_record,
                                       std::string_view index_url) {
  RepositoryProduct p = channel_product(id, template_record, index_url);
  p.status = "catalog-only";
  p.tagline = {"Listed in download catalog; awaiting a verified channel entry",
               "مُدرج في فهرس التنزيلات؛ بانتظار إدراج موثّق في القناة"};
  return p;
}

// Problems with the document as a whole, such as its schema, its release list or the limits, are
// errors, while a malformed release is skipped. Collecting into a set makes the result sorted and
// free of duplicates.
Result<std::vector<std::string>> read_discovery(std::string_view body, std::string_view index_url) {
  auto parsed = kelvane_base::json::parse_strict(body);
  if (!parsed) return fail("Invalid download catalog JSON");
  const auto& doc = *parsed;
  if (!doc.is_object() || doc.empty()) return fail("Unsupported download catalog schema");
  auto schema = doc.find("schema");
  if (schema == doc.end() || !schema->is_number_integer() || *schema != 1)
    return fail("Unsupported download catalog schema");
  auto releases = doc.find("releases");
  if (releases == doc.end() || !releases->is_array())
    return fail("Download catalog has no release list");
  if (releases->size() > MAX_DISCOVERY_RELEASES) return fail("Download catalog release limit exceeded");

  // Splits the address at its slashes and takes the last segment but one as the channel name:
  // "root/stable/index.json" gives root, stable and index.json, hence "stable". An address without
  // a slash gives one segment and is refused.
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    auto slash = index_url.find('/', start);
    segments.push_back(index_url.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() < 2) return fail("Invalid channel URL");
  std::string name(segments[segments.size() - 2]);

  std::set<std::string> products;
  for (const auto& element : *releases) {
    if (!element.is_object() || element.empty()) continue;
    // A release belongs to this channel if its "channel" is the name or its "channels" list
    // contains it; either form is enough.
    bool counts = false;
    auto channel = element.find("channel");
    if (channel != element.end() && channel->is_string() && channel->get<std::string>() == name)
      counts = true;
    if (!counts) {
      auto list = element.find("channels");
      if (list != element.end() && list->is_array())
        for (const auto& c : *list)
          if (c.is_string() && c.get<std::string>() == name) counts = true;
    }
    if (!counts) continue;
    auto product = element.find("product");
    if (product == element.end() || !product->is_string()) continue;
    std::string id = product->get<std::string>();
    if (!valid_product_id(id)) continue;
    products.insert(std::move(id));
    // Tested after the insertion, so exactly the maximum number of different products passes and
    // repeated identifiers cost nothing.
    if (products.size() > MAX_DISCOVERY_PRODUCTS) return fail("Download catalog product limit exceeded");
  }
  return std::vector<std::string>(products.begin(), products.end());
}

// ---------------------------------------------------------------- refresh

namespace {

// The addresses one source of a refresh asked for (a channel, or the
// Tamsel product's index and catalog), those whose answer did not arrive,
// and whether such an answer ended the source.
struct Unit {
  std::string source;
  std::vector<std::string> asked;
  std::set<std::string> unarrived;
  bool unreached = false;
};

// What one refresh found, before it is published.
struct Refreshed {
  std::vector<Channel> channels;
  std::vector<Source> sources;
  std::map<std::string, std::string> errors;
  std::set<std::string> unreached;
  std::vector<RepositoryProduct> products;
  std::vector<Unit> units;
  // Some document was refused by its checks (signature, key, dates,
  // digests), not lost on the way.
  bool refused = false;
};

// The line breaks keep the parts apart, so different triples do not run together into one key. The
// text is also stored in the answers file as the source, so changing this format cuts off the
// answers kept before.
std::string source_key(std::string_view index_url, std::string_view public_key, std::string_view group) {
  return fmt::format("{}\n{}\n{}", index_url, public_key, group);
}

std::string tamsel_source(std::string_view index_url, std::string_view catalog_url) {
  return fmt::format("{}\n{}", index_url, catalog_url);
}

// Gathers everything in local values and does not touch the published channels and errors; publish
// puts them in place. The Tamsel release is handled during the run instead, by refreshing it and,
// if need be, storing the earlier one again. A failure in one source is recorded for its products
// and does not stop the others.
Refreshed run_refresh(const http::Fetch& ask, const Anchors& anchors, const paths::Clock& clock,
                      bool unsigned_on) {
  using Key = std::tuple<std::string, std::string, std::string>;
  std::vector<Channel> new_channels;
  std::vector<Source> new_sources;
  std::map<std::string, std::string> new_errors;
  std::set<std::string> new_unreached;
  std::vector<RepositoryProduct> result;
  std::vector<Unit> units;
  bool refused = false;
  // Whether a document of the current step was lost on the way (a transfer
  // error or a 404 answer), as opposed to refused by its checks.
  bool lost = false;
  // Whether the last answer asked for did not arrive at all: no connection,
  // a timeout, a server error or a stop. A body over its limit did arrive.
  bool unarrived = false;
  // Passes each request on and notes how it went, since the callers below often get back no more
  // than an error text. A timeout sets both flags, a 404 answer sets only lost, and so does a body
  // over its limit. lost stays set until a step clears it, while unarrived is overwritten by every
  // request.
  http::Fetch get = [&](const std::string& url, std::uint64_t limit) {
    auto got = ask(url, limit);
    if (!got || !got->has_value()) lost = true;
    unarrived = !got && got.error() != http::Http::over_limit(url, limit);
    // Requests are booked to the newest unit, so each source must add its unit before it asks for
    // anything.
    if (!units.empty()) {
      units.back().asked.push_back(url);
      if (unarrived) units.back().unarrived.insert(url);
    }
    return got;
  };
  // The latest outcome replaces the earlier one along with its cause, which is why the mark is
  // erased as well as set.
  auto record = [&](const std::string& id, const std::string& text, bool did_not_arrive) {
    new_errors[id] = text;
    if (did_not_arrive) new_unreached.insert(id);
    else new_unreached.erase(id);
  };

  // What the last refresh published, for the sources whose answers do not
  // arrive this time.
  std::vector<Channel> before_channels;
  std::vector<Source> before_sources;
  {
    auto& s = channel_state();
    std::lock_guard l(s.lock);
    before_channels = s.channels;
    before_sources = s.sources;
  }
  auto published = [&](const std::string& key) -> std::optional<std::pair<Channel, Source>> {
    for (std::size_t i = 0; i < before_sources.size() && i < before_channels.size(); ++i)
      if (before_sources[i].key == key) return std::make_pair(before_channels[i], before_sources[i]);
    return std::nullopt;
  };

  // 1. The repository records.
  std::vector<RepositoryProduct> records;
  // The repository report takes precedence; the snapshot serves only when there is no report.
  if (auto rep = ov_repositories::report()) records = rep->products;
  else records = dynamic::snapshot_repository_products();

  // 2. Channel sources named by the records.
  std::map<Key, std::set<std::string>> sources;
  for (const auto& r : records) {
    if (r.kept_installed) continue;
    if (const auto* ch = std::get_if<OrvikChannel>(&r.source)) {
      // The core repository's key is the built-in channel key.
      std::string key = r.repo_id == CORE_GROUP
                            ? anchors.channel_key
                            : ov_repositories::signing_key(r.repo_id).value_or(anchors.channel_key);
      // Records that share index, key and group fall into one source, so the channel is processed
      // once and its outcome applies to all their identifiers.
      sources[Key{ch->index, key, r.repo_id}].insert(r.id);
    } else if (const auto* wc = std::get_if<WrenfoldCatalog>(&r.source)) {
      if (r.id == ov_tamsel::PRODUCT_ID) {
        // Clears what earlier requests left behind, so that the flags read after the call speak of
        // the Tamsel refresh alone.
        lost = false;
        unarrived = false;
        units.emplace_back().source = tamsel_source(wc->index, wc->catalog);
        // Taken before the refresh so that it can be put back if an answer does not arrive.
        const auto before = ov_tamsel::current();
        if (auto t = ov_tamsel::refresh(get, wc->index, wc->catalog, anchors.tamsel, clock); !t) {
          record(r.id, t.error(), unarrived);
          // An error with nothing lost means that the documents were there and failed their
          // checks. replay relies on this to turn down kept answers.
          refused = refused || !lost;
          if (unarrived) {
            units.back().unreached = true;
            // Nothing newer was learnt: the release verified before stays.
            ov_tamsel::store(before);
          }
        }
      } else {
        record(r.id, std::string(UNSUPPORTED_SOURCE), false);
      }
    } else {
      record(r.id, std::string(UNSUPPORTED_SOURCE), false);
    }
  }
  // 3. The built-in channel is always refreshed.
  const std::string builtin_index = builtin_index_url();
  // Leaves the entry alone if records already named this source; otherwise it adds one with no
  // products, whose entries can still bring in new ones.
  sources.try_emplace(Key{builtin_index, anchors.channel_key, std::string(CORE_GROUP)});

  // 4. Identifiers that already have a record.
  std::set<std::string> known;
  for (const auto& r : records)
    if (!r.kept_installed) known.insert(r.id);

  // Filled by the first channel that needs it and then reused, so all channels choose their notes
  // for the same profile.
  std::optional<Profile> machine;
  // The map is walked in key order. When two channels list the same unknown product, the first one
  // walked supplies its record, because step 12 then counts it as known.
  for (auto& [key, named] : sources) {
    // Plain references, not a structured binding: the lambdas below capture
    // them, which clang before version 16 does not allow for bindings.
    const std::string& index_url = std::get<0>(key);
    const std::string& public_key = std::get<1>(key);
    const std::string& group = std::get<2>(key);
    std::optional<std::string> failure;
    // The failure ended the channel because an answer did not arrive.
    bool ended_unarrived = false;
    std::vector<std::string> discovered;
    Channel channel;
    channel.products = named;
    units.emplace_back().source = source_key(index_url, public_key, group);
    // The key holds address, public key and group, so a source in which any of them changed finds
    // no earlier channel to fall back on.
    const auto before = published(units.back().source);

    // 6. Addresses.
    auto urls = index_url == builtin_index ? feed::feed_urls_from_env()
                                           : repos::channel_urls(index_url, unsigned_on);
    // Nothing has been asked for yet, so this failure does not count as an answer that did not
    // arrive and the earlier channel is not kept.
    if (!urls) failure = urls.error().to_string();
    else channel.urls = *urls;

    // 7. Discovery: only announces products, never fails the channel.
    if (!failure) {
      // Needs its own copy, because the index request below overwrites unarrived.
      bool discovery_unarrived = false;
      auto discovery = [&]() -> Result<std::vector<std::string>> {
        auto address = feed::artifact_url(channel.urls.base, "catalog.json");
        if (!address) return fail(address.error().to_string());
        auto got = get(*address, MAX_DISCOVERY_BYTES);
        discovery_unarrived = unarrived;
        if (!got) return got.error_value();
        // A 404 answer means that the channel has no discovery document: the list is empty, there
        // is no warning, and earlier announcements are dropped.
        if (!got->has_value()) return std::vector<std::string>{};
        return read_discovery(as_text(**got), index_url);
      }();
      if (discovery) {
        discovered = std::move(*discovery);
      } else {
        kelvane_base::log::warn(TARGET, "Download catalog discovery unavailable: {}", discovery.error());
        // Only an answer that did not arrive keeps the earlier announcements; a document that
        // arrived but was malformed leaves the list empty.
        if (discovery_unarrived && before) discovered = before->second.discovered;
      }
    }

    // 8. Index and signature.
    if (!failure) {
      // A lambda called on the spot, so each early return ends this step while the failure is
      // handled further down.
      [&] {
        auto index = get(channel.urls.index, feed::max_index_bytes);
        ended_unarrived = unarrived;
        if (!index) return void(failure = index.error());
        if (!index->has_value())
          return void(failure = "Download index unavailable / فهرس التنزيلات غير متاح");
        auto signature = get(channel.urls.signature, feed::max_signature_bytes);
        ended_unarrived = unarrived;
        if (!signature) return void(failure = signature.error());
        std::string index_text = as_text(**index);
        // A missing signature is not a failure here. The view stays empty and load_index_with_key
        // decides, knowing whether unsigned indexes are allowed. The view points into this string,
        // which must therefore outlive that call.
        std::optional<std::string> sig_text;
        if (signature->has_value()) sig_text = as_text(**signature);
        std::optional<std::string_view> sig_view;
        if (sig_text) sig_view = *sig_text;
        // The identifier is the first 16 hex digits, that is 8 of the 32 bytes, of the SHA-256 of
        // the public key text.
        std::string key_id = feed::sha256_hex(public_key).substr(0, 16);
        auto loaded = feed::load_index_with_key(index_text, sig_view, unsigned_on,
                                                paths::now(clock), key_id, public_key);
        // The index has arrived by now, so an error from the loader is counted as refused and not
        // as lost.
        refused = refused || !loaded;
        if (!loaded) return void(failure = loaded.error().to_string());
        // Loading and trust for installing are separate questions. authorize and verify_entry ask
        // the second one again with their own time, as the channel may have been published long
        // before.
        auto usable = loaded->require_install_trust(paths::now(clock));
        refused = refused || !usable;
        if (!usable) return void(failure = usable.error().to_string());
        channel.feed = std::move(*loaded);
      }();
    }

    // 9. Manifest expansion.
    if (!failure) {
      // Collected apart because the loop is still reading the feed's own entries; they are
      // replaced only once every manifest has been expanded.
      std::vector<feed::Entry> expanded;
      auto fetch = [&](const std::string& url, std::size_t limit) -> Result<std::string> {
        auto got = get(url, limit);
        if (!got) return got.error_value();
        if (!got->has_value())
          return fail("Release manifest unavailable / بيانات الإصدار غير متاحة");
        return as_text(**got);
      };
      for (const auto& entry : channel.feed.entries) {
        // Cleared for each entry, so that a failure is judged by this entry's requests and not by
        // those of an earlier one.
        lost = false;
        unarrived = false;
        auto entries = feed::fetch_platform_manifest(entry, channel.urls.base, fetch);
        if (!entries) {
          refused = refused || !lost;
          failure = entries.error();
          ended_unarrived = unarrived;
          break;
        }
        expanded.insert(expanded.end(), entries->begin(), entries->end());
      }
      if (!failure) channel.feed.entries = std::move(expanded);
    }

    // An answer that did not arrive tells nothing new: the channel the last
    // refresh verified for this source stays, with this refresh's failure
    // recorded for its products so that the check says it failed.
    std::optional<std::string> kept_failure;
    if (failure && ended_unarrived) {
      // Set even when there is no earlier channel to keep, because kept_after uses it to look for
      // the source's older answers in the file.
      units.back().unreached = true;
      if (before) {
        // Moving the text to kept_failure lets the later steps treat the kept channel as a good
        // one, while step 12 still records the failure. The reset is needed because a moved-from
        // optional still holds a value.
        kept_failure = std::move(failure);
        failure.reset();
        Channel kept = before->first;
        // Products that the records have assigned to this source since then are added, so
        // channel_for finds the kept channel for them too.
        kept.products.insert(named.begin(), named.end());
        channel = std::move(kept);
      }
    }

    // 10. Release notes of the build chosen for this computer.
    if (!failure && !kept_failure) {
      if (!machine) machine = selection_profile();
      std::set<std::string> ids;
      for (const auto& e : channel.feed.entries) ids.insert(e.product);
      for (const auto& id : ids) {
        // The empty list stands for no preference, so the notes belong to the default choice. A
        // product with no suitable build is passed over without failing the channel.
        auto choice = choose_with_kinds(*machine, channel.feed.entries, id, channel.urls.base, {});
        if (choice.error || !choice.chosen) continue;
        const auto& entry = channel.feed.entries[choice.chosen->entry];
        std::string en = "No release notes are available for this build.";
        std::string ar = "لا تتوفر ملاحظات لهذا الإصدار.";
        for (auto [lang, text] : {std::pair<const char*, std::string*>{"en", &en}, {"ar", &ar}}) {
          auto path = entry.release_notes.find(lang);
          if (path == entry.release_notes.end()) continue;
          auto address = feed::artifact_url(channel.urls.base, path->second);
          if (!address) continue;
          auto got = get(*address, MAX_NOTES_BYTES);
          if (!got || !got->has_value()) continue;
          std::string body = as_text(**got);
          // The text goes into a JSON string, which has to be UTF-8; other bytes leave the default
          // in place.
          if (kelvane_base::text::is_valid_utf8(body)) *text = std::move(body);
        }
        kelvane_base::json::OrderedJson notes = kelvane_base::json::OrderedJson::object();
        notes["ar"] = ar;
        notes["en"] = en;
        // Stored under the address of this one build; channel_latest looks the notes up by the
        // same address.
        channel.notes[entry.url] = kelvane_base::json::dump_compact(notes);
      }
    }

    // 11. The record new products are made from.
    std::optional<RepositoryProduct> template_record;
    // The first usable record of the group lends its fields to new products. Other groups without
    // one get no records for unknown products, since step 12 needs the template.
    for (const auto& r : records)
      if (r.repo_id == group && !r.kept_installed) {
        template_record = r;
        break;
      }
    // The core group gets a second chance: the report used above may hold none of its records.
    if (!template_record && group == CORE_GROUP)
      for (const auto& r : dynamic::snapshot_repository_products())
        if (r.repo_id == group && !r.kept_installed) {
          template_record = r;
          break;
        }

    // 12. Outcome.
    if (!failure) {
      // Without a template the entries stay in the feed, but unknown products get no record and do
      // not join the channel's products, so channel_for will not find them here.
      if (template_record)
        for (const auto& e : channel.feed.entries) {
          // An identifier that already has a record stays where it is, so one channel cannot claim
          // a product that a record places in another.
          if (known.contains(e.product)) continue;
          known.insert(e.product);
          result.push_back(channel_product(e.product, *template_record, index_url));
          channel.products.insert(e.product);
        }
      // The kept channel stays usable, yet each of its products carries this refresh's error and
      // is marked as unreached.
      if (kept_failure)
        for (const auto& id : channel.products) record(id, *kept_failure, true);
    } else {
      for (const auto& id : named) record(id, *failure, ended_unarrived);
    }
    if (template_record) {
      for (const auto& d : discovered) {
        // After a failure the feed does not count as evidence, so every announced product goes
        // through the checks below.
        if (!failure && std::any_of(channel.feed.entries.begin(), channel.feed.entries.end(),
                                    [&](const feed::Entry& e) { return e.product == d; }))
          continue;
        // Tells this channel's own products from those of other sources. A known identifier that
        // belongs elsewhere gets neither a record nor an error from this announcement.
        auto own_record = [&](const RepositoryProduct& r) {
          const auto* ch = std::get_if<OrvikChannel>(&r.source);
          return r.id == d && r.repo_id == group && ch && ch->index == index_url;
        };
        bool own = std::any_of(records.begin(), records.end(), own_record) ||
                   std::any_of(result.begin(), result.end(), own_record);
        if (known.contains(d) && !own) continue;
        if (!known.contains(d)) {
          known.insert(d);
          result.push_back(catalog_only_product(d, *template_record, index_url));
        }
        // Does not overwrite, so a product whose channel has just failed keeps that more exact
        // reason.
        new_errors.try_emplace(d, std::string(CATALOG_ONLY_ERROR));
      }
    }
    // True for fresh channels and for kept ones. Both vectors grow in the same step, which keeps
    // their positions matched.
    if (!failure) {
      new_channels.push_back(std::move(channel));
      new_sources.push_back(Source{units.back().source, discovered});
    }
  }

  return {std::move(new_channels), std::move(new_sources), std::move(new_errors), std::move(new_unreached),
          std::move(result),       std::move(units),       refused};
}

// 13. Publish, one value at a time.
std::vector<RepositoryProduct> publish(Refreshed refreshed) {
  {
    auto& s = channel_state();
    std::lock_guard l(s.lock);
    s.channels = std::move(refreshed.channels);
    s.sources = std::move(refreshed.sources);
  }
  {
    auto& s = error_state();
    std::lock_guard l(s.lock);
    s.errors = std::move(refreshed.errors);
    s.unreached = std::move(refreshed.unreached);
  }
  // The new records are not part of the shared state; the caller receives them and decides what to
  // do with them.
  return std::move(refreshed.products);
}

}  // namespace

// ---------------------------------------------------------------- kept answers

std::string write_answers(const KeptAnswers& answers) {
  kelvane_base::json::OrderedJson list = kelvane_base::json::OrderedJson::array();
  for (const auto& [url, kept] : answers) {
    kelvane_base::json::OrderedJson one = kelvane_base::json::OrderedJson::object();
    one["url"] = url;
    // Writes exactly one of body, missing and error, in that order of precedence, because
    // read_answers rejects any other number. Bodies are encoded since JSON text cannot carry
    // arbitrary bytes.
    if (kept.body) one["body"] = kelvane_base::base64::encode(*kept.body);
    else if (kept.missing) one["missing"] = true;
    else one["error"] = kept.error.value_or("");
    if (!kept.source.empty()) one["source"] = kept.source;
    list.push_back(std::move(one));
  }
  kelvane_base::json::OrderedJson doc = kelvane_base::json::OrderedJson::object();
  doc["answers"] = std::move(list);
  return kelvane_base::json::dump_compact(doc);
}

// Any malformed entry rejects the whole text, as a partial record could replay only half of a
// channel. An absent "source" is accepted and leaves that field empty.
std::optional<KeptAnswers> read_answers(std::string_view text) {
  auto parsed = kelvane_base::json::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto list = parsed->find("answers");
  if (list == parsed->end() || !list->is_array()) return std::nullopt;
  KeptAnswers out;
  for (const auto& one : *list) {
    if (!one.is_object()) return std::nullopt;
    auto url = one.find("url");
    if (url == one.end() || !url->is_string()) return std::nullopt;
    KeptAnswer kept;
    auto body = one.find("body");
    auto missing = one.find("missing");
    auto error = one.find("error");
    // Adds up three truth values: an entry with both body and error gives 2, one with none of them
    // gives 0, and both are turned down.
    const int forms = (body != one.end()) + (missing != one.end()) + (error != one.end());
    if (forms != 1) return std::nullopt;
    if (body != one.end()) {
      if (!body->is_string()) return std::nullopt;
      auto bytes = kelvane_base::base64::decode_strict(body->get<std::string>());
      if (!bytes) return std::nullopt;
      kept.body = std::move(*bytes);
    } else if (missing != one.end()) {
      // Only true is accepted; write_answers leaves the member out instead of writing false.
      if (!missing->is_boolean() || !missing->get<bool>()) return std::nullopt;
      kept.missing = true;
    } else {
      if (!error->is_string()) return std::nullopt;
      kept.error = error->get<std::string>();
    }
    if (auto source = one.find("source"); source != one.end()) {
      if (!source->is_string()) return std::nullopt;
      kept.source = source->get<std::string>();
    }
    out.insert_or_assign(url->get<std::string>(), std::move(kept));
  }
  return out;
}

namespace {

// Reverses what the recording refresh stored: a body becomes bytes, a missing answer becomes the
// empty optional that stands for 404, and the rest becomes an error with its old text.
http::Answer answer_of(const KeptAnswer& kept) {
  using Body = std::optional<std::vector<std::uint8_t>>;
  if (kept.body) return Body(std::vector<std::uint8_t>(kept.body->begin(), kept.body->end()));
  if (kept.missing) return Body();
  // The text is passed as an argument, so braces in a stored message are not taken for format
  // fields.
  return fail("{}", kept.error.value_or(""));
}

}  // namespace

std::vector<RepositoryProduct> refresh(const http::Http& http) {
  return refresh(http, Anchors::builtin());
}

std::vector<RepositoryProduct> refresh(const http::Http& http, const Anchors& anchors,
                                       const paths::Clock& clock, std::optional<bool> allow_unsigned) {
  // A value given by the caller overrides the repository setting, even when that value is false.
  const bool unsigned_on = allow_unsigned ? *allow_unsigned : unsigned_switch();
  return publish(run_refresh(http::fetcher(http), anchors, clock, unsigned_on));
}

namespace {

// A kept 404 counts as arrived because the server did answer; a body over its limit was stored as
// an error and does not.
bool arrived(const KeptAnswer& kept) { return !kept.error.has_value(); }

// What the file keeps after a refresh: per source, this refresh's answers,
// or, when an answer that did not arrive ended the source, the answers the
// file held for that source, whole (a channel's index, signature and
// manifests belong together). Where a source went on without an answer
// (its discovery document, release notes), the file's answer for that
// address stays when it had arrived. Sources the refresh did not ask for
// any more are left out.
KeptAnswers kept_after(const KeptAnswers& before, const KeptAnswers& now, const std::vector<Unit>& units) {
  KeptAnswers out;
  for (const auto& unit : units) {
    std::vector<std::pair<std::string, KeptAnswer>> held;
    if (unit.unreached)
      for (const auto& [url, kept] : before)
        if (kept.source == unit.source) held.emplace_back(url, kept);
    // If the file held nothing for an unreached source, the code goes on and keeps this refresh's
    // answers, errors included.
    if (!held.empty()) {
      // The first source to store an address keeps it; a later source that shares the address does
      // not replace it.
      for (auto& [url, kept] : held) out.try_emplace(url, std::move(kept));
      continue;
    }
    for (const auto& url : unit.asked) {
      auto got = now.find(url);
      if (got == now.end()) continue;
      KeptAnswer kept = got->second;
      // If the index arrived but catalog.json timed out, the new index is stored beside the
      // catalog body from the file. Without an older answer that had arrived, the new error is
      // stored.
      if (unit.unarrived.contains(url))
        if (auto old = before.find(url); old != before.end() && arrived(old->second)) kept = old->second;
      kept.source = unit.source;
      out.try_emplace(url, std::move(kept));
    }
  }
  return out;
}

}  // namespace

std::vector<RepositoryProduct> refresh(const http::Http& http, const Anchors& anchors,
                                       const paths::Clock& clock, std::optional<bool> allow_unsigned,
                                       const fs::path& answers_file) {
  const bool unsigned_on = allow_unsigned ? *allow_unsigned : unsigned_switch();
  KeptAnswers answers;
  // Fetches over the network and notes a copy of each answer by address before handing the
  // original on. An address asked for twice keeps its last answer.
  http::Fetch record = [&](const std::string& url, std::uint64_t limit) {
    auto got = http.get_bytes(url, limit);
    KeptAnswer kept;
    if (!got) kept.error = got.error();
    else if (!got->has_value()) kept.missing = true;
    else kept.body = as_text(**got);
    answers.insert_or_assign(url, std::move(kept));
    return got;
  };
  auto refreshed = run_refresh(record, anchors, clock, unsigned_on);
  // Taken out first, because publish consumes the rest of the result and the units are still
  // needed for the file.
  const std::vector<Unit> units = std::move(refreshed.units);
  auto products = publish(std::move(refreshed));
  // The process is going away: what did not arrive says nothing about the
  // channels, and what did may be half of a channel.
  if (http.stopped()) {
    kelvane_base::log::info(TARGET, "channel answers not kept: the refresh was stopped");
    return products;
  }
  // Stays empty when the file is missing, unreadable or malformed; then nothing is carried over
  // and the file is simply written anew.
  KeptAnswers before;
  if (auto file = kelvane_base::stored_file::read(answers_file, MAX_ANSWERS_FILE_BYTES); file.read())
    if (auto kept = read_answers(file.bytes)) before = std::move(*kept);
  std::string text = write_answers(kept_after(before, answers, units));
  // The same limit applies when the file is read, so a larger one could not be replayed.
  if (text.size() > MAX_ANSWERS_FILE_BYTES) {
    kelvane_base::log::warn(TARGET, "channel answers not kept: {} bytes is more than {}", text.size(),
                            MAX_ANSWERS_FILE_BYTES);
    // An older file would replay a refresh that is no longer the last one.
    std::error_code ec;
    fs::remove(answers_file, ec);
  } else if (auto w = paths::write_atomic(answers_file, std::string_view(text)); !w.ok()) {
    kelvane_base::log::warn(TARGET, "channel answers not kept: {}", w.error());
  }
  return products;
}

// Runs the refresh steps again with the answers in the file, but with the present time and keys.
// An empty result means that nothing was published, so the current channels and errors stay: the
// file was unusable, an address was not in it, or a document was refused.
std::optional<std::vector<RepositoryProduct>> replay(const fs::path& answers_file, const Anchors& anchors,
                                                     const paths::Clock& clock,
                                                     std::optional<bool> allow_unsigned) {
  auto file = kelvane_base::stored_file::read(answers_file, MAX_ANSWERS_FILE_BYTES);
  if (!file.read()) {
    kelvane_base::stored_file::log_unreadable(TARGET, answers_file, file);
    return std::nullopt;
  }
  auto answers = read_answers(file.bytes);
  if (!answers) {
    kelvane_base::log::warn(TARGET, "channel answers unreadable: not a record of answers");
    return std::nullopt;
  }
  bool unanswered = false;
  http::Fetch kept = [&](const std::string& url, std::uint64_t limit) -> http::Answer {
    auto it = answers->find(url);
    if (it == answers->end()) {
      // Remembered separately because some steps, such as release notes, carry on after a failed
      // request; the replay is dropped even then.
      unanswered = true;
      return fail("not kept from the last refresh");
    }
    // Applies the limit of the present request. The error has the same text as a live one, so
    // run_refresh counts the answer as arrived but too large.
    if (it->second.body && it->second.body->size() > limit) return fail(http::Http::over_limit(url, limit));
    return answer_of(it->second);
  };
  const bool unsigned_on = allow_unsigned ? *allow_unsigned : unsigned_switch();
  auto refreshed = run_refresh(kept, anchors, clock, unsigned_on);
  if (unanswered) return std::nullopt;
  // Answers that were good when stored can fail later, for instance when the dates in an index
  // have run out.
  if (refreshed.refused) {
    kelvane_base::log::info(TARGET, "the kept channel answers are refused by their checks now");
    return std::nullopt;
  }
  return publish(std::move(refreshed));
}

// ---------------------------------------------------------------- queries

std::optional<Channel> channel_for(std::string_view product_id) {
  auto& s = channel_state();
  std::lock_guard l(s.lock);
  // The first match in published order wins. The caller gets a copy, so a refresh that follows
  // cannot change the channel under it.
  for (const auto& c : s.channels)
    if (c.products.contains(std::string(product_id))) return c;
  return std::nullopt;
}

std::vector<PackageKind> product_kinds(std::string_view product_id) {
  auto& s = policy_state();
  std::lock_guard l(s.lock);
  // An unknown product gives an empty list, which the choosing functions read as no preference.
  auto it = s.kinds.find(product_id);
  return it == s.kinds.end() ? std::vector<PackageKind>{} : it->second;
}

void configure_product_kinds(std::string_view product_id, std::vector<PackageKind> kinds) {
  auto& s = policy_state();
  std::lock_guard l(s.lock);
  s.kinds.insert_or_assign(std::string(product_id), std::move(kinds));
}

std::optional<PackageKind> kind_of(std::string_view file_name) {
  auto package = feed::package_from_name(file_name);
  if (!package) return std::nullopt;
  return ov_machine::model::package_kind(*package);
}

ChooseOutcome choose_with_kinds(const Profile& machine, const std::vector<feed::Entry>& entries,
                                std::string_view product_id, std::string_view base,
                                const std::vector<PackageKind>& kinds) {
  ChooseOutcome out;
  // Both lists grow together, because skipped entries shift the numbering. If entries 1 and 4
  // become offers, positions holds 1 and 4, and picking offer 1 leads back to entry 4.
  std::vector<ov_machine::model::Offer> offers;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto kind = kind_of(e.file_name());
    // An explicit list filters on every system. Without one, only Linux is filtered, to AppImage
    // and TarGz; elsewhere even a file name of unknown kind goes on to to_offer.
    if (!kinds.empty() || machine.os == Os::Linux) {
      if (!kind) continue;
      bool allowed = kinds.empty()
                         ? (*kind == PackageKind::AppImage || *kind == PackageKind::TarGz)
                         : std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
      if (!allowed) continue;
    }
    if (e.product != product_id) continue;
    auto offer = e.to_offer(base);
    if (!offer) {
      // One faulty entry of this product ends the choice, even if others would do. Entries of
      // other products were skipped before this point and cannot cause it.
      out.error = offer.error();
      return out;
    }
    if (!offer->has_value()) continue;
    offers.push_back(**offer);
    positions.push_back(i);
  }
  if (offers.empty()) return out;
  auto choice = ov_machine::selection::choose(machine, offers);
  if (!choice) return out;
  out.chosen = Chosen{*choice, positions.at(choice->pick.offer)};
  return out;
}

SelectOutcome select_with_kinds(const Channel& channel, std::string_view product_id,
                                const Profile& machine, const std::vector<PackageKind>& kinds) {
  SelectOutcome out;
  auto choice = choose_with_kinds(machine, channel.feed.entries, product_id, channel.urls.base, kinds);
  if (choice.error) {
    out.error = choice.error->to_string();
    return out;
  }
  if (choice.chosen) {
    out.chosen = choice.chosen;
    return out;
  }
  // Nothing was chosen. If the feed does list a build for this Linux platform, the format was the
  // obstacle or no offer suited, and an error says so. Otherwise both fields stay empty, which
  // callers take as not published.
  if (machine.os == Os::Linux) {
    auto platform = linux_platform(machine);
    bool listed = platform && std::any_of(channel.feed.entries.begin(), channel.feed.entries.end(),
                                          [&](const feed::Entry& e) {
                                            return e.product == product_id && e.platform == *platform;
                                          });
    if (listed)
      out.error = kinds.empty()
                      ? "No per-user Linux installer is published. A system package requires an "
                        "explicit system install. / لا يتوفر مثبّت Linux للمستخدم؛ تتطلب حزمة النظام "
                        "اختيار تثبيت النظام صراحةً."
                      : "The selected package format is unavailable or unsupported on this Linux "
                        "system. / صيغة الحزمة المختارة غير متاحة أو غير مدعومة على نظام Linux هذا.";
  }
  return out;
}

// Release lists and the checks of given downloads both build their assets here and compare them
// for equality, so a change in how a field is filled affects both sides at once.
std::optional<Asset> asset(std::string_view base, const feed::Entry& entry) {
  auto url = feed::artifact_url(base, entry.url);
  if (!url) return std::nullopt;
  Asset a;
  a.name = entry.file_name();
  a.url = *url;
  a.sha256 = entry.artifact_sha256;
  a.size = entry.size;
  return a;
}

std::optional<std::pair<Asset, PackageKind>> selected_asset_with_kinds(
    std::string_view product_id, const Release& release, const std::vector<PackageKind>& kinds,
    const detect::Roots& roots, const paths::Clock& clock) {
  // The call returns the reason for a refusal, so a value here means that the product is not
  // allowed.
  if (ov_repositories::authorize_product(product_id, clock)) return std::nullopt;
  if (is_tamsel_road(product_id)) return ov_tamsel::selected_asset(release, roots, clock);
  auto channel = channel_for(product_id);
  if (!channel) return std::nullopt;
  auto selected = select_with_kinds(*channel, product_id, selection_profile(), kinds);
  if (selected.error || !selected.chosen || selected.chosen->choice.blocked()) return std::nullopt;
  const auto& entry = channel->feed.entries[selected.chosen->entry];
  auto a = asset(channel->urls.base, entry);
  if (!a) return std::nullopt;
  auto kind = kind_of(entry.file_name());
  if (!kind) return std::nullopt;
  // The choice is made afresh from the present channel. If a refresh has changed it since the
  // release was read, the asset is no longer in the list and nothing is returned, instead of a
  // file the caller has not seen.
  for (const auto& listed : release.assets)
    if (listed == *a) return std::make_pair(*a, *kind);
  return std::nullopt;
}

Fit fit(std::string_view product_id, const paths::Clock& clock) {
  {
    // A channel whose answers did not arrive says nothing about the build:
    // its fit is the one of the channel verified before, else unknown.
    auto& s = error_state();
    std::lock_guard l(s.lock);
    const std::string id(product_id);
    auto it = s.errors.find(id);
    // The stored text serves as both the English and the Arabic reason, since it is a single
    // string for both.
    if (it != s.errors.end() && !s.unreached.contains(id)) return {true, {{it->second, it->second}}};
  }
  if (is_tamsel_road(product_id)) {
    auto t = ov_tamsel::fit(clock);
    return {t.blocked, t.reasons};
  }
  auto channel = channel_for(product_id);
  // A product without a channel gets the default value, meaning that nothing is known, and not a
  // refusal.
  if (!channel) return {};
  auto selected = select_with_kinds(*channel, product_id, selection_profile(), product_kinds(product_id));
  if (selected.error) return {true, {{*selected.error, *selected.error}}};
  if (!selected.chosen) return {};
  const auto& choice = selected.chosen->choice;
  return {choice.blocked(), pairs_of(choice.reasons)};
}

std::string joined_reasons(const std::vector<std::pair<std::string, std::string>>& reasons) {
  std::string out;
  for (const auto& [en, ar] : reasons) {
    if (!out.empty()) out += '\n';
    out += feed::bilingual(en, ar);
  }
  return out;
}

namespace {

// What the published channels (or the Tamsel release) say of a product.
LatestRelease channel_latest(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                             const paths::Clock& clock) {
  std::string id(product.key);
  if (is_tamsel_road(id)) return ov_tamsel::latest(product, clock);
  auto channel = channel_for(id);
  if (!channel) return lr::Failed{std::string(REFRESH_INDEX)};
  auto selected = select_with_kinds(*channel, id, selection_profile(), product_kinds(id));
  if (selected.error) return lr::Failed{*selected.error};
  // Having no error and no choice means that the feed has no suitable build, which is reported
  // differently from a failed check.
  if (!selected.chosen) return lr::NotPublished{};
  const auto& entries = channel->feed.entries;
  const auto& chosen = entries[selected.chosen->entry];
  auto first = asset(channel->urls.base, chosen);
  if (!first) return lr::Failed{"Invalid download address / عنوان تنزيل غير صالح"};

  Release release;
  release.tag = chosen.machine_version;
  release.version = kelvane_launcher_core::version::parse(chosen.machine_version);
  // Version 2.1 with revision 3 gives the product name followed by "2.1 r3".
  release.name = std::string(product.name) + " " + chosen.version + " r" + std::to_string(chosen.revision);
  release.published_at = chosen.published;
  const auto& catalog = kelvane_launcher_core::catalog::provider::current();
  if (catalog.branded) release.html_url = catalog.app_website(product.key);
  else release.html_url = std::string(kelvane_build::github_web) + "/" + std::string(product.repo) + "/releases";
  auto notes = channel->notes.find(chosen.url);
  if (notes != channel->notes.end()) release.notes = notes->second;
  release.assets.push_back(*first);
  // Adds the same version for the same platform in its other formats, after the chosen file.
  // selected_asset_with_kinds searches this list, so a different package kind can be picked
  // without reading the release again.
  for (const auto& e : entries) {
    if (e.product != chosen.product || e.platform != chosen.platform ||
        e.machine_version != chosen.machine_version || e.url == chosen.url)
      continue;
    if (auto a = asset(channel->urls.base, e)) release.assets.push_back(*a);
  }
  release.prerelease = false;
  return lr::Found{std::move(release)};
}

}  // namespace

LatestRelease latest(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                     const paths::Clock& clock) {
  {
    auto& s = error_state();
    std::lock_guard l(s.lock);
    auto it = s.errors.find(std::string(product.key));
    // Any recorded error counts here, including one of an unreached product whose earlier channel
    // was kept; kept_release is the way to that channel's release.
    if (it != s.errors.end()) return lr::Failed{it->second};
  }
  return channel_latest(product, clock);
}

std::optional<Release> kept_release(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                                    const paths::Clock& clock) {
  {
    auto& s = error_state();
    std::lock_guard l(s.lock);
    // Answers only for products marked as unreached; for all others latest already tells the whole
    // result. The lock ends with this block, before channel_latest takes locks of its own.
    if (!s.unreached.contains(std::string(product.key))) return std::nullopt;
  }
  auto answer = channel_latest(product, clock);
  auto* found = std::get_if<lr::Found>(&answer);
  if (found == nullptr) return std::nullopt;
  return std::move(found->release);
}

// ---------------------------------------------------------------- authorization

namespace {


std::optional<Channel> authorizing_channel(const Asset& given) {
  auto& s = channel_state();
  std::lock_guard l(s.lock);
  for (const auto& c : s.channels)
    for (const auto& e : c.feed.entries)
      if (auto a = asset(c.urls.base, e); a && *a == given) return c;
  return std::nullopt;
}

// The pointer leads into the channel passed in, so it is valid only while the caller holds that
// copy.
const feed::Entry* entry_for(const Channel& channel, const Asset& given) {
  for (const auto& e : channel.feed.entries)
    if (auto a = asset(channel.urls.base, e); a && *a == given) return &e;
  return nullptr;
}

}  // namespace

// Decides before a download whether this exact file may be installed. It must still be in a
// published channel, the channel must be trusted now, the repository must allow the product, the
// current choice must be the same file, and the machine must suit it. The first failed check gives
// the message.
Status authorize(const Asset& given, const fs::path& destination, const paths::Clock& clock) {
  if (ov_tamsel::matches_asset(given)) return ov_tamsel::authorize(given, destination, clock);
  auto channel = authorizing_channel(given);
  if (!channel) return fail(std::string(CHANNEL_UNAVAILABLE));
  if (auto trust = channel->feed.require_install_trust(paths::now(clock)); !trust)
    return fail(trust.error().to_string());
  const auto* entry = entry_for(*channel, given);
  if (!entry)
    return fail("Download was not authorized by the index / فهرس التنزيلات لا يجيز هذا الملف");
  if (auto refused = ov_repositories::authorize_product(entry->product, clock)) return fail(*refused);

  auto selected = select_with_kinds(*channel, entry->product, selection_profile(), product_kinds(entry->product));
  if (selected.error) return fail(*selected.error);
  if (!selected.chosen) return fail("No installer is authorized by the current package preference");
  auto chosen = asset(channel->urls.base, channel->feed.entries[selected.chosen->entry]);
  // Catches a change of package kind, and also a refresh after which another build is the better
  // choice.
  if (!chosen || *chosen != given)
    return fail("Package preference changed; refresh before installing / تغيّرت صيغة الحزمة؛ حدّث قبل التثبيت");

  auto offer = entry->to_offer(channel->urls.base);
  if (!offer) return fail(offer.error().to_string());
  if (!offer->has_value()) return fail("Unsupported installer / مثبّت غير مدعوم");

  // The machine is measured again here: free space on the install volume and
  // the running system may differ from what the process saw at start.
  auto now_machine = ov_machine::selection::install_target(ov_machine::detect_with(destination, machine_sources()));
  // Only the given file is offered, so this judges its own fit on the destination and cannot
  // switch to another build.
  auto choice = ov_machine::selection::choose(now_machine, {**offer});
  if (!choice) return fail("No compatible build / لا يوجد إصدار متوافق");
  if (choice->blocked()) return fail(joined_reasons(pairs_of(choice->reasons)));
  return kelvane_base::ok();
}

namespace {

// The checks of an authorized download, whichever way its bytes are judged.
Status verify_entry(const Asset& given, const paths::Clock& clock,
                    const std::function<feed::Check(const feed::Entry&)>& bytes_match) {
  // Looks the channel up again, since a refresh may have replaced it while the download ran. Trust
  // and repository permission are checked before the bytes, so a withdrawn file fails without
  // being read; package preference and machine fit belong to authorize.
  auto channel = authorizing_channel(given);
  if (!channel) return fail(std::string(CHANNEL_UNAVAILABLE));
  if (auto trust = channel->feed.require_install_trust(paths::now(clock)); !trust)
    return fail(trust.error().to_string());
  const auto* entry = entry_for(*channel, given);
  if (!entry) return fail("Download not authorized / تنزيل غير مُجاز");
  if (auto refused = ov_repositories::authorize_product(entry->product, clock)) return fail(*refused);
  if (auto check = bytes_match(*entry); !check) return fail(check.error().to_string());
  return kelvane_base::ok();
}

}  // namespace

// Judges the file at the given path, which is read during the check.
Status verify_download(const Asset& given, const fs::path& file, const detect::Roots& roots,
                       const paths::Clock& clock) {
  if (ov_tamsel::matches_asset(given)) return ov_tamsel::verify_download(given, file, roots, clock);
  return verify_entry(given, clock, [&](const feed::Entry& e) { return feed::verify_artifact_path(e, file); });
}

// For callers that already have the digest of the bytes: the same checks run without reading the
// file again.
Status verify_download(const Asset& given, const feed::ArtifactDigest& read, const detect::Roots& roots,
                       const paths::Clock& clock) {
  if (ov_tamsel::matches_asset(given)) return ov_tamsel::verify_download(given, read, roots, clock);
  return verify_entry(given, clock, [&](const feed::Entry& e) { return feed::check_artifact_digest(e, read); });
}

}  // namespace kelvane_launcher_native::ov_channel
