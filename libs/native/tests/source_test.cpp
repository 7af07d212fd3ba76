/*
 * Drives GitHubSource with HTTP requests to a scripted server and checks what it answers, where it
 * says the answer came from and which requests it sent. A test fills the service's path table,
 * builds a source through the fixture and asks for a latest release, while the server records the
 * paths it sees. One server plays both the API, under `/repos/`, and the release pages. Sources
 * made from one fixture share a cache path, so `save` followed by another `make` acts as a
 * restart. A route must be set before the call that needs it and can be replaced between calls.
 */
#include "kelvane_launcher_native/source.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "kelvane_launcher_native/paths.hpp"
#include "servers.hpp"
#include "bad_files.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace latest_release = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_native::source::Entries;
using kelvane_launcher_native::source::GitHubSource;
using kelvane_launcher_native::source::kFromApi;
using kelvane_launcher_native::source::kFromCache;
using kelvane_launcher_native::source::kFromReleasePages;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kRepo = "orvik/notes";

// Headers are passed without a line ending, since CRLF is added here. Content-Length is taken from
// the body, so an empty body, as in the 304 and 302 answers, announces 0.
std::string response(int status, const std::string& reason, const std::string& body,
                     std::vector<std::string> headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + body;
}

// Takes what lies between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". The query
// string stays in, so it has to be part of a route's key too.
std::string path_of(const std::string& request) {
  auto sp = request.find(' ');
  return request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
}

// `name` must be given in lower case, because only the request is lowered before the search.
// Lowering keeps the length, so offsets found in the copy hold in the original, from which the
// value is cut with its case intact. A missing header and an empty one both give "".
std::string header_of(const std::string& request, const std::string& name) {
  std::string lower = request;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading CRLF ties the match to the start of a header line, so the name can't be found
  // inside another header's name or value.
  auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // The 3 covers CR, LF and the colon: for "if-none-match", 13 characters long, the value starts
  // 16 past the match.
  auto start = at + 3 + name.size();
  auto end = request.find("\r\n", start);
  std::string v = request.substr(start, end - start);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

// Answers by path from a table the test changes as it goes.
class Service {
 public:
  Service()
      : server_([this](int fd, const std::string& request, int) {
          std::string path = path_of(request);
          std::string answer;
          {
            // The handler shares the tables with the test's own calls, so they are touched only
            // under the lock. The answer is copied out, which lets the send happen after the lock
            // is released.
            std::lock_guard l(m_);
            seen_.push_back(path);
            // An entry is added even when the header is absent (as ""), so the length of this list
            // is also the number of API requests.
            if (path.rfind("/repos/", 0) == 0) if_none_match_.push_back(header_of(request, "if-none-match"));
            auto it = routes_.find(path);
            // A path without a route answers 404, which several tests rely on to stand for a
            // missing release page or checksum list.
            answer = it != routes_.end() ? it->second : response(404, "Not Found", "{}");
          }
          servers::ScriptedServer::send_all(fd, answer);
        }) {}

  void route(const std::string& path, std::string answer) {
    std::lock_guard l(m_);
    routes_[path] = std::move(answer);
  }
  std::string base() const { return server_.url(""); }
  int api_requests() {
    std::lock_guard l(m_);
    return static_cast<int>(if_none_match_.size());
  }
  std::vector<std::string> etags_sent() {
    std::lock_guard l(m_);
    return if_none_match_;
  }
  std::vector<std::string> seen() {
    std::lock_guard l(m_);
    return seen_;
  }

 private:
  std::mutex m_;
  std::map<std::string, std::string> routes_;
  std::vector<std::string> seen_;
  std::vector<std::string> if_none_match_;
  // Must stay the last member: its handler uses the mutex and tables above, which are therefore
  // built before the server and destroyed after it.
  servers::ScriptedServer server_;
};

// Both links point back at `base`, and the release carries exactly one asset. `tag` and `base` are
// pasted in unescaped, so they must not hold quotes or backslashes.
std::string release_json(const std::string& base, const std::string& tag, bool prerelease = false) {
  return R"({"tag_name":")" + tag + R"(","name":"Notes )" + tag +
         R"(","html_url":")" + base + "/" + kRepo + "/releases/tag/" + tag +
         R"(","body":"notes","draft":false,"prerelease":)" + (prerelease ? "true" : "false") +
         R"(,"published_at":"2026-01-02T03:04:05Z","assets":[{"name":"Notes.dmg","size":12,)"
         R"("browser_download_url":")" + base + "/" + kRepo + "/releases/download/" + tag +
         R"(/Notes.dmg"}]})";
}

struct Fixture {
  Service service;
  TempDir dir;
  fs::path cache = dir / "releases.json";

  std::unique_ptr<GitHubSource> make() {
    kelvane_launcher_native::http::Options options;
    options.api_base = service.base();
    auto client = kelvane_launcher_native::http::Http::create(options);
    EXPECT_TRUE(client.ok());
    // The API and the release pages get the same address, so only the path tells which of the two
    // was asked.
    kelvane_launcher_native::source::Addresses addresses{service.base(), service.base()};
    return std::make_unique<GitHubSource>(*client, cache, addresses);
  }
  // Reads the file rather than a source's memory, so it shows only what `save` has written. Text
  // that doesn't parse records a test failure and gives no entries.
  Entries saved() {
    auto e = kelvane_launcher_native::source::parse_cache(read_file(cache));
    EXPECT_TRUE(e.ok()) << (e.ok() ? "" : e.error());
    return e.ok() ? *e : Entries{};
  }
};

// These are built from `kRepo`, which must stay defined above them: globals of one source file are
// initialised in order of definition.
const std::string kLatest = "/repos/" + kRepo + "/releases/latest";
const std::string kList = "/repos/" + kRepo + "/releases?per_page=30";
// Without the `/repos/` prefix, requests for this path appear in `seen` but don't count as API
// requests.
const std::string kPage = "/" + kRepo + "/releases/latest";

TEST(ReleaseSource, SendsTheSavedETagAndKeepsTheAnswerOn304) {
  Fixture f;
  f.service.route(kLatest, response(200, "OK", release_json(f.service.base(), "v2.0.0"),
                                    {"ETag: \"e1\""}));
  auto source = f.make();
  auto [first, from] = source->latest(kRepo, false);
  ASSERT_TRUE(std::holds_alternative<latest_release::Found>(first));
  EXPECT_EQ(std::get<latest_release::Found>(first).release.tag, "v2.0.0");
  EXPECT_EQ(from, kFromApi);
  source->save();
  auto before = f.saved().at(kRepo);
  EXPECT_EQ(before.etag, "\"e1\"");

  // This replaces the 200 route. The 304 carries neither body nor ETag, so the equal answer and
  // the tag checked below can only come from what the source kept.
  f.service.route(kLatest, response(304, "Not Modified", ""));
  auto [second, from2] = source->latest(kRepo, false);
  EXPECT_EQ(second, first);
  EXPECT_EQ(from2, kFromApi);
  // The first request had no tag to send, hence the empty string; the second repeats the saved one
  // with its quotes.
  EXPECT_EQ(f.service.etags_sent(), (std::vector<std::string>{"", "\"e1\""}));
  source->save();
  auto after = f.saved().at(kRepo);
  EXPECT_EQ(after.etag, "\"e1\"");
  EXPECT_EQ(after.release, before.release);
  // Not strictly greater, since both requests may fall within the same tick of the clock.
  EXPECT_GE(after.fetched_at, before.fetched_at);

  // Across runs the answer comes from the file.
  auto again = f.make();
  EXPECT_EQ(again->cached(kRepo, false), std::optional(first));
}

// Covers two answers without a release that must be told apart: a 304 with nothing to fall back on
// is a failure, while a 404 is a real answer from the API.
TEST(ReleaseSource, A304WithoutSavedAnswerFailsAndNotFoundMeansNothingPublished) {
  Fixture f;
  f.service.route(kLatest, response(304, "Not Modified", ""));
  auto source = f.make();
  auto [r, from] = source->latest(kRepo, false);
  EXPECT_EQ(r, kelvane_launcher_core::protocol::LatestRelease(latest_release::Failed{
                   "GitHub said nothing changed, but there's no saved answer"}));
  EXPECT_EQ(from, kFromCache);

  f.service.route(kLatest, response(404, "Not Found", R"({"message":"Not Found"})"));
  auto [missing, from2] = source->latest(kRepo, false);
  EXPECT_TRUE(std::holds_alternative<latest_release::NotPublished>(missing));
  EXPECT_EQ(from2, kFromApi);
  // "Nothing published" is itself remembered, so the lookup gives that answer and not nullopt,
  // which would mean that nothing is known.
  EXPECT_EQ(source->cached(kRepo, false),
            std::optional<kelvane_launcher_core::protocol::LatestRelease>(latest_release::NotPublished{}));
}

TEST(ReleaseSource, RateLimitWithoutResetUsesReleasePagesForNineHundredSeconds) {
  Fixture f;
  const std::string base = f.service.base();
  f.service.route(kLatest, response(403, "Forbidden", "{}", {"x-ratelimit-remaining: 0"}));
  f.service.route(kPage, response(302, "Found", "", {"Location: " + base + "/" + kRepo + "/releases/tag/v3.1.0"}));
  // 64 characters is the length of a SHA-256 digest in hex, and the list below uses the digest,
  // two spaces, name layout of `sha256sum`.
  const std::string digest(64, 'a');
  f.service.route("/" + kRepo + "/releases/download/v3.1.0/SHA256SUMS.txt",
                  response(200, "OK", digest + "  Notes-3.1.0.dmg\n"));
  auto source = f.make();
  std::int64_t before = kelvane_launcher_native::paths::now();
  auto [r, from] = source->latest(kRepo, false);
  std::int64_t after = kelvane_launcher_native::paths::now();
  ASSERT_TRUE(std::holds_alternative<latest_release::Found>(r));
  EXPECT_EQ(from, kFromReleasePages);
  const auto& release = std::get<latest_release::Found>(r).release;
  EXPECT_EQ(release.tag, "v3.1.0");
  // One asset comes from the line in the checksum list and the other is the list itself.
  ASSERT_EQ(release.assets.size(), 2u);
  EXPECT_EQ(release.assets[0].name, "Notes-3.1.0.dmg");
  EXPECT_EQ(release.assets[0].sha256, digest);
  EXPECT_EQ(release.assets[1].name, "SHA256SUMS.txt");
  auto until = source->rate_limited_until();
  ASSERT_TRUE(until);
  // The source reads the clock somewhere between `before` and `after`, so its deadline must lie
  // between those two readings plus 900, however slow the run is.
  EXPECT_GE(*until, before + 900);
  EXPECT_LE(*until, after + 900);

  // No API request while the deadline lasts; the same tag returns the saved
  // release without fetching the checksum list again.
  auto seen_before = f.service.seen().size();
  auto [again, from2] = source->latest(kRepo, false);
  EXPECT_EQ(again, r);
  EXPECT_EQ(from2, kFromReleasePages);
  EXPECT_EQ(f.service.api_requests(), 1);
  // The single extra request is the one to the latest page, whose redirect is needed to learn that
  // the tag is unchanged.
  EXPECT_EQ(f.service.seen().size(), seen_before + 1);

  // The release pages don't stand in for a prerelease query, so during the limit it fails without
  // a request to the API.
  auto [pre, from3] = source->latest(kRepo, true);
  EXPECT_EQ(pre, kelvane_launcher_core::protocol::LatestRelease(
                     latest_release::Failed{"GitHub's request limit was reached"}));
  EXPECT_EQ(from3, kFromCache);
  EXPECT_EQ(f.service.api_requests(), 1);
  source->save();
  // The failed prerelease query must not have overwritten the stable entry, since a repository has
  // just one entry in the cache.
  EXPECT_FALSE(f.saved().at(kRepo).prereleases);
}

// An offset of 5000 gives a deadline equal to the header's time, well away from the 900 second
// default, so the two can't be confused. With -60 the time has already passed: no deadline is
// kept, and the second call goes to the API again, making 2 requests instead of 1.
TEST(ReleaseSource, RateLimitResetTimeIsTheDeadline) {
  struct Case {
    std::int64_t offset;
    bool limited;
  };
  for (Case c : {Case{5000, true}, Case{-60, false}}) {
    SCOPED_TRACE(c.offset);
    Fixture f;
    std::int64_t reset = kelvane_launcher_native::paths::now() + c.offset;
    f.service.route(kLatest, response(429, "Too Many Requests", "{}",
                                      {"x-ratelimit-remaining: 0",
                                       "x-ratelimit-reset: " + std::to_string(reset)}));
    auto source = f.make();
    (void)source->latest(kRepo, false);  // the release page is missing: not published
    if (c.limited) {
      EXPECT_EQ(source->rate_limited_until(), std::optional<std::int64_t>(reset));
    } else {
      EXPECT_EQ(source->rate_limited_until(), std::nullopt);
    }
    (void)source->latest(kRepo, false);
    EXPECT_EQ(f.service.api_requests(), c.limited ? 1 : 2);
  }
}

TEST(ReleaseSource, ReleasePagesWithoutRedirectOrChecksumList) {
  Fixture f;
  const std::string base = f.service.base();
  f.service.route(kLatest, response(403, "Forbidden", "{}", {"x-ratelimit-remaining: 0"}));
  auto source = f.make();
  auto [none, from] = source->latest(kRepo, false);  // latest page answers 404
  EXPECT_TRUE(std::holds_alternative<latest_release::NotPublished>(none));
  EXPECT_EQ(from, kFromReleasePages);
  // Unlike a 404 from the API, a 404 from the release page isn't remembered as an answer.
  EXPECT_EQ(source->cached(kRepo, false), std::nullopt);  // nothing stored

  f.service.route(kPage, response(302, "Found", "", {"Location: " + base + "/" + kRepo + "/releases/tag/v4.0.0"}));
  auto [r, from2] = source->latest(kRepo, false);
  ASSERT_TRUE(std::holds_alternative<latest_release::Found>(r));
  EXPECT_EQ(from2, kFromReleasePages);
  const auto& release = std::get<latest_release::Found>(r).release;
  // The checksum list has no route and answers 404. The release is still found, but the list is
  // its only asset, and its name falls back to the tag.
  ASSERT_EQ(release.assets.size(), 1u);
  EXPECT_EQ(release.assets[0].name, "SHA256SUMS.txt");
  EXPECT_EQ(release.name, "v4.0.0");

  // A redirect elsewhere is no tag.
  Fixture g;
  // A second fixture gives an empty cache and no deadline, so the v4.0.0 answer above can't leak
  // into this check.
  g.service.route(kLatest, response(403, "Forbidden", "{}", {"x-ratelimit-remaining: 0"}));
  g.service.route(kPage, response(302, "Found", "", {"Location: https://elsewhere.invalid/x"}));
  auto other = g.make();
  EXPECT_TRUE(std::holds_alternative<latest_release::NotPublished>(other->latest(kRepo, false).first));
}

// The cache holds one entry per repository together with the kind of query that filled it, and
// `cached` answers only for that same kind. Each kind of query therefore displaces the other's
// answer.
TEST(ReleaseSource, PrereleaseAnswersReplaceStableOnesAndStableOnesDoNotAnswerThem) {
  Fixture f;
  const std::string base = f.service.base();
  f.service.route(kLatest, response(200, "OK", release_json(base, "v2.0.0")));
  // The beta stands first in the list and is flagged as a prerelease; it must be chosen over the
  // stable release after it.
  f.service.route(kList, response(200, "OK", "[" + release_json(base, "v2.1.0-beta.1", true) + "," +
                                                 release_json(base, "v2.0.0") + "]"));
  auto source = f.make();
  (void)source->latest(kRepo, false);
  EXPECT_EQ(source->cached(kRepo, true), std::nullopt);
  auto [pre, from] = source->latest(kRepo, true);
  ASSERT_TRUE(std::holds_alternative<latest_release::Found>(pre));
  EXPECT_EQ(std::get<latest_release::Found>(pre).release.tag, "v2.1.0-beta.1");
  EXPECT_EQ(from, kFromApi);
  EXPECT_EQ(source->cached(kRepo, false), std::nullopt);  // replaced
}

// A request that reaches nothing is no answer, also where an earlier one was
// saved: it fails with its cause, and the saved answer stays what `cached`
// gives (and what the next start shows), untouched.
TEST(ReleaseSource, NetworkDownFailsWithItsCauseAndKeepsTheSavedEntry) {
  Fixture f;
  f.service.route(kLatest, response(200, "OK", release_json(f.service.base(), "v2.0.0")));
  auto source = f.make();
  auto [r, from] = source->latest(kRepo, false);
  ASSERT_TRUE(std::holds_alternative<latest_release::Found>(r));
  source->save();
  const auto saved_file = f.saved();
  // A port that refuses every connection.
  kelvane_launcher_native::http::Options options;
  auto client = kelvane_launcher_native::http::Http::create(options);
  ASSERT_TRUE(client.ok());
  std::string dead = servers::unreachable_url();
  GitHubSource offline(*client, f.cache, {dead, dead});
  // The first repository has a saved answer and the second has none, yet both must fail in the
  // same way.
  for (const char* repo : {kRepo.c_str(), "orvik/other"}) {
    SCOPED_TRACE(repo);
    auto [failed, from2] = offline.latest(repo, false);
    ASSERT_TRUE(std::holds_alternative<latest_release::Failed>(failed));
    EXPECT_NE(std::get<latest_release::Failed>(failed).error.find("couldn't reach GitHub"), std::string::npos);
    EXPECT_EQ(from2, kFromCache);
  }
  EXPECT_EQ(offline.cached(kRepo, false), std::optional<kelvane_launcher_core::protocol::LatestRelease>(r));
  EXPECT_EQ(offline.cached("orvik/other", false), std::nullopt);
  offline.save();
  // Saving after the failures must write the same entries back: nothing changed for the known
  // repository, and no entry added for the other.
  EXPECT_EQ(f.saved(), saved_file);
}

// A repository with an empty owner or name never reaches the service (not
// even its release pages while the API is limited): a product without one
// has nothing published, a broken one fails with its reason.
TEST(ReleaseSource, AnEmptyOwnerOrNameMakesNoRequest) {
  Fixture f;
  auto source = f.make();
  struct Case {
    std::string repo;
    bool failed;
  } cases[] = {{"", false}, {"/notes", true}, {"orvik/", true}, {"/", true}, {"orvik//notes", true},
               {"orvik/notes/extra", true}, {"orvik", true}};
  for (const auto& c : cases) {
    for (bool prereleases : {false, true}) {
      SCOPED_TRACE(c.repo + (prereleases ? " with prereleases" : ""));
      auto [r, from] = source->latest(c.repo, prereleases);
      if (c.failed) {
        ASSERT_TRUE(std::holds_alternative<latest_release::Failed>(r));
        EXPECT_NE(std::get<latest_release::Failed>(r).error.find("\"" + c.repo + "\" is not an owner/name pair"),
                  std::string::npos);
        EXPECT_EQ(from, kFromCache);
      } else {
        // The answer a request would have had.
        EXPECT_TRUE(std::holds_alternative<latest_release::NotPublished>(r));
        EXPECT_EQ(from, kFromApi);
      }
    }
  }
  // Checks every path, not just the API ones, so a request to a release page would show up as
  // well.
  EXPECT_EQ(f.service.seen(), std::vector<std::string>{});
  // A well-formed repository is still asked.
  (void)source->latest(kRepo, false);
  EXPECT_EQ(f.service.seen(), std::vector<std::string>{kLatest});
}

TEST(ReleaseSource, UnreadableCacheFilesStartEmptyAndAreReplacedBySave) {
  const std::string good_entry = R"({"entries":{"a/b":{"prereleases":false,"fetched_at":7}}})";
  struct Case {
    std::optional<std::string> text;
    bool loads;
  };
  // In order: no file, an empty one, broken JSON, an entry without `fetched_at`, a repeated key,
  // and a stray byte after valid JSON. Only the last case loads, which also shows that `etag` and
  // `release` may be left out.
  std::vector<Case> cases = {
      {std::nullopt, false},
      {"", false},
      {"{not json", false},
      {R"({"entries":{"a/b":{"prereleases":false}}})", false},
      {R"({"entries":{"a/b":{"prereleases":false,"fetched_at":1,"fetched_at":2}}})", false},
      {good_entry + "x", false},
      {good_entry, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    Fixture f;
    if (c.text) write_file(f.cache, *c.text);
    auto source = f.make();
    auto answer = source->cached("a/b", false);
    EXPECT_EQ(answer.has_value(), c.loads);
    // The good entry has no release, which reads back as nothing published.
    if (answer) {
      EXPECT_TRUE(std::holds_alternative<latest_release::NotPublished>(*answer));
    }
    source->save();
    // Holds for the rejected texts and the missing file too: `save` leaves a file that parses even
    // when nothing was loaded.
    EXPECT_TRUE(kelvane_launcher_native::source::parse_cache(read_file(f.cache)).ok());
  }
}

TEST(ReleaseSource, BadCacheFilesStartEmptyAndAreLeftAlone) {
  // The same text loads in the test above, so an empty result here is down to the shape of the
  // file and not to its content.
  const std::string good = R"({"entries":{"a/b":{"prereleases":false,"fetched_at":7}}})";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    Fixture f;
    bad_files::place(f.cache, shape, good);
    bad_files::check(shape, f.dir.path(), [&] {
      auto source = f.make();
      EXPECT_FALSE(source->cached("a/b", false).has_value());
      EXPECT_TRUE(bad_files::still_there(f.cache, shape, good));
    });
  }
}

TEST(ReleaseSource, CacheFileIsCompactInRepositoryOrder) {
  Entries entries;
  // Inserted before "a/a" on purpose: the expected text has the entries sorted by repository, not
  // in order of insertion.
  entries["z/z"] = {std::nullopt, std::nullopt, true, 5};
  kelvane_launcher_core::release::Release r;
  r.tag = "v1";
  r.name = "v1";
  r.html_url = "https://h/x";
  r.assets.push_back({"A.dmg", 3, "https://h/A.dmg", std::nullopt});
  entries["a/a"] = {"\"t\"", r, false, 9};
  auto text = kelvane_launcher_native::source::render_cache(entries);
  ASSERT_TRUE(text.ok());
  // Compared byte for byte: no whitespace, unset optionals written as null instead of left out,
  // and the ETag's own quotes escaped.
  EXPECT_EQ(*text,
            R"({"entries":{"a/a":{"etag":"\"t\"","release":{"tag":"v1","version":null,"name":"v1",)"
            R"("published_at":null,"html_url":"https://h/x","notes":"","prerelease":false,"assets":)"
            R"([{"name":"A.dmg","size":3,"url":"https://h/A.dmg","sha256":null}]},"prereleases":false,)"
            R"("fetched_at":9},"z/z":{"etag":null,"release":null,"prereleases":true,"fetched_at":5}}})");
  auto back = kelvane_launcher_native::source::parse_cache(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, entries);
}

}  // namespace
