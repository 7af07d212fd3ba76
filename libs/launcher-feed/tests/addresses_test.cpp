/*
 * Pins down which addresses the launcher feed accepts and which URLs it builds from them. Tables
 * of accepted and refused inputs drive the checks on bases, relative paths and manifest
 * references, and the other tests compare complete strings. A base goes through the same rules
 * whether it is checked alone, joined to an artifact path or expanded into the index and signature
 * addresses. The last test changes a process-wide environment variable, so it saves the old value
 * first and puts it back at the end.
 */
#include "ov_launcher_feed/addresses.hpp"

#include "kelvane_build/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov_launcher_feed {
namespace {

TEST(Addresses, ValidBase) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"https://dl.example", true},
      {"https://dl.example:8443/mirror/x", true},
      {"https://DL.Example/", true},
      {"http://localhost/", true},
      {"http://LOCALHOST:8080", true},
      {"http://127.0.0.1:8080/base", true},
      {"HTTP://127.0.0.1", true},
      {"http://[::1]/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://127.1/", true},  // the same host, written short
      {"http://dl.example/", false},
      {"http://127.0.0.2/", false},
      {"http://localhost.example/", false},
      {"ftp://dl.example/", false},
      {"file:///tmp/x", false},
      {"https://user@dl.example/", false},
      {"https://:pw@dl.example/", false},
      {"https://user:pw@dl.example/", false},
      {"https://dl.example/?", false},
      {"https://dl.example/?a=1", false},
      {"https://dl.example/#", false},
      {"https://dl.example/#top", false},
      {"", false},
      {"dl.example/path", false},
      {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_base(c.text).ok(), c.ok) << c.text;
  // The table looks only at ok(), so the error code is checked here.
  EXPECT_EQ(valid_base("ftp://x/").error(), Error::InvalidUrl);
}

// The limit is 2048 bytes for the whole path, not for a segment: 1024 + 1 + 1023 = 2048 passes and
// 2049 does not. Only segments that are exactly "." or ".." are refused, hence ".../x" and
// ".hidden/x" pass. Refusing "%" keeps out an encoded dot such as "%2e".
TEST(Addresses, RelativePaths) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"a", true},
      {std::string(2048, 'a'), true},
      {std::string(1024, 'a').append("/").append(1023, 'b'), true},
      {"channel/beta/App_1-2.3.dmg", true},
      {".../x", true},
      {".hidden/x", true},
      {"", false},
      {std::string(2049, 'a'), false},
      {"a b", false},
      {"a\\b", false},
      {"caf\xc3\xa9", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {"./a", false},
      {"a/.", false},
      {"a/../b", false},
      {"..", false},
      {"a%2e", false},
      {"a?b", false},
      {"a#b", false},
      {"a:b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_relative_path(c.text), c.ok) << c.text;
}

TEST(Addresses, ArtifactUrl) {
  // Three trailing slashes are dropped from the base and one is put back as the separator.
  EXPECT_EQ(*artifact_url("https://dl.example///", "a/b.dmg"), "https://dl.example/a/b.dmg");
  // The base is kept as written, not in its normalised form.
  EXPECT_EQ(*artifact_url("HTTPS://DL.Example:443/Mirror", "x"), "HTTPS://DL.Example:443/Mirror/x");
  EXPECT_EQ(artifact_url("https://dl.example/?q", "a").error(), Error::InvalidUrl);
  EXPECT_EQ(artifact_url("https://dl.example/", "../a").error(), Error::InvalidUrl);
  // Base and path are both bad here, and the result is still the single code InvalidUrl.
  EXPECT_EQ(artifact_url("ftp://dl.example/", "../a").error(), Error::InvalidUrl);
  EXPECT_EQ(artifact_url("http://dl.example/", "a").error(), Error::InvalidUrl);
}

// A relative path comes back unchanged, while a full URL is cut down to its path without the
// leading slash. Scheme and host must pass the rules for a base, but the host is then dropped, so
// "anywhere.example" is as good as any other.
TEST(Addresses, ManifestRelativePath) {
  struct Case {
    const char* text;
    const char* path;  // nullptr: refused
  };
  const Case cases[] = {
      {"channel/beta/app/manifest.json", "channel/beta/app/manifest.json"},
      {"https://anywhere.example/channel/beta/app/manifest.json", "channel/beta/app/manifest.json"},
      {"https://ANYWHERE.example:8443/m.json", "m.json"},
      {"http://localhost:8080/m.json", "m.json"},
      {"https://cdn.example/m%2ejson", nullptr},
      {"https://cdn.example/m.json?x=1", nullptr},
      {"https://cdn.example/m.json#f", nullptr},
      {"https://cdn.example/", nullptr},
      {"https://cdn.example", nullptr},
      {"/channel/beta/m.json", nullptr},
      {"https://user@cdn.example/m.json", nullptr},
      {"http://cdn.example/m.json", nullptr},
      {"https://cdn.example/a/../m.json", nullptr},
      {"https://cdn.example/a/./m.json", nullptr},
      {"https://cdn.example//m.json", nullptr},
      {"https://cdn.example/a b.json", nullptr},
      {"https:/cdn.example/m.json", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = manifest_relative_path(c.text);
    if (c.path) {
      // Stops the test before *r is read from a result that holds no value.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, c.path);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), Error::InvalidUrl);
    }
  }
}

TEST(Addresses, FeedUrls) {
  // An address that already names the index has "/channel/beta/index.json" cut off to find the
  // base, so the suffix is not added twice.
  auto full = feed_urls("https://dl.example/mirror/channel/beta/index.json");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->base, "https://dl.example/mirror");
  EXPECT_EQ(full->index, "https://dl.example/mirror/channel/beta/index.json");
  EXPECT_EQ(full->signature, "https://dl.example/mirror/channel/beta/index.json.sig");

  auto slashes = feed_urls("http://127.0.0.1:8080//");
  ASSERT_TRUE(slashes.ok());
  EXPECT_EQ(slashes->base, "http://127.0.0.1:8080");
  EXPECT_EQ(slashes->index, "http://127.0.0.1:8080/channel/beta/index.json");

  // No value selects the built-in base, whereas the empty text further down is an error.
  auto builtin = feed_urls(std::nullopt);
  ASSERT_TRUE(builtin.ok());
  // The expected address is built from the setting with its trailing slashes removed, so the test
  // holds whether or not the setting ends in one.
  std::string base = kelvane_build::download_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  EXPECT_EQ(builtin->index, base + "/channel/beta/index.json");

  EXPECT_EQ(feed_urls("").error(), Error::InvalidUrl);
  EXPECT_EQ(feed_urls("http://dl.example").error(), Error::InvalidUrl);
  EXPECT_EQ(feed_urls("https://dl.example/?x").error(), Error::InvalidUrl);
}

TEST(Addresses, FeedUrlsFromEnvironment) {
  const char* saved = std::getenv("OVLAUNCHER_FEED");
  // Copied into a string because the pointer from getenv may go stale once setenv or unsetenv
  // runs.
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;

  ::setenv("OVLAUNCHER_FEED", "http://localhost:9000/", 1);
  EXPECT_EQ(feed_urls_from_env()->index, "http://localhost:9000/channel/beta/index.json");
  ::setenv("OVLAUNCHER_FEED", "", 1);
  // Set but empty is refused rather than treated as unset.
  EXPECT_EQ(feed_urls_from_env().error(), Error::InvalidUrl);
  ::setenv("OVLAUNCHER_FEED", "https://dl.example/\xff", 1);  // not Unicode: the built-in base
  EXPECT_EQ(feed_urls_from_env()->index, feed_urls(std::nullopt)->index);
  ::unsetenv("OVLAUNCHER_FEED");
  EXPECT_EQ(feed_urls_from_env()->index, feed_urls(std::nullopt)->index);

  // With no earlier value there is nothing to do, as the variable has just been unset.
  if (keep) ::setenv("OVLAUNCHER_FEED", keep->c_str(), 1);
}

}  // namespace
}  // namespace ov_launcher_feed
