#include "kelvane_launcher_core/release_documents.hpp"

#include "kelvane_base/digest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace kelvane_launcher_core::release;
namespace fs = std::filesystem;

constexpr std::string_view WEB = "https://github.com";
constexpr std::string_view REPO = "orvik/orvik-studio";

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TEST_FIXTURES) + "/github/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(GitHubRelease, ReadsTheLatestReleaseDocument) {
  auto r = parse_github_release(fixture("latest.json"), REPO, WEB);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->tag, "v2.4.1");
  ASSERT_TRUE(r->version.has_value());
  EXPECT_EQ(r->version_label(), "2.4.1");
  EXPECT_EQ(r->name, "Orvik Studio 2.4.1");
  EXPECT_EQ(r->published_at, 1714979289);  // date -u -d 2024-05-06T07:08:09Z +%s
  EXPECT_EQ(r->html_url, "https://github.com/orvik/orvik-studio/releases/tag/v2.4.1");
  EXPECT_EQ(r->notes, "## Changes\r\n- Faster start-up\r\n- Fixed export");
  EXPECT_FALSE(r->prerelease);
  ASSERT_EQ(r->assets.size(), 3u);
  EXPECT_EQ(r->assets[0].name, "OrvikStudio-2.4.1-macos-arm64.dmg");
  EXPECT_EQ(r->assets[0].size, 48213312u);
  EXPECT_EQ(r->assets[0].sha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  EXPECT_EQ(r->assets[1].name, "OrvikStudio-2.4.1-macos-x86_64.dmg");
  EXPECT_EQ(r->assets[1].size, 0u);           // 1.5 is no size
  EXPECT_EQ(r->assets[1].sha256, std::nullopt);  // another algorithm
  EXPECT_EQ(r->assets[2].name, "SHA256SUMS.txt");
  EXPECT_EQ(r->assets[2].size, 0u);              // -1 is no size
  EXPECT_EQ(r->assets[2].sha256, std::nullopt);  // 70 bytes
}

TEST(GitHubRelease, ErrorAnswersBecomeMessages) {
  auto nf = parse_github_release(fixture("not_found.json"), REPO, WEB);
  ASSERT_FALSE(nf.ok());
  EXPECT_EQ(nf.error(), "no releases yet");
  const std::string limited_text = fixture("rate_limited.json");
  auto limited = parse_github_release(limited_text, REPO, WEB);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error(),
            "GitHub says: API rate limit exceeded for 203.0.113.7. (But here's the good news: "
            "Authenticated requests get a higher rate limit. Check out the documentation for more details.)");
  auto secondary = parse_github_release(fixture("secondary_rate_limited.json"), REPO, WEB);
  ASSERT_FALSE(secondary.ok());
  EXPECT_EQ(secondary.error().size(), std::string("GitHub says: ").size() + 200 + 3);
  EXPECT_TRUE(secondary.error().ends_with("…"));
  auto junk = parse_github_release("<html>502</html>", REPO, WEB);
  ASSERT_FALSE(junk.ok());
  EXPECT_TRUE(junk.error().starts_with("unreadable answer from GitHub (")) << junk.error();
}

TEST(GitHubRelease, ValueRulesTable) {
  const std::string base = "https://github.com/orvik/orvik-studio/releases";
  struct Case {
    const char* name;
    std::string json;
    std::string error;     // expected message, or empty for a release
    std::string html_url;  // expected page when a release comes out
  } cases[] = {
      {"message wins over a tag", R"({"message":"Bad credentials","tag_name":"v1.0.0"})",
       "GitHub says: Bad credentials", ""},
      {"message of 300 bytes", R"({"message":")" + std::string(300, 'm') + R"("})",
       "GitHub says: " + std::string(200, 'm') + "…", ""},
      {"tag of 65 bytes", R"({"tag_name":")" + std::string(65, 't') + R"("})", "no release found", ""},
      {"empty tag", R"({"tag_name":""})", "no release found", ""},
      {"numeric tag", R"({"tag_name":1})", "no release found", ""},
      {"an array", R"([{"tag_name":"v1"}])", "no release found", ""},
      {"page equal to the base", R"({"tag_name":"v1","html_url":")" + base + R"("})", "", base},
      {"page under the base", R"({"tag_name":"v1","html_url":")" + base + R"(/tag/v1"})", "", base + "/tag/v1"},
      {"page of another repository",
       R"({"tag_name":"v1","html_url":"https://github.com/orvik/other/releases/tag/v1"})", "", base},
      {"page continuing without slash", R"({"tag_name":"v1","html_url":")" + base + R"(x"})", "", base},
      {"page with a query", R"({"tag_name":"v1","html_url":")" + base + R"(?x=1"})", "", base},
      {"page leaving by dot segments", R"({"tag_name":"v1","html_url":")" + base + R"(/../../evil"})", "", base},
      {"no page", R"({"tag_name":"v1"})", "", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = kelvane_base::json::parse_strict(c.json);
    ASSERT_TRUE(v.ok());
    auto r = release_from_value(*v, REPO, WEB);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->html_url, c.html_url);
    }
  }
}

TEST(GitHubRelease, NamesAndNotesAreBounded) {
  auto make = [](const std::string& name, const std::string& body) {
    auto v = kelvane_base::json::parse_strict(R"({"tag_name":"nightly","name":")" + name + R"(","body":")" +
                                               body + R"("})");
    return release_from_value(*v, REPO, WEB);
  };
  auto long_name = make(std::string(121, 'n'), std::string(65'537, 'b'));
  ASSERT_TRUE(long_name.ok());
  EXPECT_EQ(long_name->name, std::string(120, 'n') + "…");
  EXPECT_EQ(long_name->notes, std::string(65'536, 'b') + "…");
  EXPECT_FALSE(long_name->version.has_value());
  EXPECT_EQ(long_name->version_label(), "nightly");
  auto exact = make(std::string(120, 'n'), "");
  EXPECT_EQ(exact->name, std::string(120, 'n'));
  EXPECT_EQ(make("", "")->name, "nightly");
}

TEST(GitHubReleaseList, PicksTheNewestQualifyingRelease) {
  const std::string text = fixture("list.json");
  auto stable = parse_github_release_list(text, REPO, false, WEB);
  ASSERT_TRUE(stable.ok());
  ASSERT_TRUE(stable->has_value());
  EXPECT_EQ((*stable)->name, "One five");  // equal versions: the earlier stays
  auto with_pre = parse_github_release_list(text, REPO, true, WEB);
  ASSERT_TRUE(with_pre.ok());
  ASSERT_TRUE(with_pre->has_value());
  EXPECT_EQ((*with_pre)->tag, "v2.0.0");

  auto empty = parse_github_release_list("[]", REPO, true, WEB);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
  auto object = parse_github_release_list(fixture("not_found.json"), REPO, true, WEB);
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error(), "unexpected answer from GitHub");
  auto junk = parse_github_release_list("[", REPO, true, WEB);
  ASSERT_FALSE(junk.ok());
  EXPECT_TRUE(junk.error().starts_with("unreadable answer from GitHub ("));
}

// Checksum lists as the real sha256sum writes them.
class Sha256Sums : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sums-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const auto& [name, body] : files_) std::ofstream(dir_ / name, std::ios::binary) << body;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string run(const std::string& flags) {
    std::string cmd = "cd '" + dir_.string() + "' && sha256sum " + flags;
    for (const auto& f : files_) cmd += " '" + f.first + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    return out;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> files_{
      {"OrvikStudio-1.0.0-macos-arm64.dmg", "arm build"},
      {"with space.dmg", "spaced"},
      {"a#b.dmg", "hash sign"},
      {"back\\slash.dmg", "backslash"},
  };
};

TEST_F(Sha256Sums, ReadsTheRealToolsOutput) {
  const std::string text = run("");
  const std::string binary = run("-b");
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (const std::string* t : std::initializer_list<const std::string*>{&text, &binary, &crlf}) {
    auto sums = parse_sha256sums(*t);
    // The tool escapes the backslash name and marks its line with "\":
    // that line is skipped.
    ASSERT_EQ(sums.size(), 3u) << *t;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sums[i].name, files_[i].first);
      EXPECT_EQ(sums[i].sha256, kelvane_base::sha256_hex(files_[i].second));
    }
  }
  EXPECT_TRUE(parse_sha256sums(run("--tag")).empty());
}

TEST(Sha256SumLines, EdgeCases) {
  const std::string d(64, 'A');
  const std::string lower(64, 'a');
  struct Case {
    std::string line;
    const char* name;  // nullptr: skipped
  } cases[] = {
      {d + "  name.dmg", "name.dmg"},
      {d + " *name.dmg", "name.dmg"},
      {d + "\tname.dmg", "name.dmg"},
      {d + " **name.dmg", "name.dmg"},
      {"  " + d + "  name.dmg  ", "name.dmg"},
      {d.substr(1) + "  name.dmg", nullptr},
      {d + "  dir/name.dmg", nullptr},
      {d + "  .hidden", nullptr},
      {"", nullptr},
      {d, nullptr},
      {std::string(63, 'a') + "g  name.dmg", nullptr},
  };
  for (const Case& c : cases) {
    auto sums = parse_sha256sums(c.line + "\n");
    if (c.name == nullptr) {
      EXPECT_TRUE(sums.empty()) << c.line;
    } else {
      ASSERT_EQ(sums.size(), 1u) << c.line;
      EXPECT_EQ(sums[0].name, c.name);
      EXPECT_EQ(sums[0].sha256, lower);
    }
  }
}

TEST(ReleaseFromSums, BuildsAssetsWithTheListLast) {
  const std::string d(64, 'b');
  auto r = release_from_sums(REPO, "v1.2.3", {{d, "One.dmg"}, {d, "a#b c%.dmg"}}, WEB);
  EXPECT_EQ(r.tag, "v1.2.3");
  EXPECT_EQ(r.version_label(), "1.2.3");
  EXPECT_EQ(r.name, "v1.2.3");
  EXPECT_EQ(r.published_at, std::nullopt);
  EXPECT_EQ(r.html_url, "https://github.com/orvik/orvik-studio/releases/tag/v1.2.3");
  ASSERT_EQ(r.assets.size(), 3u);
  const std::string dl = "https://github.com/orvik/orvik-studio/releases/download/v1.2.3/";
  EXPECT_EQ(r.assets[0], (Asset{"One.dmg", 0, dl + "One.dmg", d}));
  // A name from the list cannot add a fragment or a query to the address.
  EXPECT_EQ(r.assets[1].name, "a#b c%.dmg");
  EXPECT_EQ(r.assets[1].url, dl + "a%23b%20c%25.dmg");
  EXPECT_EQ(r.assets[2], (Asset{"SHA256SUMS.txt", 0, dl + "SHA256SUMS.txt", std::nullopt}));
  auto only = release_from_sums(REPO, "v1.2.3", {}, WEB);
  ASSERT_EQ(only.assets.size(), 1u);
  EXPECT_EQ(only.assets[0].name, "SHA256SUMS.txt");
}

TEST(TagFromRedirect, AcceptsOnlyAPlainTag) {
  const std::string base = "https://github.com/orvik/orvik-studio/releases/tag/";
  EXPECT_EQ(tag_from_redirect(base + "v1.2.3-rc.1", REPO, WEB), "v1.2.3-rc.1");
  EXPECT_EQ(tag_from_redirect(base + "v1.0.0+b_1", REPO, WEB), "v1.0.0+b_1");
  for (std::string bad : {base + "v1.2.3-rc.1/", base + "v1 2", base + "v1%2e2", base, base + std::string(65, 'v'),
                          std::string("https://github.com/orvik/ORVIK-studio/releases/tag/v1"),
                          base + "v1?x", base + "v1#x"}) {
    EXPECT_EQ(tag_from_redirect(bad, REPO, WEB), std::nullopt) << bad;
  }
  EXPECT_EQ(tag_from_redirect(base + std::string(64, 'v'), REPO, WEB), std::string(64, 'v'));
}

TEST(AddressUnder, KeepsTheHostAndPathBoundary) {
  struct Case {
    const char* url;
    const char* base;
    bool ok;
  } cases[] = {
      {"http://localhost:8000/x.dmg", "http://localhost:8000", true},
      {"http://localhost:8000", "http://localhost:8000", true},
      {"http://localhost:8000.evil.example/x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000@evil.example/x.dmg", "http://localhost:8000", false},
      {"http://localhost:80001/x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000/a/../../x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000/a/%2e%2E/x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000/a/.%2e/x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000/a/./x.dmg", "http://localhost:8000", false},
      {"http://localhost:8000/a..b/x..dmg", "http://localhost:8000", true},
      {"http://localhost:8000/x.dmg?y", "http://localhost:8000", false},
      {"http://localhost:8000/x\\y.dmg", "http://localhost:8000", false},
      {"https://h/r/releases/download/v1/x", "https://h/r/releases/download/", true},
      {"https://h/r/releases/download/..", "https://h/r/releases/download/", false},
      {"https://h/r/releases/downloadx", "https://h/r/releases/download/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(address_under(c.url, c.base), c.ok) << c.url << " under " << c.base;
}

}  // namespace
