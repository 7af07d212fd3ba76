/*
 * Feeds JSON documents and detached signatures to the index loader and checks the trust state, the
 * entries or the error that comes back. Most tests take a valid document from feed_test, change
 * it, serialise it and hand it to load, which adds a fixed key and an explicit clock. A bad
 * signature or a missed time window isn't a load error: the feed still loads and carries the
 * outcome in trust, which require_install_trust later turns into an error. Tests of the document's
 * structure run without a signature, allowed, at second 1500 of a window from 1000 to 2000, so
 * neither signature nor clock decides their result.
 */
#include "ov_launcher_feed/index.hpp"

#include "index_support.hpp"
#include "signing_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace ov_launcher_feed {
namespace {

using feed_test::OJson;
// Serves to put the clock at the end of its range: with now at i64_max - 1, adding the 300 seconds
// of tolerance would overflow, so the sum has to stop at the maximum for a created time of i64_max
// - 2 to pass.
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// Built on first use and then shared, so that signed_sig signs with the same key that load offers
// for verification.
const feed_test::Ed25519Key& key() {
  static const auto k = feed_test::ed25519_key(1);
  return k;
}

// Keeps a missing signature apart from an empty one, because the loader judges them differently:
// missing gives Unsigned or AllowedUnsigned, empty gives Invalid. The view refers to the parameter
// sig, which lives until the loader has returned.
kelvane_base::Result<Feed, Error> load(const std::string& index, std::optional<std::string> sig, bool allow,
                    std::int64_t now) {
  return load_index_with_key(index, sig ? std::optional<std::string_view>(*sig) : std::nullopt, allow,
                             now, key().key_id(), key().public_b64());
}

// The signature covers the exact bytes of the text, so it must be made after the last change to
// the document, padding included.
std::string signed_sig(const std::string& index) { return feed_test::sign_document(key(), index); }

// ---------------------------------------------------------------- sizes

TEST(Index, SizeLimitsAreExactAndCheckedFirst) {
  std::string body = feed_test::one_product_index().dump();
  // Blanks after the document are legal JSON white space, so the padding reaches the limit without
  // changing the content. The signature is then made over the padded text.
  std::string at_limit = body + std::string(max_index_bytes - body.size(), ' ');
  ASSERT_EQ(at_limit.size(), 1048576u);
  auto ok = load(at_limit, signed_sig(at_limit), false, 1500);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->trust, Trust::Verified);
  // One byte more, 1048577 in all. Unsigned documents are allowed in this call, so the size is the
  // only ground for refusal.
  std::string over = at_limit + " ";
  EXPECT_EQ(load(over, std::nullopt, true, 1500).error(), Error::TooLarge);
  // Over the limit the content is never looked at: not even unreadable.
  EXPECT_EQ(load(std::string(max_index_bytes + 1, '{'), std::nullopt, true, 1500).error(),
            Error::TooLarge);

  std::string sig = signed_sig(body);
  // Trailing blanks in the signature text don't spoil it up to the limit. One blank more is a
  // TooLarge error, not a feed marked Invalid, so the length is judged apart from the
  // verification.
  std::string sig_at_limit = sig + std::string(max_signature_bytes - sig.size(), ' ');
  auto checked = load(body, sig_at_limit, false, 1500);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->trust, Trust::Verified);
  EXPECT_EQ(load(body, sig_at_limit + " ", false, 1500).error(), Error::TooLarge);
}

// ---------------------------------------------------------------- trust

TEST(Index, TrustStatesAtTheBoundarySeconds) {
  // None passes no signature and Empty passes a present but empty text. Valid signs the document
  // as loaded, while Wrong signs it with a blank added, which gives a well-formed signature over
  // other bytes.
  enum class Sig { None, Empty, Valid, Wrong };
  struct Case {
    const char* name;
    Sig sig;
    bool allow;
    std::int64_t created, expires, now;
    Trust trust;
  };
  // The signature is judged before the clock: a wrong signature stays Invalid on an expired or
  // early index, and an unsigned index that isn't allowed stays Unsigned at 5000 although it
  // expired at 2000. For the rest, expires is the first second that no longer counts, so 1999 is
  // Verified and 2000 is Expired. Created may lead the clock by 300 seconds: at now 1000, 1300
  // passes and 1301 is Future. Allowing unsigned documents excuses a missing signature but not an
  // empty or wrong one.
  const Case cases[] = {
      {"unsigned, allowed", Sig::None, true, 1000, 2000, 1500, Trust::AllowedUnsigned},
      {"unsigned, not allowed", Sig::None, false, 1000, 2000, 1500, Trust::Unsigned},
      {"empty signature file, allowed", Sig::Empty, true, 1000, 2000, 1500, Trust::Invalid},
      {"empty signature file", Sig::Empty, false, 1000, 2000, 1500, Trust::Invalid},
      {"verified", Sig::Valid, false, 1000, 2000, 1999, Trust::Verified},
      {"verified at expires", Sig::Valid, false, 1000, 2000, 2000, Trust::Expired},
      {"verified, created now+300", Sig::Valid, false, 1300, 2000, 1000, Trust::Verified},
      {"verified, created now+301", Sig::Valid, false, 1301, 2000, 1000, Trust::Future},
      {"verified, clock before 1970", Sig::Valid, false, 300, 2000, 0, Trust::Verified},
      {"verified, clock before 1970, created 301", Sig::Valid, false, 301, 2000, 0, Trust::Future},
      {"allowed unsigned past expiry", Sig::None, true, 1000, 2000, 2001, Trust::Expired},
      {"allowed unsigned early", Sig::None, true, 2000, 3000, 1000, Trust::Future},
      {"unsigned past expiry stays unsigned", Sig::None, false, 1000, 2000, 5000, Trust::Unsigned},
      {"bad signature on expired index", Sig::Wrong, false, 1000, 2000, 5000, Trust::Invalid},
      {"bad signature on early index", Sig::Wrong, true, 9000, 9999, 1000, Trust::Invalid},
      {"now+300 capped near the end of time", Sig::Valid, false, i64_max - 2, i64_max, i64_max - 1,
       Trust::Verified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OJson doc = feed_test::wire_index(OJson::array({feed_test::wire_product("app", {"macos-x64"})}),
                                      c.created, c.expires);
    std::string index = doc.dump();
    std::optional<std::string> sig;
    if (c.sig == Sig::Empty) sig = "";
    if (c.sig == Sig::Valid) sig = signed_sig(index);
    if (c.sig == Sig::Wrong) sig = signed_sig(index + " ");
    auto feed = load(index, sig, c.allow, c.now);
    // Loading succeeds in each of these cases, Invalid ones included, and the dates are filled in
    // whatever the trust.
    ASSERT_TRUE(feed.ok()) << feed.error();
    EXPECT_EQ(feed->trust, c.trust);
    EXPECT_EQ(feed->created, c.created);
    EXPECT_EQ(feed->expires, c.expires);
  }
}

TEST(Index, P256SignedIndexVerifies) {
  // The same loader must accept a second kind of key. It is called directly because load would
  // offer the Ed25519 key.
  auto k = feed_test::p256_key();
  std::string index = feed_test::one_product_index().dump();
  auto feed = load_index_with_key(index, feed_test::sign_document(k, index), false, 1500, k.key_id(),
                                  k.public_b64());
  ASSERT_TRUE(feed.ok());
  EXPECT_EQ(feed->trust, Trust::Verified);
}

TEST(Index, InstallTrustLooksAtTheClockAgain) {
  // Built by hand, so trust plays the part of a state stored at load time and now that of a later
  // clock reading.
  Feed feed;
  feed.created = 1000;
  feed.expires = 2000;
  struct Case {
    Trust trust;
    std::int64_t now;
    std::optional<Error> error;
  };
  // The stored state and the window must both agree. A feed stored as Verified is refused at 2000,
  // and at 699, because 699 + 300 = 999 is short of created 1000; at 700 the sum is exactly 1000
  // and passes. A feed stored as Expired or Future stays refused at 1500, though that second lies
  // inside the window.
  const Case cases[] = {
      {Trust::Verified, 1999, std::nullopt},
      {Trust::Verified, 2000, Error::Expired},  // expired since it was loaded
      {Trust::Verified, 699, Error::FromFuture},
      {Trust::Verified, 700, std::nullopt},
      {Trust::AllowedUnsigned, 1500, std::nullopt},
      {Trust::AllowedUnsigned, 2000, Error::Expired},
      {Trust::Unsigned, 1500, Error::Unsigned},
      {Trust::Invalid, 1500, Error::BadSignature},
      {Trust::Expired, 1500, Error::Expired},
      {Trust::Future, 1500, Error::FromFuture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trust));
    SCOPED_TRACE(c.now);
    feed.trust = c.trust;
    Check r = feed.require_install_trust(c.now);
    EXPECT_EQ(r.ok(), !c.error);
    // Reads the error only when one is expected and present, so a mismatch already reported above
    // doesn't lead on to asking a successful check for its error.
    if (c.error && !r.ok()) {
      EXPECT_EQ(r.error(), *c.error);
    }
  }
  // The system clock reads far past these dates.
  feed.trust = Trust::Verified;
  EXPECT_EQ(feed.require_install_trust().error(), Error::Expired);
  // With the expiry moved to the last possible second, the same call without an argument succeeds,
  // which shows that the date alone caused the refusal before.
  feed.expires = i64_max;
  EXPECT_TRUE(feed.require_install_trust().ok());
}

TEST(Index, UnixNowMatchesTheSystemDate) {
  // The date command gives a reading that doesn't come from unix_now. It needs a POSIX system, and
  // the tolerance of 5 seconds below covers the time taken to start the command and read its
  // output.
  FILE* f = popen("date -u +%s", "r");
  ASSERT_NE(f, nullptr);
  long long reference = 0;
  ASSERT_EQ(fscanf(f, "%lld", &reference), 1);
  pclose(f);
  EXPECT_NEAR(static_cast<double>(unix_now()), static_cast<double>(reference), 5.0);
}

// ---------------------------------------------------------------- reading

struct ReadCase {
  const char* name;
  // Receives a fresh valid index and changes it in place before it is serialised.
  std::function<void(OJson&)> change;
  // Empty means that the changed document must still load.
  std::optional<Error> error;
};

// Starts each case from a new valid document, so changes don't add up. A document that loads
// although an error was expected ends this function through ASSERT_FALSE, and the cases after it
// don't run; an unexpected refusal is reported and the loop goes on.
void run_cases(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OJson doc = feed_test::one_product_index();
    c.change(doc);
    auto feed = load(doc.dump(), std::nullopt, true, 1500);
    if (c.error) {
      ASSERT_FALSE(feed.ok());
      EXPECT_EQ(feed.error(), *c.error);
    } else {
      EXPECT_TRUE(feed.ok()) << feed.error();
    }
  }
}

// Returns a reference into doc, so assigning through it edits the document. The operator[] used
// here inserts missing keys, so after platforms has been emptied a call would add a null entry
// instead of failing.
OJson& entry(OJson& doc) { return doc["products"][0]["platforms"]["macos-arm64"]; }

TEST(Index, DocumentLevelRules) {
  // A missing field, a wrong type or a number outside its field's range is Unreadable, while a
  // value that can be read but breaks a rule is InvalidRelease, or Unsupported for the schema. The
  // schema 4294967298 is 2^32 + 2: cut to 32 bits it would pass for the supported 2, so the range
  // has to be checked before narrowing. Created must lie strictly before expires and may be 0 but
  // not negative. Unknown keys are ignored, and empty lists of products or platforms are valid.
  run_cases({
      {"valid", [](OJson&) {}, std::nullopt},
      {"created equals expires", [](OJson& d) { d["created"] = 2000; }, Error::InvalidRelease},
      {"created -1", [](OJson& d) { d["created"] = -1; }, Error::InvalidRelease},
      {"created 0", [](OJson& d) { d["created"] = 0; }, std::nullopt},
      {"schema 1", [](OJson& d) { d["schema"] = 1; }, Error::Unsupported},
      {"schema 3", [](OJson& d) { d["schema"] = 3; }, Error::Unsupported},
      {"schema as text", [](OJson& d) { d["schema"] = "2"; }, Error::Unreadable},
      {"schema beyond 32 bits", [](OJson& d) { d["schema"] = 4294967298ULL; }, Error::Unreadable},
      {"products missing", [](OJson& d) { d.erase("products"); }, Error::Unreadable},
      {"products not a list", [](OJson& d) { d["products"] = OJson::object(); }, Error::Unreadable},
      {"expires fractional", [](OJson& d) { d["expires"] = 2000.5; }, Error::Unreadable},
      {"unknown keys", [](OJson& d) { d["extra"] = {{"deep", {1, 2, 3}}}; entry(d)["note"] = nullptr; }, std::nullopt},
      {"no products", [](OJson& d) { d["products"] = OJson::array(); }, std::nullopt},
      {"empty platforms", [](OJson& d) { d["products"][0]["platforms"] = OJson::object(); }, std::nullopt},
  });
}

TEST(Index, ProductAndPlatformRules) {
  // Writes the id in both places where it occurs. Changing only one would break the rule that an
  // entry names its own product and hide the id rule under test. The inner lambda holds a copy of
  // id because it runs after with_id has returned.
  auto with_id = [](std::string id) {
    return [id](OJson& d) {
      d["products"][0]["id"] = id;
      entry(d)["product"] = id;
    };
  };
  // An id is limited to 64 bytes. Where a platform name stands decides the error: an unknown name
  // as a key of the map is InvalidRelease, an unknown name in the entry's own platform field is
  // Unreadable.
  run_cases({
      {"id with a capital", with_id("App"), Error::InvalidRelease},
      {"id with underscore", with_id("my_app"), Error::InvalidRelease},
      {"empty id", with_id(""), Error::InvalidRelease},
      {"id of 65 bytes", with_id(std::string(65, 'a')), Error::InvalidRelease},
      {"id of 64 bytes", with_id(std::string(64, 'a')), std::nullopt},
      {"id repeated", [](OJson& d) { d["products"].push_back(d["products"][0]); }, Error::InvalidRelease},
      {"entry of another product", [](OJson& d) { entry(d)["product"] = "other"; }, Error::InvalidRelease},
      {"unknown platform name",
       [](OJson& d) {
         // The valid macos-arm64 entry stays beside the added one, so a single bad member refuses
         // the whole index.
         d["products"][0]["platforms"]["macos-universal"] = entry(d);
       },
       Error::InvalidRelease},
      {"platform name in capitals",
       [](OJson& d) {
         // Copied first, because the assignment below replaces the map that holds the entry.
         auto e = entry(d);
         d["products"][0]["platforms"] = {{"MacOS-arm64", e}};
       },
       Error::InvalidRelease},
      {"entry platform differs from its name", [](OJson& d) { entry(d)["platform"] = "macos-x64"; }, Error::InvalidRelease},
      {"entry platform unknown", [](OJson& d) { entry(d)["platform"] = "macos-ARM64"; }, Error::Unreadable},
      {"platform map not an object", [](OJson& d) { d["products"][0]["platforms"] = OJson::array(); }, Error::Unreadable},
  });
}

TEST(Index, EntryRules) {
  // Replaces or adds a single field and leaves the others valid, so the expected error can only
  // come from that field.
  auto set = [](const char* key, OJson value) { return [key, value](OJson& d) { entry(d)[key] = value; }; };
  // Sets the four related fields together. The machine version keeps major and minor and joins
  // patch and revision as patch * 100 + revision: 1.2.3 with revision 5 gives 3 * 100 + 5 = 305,
  // so 1.2.305, and 1.2.654 with revision 99 gives 1.2.65499. Revisions run from 1 to 99, which
  // keeps releases apart: revision 100 of 1.2.3 would give 1.2.400 and run into the numbers of
  // 1.2.4. The wire field version must repeat the machine version.
  auto versions = [](const char* upstream, int revision, const char* machine) {
    return [=](OJson& d) {
      entry(d)["upstream_version"] = upstream;
      entry(d)["revision"] = revision;
      entry(d)["machine_version"] = machine;
      entry(d)["version"] = machine;
    };
  };
  // The revision 4294967301 is 2^32 + 5 and would turn into the valid 5 if it were cut to 32 bits,
  // so it must be Unreadable. Size shows the two kinds of refusal: -1 can't be read as a size,
  // while 0 is read and then refused. The artifact url has to be a relative path, whereas
  // manifest_url may also be an https address without a user part. The manifest digest and
  // manifest_url are required on the wire, min_os and requirements are not, and published may be
  // null or negative.
  run_cases({
      {"version differs from machine_version", set("version", "1.2.3"), Error::InvalidRelease},
      {"revision 0", versions("1.2.3", 0, "1.2.300"), Error::InvalidRelease},
      {"revision 100", versions("1.2.3", 100, "1.2.400"), Error::InvalidRelease},
      {"revision 99 on 1.2.654", versions("1.2.654", 99, "1.2.65499"), std::nullopt},
      {"leading zero", versions("1.02.3", 5, "1.2.305"), Error::InvalidRelease},
      {"major 256", versions("256.0.0", 5, "256.0.5"), Error::InvalidRelease},
      {"major 255", versions("255.0.0", 5, "255.0.5"), std::nullopt},
      {"patch 655", versions("1.2.655", 5, "1.2.65505"), Error::InvalidRelease},
      {"two parts", versions("1.2", 5, "1.205"), Error::InvalidRelease},
      {"four parts", versions("1.2.3.4", 5, "1.2.305"), Error::InvalidRelease},
      {"zero parts", versions("0.0.0", 1, "0.0.1"), std::nullopt},
      {"machine version with a leading zero", versions("1.2.0", 5, "1.2.05"), Error::InvalidRelease},
      {"revision beyond 32 bits", set("revision", 4294967301ULL), Error::Unreadable},
      {"size 0", set("size", 0), Error::InvalidRelease},
      {"size negative", set("size", -1), Error::Unreadable},
      {"63 digits", set("artifact_sha256", std::string(63, 'a')), Error::InvalidRelease},
      {"digest not hex", set("artifact_sha256", std::string(63, 'a') + "g"), Error::InvalidRelease},
      {"manifest digest 65 digits", set("sha256", std::string(65, 'b')), Error::InvalidRelease},
      {"url with a leading slash", set("url", "/channel/app.dmg"), Error::InvalidUrl},
      {"url with an empty segment", set("url", "channel//app.dmg"), Error::InvalidUrl},
      {"url with two dots", set("url", "channel/../app.dmg"), Error::InvalidUrl},
      {"absolute url", set("url", "https://example.com/app.dmg"), Error::InvalidUrl},
      {"release note with a blank", set("release_notes", {{"en", "notes/a b.md"}}), Error::InvalidUrl},
      {"release notes fine", set("release_notes", {{"en", "notes/en.md"}, {"??", "notes/x.md"}}), std::nullopt},
      {"release note not text", set("release_notes", {{"en", 1}}), Error::Unreadable},
      {"manifest at an https address", set("manifest_url", "https://cdn.example/channel/beta/m.json"), std::nullopt},
      {"manifest address with a user", set("manifest_url", "https://u@cdn.example/m.json"), Error::InvalidUrl},
      {"manifest over plain http", set("manifest_url", "http://cdn.example/m.json"), Error::InvalidUrl},
      {"manifest_url missing", [](OJson& d) { entry(d).erase("manifest_url"); }, Error::Unreadable},
      {"sha256 missing", [](OJson& d) { entry(d).erase("sha256"); }, Error::Unreadable},
      {"min_os text", set("min_os", "13.0"), std::nullopt},
      {"min_os number", set("min_os", 13), Error::Unreadable},
      {"published null", set("published", nullptr), std::nullopt},
      {"published negative", set("published", -5), std::nullopt},
      {"requirements unreadable", set("requirements", {{"gpu", "Required"}}), Error::Unreadable},
  });
}

TEST(Index, EntriesKeepTheDocumentsValuesInLowerCase) {
  // Here zed precedes app and the platforms are out of name order, so kept order and sorted order
  // give different results below.
  OJson doc = feed_test::wire_index(OJson::array({feed_test::wire_product("zed", {"macos-x64", "linux-x64", "macos-arm64"}),
                                                  feed_test::wire_product("app", {"windows-x64"})}));
  // Digests may be written in either case but are stored in lower case, which the loader test in
  // the manifest tests also relies on.
  doc["products"][0]["platforms"]["linux-x64"]["artifact_sha256"] = std::string(64, 'A');
  doc["products"][0]["platforms"]["linux-x64"]["sha256"] = std::string(32, 'B') + std::string(32, 'c');
  doc["products"][0]["platforms"]["linux-x64"]["requirements"] = {{"ram_mb", 512}};
  doc["products"][0]["platforms"]["linux-x64"]["published"] = 1234;
  auto feed = load(doc.dump(), std::nullopt, true, 1500);
  ASSERT_TRUE(feed.ok()) << feed.error();
  ASSERT_EQ(feed->entries.size(), 4u);
  // Products in document order, platforms by ascending name.
  EXPECT_EQ(feed->entries[0].platform, Platform::LinuxX64);
  EXPECT_EQ(feed->entries[1].platform, Platform::MacosArm64);
  EXPECT_EQ(feed->entries[2].platform, Platform::MacosX64);
  EXPECT_EQ(feed->entries[3].product, "app");
  const Entry& e = feed->entries[0];
  EXPECT_EQ(e.product, "zed");
  // The entry's version comes from the wire field upstream_version. The wire field of the same
  // name holds 1.2.305 and survives only as machine_version.
  EXPECT_EQ(e.version, "1.2.3");
  EXPECT_EQ(e.revision, 5u);
  EXPECT_EQ(e.machine_version, "1.2.305");
  EXPECT_EQ(e.artifact_sha256, std::string(64, 'a'));
  EXPECT_EQ(e.sha256, std::string(32, 'b') + std::string(32, 'c'));
  EXPECT_EQ(e.size, 1000u);
  EXPECT_EQ(e.published, 1234);
  ASSERT_TRUE(e.requirements);
  EXPECT_EQ(e.requirements->ram_mb, 512u);
  // Requirements left out of the document stay unset instead of becoming a default value, a
  // difference that matters when a manifest is compared with the entry.
  EXPECT_FALSE(feed->entries[1].requirements);
  EXPECT_EQ(e.manifest_url, "channel/beta/zed/linux-x64/manifest.json");
}

TEST(Index, RecordsMayBeArraysOfValues) {
  OJson e = feed_test::wire_entry("app", "macos-arm64");
  OJson entry_array = OJson::array();
  // In array form a value is known only by its position, so this order is part of the format.
  // Swapping two names here would put values into the wrong fields.
  for (const char* k : {"product", "platform", "version", "upstream_version", "revision", "machine_version", "url",
                        "artifact_sha256", "size"})
    entry_array.push_back(e[k]);
  // Nine values are in place already, so the nulls take positions 9 to 12 and bring sha256 and
  // manifest_url to positions 13 and 14.
  for (int i = 0; i < 4; ++i) entry_array.push_back(nullptr);  // min_os .. release_notes absent
  entry_array.push_back(e["sha256"]);
  entry_array.push_back(e["manifest_url"]);
  OJson product = OJson::array({"app", {{"macos-arm64", entry_array}}});
  OJson doc = OJson::array({2, 1000, 2000, OJson::array({product})});
  // release_notes given as null is not a map.
  EXPECT_EQ(load(doc.dump(), std::nullopt, true, 1500).error(), Error::Unreadable);
  // The path runs through the products at 3, the first product, its platform map at 1 and
  // release_notes at 12. The nulls at 9 to 11 remain and are accepted as absent.
  doc[3][0][1]["macos-arm64"][12] = OJson::object();
  auto feed = load(doc.dump(), std::nullopt, true, 1500);
  ASSERT_TRUE(feed.ok()) << feed.error();
  ASSERT_EQ(feed->entries.size(), 1u);
  EXPECT_EQ(feed->entries[0].url, e["url"]);
}

TEST(Index, RepeatedNamesKeepTheLaterOnlyInMaps) {
  // The documents of this test are put together as text, because a JSON object in memory can't
  // hold the same key twice.
  std::string entry_a = feed_test::wire_entry("app", "macos-arm64").dump();
  OJson changed = feed_test::wire_entry("app", "macos-arm64");
  // Differs from the default 1000, so the size shows which of the two entries was kept.
  changed["size"] = 77;
  std::string entry_b = changed.dump();
  std::string index = R"({"schema":2,"created":1000,"expires":2000,"products":[{"id":"app","platforms":{"macos-arm64":)" +
                      entry_a + R"(,"macos-arm64":)" + entry_b + "}}]}";
  auto feed = load(index, std::nullopt, true, 1500);
  ASSERT_TRUE(feed.ok()) << feed.error();
  ASSERT_EQ(feed->entries.size(), 1u);
  EXPECT_EQ(feed->entries[0].size, 77u);

  // Leaving off the closing brace of entry_a opens the entry again, so that release_notes can be
  // appended; the literal that follows closes all levels.
  std::string notes = R"({"schema":2,"created":1000,"expires":2000,"products":[{"id":"app","platforms":{"macos-arm64":)" +
                      entry_a.substr(0, entry_a.size() - 1) +
                      R"(,"release_notes":{"en":"a.md","en":"b.md"}}}}]})";
  auto with_notes = load(notes, std::nullopt, true, 1500);
  ASSERT_TRUE(with_notes.ok()) << with_notes.error();
  EXPECT_EQ(with_notes->entries[0].release_notes.at("en"), "b.md");

  // In records a repeated key is an unreadable document.
  std::string twice = R"({"schema":2,"schema":2,"created":1000,"expires":2000,"products":[]})";
  // Both values are equal, so the repetition itself is refused and not a contradiction between the
  // two.
  EXPECT_EQ(load(twice, std::nullopt, true, 1500).error(), Error::Unreadable);
  std::string in_entry = R"({"schema":2,"created":1000,"expires":2000,"products":[{"id":"app","platforms":{"macos-arm64":)" +
                         entry_a.substr(0, entry_a.size() - 1) + R"(,"size":5}}}]})";
  EXPECT_EQ(load(in_entry, std::nullopt, true, 1500).error(), Error::Unreadable);
  std::string in_product = R"({"schema":2,"created":1000,"expires":2000,"products":[{"id":"app","id":"app","platforms":{}}]})";
  EXPECT_EQ(load(in_product, std::nullopt, true, 1500).error(), Error::Unreadable);
}

TEST(Index, MalformedDocumentsAreUnreadable) {
  // Covers empty and blank text, a cut document, other JSON types, text or a second document after
  // the end, a byte that isn't valid UTF-8, and an integer too large for 64 bits. None of them
  // gets an error code of its own.
  const char* cases[] = {"", " ", "{", "[]", "null", "{\"schema\":2} x", "\xff", "{\"schema\":2,\"created\":1000,\"expires\":2000,\"products\":[]}{}",
                         "{\"schema\":99999999999999999999999}"};
  for (const char* c : cases) EXPECT_EQ(load(c, std::nullopt, true, 1500).error(), Error::Unreadable) << c;
  // The brackets balance, so this is well-formed JSON, and it must still come back as an ordinary
  // error.
  std::string deep(200, '[');
  EXPECT_EQ(load(deep + std::string(200, ']'), std::nullopt, true, 1500).error(), Error::Unreadable);
  // White space around the document is fine; a NUL byte and what follows it is not.
  EXPECT_TRUE(load(" \n" + feed_test::one_product_index().dump() + "\r\n\t", std::nullopt, true, 1500).ok());
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // NUL and be empty.
  EXPECT_EQ(load(feed_test::one_product_index().dump() + std::string("\0{}", 3), std::nullopt, true, 1500).error(),
            Error::Unreadable);
}

TEST(Index, ValidateEntryChecksOptionalDigestsOnlyWhenPresent) {
  // Fills in only what validation requires. Digest and manifest_url are optional in an Entry,
  // although the loader insists on both in a document.
  Entry e;
  e.product = "app";
  e.version = "1.2.3";
  e.revision = 5;
  e.machine_version = "1.2.305";
  e.url = "a/b.dmg";
  e.artifact_sha256 = std::string(64, 'a');
  e.size = 1;
  EXPECT_TRUE(validate_entry(e).ok());
  e.sha256 = "xyz";
  EXPECT_EQ(validate_entry(e).error(), Error::InvalidRelease);
  // Removes the first fault, so that the next error can come only from the manifest address, which
  // has nothing after the slash behind its host.
  e.sha256.reset();
  e.manifest_url = "https://h/";
  EXPECT_EQ(validate_entry(e).error(), Error::InvalidUrl);
}

}  // namespace
}  // namespace ov_launcher_feed
