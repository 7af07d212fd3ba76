/*
 * Checks how an index entry is expanded by its platform manifest into one entry per file, and how
 * that manifest is fetched. The helpers index_entry and manifest describe the same release, and
 * the tests change one or both of them to see which differences are refused. Size comes first,
 * then the digest named by the entry, and only then are the contents parsed and compared. Fetching
 * builds the address, calls a function supplied by the caller and passes the body on to the same
 * checks.
 */
#include "ov_launcher_feed/manifest.hpp"

#include "index_support.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace ov_launcher_feed {
namespace {

using feed_test::OJson;

// Shared by the entry and the first file of the manifest, because the entry's own installer must
// appear there with the same digest.
const std::string installer_sha = std::string(64, 'a');

// Leaves sha256 unset, so that expand can fill in the digest of whatever body a test ends up with.
Entry index_entry() {
  Entry e;
  e.product = "app";
  e.platform = Platform::MacosArm64;
  e.version = "1.2.3";
  e.revision = 5;
  e.machine_version = "1.2.305";
  e.url = "channel/beta/app/App-1.2.3.dmg";
  e.artifact_sha256 = installer_sha;
  e.size = 1000;
  e.release_notes = {{"en", "channel/beta/app/notes.en.md"}};
  e.manifest_url = "channel/beta/app/macos-arm64/manifest.json";
  return e;
}

// Agrees with index_entry field by field, except that version holds the machine version here and
// the upstream one in the entry. The first file is the entry's own installer with the same url,
// digest and size. The second has its digest in capitals, which lets the expansion test see it
// lowered.
OJson manifest() {
  return OJson{
      {"schema", 1},
      {"product", "app"},
      {"platform", "macos-arm64"},
      {"version", "1.2.305"},
      {"upstream_version", "1.2.3"},
      {"revision", 5},
      {"machine_version", "1.2.305"},
      {"files",
       OJson::array({
           {{"name", "App-1.2.3.dmg"}, {"url", "channel/beta/app/App-1.2.3.dmg"}, {"sha256", installer_sha}, {"size", 1000}},
           {{"name", "App-1.2.3.zip"}, {"url", "channel/beta/app/App-1.2.3.zip"}, {"sha256", std::string(64, 'C')}, {"size", 2000}},
       })},
  };
}

// The entry names the body by its digest, as a signed index does.
kelvane_base::Result<std::vector<Entry>, Error> expand(Entry e, const std::string& body) {
  // Works on a copy, so the caller's entry stays as it was. A digest set by the test is kept,
  // which is how the mismatch cases get past this helper.
  if (!e.sha256) e.sha256 = sha256_hex(body);
  return expand_platform_manifest(e, body);
}

TEST(Manifest, ExpandsIntoOneEntryPerFile) {
  const Entry e = index_entry();
  auto r = expand(e, manifest().dump());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  Entry own = e;
  // The expansion returns the entry with the digest that expand put into its copy, so the expected
  // value needs it as well.
  own.sha256 = sha256_hex(manifest().dump());
  EXPECT_EQ((*r)[0], own);
  // Takes url, digest and size from the file, and release data, notes and manifest_url from the
  // index entry.
  const Entry& zip = (*r)[1];
  EXPECT_EQ(zip.url, "channel/beta/app/App-1.2.3.zip");
  EXPECT_EQ(zip.artifact_sha256, std::string(64, 'c'));
  EXPECT_EQ(zip.size, 2000u);
  EXPECT_EQ(zip.product, e.product);
  EXPECT_EQ(zip.machine_version, e.machine_version);
  EXPECT_EQ(zip.release_notes, e.release_notes);
  EXPECT_EQ(zip.manifest_url, e.manifest_url);
  EXPECT_EQ(zip.file_name(), "App-1.2.3.zip");
}

TEST(Manifest, SizeLimitComesBeforeTheDigest) {
  std::string body = manifest().dump();
  // Trailing newlines are legal JSON white space, and expand computes the digest over the padded
  // body, so exactly the limit passes.
  std::string at_limit = body + std::string(max_manifest_bytes - body.size(), '\n');
  EXPECT_TRUE(expand(index_entry(), at_limit).ok());
  Entry wrong = index_entry();
  wrong.sha256 = std::string(64, '0');
  EXPECT_EQ(expand(wrong, at_limit).error(), Error::DigestMismatch);
  // The digest is right for this body, since expand computes it, so only the extra byte can be the
  // reason for the refusal.
  EXPECT_EQ(expand(index_entry(), at_limit + "\n").error(), Error::TooLarge);
}

TEST(Manifest, NothingIsParsedWithoutTheSignedDigest) {
  Entry no_digest = index_entry();
  // Calls the function directly, because expand would supply the missing digest. The next line
  // gets the same error for text that isn't JSON, which shows that the body isn't parsed first.
  EXPECT_EQ(expand_platform_manifest(no_digest, manifest().dump()).error(), Error::ManifestMismatch);
  EXPECT_EQ(expand_platform_manifest(no_digest, "junk").error(), Error::ManifestMismatch);
  Entry other = index_entry();
  other.sha256 = sha256_hex("something else");
  EXPECT_EQ(expand(other, "not even JSON").error(), Error::DigestMismatch);
  // Here expand supplies the matching digest, so the empty body passes that check and fails only
  // when it is parsed.
  EXPECT_EQ(expand(index_entry(), "").error(), Error::Unreadable);
}

TEST(Manifest, UpperCaseIndexDigestMatchesThroughTheLoader) {
  std::string body = manifest().dump();
  std::string upper = sha256_hex(body);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  OJson doc = feed_test::one_product_index();
  OJson& we = doc["products"][0]["platforms"]["macos-arm64"];
  // The default entry points to another file. Its url has to name the manifest's first file; size
  // and artifact digest already agree.
  we["url"] = "channel/beta/app/App-1.2.3.dmg";
  we["sha256"] = upper;
  auto feed = load_index_with_key(doc.dump(), std::nullopt, true, 1500, "", "");
  ASSERT_TRUE(feed.ok());
  // Passing means that the loader lowered the digest, or that the comparison ignores case; either
  // way capitals in the index don't block the manifest.
  auto r = expand_platform_manifest(feed->entries.at(0), body);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 2u);
}

TEST(Manifest, CrossChecksAndFileRules) {
  struct Case {
    const char* name;
    std::function<void(OJson&, Entry&)> change;
    std::optional<Error> error;
  };
  // The return type has to be a reference: with plain deduction the lambda would return a copy,
  // and the changes made through it would be lost.
  auto file = [](OJson& m, int i) -> OJson& { return m["files"][i]; };
  // What can't be read is Unreadable, what can be read but disagrees with the entry is
  // ManifestMismatch, and a file with a bad url, size or digest gets the codes known from entries.
  // A file's name must equal the last part of its url, case included. Urls may not repeat, but
  // equal names in different folders may. Requirements that are null count as absent, whereas an
  // empty object doesn't.
  const Case cases[] = {
      {"schema 2", [](OJson& m, Entry&) { m["schema"] = 2; }, Error::ManifestMismatch},
      {"schema as text", [](OJson& m, Entry&) { m["schema"] = "1"; }, Error::Unreadable},
      {"other product", [](OJson& m, Entry&) { m["product"] = "App"; }, Error::ManifestMismatch},
      {"other platform", [](OJson& m, Entry&) { m["platform"] = "macos-x64"; }, Error::ManifestMismatch},
      {"unknown platform", [](OJson& m, Entry&) { m["platform"] = "macos"; }, Error::Unreadable},
      {"version is the upstream one", [](OJson& m, Entry&) { m["version"] = "1.2.3"; }, Error::ManifestMismatch},
      {"other upstream version", [](OJson& m, Entry&) { m["upstream_version"] = "1.2.4"; }, Error::ManifestMismatch},
      {"other revision", [](OJson& m, Entry&) { m["revision"] = 6; }, Error::ManifestMismatch},
      {"other machine version", [](OJson& m, Entry&) { m["machine_version"] = "1.2.306"; }, Error::ManifestMismatch},
      {"revision negative", [](OJson& m, Entry&) { m["revision"] = -5; }, Error::Unreadable},
      {"no files", [](OJson& m, Entry&) { m["files"] = OJson::array(); }, Error::ManifestMismatch},
      {"files missing", [](OJson& m, Entry&) { m.erase("files"); }, Error::Unreadable},
      {"requirements null, entry none", [](OJson& m, Entry&) { m["requirements"] = nullptr; }, std::nullopt},
      {"requirements given, entry none", [](OJson& m, Entry&) { m["requirements"] = OJson::object(); }, Error::ManifestMismatch},
      {"gpu none against no gpu",
       [](OJson& m, Entry& e) {
         // Stating "none" isn't the same as leaving the gpu unset, so the two sides differ.
         m["requirements"] = {{"gpu", "none"}};
         e.requirements = Requirements{};
       },
       Error::ManifestMismatch},
      {"empty cpu features against none",
       [](OJson& m, Entry& e) {
         // An empty feature list does equal an unset one. The 8 on both sides shows that the
         // remaining fields still match.
         m["requirements"] = {{"cpu_features", OJson::array()}, {"ram_mb", 8}};
         e.requirements = Requirements{};
         e.requirements->ram_mb = 8;
       },
       std::nullopt},
      {"requirements missing, entry has some", [](OJson&, Entry& e) { e.requirements = Requirements{}; }, Error::ManifestMismatch},
      {"bad gpu text", [](OJson& m, Entry&) { m["requirements"] = {{"gpu", "None"}}; }, Error::Unreadable},
      {"same url twice",
       [&](OJson& m, Entry&) { m["files"].push_back(file(m, 1)); },
       Error::ManifestMismatch},
      {"same name in two folders",
       [&](OJson& m, Entry&) {
         // Copied, so that the new url doesn't alter the second file already in the list.
         OJson f = file(m, 1);
         f["url"] = "channel/beta/other/App-1.2.3.zip";
         m["files"].push_back(f);
       },
       std::nullopt},
      {"absolute file url", [&](OJson& m, Entry&) { file(m, 1)["url"] = "https://cdn.example/App-1.2.3.zip"; }, Error::InvalidUrl},
      {"file of size 0", [&](OJson& m, Entry&) { file(m, 1)["size"] = 0; }, Error::InvalidRelease},
      {"file digest too short", [&](OJson& m, Entry&) { file(m, 1)["sha256"] = std::string(63, 'c'); }, Error::InvalidRelease},
      {"name differs in case", [&](OJson& m, Entry&) { file(m, 1)["name"] = "app-1.2.3.zip"; }, Error::ManifestMismatch},
      {"name missing", [&](OJson& m, Entry&) { file(m, 1).erase("name"); }, Error::Unreadable},
      {"own installer missing", [&](OJson& m, Entry&) { m["files"].erase(0); }, Error::ManifestMismatch},
      {"own installer with another size", [&](OJson& m, Entry&) { file(m, 0)["size"] = 1001; }, Error::ManifestMismatch},
      {"own installer with another digest", [&](OJson& m, Entry&) { file(m, 0)["sha256"] = std::string(64, 'd'); }, Error::ManifestMismatch},
      {"own installer digest in capitals", [&](OJson& m, Entry&) { file(m, 0)["sha256"] = std::string(64, 'A'); }, std::nullopt},
      {"unknown keys", [&](OJson& m, Entry&) { m["signed_by"] = {1, 2}; file(m, 0)["mime"] = "x"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OJson m = manifest();
    Entry e = index_entry();
    c.change(m, e);
    // The digest is computed after the change, so the outcome depends on the contents and not on a
    // mismatched digest.
    auto r = expand(e, m.dump());
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

TEST(Manifest, RecordsMayBeArrays) {
  // Values stand in the order of the keys in manifest(), and the array may end after files. The
  // single file is the entry's own installer, hence one entry in the result.
  OJson m = OJson::array({1, "app", "macos-arm64", "1.2.305", "1.2.3", 5, "1.2.305",
                          OJson::array({OJson::array({"App-1.2.3.dmg", "channel/beta/app/App-1.2.3.dmg", installer_sha, 1000})})});
  auto r = expand(index_entry(), m.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1u);
  std::string dup = R"({"schema":1,"schema":1})";
  EXPECT_EQ(expand(index_entry(), dup).error(), Error::Unreadable);
  EXPECT_EQ(expand(index_entry(), manifest().dump() + "x").error(), Error::Unreadable);
}

TEST(Manifest, FetchAsksForOneByteBeyondTheLimit) {
  // A server holding a manifest one byte too large: it must be reported as
  // too large, which needs the fetch to be allowed that extra byte.
  std::string body = manifest().dump();
  std::string oversize = body + std::string(max_manifest_bytes + 1 - body.size(), ' ');
  Entry e = index_entry();
  e.sha256 = sha256_hex(oversize.substr(0, max_manifest_bytes));  // what a cut fetch would match
  std::string asked_url;
  std::size_t asked_limit = 0;
  ManifestFetch server = [&](const std::string& url, std::size_t max_bytes) -> kelvane_base::Result<std::string> {
    asked_url = url;
    asked_limit = max_bytes;
    // Honours the limit like a real transfer. Asked for max_manifest_bytes only, it would return a
    // body that matches the digest above, and the excess would go unnoticed.
    return oversize.substr(0, max_bytes);
  };
  auto r = fetch_platform_manifest(e, "https://dl.example/", server);
  ASSERT_FALSE(r.ok());
  // The fetch reports text and not a code, because failures of the transfer itself arrive as text.
  EXPECT_EQ(r.error(), Error(Error::TooLarge).to_string());
  EXPECT_EQ(asked_limit, max_manifest_bytes + 1);
  // The base ends in a slash, and the joined address still has a single one.
  EXPECT_EQ(asked_url, "https://dl.example/channel/beta/app/macos-arm64/manifest.json");
}

TEST(Manifest, FetchKeepsEntriesWithoutManifestAndPassesFailuresOn) {
  int calls = 0;
  ManifestFetch counting = [&](const std::string&, std::size_t) -> kelvane_base::Result<std::string> {
    ++calls;
    return kelvane_base::fail("couldn't connect (refused)");
  };
  Entry plain = index_entry();
  // Without a manifest there is nothing to expand, so the entry comes back alone and unchanged;
  // the call count confirms that nothing was fetched.
  plain.manifest_url.reset();
  auto kept = fetch_platform_manifest(plain, "https://dl.example", counting);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, std::vector<Entry>{plain});
  EXPECT_EQ(calls, 0);

  auto failed = fetch_platform_manifest(index_entry(), "https://dl.example", counting);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "couldn't connect (refused)");

  std::string body = manifest().dump();
  Entry e = index_entry();
  // Only the path, /channel/m.json, is taken from this address and put behind the base given to
  // the fetch.
  e.manifest_url = "https://elsewhere.example/channel/m.json";  // fetched from the channel's base
  e.sha256 = sha256_hex(body);
  std::string asked;
  auto ok = fetch_platform_manifest(e, "https://dl.example", [&](const std::string& url, std::size_t) -> kelvane_base::Result<std::string> {
    asked = url;
    return body;
  });
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_EQ(asked, "https://dl.example/channel/m.json");
}

}  // namespace
}  // namespace ov_launcher_feed
