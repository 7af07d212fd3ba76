/*
 * Reads the JSON feed of releases, renames and notices, and answers from it what the latest
 * release of a product is. Parsing refuses a document only for its overall form; a field of the
 * wrong type takes a default, and an unusable record is left out. Feed::answer checks freshness,
 * follows repository renames, compares the repository and parses the tag before
 * FeedRelease::to_release builds the result. No answer means that the feed cannot tell, while an
 * empty Answer means that it holds no usable release for the product.
 */
#include "kelvane_launcher_core/feed.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/time.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>

namespace kelvane_launcher_core::feed {
namespace {

using kelvane_base::json::Json;
namespace text = kelvane_base::text;

constexpr std::size_t MAX_RENAME_NAME = 80;
constexpr std::size_t MAX_DESCRIPTION = 4000;
constexpr std::size_t MAX_TITLE = 200;
constexpr std::size_t MAX_BODY = 4000;
constexpr std::size_t MAX_LINK = 2000;
constexpr std::size_t MAX_TAG = 64;
constexpr std::size_t MAX_RELEASE_NAME = 120;
constexpr std::size_t MAX_NOTES = 65'536;

constexpr std::array<std::string_view, 4> TOP_LEVEL_KEYS = {"release_info", "app_renames", "repo_renames",
                                                            "important_notices"};

// Thrown out of the parser callback to end the whole parse; returning false there would only drop
// the one value and carry on.
struct Unreadable {};

// One well-formed JSON object with the top-level keys at most once each and
// no container nested MAX_DEPTH deep; keys inside records may repeat, the
// last one counting.
std::optional<Json> read_document(std::string_view document) {
  std::set<std::string, std::less<>> seen;
  // Runs while the text is being parsed, so too deep a document is given up before its inner
  // values are built. If MAX_DEPTH were 4, three nested containers would pass and the fourth would
  // stop the parse. A key at depth 1 belongs to the outermost object.
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      // `depth` counts the containers around this one.
      if (static_cast<std::size_t>(depth) + 1 >= MAX_DEPTH) throw Unreadable{};
    } else if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::string_view known : TOP_LEVEL_KEYS) {
        if (key == known && !seen.insert(key).second) throw Unreadable{};
      }
    }
    return true;
  };
  try {
    // The two flags make bad syntax throw and let comments in the text count as bad syntax.
    Json value = Json::parse(document.begin(), document.end(), check, true, false);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// The lenient readers: a value of the wrong type gives the default.
const Json* member(const Json& record, std::string_view key) {
  auto it = record.find(std::string(key));
  return it == record.end() ? nullptr : &*it;
}

// Keeps a missing or mistyped value (none) apart from an empty string, a difference that
// plain_text gives up.
std::optional<std::string> optional_text(const Json& record, std::string_view key) {
  const Json* v = member(record, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string plain_text(const Json& record, std::string_view key) {
  return optional_text(record, key).value_or(std::string());
}

bool flag(const Json& record, std::string_view key) {
  const Json* v = member(record, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// Takes non-negative whole numbers only: -5, 1.5 and "7" all count as 0.
std::uint64_t count(const Json& record, std::string_view key) {
  const Json* v = member(record, key);
  return v != nullptr && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}

// The shared empty object lets callers look up members without testing for null. It is never
// destroyed, so the reference stays good at any time.
const Json& record_or_empty(const Json& record, std::string_view key) {
  static const Json& empty = *new Json(Json::object());
  const Json* v = member(record, key);
  return v != nullptr && v->is_object() ? *v : empty;
}

// The elements of an array that are records; nothing for anything else.
std::vector<const Json*> records(const Json& record, std::string_view key) {
  // The pointers lead into the parsed document and are valid only as long as it is.
  std::vector<const Json*> out;
  const Json* v = member(record, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const Json& item : *v) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::optional<std::int64_t> time_of(const std::optional<std::string>& t) {
  return t ? time::parse_rfc3339(*t) : std::nullopt;
}

// next_char moves `i` past the character it returns, which is what ends the loop.
bool has_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (text::is_white_space(text::next_char(s, i))) return true;
  }
  return false;
}

// A missing, empty or over-long tag makes the whole release count as absent, since the version and
// the release page both come from the tag.
std::optional<FeedRelease> release_of(const Json& app) {
  const Json* raw = member(app, "latest_release");
  if (raw == nullptr || !raw->is_object()) return std::nullopt;
  auto tag = optional_text(*raw, "tag");
  if (!tag || tag->empty() || tag->size() > MAX_TAG) return std::nullopt;
  FeedRelease r;
  r.tag = std::move(*tag);
  r.name = plain_text(*raw, "name");
  r.html_url = plain_text(*raw, "html_url");
  r.notes = plain_text(*raw, "notes_markdown");
  r.published_at = time_of(optional_text(*raw, "published_at"));
  r.prerelease = flag(*raw, "prerelease");
  for (const Json* asset : records(*raw, "assets")) {
    // Counts the assets kept, so entries skipped for lack of a name or address do not use up the
    // limit. The digest is taken as written here and checked in to_release.
    if (r.assets.size() == MAX_ASSETS) break;
    auto name = optional_text(*asset, "name");
    auto url = optional_text(*asset, "download_url");
    if (!name || !url) continue;
    r.assets.push_back(FeedAsset{std::move(*name), count(*asset, "size_bytes"), std::move(*url),
                                 optional_text(*asset, "sha256")});
  }
  return r;
}

// The lower-case names are required, and they stand in for missing display names: with only
// old_name_lower "foo", old_name is "foo" too. They are lower-cased again so that the notice ids
// built from them do not depend on the feed's spelling.
std::optional<AppRename> app_rename(const Json& raw) {
  const std::string old_lower = plain_text(raw, "old_name_lower");
  const std::string new_lower = plain_text(raw, "new_name_lower");
  if (old_lower.empty() || new_lower.empty()) return std::nullopt;
  const std::string old_name = plain_text(raw, "old_name");
  const std::string new_name = plain_text(raw, "new_name");
  AppRename r;
  r.old_name = old_name.empty() ? old_lower : text::shorten(old_name, MAX_RENAME_NAME);
  r.new_name = new_name.empty() ? new_lower : text::shorten(new_name, MAX_RENAME_NAME);
  r.old_name_lower = to_lower(old_lower);
  r.new_name_lower = to_lower(new_lower);
  r.description = text::shorten(plain_text(raw, "description"), MAX_DESCRIPTION);
  r.renamed_at = time_of(optional_text(raw, "renamed_at"));
  return r;
}

// Both names must belong to the organisation, so following renames in repo_for does not lead to
// another owner.
std::optional<RepoRename> repo_rename(const Json& raw) {
  std::string old_name = plain_text(raw, "old_name");
  std::string new_name = plain_text(raw, "new_name");
  if (!valid_repo_name(old_name, kelvane_build::github_org) ||
      !valid_repo_name(new_name, kelvane_build::github_org)) {
    return std::nullopt;
  }
  return RepoRename{std::move(old_name), std::move(new_name), time_of(optional_text(raw, "renamed_at"))};
}

// Needs a title or a body that is more than white space; one of the two is enough.
std::optional<Notice> notice(const Json& raw, std::string_view kind) {
  const std::string title_text = plain_text(raw, "title");
  const std::string body_text = plain_text(raw, "body");
  const std::string_view title = text::trim(title_text);
  const std::string_view body = text::trim(body_text);
  if (title.empty() && body.empty()) return std::nullopt;
  Notice n;
  if (auto link = optional_text(raw, "maybe_web_link")) {
    // An unsuitable link is dropped and the notice itself is kept.
    if ((link->starts_with("https://") || link->starts_with("http://")) && link->size() <= MAX_LINK &&
        !has_white_space(*link)) {
      n.link = std::move(*link);
    }
  }
  const auto created = optional_text(raw, "created_at");
  // Built from the full title, before shortening, and from the time as written, so titles that
  // differ only past the limit keep different ids. An alert "Down" without a time gets
  // "alert::Down".
  n.id = std::string(kind) + ":" + created.value_or(std::string()) + ":" + std::string(title);
  n.title = text::shorten(title, MAX_TITLE);
  n.body = text::shorten(body, MAX_BODY);
  n.created_at = time_of(created);
  return n;
}

// On overflow the sign of b tells the direction: taking away a negative number can only pass the
// maximum, taking away a positive one only the minimum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Lower-cases by the root locale, so the keys do not change with the user's language; Turkish
// rules, for one, would turn "I" into a dotless letter.
std::string to_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Wants exactly one slash, the organisation before it in any ASCII case, and something after it.
// For organisation "org", "Org/app" passes, while "org/", "org/a/b" and "other/app" fail.
bool valid_repo_name(std::string_view s, std::string_view organisation) {
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos || s.find('/', slash + 1) != std::string_view::npos) return false;
  if (!text::equals_ignore_ascii_case(s.substr(0, slash), organisation)) return false;
  if (slash + 1 == s.size()) return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Gives none only when read_document refuses the text; an object without any of the known sections
// gives an empty feed.
std::optional<Feed> Feed::parse(std::string_view document) {
  auto doc = read_document(document);
  if (!doc) return std::nullopt;
  Feed feed;
  const Json& info = record_or_empty(*doc, "release_info");
  const Json& apps = record_or_empty(info, "apps");
  // The map's byte order means that, of keys lower-casing alike, the one
  // sorting last as written is stored last and wins.
  for (const auto& [key, raw] : apps.items()) {
    if (!raw.is_object()) continue;
    FeedApp app;
    // A value without exactly one slash counts as absent, and answer() compares repositories only
    // when one is present.
    if (auto repo = optional_text(raw, "repo")) {
      if (std::count(repo->begin(), repo->end(), '/') == 1) app.repo = std::move(*repo);
    }
    app.release = release_of(raw);
    app.last_fetched = time_of(optional_text(raw, "app_last_fetched"));
    // answer() looks up the product's key as it stands, so that key must be lower-case to be
    // found.
    feed.apps.insert_or_assign(to_lower(key), std::move(app));
  }
  feed.last_fetched = time_of(optional_text(info, "last_fetched"));
  for (const Json* raw : records(*doc, "app_renames")) {
    if (auto r = app_rename(*raw)) feed.app_renames.push_back(std::move(*r));
  }
  for (const Json* raw : records(*doc, "repo_renames")) {
    if (auto r = repo_rename(*raw)) feed.repo_renames.push_back(std::move(*r));
  }
  const Json& notices = record_or_empty(*doc, "important_notices");
  for (const Json* raw : records(notices, "announcements")) {
    // The limit is on notices kept; those rejected by notice() do not count.
    if (feed.announcements.size() == MAX_NOTICES) break;
    if (auto n = notice(*raw, "announcement")) feed.announcements.push_back(std::move(*n));
  }
  for (const Json* raw : records(notices, "alerts")) {
    if (feed.alerts.size() == MAX_NOTICES) break;
    if (auto n = notice(*raw, "alert")) feed.alerts.push_back(std::move(*n));
  }
  // Each accepted app rename also becomes an announcement, placed after the feed's own and outside
  // the MAX_NOTICES limit. Names "Foo" and "Bar" give the id "rename:foo:bar" and the title "Foo
  // is now Bar".
  for (const AppRename& r : feed.app_renames) {
    feed.announcements.push_back(Notice{"rename:" + r.old_name_lower + ":" + r.new_name_lower,
                                        r.old_name + " is now " + r.new_name, r.description, std::nullopt,
                                        r.renamed_at});
  }
  return feed;
}

// Follows renames in a chain: with a to b and b to c, a product at a ends at c. The first matching
// record counts at each step. The hop limit ends circles such as a to b to a, and a rename to the
// same name stops at once.
std::string Feed::repo_for(const catalog::provider::CatalogApp& product) const {
  std::string current(product.repo);
  for (int hop = 0; hop < MAX_RENAME_HOPS; ++hop) {
    const RepoRename* found = nullptr;
    for (const RepoRename& r : repo_renames) {
      if (text::equals_ignore_ascii_case(r.old_name, current)) {
        found = &r;
        break;
      }
    }
    if (found == nullptr || text::equals_ignore_ascii_case(found->new_name, current)) break;
    current = found->new_name;
  }
  return current;
}

std::optional<Answer> Feed::answer(const catalog::provider::CatalogApp& product, std::int64_t now) const {
  auto it = apps.find(std::string(product.key));
  if (it == apps.end()) return std::nullopt;
  const FeedApp& app = it->second;
  if (!app.last_fetched) return std::nullopt;
  // The age limit applies only without a mirror. An age of exactly FRESHNESS_SECONDS still passes,
  // as does a fetch time later than `now`, whose age is negative.
  if (!mirror && saturating_sub(now, *app.last_fetched) > FRESHNESS_SECONDS) return std::nullopt;
  const std::string repo = repo_for(product);
  // An entry recorded for another repository than the one the renames lead to is not used.
  if (app.repo && !text::equals_ignore_ascii_case(*app.repo, repo)) return std::nullopt;
  if (!app.release) return Answer{};
  auto version = version::parse(app.release->tag);
  // A tag that is no version gives no answer, not an empty one: a release exists, but it cannot be
  // ranked.
  if (!version) return std::nullopt;
  return Answer{app.release->to_release(repo, mirror, std::move(*version))};
}

release::Release FeedRelease::to_release(std::string_view repo, const std::optional<std::string>& mirror,
                                         version::Version version, std::string_view web) const {
  // For repo "org/app" this is `web` followed by "/org/app/releases/"; the release page and the
  // direct downloads are both measured against it.
  const std::string prefix = std::string(web) + "/" + std::string(repo) + "/releases/";
  const std::string download = prefix + "download/";
  release::Release r;
  r.tag = tag;
  r.version = std::move(version);
  r.name = name.empty() ? tag : text::shorten(name, MAX_RELEASE_NAME);
  r.published_at = published_at;
  r.prerelease = prerelease;
  // A page address outside this repository's releases is replaced by the page of the tag.
  r.html_url = html_url.starts_with(prefix) ? html_url : prefix + "tag/" + tag;
  r.notes = text::shorten(notes, MAX_NOTES);
  for (const FeedAsset& a : assets) {
    if (!release::valid_file_name(a.name)) continue;
    // Under the download base, or under the mirror; either way no step out
    // of it (dot segments, encoded or not) and no host that merely starts
    // like the mirror's.
    const bool under_download = a.download_url.starts_with(download) && release::address_under(a.download_url, download);
    const bool under_mirror = !under_download && mirror && a.download_url.starts_with(*mirror) &&
                              a.download_url.find("..") == std::string::npos &&
                              release::address_under(a.download_url, *mirror);
    if (!under_download && !under_mirror) continue;
    // Leaves out addresses with a query, a fragment or a backslash, so that the accepted ones are
    // plain paths below their base.
    if (a.download_url.find_first_of("#?\\") != std::string::npos) continue;
    std::optional<std::string> digest;
    // A malformed digest is dropped while the asset stays, then without a digest. A valid one is
    // put in lower case, so that later comparisons meet a single spelling.
    if (a.sha256 && a.sha256->size() == 64 && std::all_of(a.sha256->begin(), a.sha256->end(), is_hex)) {
      digest = text::to_lower_ascii(*a.sha256);
    }
    r.assets.push_back(release::Asset{a.name, a.size, a.download_url, std::move(digest)});
  }
  return r;
}

}  // namespace kelvane_launcher_core::feed
