/*
 * Checks how a feed text becomes a Feed and how that Feed then answers for one product at a given
 * time. Parsing is driven by a JSON data file whose entries name just the expectations they care
 * about, while the answer tests build small Feed values by hand through feed_with, fresh_app and
 * product. An answer has two layers: an empty outer optional means the feed can't say, and an
 * empty inner one means it knows there is no release. Repository renames come last, because answer
 * compares a record against the product's renamed repository.
 */
#include "kelvane_launcher_core/feed.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_build/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace kelvane_launcher_core::feed;
using kelvane_base::json::Json;
using kelvane_launcher_core::catalog::provider::CatalogApp;

// Opened in binary so that the bytes reach the parser unchanged, with no line-ending conversion. A
// file that can't be opened is not reported here.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TEST_FIXTURES) + "/feed/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes after the inserted text, so a replacement that itself contains the marker is
// not expanded again. The marker must not be empty, since an empty one matches at every position
// and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Lets the data file write JSON null for "this field must be unset", which differs from leaving
// the key out, where the check is skipped.
std::optional<std::string> opt_string(const Json& v) {
  return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
}

std::optional<std::int64_t> opt_int(const Json& v) {
  return v.is_null() ? std::nullopt : std::optional<std::int64_t>(v.get<std::int64_t>());
}

// The reading rules, one case per entry of the data file.
TEST(FeedParse, CasesFromTheDataFile) {
  // The file holds markers in place of the organisation name, so the cases follow the build
  // settings. They are filled in on the raw text before parsing, which reaches keys and values
  // alike.
  std::string data = read_fixture("parse_cases.json");
  std::string org = kelvane_build::github_org;
  std::string upper = org;
  // std::toupper is undefined for negative values other than EOF, and plain char may be signed,
  // hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  replace_all(data, "@ORG_UPPER@", upper);
  replace_all(data, "@ORG@", org);
  const Json cases = Json::parse(data);
  // Guards against a data file that has lost most of its entries: with no entries the loop below
  // would pass without checking anything.
  ASSERT_GT(cases.size(), 20u);
  for (const Json& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    // An entry with "text" passes that string on as it is, so it can hold input that is not valid
    // JSON. Otherwise "document" is serialised, which always yields well-formed input.
    const std::string text = c.contains("text") ? c["text"].get<std::string>() : c["document"].dump();
    const auto feed = Feed::parse(text);
    const Json& e = c["expect"];
    // "readable" defaults to true. A refused text has no Feed to inspect, so the remaining
    // expectations of such an entry are not looked at.
    if (!e.value("readable", true)) {
      EXPECT_FALSE(feed.has_value());
      continue;
    }
    // A failed ASSERT leaves the whole test, not just this entry, so later entries stay unchecked.
    // It has to come before the optional is dereferenced.
    ASSERT_TRUE(feed.has_value());
    // No readable entry may produce a mirror: parsing leaves it unset, and the answer tests below
    // assign it separately.
    EXPECT_FALSE(feed->mirror.has_value());
    if (e.contains("app_keys")) {
      // Keys are collected in the map's iteration order, so the data file has to list them in that
      // same order.
      std::vector<std::string> keys;
      for (const auto& [k, _] : feed->apps) keys.push_back(k);
      EXPECT_EQ(keys, e["app_keys"].get<std::vector<std::string>>());
    }
    if (e.contains("apps")) {
      for (const auto& [key, want] : e["apps"].items()) {
        SCOPED_TRACE(key);
        auto it = feed->apps.find(key);
        ASSERT_NE(it, feed->apps.end());
        const FeedApp& app = it->second;
        if (want.contains("repo")) {
          EXPECT_EQ(app.repo, opt_string(want["repo"]));
        }
        if (want.contains("last_fetched")) {
          EXPECT_EQ(app.last_fetched, opt_int(want["last_fetched"]));
        }
        if (want.contains("tag")) {
          // A missing release is compared as an unset tag, so "tag": null in the data file asserts
          // that the app has no release.
          EXPECT_EQ(app.release ? std::optional<std::string>(app.release->tag) : std::nullopt,
                    opt_string(want["tag"]));
        }
        if (want.contains("asset_count")) {
          ASSERT_TRUE(app.release.has_value());
          // The first and last names are read along with the count, so an entry using
          // "asset_count" must expect at least one asset and give both names.
          EXPECT_EQ(app.release->assets.size(), want["asset_count"].get<std::size_t>());
          EXPECT_EQ(app.release->assets.front().name, want["first_asset"].get<std::string>());
          EXPECT_EQ(app.release->assets.back().name, want["last_asset"].get<std::string>());
        }
        if (want.contains("sizes")) {
          ASSERT_TRUE(app.release.has_value());
          std::vector<std::uint64_t> sizes;
          for (const auto& a : app.release->assets) sizes.push_back(a.size);
          EXPECT_EQ(sizes, want["sizes"].get<std::vector<std::uint64_t>>());
        }
      }
    }
    if (e.contains("last_fetched")) {
      EXPECT_EQ(feed->last_fetched, opt_int(e["last_fetched"]));
    }
    if (e.contains("announcement_count")) {
      EXPECT_EQ(feed->announcements.size(), e["announcement_count"].get<std::size_t>());
    }
    if (e.contains("alert_count")) {
      EXPECT_EQ(feed->alerts.size(), e["alert_count"].get<std::size_t>());
    }
    if (e.contains("app_rename_count")) {
      EXPECT_EQ(feed->app_renames.size(), e["app_rename_count"].get<std::size_t>());
    }
    if (e.contains("repo_rename_count")) {
      EXPECT_EQ(feed->repo_renames.size(), e["repo_rename_count"].get<std::size_t>());
    }
    if (e.contains("announcement_titles")) {
      std::vector<std::string> titles;
      for (const auto& n : feed->announcements) titles.push_back(n.title);
      EXPECT_EQ(titles, e["announcement_titles"].get<std::vector<std::string>>());
    }
    if (e.contains("announcement_ids")) {
      std::vector<std::string> ids;
      for (const auto& n : feed->announcements) ids.push_back(n.id);
      EXPECT_EQ(ids, e["announcement_ids"].get<std::vector<std::string>>());
    }
    if (e.contains("announcement_id_tail")) {
      // Compares just the last entries. With 5 announcements and a tail of 2, the indices are 5 -
      // 2 + 0 = 3 and then 4. The size check before the loop keeps that unsigned subtraction from
      // wrapping.
      const auto tail = e["announcement_id_tail"].get<std::vector<std::string>>();
      ASSERT_GE(feed->announcements.size(), tail.size());
      for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(feed->announcements[feed->announcements.size() - tail.size() + i].id, tail[i]);
      }
    }
    if (e.contains("created_at")) {
      // Sizes are matched first because the loop runs over the expected list and indexes the
      // parsed one with the same i.
      ASSERT_EQ(feed->announcements.size(), e["created_at"].size());
      for (std::size_t i = 0; i < e["created_at"].size(); ++i) {
        EXPECT_EQ(feed->announcements[i].created_at, opt_int(e["created_at"][i]));
      }
    }
    if (e.contains("links")) {
      ASSERT_EQ(feed->announcements.size(), e["links"].size());
      for (std::size_t i = 0; i < e["links"].size(); ++i) {
        EXPECT_EQ(feed->announcements[i].link, opt_string(e["links"][i])) << i;
      }
    }
    if (e.contains("app_renames")) {
      ASSERT_EQ(feed->app_renames.size(), e["app_renames"].size());
      for (std::size_t i = 0; i < feed->app_renames.size(); ++i) {
        const Json& w = e["app_renames"][i];
        const AppRename& r = feed->app_renames[i];
        EXPECT_EQ(r.old_name, w["old_name"].get<std::string>());
        EXPECT_EQ(r.old_name_lower, w["old_name_lower"].get<std::string>());
        EXPECT_EQ(r.new_name, w["new_name"].get<std::string>());
        EXPECT_EQ(r.new_name_lower, w["new_name_lower"].get<std::string>());
      }
    }
    if (e.contains("repo_renames")) {
      ASSERT_EQ(feed->repo_renames.size(), e["repo_renames"].size());
      for (std::size_t i = 0; i < feed->repo_renames.size(); ++i) {
        EXPECT_EQ(feed->repo_renames[i].old_name, e["repo_renames"][i][0].get<std::string>());
        EXPECT_EQ(feed->repo_renames[i].new_name, e["repo_renames"][i][1].get<std::string>());
      }
    }
  }
}

TEST(FeedParse, NestingLimit) {
  // Builds text of an exact depth: nested(3) gives {"x":[[]]}, one object and two arrays. The
  // argument must be at least 1, as levels - 1 is unsigned.
  auto nested = [](std::size_t levels) {
    // The top-level object is the first level; the rest are arrays under an unknown key.
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // Depth 127 is the last one accepted and 128 the first refused. The very deep text shows that
  // the refusal also holds far beyond the limit, where unbounded recursion could exhaust the
  // stack.
  EXPECT_TRUE(Feed::parse(nested(127)).has_value());
  EXPECT_FALSE(Feed::parse(nested(128)).has_value());
  EXPECT_FALSE(Feed::parse(nested(100'000)).has_value());
}

// ---- answers ---------------------------------------------------------------

constexpr std::int64_t NOW = 1'700'000'000;

// The key doubles as the display name. An empty repo stands for a product without a repository.
CatalogApp product(std::string_view key, std::string_view repo) {
  CatalogApp app;
  app.key = key;
  app.name = key;
  app.repo = repo;
  return app;
}

// The feed has one record, no mirror and no renames, so a test adds only what it is about.
Feed feed_with(const std::string& key, FeedApp app) {
  Feed f;
  f.apps.emplace(key, std::move(app));
  return f;
}

// The record has age zero at NOW and a tag that reads as a version, so it passes those checks
// unless a test changes them. Passing nullopt as repo leaves the record without a repository to
// compare.
FeedApp fresh_app(std::optional<std::string> repo, std::string tag = "v1.2.3") {
  FeedApp app;
  app.repo = std::move(repo);
  app.last_fetched = NOW;
  FeedRelease r;
  r.tag = std::move(tag);
  app.release = r;
  return app;
}

TEST(FeedAnswer, FreshnessWindowAndMirror) {
  const CatalogApp p = product("studio", "owner/app");
  // An age of exactly 86,400 seconds, one day, still answers and one second more does not, unless
  // a mirror is set. A negative age means a fetch time ahead of the clock, which counts as fresh.
  struct Case {
    std::int64_t age;
    bool mirror;
    bool answers;
  } cases[] = {{86'400, false, true}, {86'401, false, false}, {86'401, true, true}, {-500, false, true}};
  for (const Case& c : cases) {
    FeedApp app = fresh_app(std::nullopt);
    app.last_fetched = NOW - c.age;
    Feed f = feed_with("studio", app);
    if (c.mirror) f.mirror = "http://127.0.0.1:8000";
    EXPECT_EQ(f.answer(p, NOW).has_value(), c.answers) << c.age << " mirror " << c.mirror;
  }
  // Saturating age: a time at the other end of the range cannot wrap.
  FeedApp ancient = fresh_app(std::nullopt);
  // NOW minus the smallest value exceeds the 64-bit range. A wrapped result would be negative and
  // look like the future time accepted above, so a very old record would answer.
  ancient.last_fetched = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(feed_with("studio", ancient).answer(p, NOW).has_value());
}

TEST(FeedAnswer, OutcomesInOrder) {
  const CatalogApp p = product("studio", "owner/app");
  EXPECT_FALSE(feed_with("other", fresh_app(std::nullopt)).answer(p, NOW).has_value());
  // Repository cross-check, ASCII case ignored.
  EXPECT_TRUE(feed_with("studio", fresh_app("Owner/App")).answer(p, NOW).has_value());
  EXPECT_FALSE(feed_with("studio", fresh_app("owner/other")).answer(p, NOW).has_value());
  // No release: none published; without last_fetched: no answer.
  FeedApp none = fresh_app(std::nullopt);
  // A fresh record without a release is a definite statement, so the outer optional is set and the
  // inner one empty. Once last_fetched is cleared, the same record says nothing.
  none.release.reset();
  auto nothing = feed_with("studio", none).answer(p, NOW);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());
  none.last_fetched.reset();
  EXPECT_FALSE(feed_with("studio", none).answer(p, NOW).has_value());
  // A tag that is no version: no answer, though a release exists.
  EXPECT_FALSE(feed_with("studio", fresh_app(std::nullopt, "nightly")).answer(p, NOW).has_value());
  // Product without a repository, record with one.
  EXPECT_FALSE(feed_with("studio", fresh_app("owner/app")).answer(product("studio", ""), NOW).has_value());
}

TEST(FeedAnswer, BuildsTheRelease) {
  const CatalogApp p = product("studio", "owner/app");
  const std::string prefix = std::string(kelvane_build::github_web) + "/owner/app/releases/";
  const std::string dl = prefix + "download/";
  FeedApp app = fresh_app(std::nullopt, "v2.0.0");
  FeedRelease& r = *app.release;
  // Both texts are one character over their limit: 121 is cut to 120 and 65,537 to 65,536, each
  // followed by an ellipsis that is not counted in the limit.
  r.name = std::string(121, 'n');
  r.notes = std::string(65'537, 'x');
  r.html_url = prefix + "anything?goes";
  r.prerelease = true;
  r.published_at = 5;
  // The first three differ only in digest: a bad digest costs the digest, not the asset. The
  // others are dropped for their name or address: other letter case in the owner, a query, dot
  // segments plain or percent-encoded, a leading dot, or another host.
  r.assets = {
      {"ok.dmg", 10, dl + "v2.0.0/ok.dmg", std::string(64, 'A')},
      {"short-digest.dmg", 1, dl + "v2.0.0/s.dmg", std::string(63, 'a')},
      {"bad-digest.dmg", 1, dl + "v2.0.0/b.dmg", std::string(63, 'a') + "g"},
      {"case.dmg", 1, std::string(kelvane_build::github_web) + "/Owner/app/releases/download/v2/c.dmg", std::nullopt},
      {"query.dmg", 1, dl + "v2.0.0/q.dmg?x", std::nullopt},
      {"dots.dmg", 1, dl + "../../../evil/releases/download/x.dmg", std::nullopt},
      {"encoded.dmg", 1, dl + "%2e%2e/%2e%2e/x.dmg", std::nullopt},
      {".hidden", 1, dl + "v2.0.0/.hidden", std::nullopt},
      {"elsewhere.dmg", 1, "https://elsewhere.example/x.dmg", std::nullopt},
  };
  auto answer = feed_with("studio", app).answer(p, NOW);
  // Both layers are checked before the double dereference below.
  ASSERT_TRUE(answer.has_value() && answer->has_value());
  const auto& rel = **answer;
  EXPECT_EQ(rel.tag, "v2.0.0");
  EXPECT_EQ(rel.version_label(), "2.0.0");
  EXPECT_EQ(rel.name, std::string(120, 'n') + "…");
  EXPECT_EQ(rel.notes, std::string(65'536, 'x') + "…");
  EXPECT_EQ(rel.html_url, prefix + "anything?goes");
  EXPECT_TRUE(rel.prerelease);
  EXPECT_EQ(rel.published_at, 5);
  std::vector<std::string> names;
  for (const auto& a : rel.assets) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ok.dmg", "short-digest.dmg", "bad-digest.dmg"}));
  // The digest went in as 64 capital letters and comes out in lower case. The next two are unset:
  // one has 63 characters, the other has 64 but ends in "g", which is no hex digit.
  EXPECT_EQ(rel.assets[0].sha256, std::string(64, 'a'));
  EXPECT_EQ(rel.assets[1].sha256, std::nullopt);
  EXPECT_EQ(rel.assets[2].sha256, std::nullopt);

  // Page elsewhere or in another letter case: the tag page.
  for (std::string page : {std::string("https://elsewhere.example/"), std::string(kelvane_build::github_web) + "/OWNER/app/releases/x", std::string()}) {
    // feed_with takes the record by value, so app can be altered and passed again on each round.
    app.release->html_url = page;
    auto a = feed_with("studio", app).answer(p, NOW);
    EXPECT_EQ((*a)->html_url, prefix + "tag/v2.0.0") << page;
  }
  app.release->name.clear();
  EXPECT_EQ((*feed_with("studio", app).answer(p, NOW))->name, "v2.0.0");
}

TEST(FeedAnswer, MirrorAddressesStayUnderTheMirror) {
  const CatalogApp p = product("studio", "owner/app");
  FeedApp app = fresh_app(std::nullopt);
  // The mirror has no trailing slash, so a bare prefix test would also accept ".evil.example",
  // which extends the host name, and "@evil.example", which turns the mirror's address into user
  // information before another host.
  const std::string m = "http://localhost:8000";
  app.release->assets = {
      {"a.dmg", 1, m + "/files/a.dmg", std::nullopt},
      {"b.dmg", 1, m + "/files/../b.dmg", std::nullopt},
      {"c.dmg", 1, m + ".evil.example/c.dmg", std::nullopt},
      {"d.dmg", 1, m + "@evil.example/d.dmg", std::nullopt},
      {"e.dmg", 1, m + "/files/%2e%2e/%2E%2e/e.dmg", std::nullopt},
      {"f.dmg", 1, m + "/files/f.dmg#x", std::nullopt},
  };
  Feed f = feed_with("studio", app);
  auto without = f.answer(p, NOW);
  // Without a mirror these addresses match no accepted base, so the assets go but the release
  // itself is still answered.
  EXPECT_TRUE((*without)->assets.empty());
  f.mirror = m;
  auto with = f.answer(p, NOW);
  ASSERT_EQ((*with)->assets.size(), 1u);
  EXPECT_EQ((*with)->assets[0].name, "a.dmg");
}

TEST(FeedRepoFor, FollowsRenamesHopByHop) {
  Feed f;
  // Matching ignores case and each result is looked up again: ORVIK/A becomes orvik/B, which
  // matches orvik/b and becomes orvik/C. The last entry's spelling is returned.
  f.repo_renames = {{"orvik/a", "orvik/B", std::nullopt}, {"orvik/b", "orvik/C", std::nullopt}};
  EXPECT_EQ(f.repo_for(product("k", "ORVIK/A")), "orvik/C");
  EXPECT_EQ(f.repo_for(product("k", "orvik/z")), "orvik/z");
  EXPECT_EQ(f.repo_for(product("k", "")), "");
  Feed cycle;
  cycle.repo_renames = {{"orvik/a", "orvik/b", std::nullopt}, {"orvik/b", "orvik/a", std::nullopt}};
  // Going from a to b and back to a must end rather than loop, and it ends at the starting name.
  EXPECT_EQ(cycle.repo_for(product("k", "orvik/a")), "orvik/a");
  Feed self;
  // The first entry maps the name to itself apart from case. That ends the search with the
  // original spelling, and the second entry for the same name is not followed.
  self.repo_renames = {{"orvik/a", "ORVIK/A", std::nullopt}, {"orvik/a", "orvik/z", std::nullopt}};
  EXPECT_EQ(self.repo_for(product("k", "orvik/a")), "orvik/a");
  // The answer compares the record's repository with the renamed one.
  FeedApp app = fresh_app("orvik/c");
  Feed g = feed_with("k", app);
  g.repo_renames = f.repo_renames;
  EXPECT_TRUE(g.answer(product("k", "orvik/a"), NOW).has_value());
}

}  // namespace
