/*
 * Finds the latest release of a GitHub repository and remembers the answers in a JSON cache. A
 * question goes to the API first, with the saved entity tag, so an unchanged answer can be reused.
 * When the request limit is reached, full releases are looked up through the public web pages
 * instead. Answers land in an in-memory map under one lock, while a second lock guards the limit's
 * deadline. The file is read once at construction and written only by an explicit save.
 */
#include "kelvane_launcher_native/source.hpp"

#include "install/json_reader.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_core/release_documents.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::source {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;
namespace latest_release = kelvane_launcher_core::protocol::latest_release;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::source";
constexpr const char* kLimitReached = "GitHub's request limit was reached";
// Added to the current time when a rate-limit answer doesn't say when it ends.
constexpr std::int64_t kDefaultLimitWait = 900;
// The cache holds one release per product; a larger file is not one we wrote.
constexpr std::uint64_t kMaxCacheFile = 64ull * 1024 * 1024;

// An entry without a release is a remembered "nothing published", not a gap in the cache.
LatestRelease answer_of(const Entry& e) {
  if (e.release) return latest_release::Found{*e.release};
  return latest_release::NotPublished{};
}

// The prerelease flag and the fetch time must be present and of the right type. The etag and the
// release may be missing.
Result<Entry> entry_from_json(const Json& v) {
  if (!v.is_object()) return fail("{}", install_json::invalid_type(v, "struct Entry"));
  Entry e;
  auto pre = v.find("prereleases");
  if (pre == v.end()) return fail("missing field `prereleases`");
  if (!pre->is_boolean()) return fail("{}", install_json::invalid_type(*pre, "a boolean"));
  e.prereleases = pre->get<bool>();
  auto at = v.find("fetched_at");
  if (at == v.end()) return fail("missing field `fetched_at`");
  auto when = kelvane_base::json::get_i64(*at, "fetched_at");
  if (!when.ok()) return when.error_value();
  e.fetched_at = *when;
  // null counts as absent, because render_cache writes null for an entry without an etag.
  if (auto it = v.find("etag"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return fail("{}", install_json::invalid_type(*it, "a string"));
    e.etag = it->get<std::string>();
  }
  if (auto it = v.find("release"); it != v.end()) {
    auto r = kelvane_launcher_core::release::optional_release_from_json(*it);
    if (!r.ok()) return r.error_value();
    e.release = std::move(*r);
  }
  return e;
}

}  // namespace

// Returns the reason to refuse, or nullopt when the name is usable. It takes exactly one slash
// with text on both sides: "a/b" passes, while "a", "/b", "a/" and "a/b/c" are refused.
std::optional<std::string> repository_refusal(std::string_view repo) {
  const auto slash = repo.find('/');
  const bool pair = slash != std::string_view::npos && slash > 0 && slash + 1 < repo.size() &&
                    repo.find('/', slash + 1) == std::string_view::npos;
  if (pair) return std::nullopt;
  return fmt::format("the repository \"{}\" is not an owner/name pair, so GitHub wasn't asked", repo);
}

// Writes the layout that parse_cache and entry_from_json read; a field renamed here must be
// renamed there, or saved caches stop loading.
Result<std::string> render_cache(const Entries& entries) {
  OrderedJson map = OrderedJson::object();
  for (const auto& [repo, e] : entries) {
    OrderedJson o = OrderedJson::object();
    o["etag"] = e.etag ? OrderedJson(*e.etag) : OrderedJson(nullptr);
    o["release"] = kelvane_launcher_core::release::to_json(e.release);
    o["prereleases"] = e.prereleases;
    o["fetched_at"] = e.fetched_at;
    map[repo] = std::move(o);
  }
  OrderedJson doc = OrderedJson::object();
  doc["entries"] = std::move(map);
  return kelvane_base::json::dump_compact(doc);
}

// All or nothing: one bad entry fails the whole text, with the repository's name in front of the
// error, so a half-read cache isn't used.
Result<Entries> parse_cache(std::string_view text) {
  auto parsed = install_json::parse(text);
  if (!parsed.parsed) return fail("{}", parsed.error.text());
  const Json& doc = parsed.parsed->value;
  if (!doc.is_object()) return fail("{}", install_json::invalid_type(doc, "struct CacheFile"));
  auto it = doc.find("entries");
  if (it == doc.end()) return fail("missing field `entries`");
  if (!it->is_object()) return fail("{}", install_json::invalid_type(*it, "a map"));
  Entries out;
  for (auto e = it->begin(); e != it->end(); ++e) {
    auto entry = entry_from_json(e.value());
    if (!entry.ok()) return fail("{}: {}", e.key(), entry.error());
    out[e.key()] = std::move(*entry);
  }
  return out;
}

GitHubSource::GitHubSource(http::Http client, fs::path cache_path, Addresses addresses)
    : cache_path_(std::move(cache_path)), client_(std::move(client)),
      addresses_(std::move(addresses)) {
  // An unreadable cache only costs questions the service answers again.
  auto file = kelvane_base::stored_file::read(cache_path_, kMaxCacheFile);
  kelvane_base::stored_file::log_unreadable(kTarget, cache_path_, file);
  if (!file.read()) return;
  // A parse error leaves the map empty, and the cache fills again from later answers.
  if (auto entries = parse_cache(file.bytes); entries.ok()) entries_ = std::move(*entries);
}

// Returns a copy, so the caller can work on the entry after the lock is gone.
std::optional<Entry> GitHubSource::entry(std::string_view repo, bool prereleases) {
  std::lock_guard l(entries_lock_);
  auto it = entries_.find(std::string(repo));
  // A repository has one slot, whichever releases were asked for. After a switch of the prerelease
  // setting the old entry is a miss, since it answers another question, and the next store
  // replaces it.
  if (it == entries_.end() || it->second.prereleases != prereleases) return std::nullopt;
  return it->second;
}

void GitHubSource::store(std::string_view repo, Entry entry) {
  std::lock_guard l(entries_lock_);
  entries_[std::string(repo)] = std::move(entry);
}

// Answers from memory without a request, however old the entry is. nullopt means nothing is known,
// unlike a stored "not published".
std::optional<LatestRelease> GitHubSource::cached(std::string_view repo, bool prereleases) {
  if (auto e = entry(repo, prereleases)) return answer_of(*e);
  return std::nullopt;
}

// A deadline that has passed stays stored but is no longer reported.
std::optional<std::int64_t> GitHubSource::rate_limited_until() {
  std::lock_guard l(deadline_lock_);
  if (deadline_ && *deadline_ > paths::now()) return deadline_;
  return std::nullopt;
}

// The text is rendered under the lock and written after it, so a slow disk doesn't block lookups.
// A failure is only logged; the entries stay in memory.
void GitHubSource::save() {
  Result<std::string> text = fail("nothing");
  {
    std::lock_guard l(entries_lock_);
    text = render_cache(entries_);
  }
  if (!text.ok()) {
    kelvane_base::log::warn(kTarget, "release cache: {}", text.error());
    return;
  }
  if (auto s = paths::write_atomic(cache_path_, std::string_view(*text)); !s.ok()) {
    kelvane_base::log::warn(kTarget, "release cache: {}", s.error());
  }
}

// Stands in for the API when its limit is reached. It reports trouble by setting failure; when
// that stays empty, the returned pair is the answer.
std::pair<LatestRelease, Source> GitHubSource::release_pages(std::string_view repo,
                                                             std::optional<std::string>& failure) {
  const std::string web = addresses_.web;
  // The "latest" page redirects to the page of the newest full release, so the target's address
  // gives the tag without an API request.
  auto location = client_.redirect_target(fmt::format("{}/{}/releases/latest", web, repo));
  if (!location.ok()) {
    kelvane_base::log::warn(kTarget, "{}: release pages: {}", repo, location.error());
    // The caller hears of the limit, which is what led here; the page's own error goes to the log.
    failure = kLimitReached;
    return {latest_release::Failed{}, kFromCache};
  }
  if (!*location) return {latest_release::NotPublished{}, kFromReleasePages};
  auto tag = kelvane_launcher_core::release::tag_from_redirect(**location, repo, web);
  if (!tag) return {latest_release::NotPublished{}, kFromReleasePages};
  auto saved = entry(repo, false);
  // The same tag as the saved release: that one is reused and the checksum file isn't fetched
  // again.
  if (saved && saved->release && saved->release->tag == *tag) {
    return {latest_release::Found{*saved->release}, kFromReleasePages};
  }
  auto sums_text =
      client_.get_text(fmt::format("{}/{}/releases/download/{}/SHA256SUMS.txt", web, repo, *tag));
  if (!sums_text.ok()) {
    kelvane_base::log::warn(kTarget, "{}: release pages: {}", repo, sums_text.error());
    failure = kLimitReached;
    return {latest_release::Failed{}, kFromCache};
  }
  std::vector<kelvane_launcher_core::release::Sha256Sum> sums;
  // A release without a checksum file leaves the list empty and is still built from its tag.
  if (*sums_text) sums = kelvane_launcher_core::release::parse_sha256sums(**sums_text);
  Release release = kelvane_launcher_core::release::release_from_sums(repo, *tag, sums, web);
  // Saved without an etag, as this answer didn't come from the API; the next API question is then
  // unconditional and brings the full release.
  store(repo, Entry{std::nullopt, release, false, paths::now()});
  return {latest_release::Found{std::move(release)}, kFromReleasePages};
}

// Tries the API, then the web pages if limited, and otherwise returns Failed with the reason.
// Malformed repository names are turned away before a request is made.
std::pair<LatestRelease, Source> GitHubSource::latest(std::string_view repo, bool prereleases) {
  // A product without a repository has nothing published there, as the
  // service would answer; a broken one (a rename in the feed that lost its
  // owner) would only ask it for a path such as "/repos//releases/latest".
  if (repo.empty()) return {latest_release::NotPublished{}, kFromApi};
  if (auto why = repository_refusal(repo)) return {latest_release::Failed{*why}, kFromCache};
  std::optional<std::string> failure;
  bool limited = false;
  {
    std::lock_guard l(deadline_lock_);
    // Copied out under the lock, which is let go before the request, so rate_limited_until needn't
    // wait for the network.
    limited = deadline_ && *deadline_ > paths::now();
  }
  if (!limited) {
    // GitHub's latest endpoint leaves prereleases out, so they need the list of recent releases.
    std::string url = prereleases
                          ? fmt::format("{}/repos/{}/releases?per_page=30", addresses_.api, repo)
                          : fmt::format("{}/repos/{}/releases/latest", addresses_.api, repo);
    auto saved = entry(repo, prereleases);
    // Sent only with an entry saved for the same prerelease setting; for another one, "not
    // modified" would confirm an answer we don't hold.
    std::optional<std::string> etag = saved ? saved->etag : std::nullopt;
    auto answer = client_.get_api(url, etag);
    if (!answer.ok()) {
      failure = answer.error();
    } else if (auto* fresh = std::get_if<http::Fresh>(&*answer)) {
      std::optional<Release> release;
      if (prereleases) {
        auto list = kelvane_launcher_core::release::parse_github_release_list(
            fresh->body, repo, true, addresses_.web);
        if (list.ok()) release = std::move(*list);
        else failure = list.error();
      } else {
        auto one =
            kelvane_launcher_core::release::parse_github_release(fresh->body, repo, addresses_.web);
        if (one.ok()) release = std::move(*one);
        else failure = one.error();
      }
      // A body that doesn't parse stores nothing, so the earlier entry and its etag survive.
      if (!failure) {
        Entry e{fresh->etag, release, prereleases, paths::now()};
        store(repo, e);
        return {answer_of(e), kFromApi};
      }
    } else if (std::holds_alternative<http::NotModified>(*answer)) {
      if (saved) {
        // Only the time moves; the release and its etag remain valid.
        saved->fetched_at = paths::now();
        store(repo, *saved);
        return {answer_of(*saved), kFromApi};
      }
      failure = "GitHub said nothing changed, but there's no saved answer";
    } else if (std::holds_alternative<http::NotFound>(*answer)) {
      // Remembered as an entry without a release, so cached can later say "not published". This
      // also replaces a release saved earlier.
      store(repo, Entry{std::nullopt, std::nullopt, prereleases, paths::now()});
      return {latest_release::NotPublished{}, kFromApi};
    } else {
      const auto& limit = std::get<http::RateLimited>(*answer);
      std::lock_guard l(deadline_lock_);
      deadline_ = limit.until.value_or(paths::now() + kDefaultLimitWait);
      // Sends this same call on to the web pages instead of ending it with an error.
      limited = true;
    }
  }
  if (limited && !failure) {
    // The pages' redirect names full releases only, so it can't answer a question about
    // prereleases.
    if (prereleases) {
      failure = kLimitReached;
    } else {
      auto pages = release_pages(repo, failure);
      if (!failure) return pages;
    }
  }
  // No answer arrived: the saved one is no answer of this request, and
  // stays for `cached`, where a caller that wants the last word finds it.
  return {latest_release::Failed{failure.value_or("")}, kFromCache};
}

}  // namespace kelvane_launcher_native::source
