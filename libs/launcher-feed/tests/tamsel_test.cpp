/*
 * Checks how a signed release index and a signed installer catalog are parsed, verified and turned
 * into one release with at most one installer. Small builders make valid documents as JSON values;
 * the tests alter them, dump them to text, sign that exact text with a shared key and pass both to
 * the loaders with a fixed clock. Tables pair each input with an error code or an expected
 * release. Some inputs are wrong in two ways at once, so the code that comes back shows which
 * check runs first. Parsing helpers and installer choice are also called directly, without
 * signatures.
 */
#include "ov_launcher_feed/tamsel.hpp"

#include "signing_support.hpp"
#include "tamsel/keyed.hpp"

#include "kelvane_base/json.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace ov_launcher_feed::tamsel {
namespace {

using Json = nlohmann::ordered_json;
// The loaders take the time as an argument, so date limits can be tested to the exact second.
constexpr std::int64_t NOW = 1'800'000'000;

// One key pair serves the whole run, because the pinned key must belong to the pair that signs.
// Another call to p256_key() gives a different pair, which SignatureRules uses to make signatures
// that do not verify.
const feed_test::P256Key& signing_key() {
  static const auto k = feed_test::p256_key();
  return k;
}

// The two strings are static, so they outlive each PinnedKey built from them, however it holds
// them.
detail::PinnedKey pinned() {
  static const std::string id = signing_key().key_id();
  static const std::string pub = signing_key().public_b64();
  return {id, pub};
}

// The signature belongs to the exact bytes of `doc`. Callers dump once and sign that same string;
// any later change to the text needs a new signature.
std::string sign(const std::string& doc) { return feed_test::sign_document(signing_key(), doc); }

// A valid index, created a minute ago and good for another hour. Cases edit products by position,
// so "other" must stay at 0 and "ovtamsel" at 1. The 9.9.9 of the other product is a decoy: it
// would show up as the version if the wrong product were read.
Json index_json(std::string version = "2.0.0") {
  return Json{{"schema", 2},
              {"created", NOW - 60},
              {"expires", NOW + 3600},
              {"products",
               {{{"id", "other"}, {"platforms", {{"macos-aarch64", {{"version", "9.9.9"}}}}}},
                {{"id", "ovtamsel"},
                 {"platforms", {{"macos-aarch64", {{"version", version}}},
                                {"linux-x86_64", {{"version", "1.0.0"}}}}}}}}};
}

// One catalog entry that passes the checks as it stands, so a case needs to spoil only the field
// it is about.
Json installer(std::string version, std::string kind, std::string url = {},
               std::string platform = "macos-aarch64") {
  // The default address ends in the kind, for example tamsel-2.0.0.dmg, because an entry whose
  // path has another ending is refused (see "zip_path"). Callers that only want to set the
  // platform pass an empty url to get this default.
  if (url.empty()) url = "https://dl.example/tamsel-" + version + "." + kind;
  // The hash is 64 hex digits, the only length accepted. "published" is left out, which the object
  // form allows.
  return Json{{"product", "ovtamsel"}, {"platform", platform}, {"version", version},
              {"kind", kind},          {"url", url},           {"size", 1000},
              {"sha256", std::string(64, 'b')}};
}

// The catalog has its own schema number, 1, while the index uses 2; the two are checked
// separately.
Json catalog_json(Json entries) { return Json{{"schema", 1}, {"entries", std::move(entries)}}; }

// Compact output has no spaces between tokens, and RawTextRules depends on that when it searches
// the text for an exact fragment.
std::string dump(const Json& j) { return kelvane_base::json::dump_compact(j); }

// ---------------------------------------------------------------- small parsers

TEST(TamselVersion, ParseTable) {
  // Exactly three runs of ASCII digits are accepted, with no sign, space or suffix. Leading zeros
  // do not change the number. 18446744073709551615 is the largest 64-bit value; one more must give
  // nothing instead of wrapping round to 0.
  struct Case {
    const char* text;
    std::optional<Version> v;
  } cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {"01.2.3", Version{1, 2, 3}},
      {"1.02.3", Version{1, 2, 3}},
      {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"-1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.a", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"\xD9\xA1.2.3", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
  // Parts compare as numbers: 9 is less than 10, although as text "1.9.0" would sort after
  // "1.10.0".
  EXPECT_LT(*parse_version("1.9.0"), *parse_version("1.10.0"));
  // An earlier part outweighs the later ones, so 2.0.0 beats 1.99.99.
  EXPECT_LT(*parse_version("1.99.99"), *parse_version("2.0.0"));
}

TEST(TamselPlatform, NameTable) {
  // The short forms x64 and arm64 map to x86_64 and aarch64, and canonical names map to
  // themselves. Matching is case-sensitive and needs both a known system and a processor.
  struct Case {
    const char* key;
    const char* name;  // nullptr: none
  } cases[] = {
      {"macos-x64", "macos-x86_64"},       {"macos-x86_64", "macos-x86_64"},
      {"macos-arm64", "macos-aarch64"},    {"macos-aarch64", "macos-aarch64"},
      {"linux-x64", "linux-x86_64"},       {"linux-arm64", "linux-aarch64"},
      {"windows-x64", "windows-x86_64"},   {"windows-aarch64", "windows-aarch64"},
      {"macos-ARM64", nullptr},            {"macos", nullptr},
      {"", nullptr},                       {"freebsd-x64", nullptr},
  };
  for (const auto& c : cases) {
    auto n = platform_name(c.key);
    if (c.name) {
      // Stops the test here, before an empty result would be dereferenced.
      ASSERT_TRUE(n) << c.key;
      EXPECT_EQ(*n, c.name);
    } else {
      EXPECT_FALSE(n) << c.key;
    }
  }
}

TEST(TamselInstallerRank, Table) {
  // A lower rank is preferred, so a dmg (0) beats a pkg (2) of the same version. Case counts: both
  // spellings of AppImage have rank 0, but "DMG" falls to 2 with the unknown kinds. A rank does
  // not make a kind installable: zip has the same rank as pkg, yet SelectInstallerTable expects it
  // to be skipped on a Mac.
  struct Case {
    const char* kind;
    unsigned rank;
  } cases[] = {{"dmg", 0}, {"msi", 0}, {"AppImage", 0}, {"appimage", 0}, {"exe", 1},
               {"tar.gz", 1}, {"pkg", 2}, {"DMG", 2}, {"zip", 2}, {"", 2}};
  for (const auto& c : cases) EXPECT_EQ(installer_rank(c.kind), c.rank) << c.kind;
}

// ---------------------------------------------------------------- release index

struct IndexCase {
  const char* name;
  // Edits the valid index in place before it is dumped and signed, so the signature fits even a
  // broken document and the error comes from its content.
  std::function<void(Json&)> change;
  std::optional<Error::Code> expected;  // nullopt: loads (release or none)
  // Runs only when loading succeeds; a null check accepts whatever was loaded.
  std::function<void(const std::optional<TamselRelease>&)> check = nullptr;
  // The short form by default, so most cases also go through the mapping to "macos-aarch64", the
  // name used in the documents.
  std::string platform = "macos-arm64";
  std::int64_t now = NOW;
};

class IndexChecks : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexChecks, GiveThePartsAnswer) {
  const auto& c = GetParam();
  Json index = index_json();
  c.change(index);
  const std::string body = dump(index);
  // The catalog stays valid and correctly signed in each case, which leaves the index, the
  // platform and the clock to decide the outcome. Its only installer is 2.0.0 for macos-aarch64.
  const std::string catalog = dump(catalog_json({installer("2.0.0", "dmg")}));
  auto r = detail::load_installer_release_with(pinned(), body, sign(body), catalog, sign(catalog),
                                               c.platform, c.now);
  if (c.expected) {
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
    // A failed load holds no release, so nothing below may look at it.
    return;
  }
  ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
  if (c.check) c.check(*r);
}

// ASSERT_TRUE can only be used in a function returning void; on failure it leaves this helper
// before `r` is dereferenced.
void has_release(const std::optional<TamselRelease>& r) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->trust, Trust::Verified);
  EXPECT_TRUE(r->catalog_signed);
}
// Loading worked, but the index offers nothing for this platform. That is a normal answer, kept
// apart from an error.
void no_release(const std::optional<TamselRelease>& r) { EXPECT_FALSE(r); }

// Limits are tested on both sides. An index created 300 seconds ahead of the clock still loads and
// 301 is refused, while an index whose expiry equals the current second has already expired. An
// unknown platform name is an error, but a known one that the index does not list gives no
// release. A product of another name is still read for its shape, so a number in place of its
// platforms makes the whole index unreadable.
const IndexCase index_cases[] = {
    {"valid",
     [](Json&) {},
     std::nullopt,
     [](const auto& r) {
       has_release(r);
       EXPECT_EQ(r->version, "2.0.0");
       EXPECT_EQ(r->created, NOW - 60);
       EXPECT_EQ(r->expires, NOW + 3600);
       ASSERT_TRUE(r->installer);
       EXPECT_EQ(r->installer->kind, "dmg");
     }},
    {"canonical_key_too", [](Json&) {}, std::nullopt, has_release, "macos-aarch64"},
    {"schema_1_with_bad_dates",
     [](Json& j) {
       // Both the schema and the dates are wrong here. Unsupported shows that the schema is judged
       // first, so an index of another schema is not reported as an invalid one.
       j["schema"] = 1;
       j["expires"] = j["created"];
     },
     Error::Unsupported},
    {"schema_3", [](Json& j) { j["schema"] = 3; }, Error::Unsupported},
    {"expires_equals_created",
     [](Json& j) { j["expires"] = j["created"]; },
     Error::InvalidRelease},
    {"created_negative", [](Json& j) { j["created"] = -1; }, Error::InvalidRelease},
    {"now_equals_expires", [](Json&) {}, Error::Expired, nullptr, "macos-arm64", NOW + 3600},
    {"created_300_ahead", [](Json& j) { j["created"] = NOW + 300; }, std::nullopt, has_release},
    {"created_301_ahead", [](Json& j) { j["created"] = NOW + 301; }, Error::FromFuture},
    {"two_tamsel_products",
     [](Json& j) { j["products"].push_back({{"id", "ovtamsel"}, {"platforms", Json::object()}}); },
     Error::InvalidRelease},
    {"platform_key_case", [](Json&) {}, Error::InvalidRelease, nullptr, "macos-ARM64"},
    {"short_form_in_document",
     [](Json& j) {
       // Short names are accepted from the caller only. The request becomes "macos-aarch64", which
       // this document does not contain, so there is no release.
       j["products"][1]["platforms"] = {{"macos-arm64", {{"version", "2.0.0"}}}};
     },
     std::nullopt, no_release},
    {"platform_not_offered", [](Json&) {}, std::nullopt, no_release, "windows-x64"},
    {"no_tamsel_product", [](Json& j) { j["products"].erase(1); }, std::nullopt, no_release},
    {"version_two_parts", [](Json& j) { j = index_json("1.2"); }, Error::InvalidRelease},
    {"version_suffix", [](Json& j) { j = index_json("1.2.3-beta"); }, Error::InvalidRelease},
    {"version_leading_zero_kept",
     [](Json& j) { j = index_json("2.00.0"); },
     std::nullopt,
     [](const auto& r) {
       // "2.00.0" equals 2.0.0 as a number, so the 2.0.0 installer still fits, while the release
       // keeps the text as it was written.
       ASSERT_TRUE(r);
       EXPECT_EQ(r->version, "2.00.0");
       EXPECT_TRUE(r->installer);
     }},
    {"unknown_keys",
     [](Json& j) {
       // Unknown keys are ignored at the top level and inside a product, so an index may gain
       // fields without breaking this reader.
       j["mirror"] = {1, 2};
       j["products"][1]["notes"] = "x";
     },
     std::nullopt, has_release},
    {"other_product_malformed",
     [](Json& j) { j["products"][0]["platforms"] = 5; },
     Error::Unreadable},
    {"index_as_arrays",
     [](Json& j) {
       // Objects may also be written as arrays with the values in field order. Here the index and
       // its products take that form, while platforms remain objects. The number of values must
       // match exactly, as the two cases after this one show.
       Json products = Json::array();
       for (auto& p : j["products"]) products.push_back({p["id"], p["platforms"]});
       j = Json::array({2, NOW - 60, NOW + 3600, products});
     },
     std::nullopt, has_release},
    {"array_too_long",
     [](Json& j) { j = Json::array({2, NOW - 60, NOW + 3600, j["products"], 1}); },
     Error::Unreadable},
    {"array_too_short", [](Json& j) { j = Json::array({2, NOW - 60, NOW + 3600}); },
     Error::Unreadable},
    {"installer_newer_than_index",
     [](Json& j) { j = index_json("1.5.0"); },
     std::nullopt,
     [](const auto& r) {
       // The index says 1.5.0 and the only installer is 2.0.0. The release is still reported, but
       // without an installer, because one newer than the index is not offered.
       ASSERT_TRUE(r);
       EXPECT_FALSE(r->installer);
     }},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, IndexChecks, ::testing::ValuesIn(index_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// These inputs are built as text because a Json object cannot hold the same key twice.
TEST(TamselIndex, RawTextRules) {
  const std::string catalog = dump(catalog_json({installer("2.0.0", "dmg")}));
  auto load = [&](const std::string& body) {
    return detail::load_installer_release_with(pinned(), body, sign(body), catalog, sign(catalog),
                                               "macos-arm64", NOW);
  };
  const std::string base = dump(index_json());
  // The later of two equal platform names counts.
  std::string twice = base;
  // Must match the dumped text byte for byte. The decoy product has version 9.9.9, so only the
  // ovtamsel entry matches.
  const std::string entry = "\"macos-aarch64\":{\"version\":\"2.0.0\"}";
  const auto at = twice.rfind(entry);
  ASSERT_NE(at, std::string::npos);
  // Puts a 1.0.0 entry in front of the 2.0.0 one. Reading 2.0.0 back shows that the second entry
  // replaced the first.
  twice.replace(at, entry.size(), "\"macos-aarch64\":{\"version\":\"1.0.0\"}," + entry);
  auto later = load(twice);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ((*later)->version, "2.0.0");

  // Unlike platform names, a field of the index may not repeat: substr(1) drops the opening brace,
  // so "schema" stands there three times. After the document only white space may follow. The
  // length 2 keeps the zero byte in the string, which shows that the reader does not stop at it.
  struct Case {
    std::string body;
    Error::Code expected;
  } cases[] = {
      {"{\"schema\":2,\"schema\":2," + base.substr(1), Error::Unreadable},
      {base + "x", Error::Unreadable},
      {base + std::string("\0x", 2), Error::Unreadable},
      {base + " \t\r\n", Error::Expired},  // white space is fine; the clock below is late
      {std::string(MAX_INDEX_BYTES + 1, ' '), Error::TooLarge},
  };
  for (const auto& c : cases) {
    // The late clock, NOW + 9999, lies beyond the expiry at NOW + 3600. Getting Expired proves
    // that the text with trailing white space was parsed as far as its dates.
    auto r = detail::load_installer_release_with(pinned(), c.body, sign(c.body), catalog,
                                                 sign(catalog), "macos-arm64",
                                                 c.expected == Error::Expired ? NOW + 9999 : NOW);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error(c.expected)) << c.body.substr(0, 60);
  }
  // Exactly at the size limit the index is read (white space padding).
  std::string padded = base + std::string(MAX_INDEX_BYTES - base.size(), ' ');
  auto at_limit = load(padded);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  // Over it, the signature is never looked at.
  auto over = detail::load_installer_release_with(pinned(), padded + " ", std::string("junk"),
                                                  catalog, sign(catalog), "macos-arm64", NOW);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), Error(Error::TooLarge));
}

// The index must be signed. The catalog may come without a signature, and the release then says
// so, but a catalog signature that is present must verify.
TEST(TamselIndex, SignatureRules) {
  const std::string index = dump(index_json());
  const std::string catalog = dump(catalog_json({installer("2.0.0", "dmg")}));
  // A second, unpinned pair: its signatures are well formed but come from the wrong key.
  const auto other = feed_test::p256_key();
  struct Case {
    const char* name;
    std::optional<std::string> index_sig, catalog_sig;
    std::optional<Error::Code> expected;
    bool catalog_signed = false;
  } cases[] = {
      {"both_signed", sign(index), sign(catalog), std::nullopt, true},
      {"catalog_unsigned", sign(index), std::nullopt, std::nullopt, false},
      {"index_unsigned", std::nullopt, sign(catalog), Error::Unsigned},
      {"catalog_bad_signature", sign(index), feed_test::sign_document(other, catalog),
       Error::BadSignature},
      {"index_bad_signature", feed_test::sign_document(other, index), sign(catalog),
       Error::BadSignature},
      {"catalog_signature_too_large", sign(index), std::string(MAX_SIGNATURE_BYTES + 1, ' '),
       Error::TooLarge},
      {"index_signature_too_large", std::string(MAX_SIGNATURE_BYTES + 1, ' '), sign(catalog),
       Error::TooLarge},
  };
  for (const auto& c : cases) {
    // An empty optional means that no signature was supplied, which differs from supplying a bad
    // one. The views point into the strings of `cases`, which outlive the call.
    std::optional<std::string_view> is, cs;
    if (c.index_sig) is = *c.index_sig;
    if (c.catalog_sig) cs = *c.catalog_sig;
    auto r = detail::load_installer_release_with(pinned(), index, is, catalog, cs, "macos-arm64", NOW);
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      ASSERT_TRUE(*r);
      EXPECT_EQ((*r)->catalog_signed, c.catalog_signed) << c.name;
    }
  }
  // Unsigned is allowed only by the inner loader, and shows in the trust.
  auto allowed = detail::load_release_with(pinned(), index, std::nullopt, catalog, "macos-arm64",
                                           true, NOW);
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ((*allowed)->trust, Trust::AllowedUnsigned);
  EXPECT_FALSE((*allowed)->catalog_signed);
  // An unsigned index fails whatever it holds, once the catalog passed.
  auto unsigned_junk = detail::load_installer_release_with(pinned(), "junk", std::nullopt, catalog, std::nullopt,
                                                           "macos-arm64", NOW);
  // "junk" would be unreadable if it were parsed, so Unsigned shows that the missing signature is
  // noticed first.
  ASSERT_FALSE(unsigned_junk.ok());
  EXPECT_EQ(unsigned_junk.error(), Error(Error::Unsigned));
}

TEST(TamselCatalog, SizeIsCheckedBeforeTheIndex) {
  const std::string base = dump(catalog_json({installer("2.0.0", "dmg")}));
  // Pads with spaces to exactly the limit, which is still accepted; one more byte below is too
  // many.
  const std::string padded = base + std::string(MAX_CATALOG_BYTES - base.size(), ' ');
  const std::string index = dump(index_json());
  auto ok = detail::load_installer_release_with(pinned(), index, sign(index), padded, sign(padded),
                                                "macos-arm64", NOW);
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_TRUE(*ok && (*ok)->installer);
  // The index is neither JSON nor signed, yet the answer is TooLarge: the size of the catalog is
  // checked before anything about the index.
  auto over = detail::load_installer_release_with(pinned(), "not even json", std::nullopt,
                                                  padded + " ", std::nullopt, "macos-arm64", NOW);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), Error(Error::TooLarge));
}

// ---------------------------------------------------------------- installer choice

struct ChoiceCase {
  const char* name;
  Json entries;
  std::optional<Error::Code> expected;
  int chosen = -1;  // index into entries, -1: none
  std::string version = "2.0.0";
  std::string platform = "macos-aarch64";
};

TEST(TamselCatalog, SelectInstallerTable) {
  // Broken in several fields, but for another product. Entries for other products or platforms are
  // passed over before their fields are checked, so they cannot spoil the catalog for this one.
  auto other_product = installer("2.0.0", "dmg", "ftp://bad");
  other_product["product"] = "other";
  other_product["sha256"] = "x";
  auto other_platform = installer("2.0.0", "dmg", "not a url", "macos-x86_64");
  // Takes the entry by value and returns the changed copy, so calls can be nested inside the
  // table.
  auto with_field = [](Json j, const char* key, Json value) {
    j[key] = std::move(value);
    return j;
  };
  // Among entries for the product and platform, those newer than the wanted version are dropped,
  // then the highest version wins, then the lowest rank, then the first listed. With 2.0.0 wanted,
  // 2.1.0 is dropped and 1.9.0 chosen. A newer entry is dropped before its address is checked, but
  // a malformed version fails the whole call. Kinds that do not suit the platform are skipped
  // without an error. The size limit of 17179869184 bytes, 16 times 2 to the power of 30, is
  // itself allowed.
  const ChoiceCase cases[] = {
      {"empty", Json::array(), std::nullopt, -1},
      {"newest_not_newer",
       {installer("2.1.0", "dmg"), installer("1.9.0", "dmg")}, std::nullopt, 1},
      {"rank_within_version", {installer("2.0.0", "pkg"), installer("2.0.0", "dmg")}, std::nullopt, 1},
      {"first_on_full_tie", {installer("2.0.0", "dmg"), installer("2.0.0", "dmg")}, std::nullopt, 0},
      {"version_before_rank", {installer("1.9.0", "dmg"), installer("2.0.0", "pkg")}, std::nullopt, 1},
      {"others_never_checked", {other_product, other_platform}, std::nullopt, -1},
      {"bad_version_fails_all",
       {installer("2.0.0", "dmg"), with_field(installer("2.0.0", "dmg"), "version", "1.2")},
       Error::InvalidRelease},
      {"wrong_kinds_skipped",
       {installer("2.0.0", "zip"), installer("2.0.0", "DMG"), installer("2.0.0", "Dmg"),
        installer("2.0.0", "msi")},
       std::nullopt, -1},
      {"plain_http", {installer("2.0.0", "dmg", "http://dl.example/t.dmg")}, Error::InvalidRelease},
      {"query", {installer("2.0.0", "dmg", "https://dl.example/t.dmg?x")}, Error::InvalidRelease},
      {"zip_path", {installer("2.0.0", "dmg", "https://dl.example/t.zip")}, Error::InvalidRelease},
      {"size_0", {with_field(installer("2.0.0", "dmg"), "size", 0)}, Error::InvalidRelease},
      {"size_16g", {with_field(installer("2.0.0", "dmg"), "size", 17179869184ull)}, std::nullopt, 0},
      {"size_over_16g", {with_field(installer("2.0.0", "dmg"), "size", 17179869185ull)},
       Error::InvalidRelease},
      {"sha_63", {with_field(installer("2.0.0", "dmg"), "sha256", std::string(63, 'a'))},
       Error::InvalidRelease},
      {"sha_g", {with_field(installer("2.0.0", "dmg"), "sha256", std::string(63, 'a') + "g")},
       Error::InvalidRelease},
      {"upper_path", {installer("2.0.0", "dmg", "https://dl.example/T.DMG")}, std::nullopt, 0},
      {"appimage_path",
       {installer("1.0.0", "AppImage", "https://dl.example/t.AppImage", "linux-x86_64")},
       std::nullopt, 0, "1.0.0", "linux-x86_64"},
      {"tar_gz", {installer("1.0.0", "tar.gz", "", "linux-x86_64")}, std::nullopt, 0, "1.0.0",
       "linux-x86_64"},
      {"newer_skipped_before_checks",
       {installer("3.0.0", "dmg", "http://bad"), installer("2.0.0", "dmg")}, std::nullopt, 1},
      {"published_null_and_value",
       {with_field(installer("2.0.0", "dmg"), "published", nullptr),
        with_field(installer("2.0.0", "dmg"), "published", -5)},
       std::nullopt, 0},
      {"bad_version_text", {installer("2.0.0", "dmg")}, Error::InvalidRelease, -1, "2.0"},
      {"bad_platform", {installer("2.0.0", "dmg")}, Error::InvalidRelease, -1, "2.0.0", "macos"},
  };
  for (const auto& c : cases) {
    auto r = select_installer(dump(catalog_json(c.entries)), c.platform, c.version);
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    // Success without an installer is a valid result. This test must come first, because -1 cannot
    // be used as an index below.
    if (c.chosen < 0) {
      EXPECT_FALSE(*r) << c.name;
      continue;
    }
    ASSERT_TRUE(*r) << c.name;
    const auto& e = c.entries[static_cast<std::size_t>(c.chosen)];
    EXPECT_EQ((*r)->version, e["version"].get<std::string>()) << c.name;
    EXPECT_EQ((*r)->kind, e["kind"].get<std::string>()) << c.name;
    EXPECT_EQ((*r)->url, e["url"].get<std::string>()) << c.name;
  }
}

TEST(TamselCatalog, ReadingRules) {
  // A repeated known key is refused, but repeats inside the value of an unknown key are tolerated.
  // An entry written as an array needs all eight values, with null for a missing "published",
  // whereas the object form may leave that key out. The schema must be an integer, so 1.0 is
  // refused.
  struct Case {
    std::string text;
    std::optional<Error::Code> expected;
  } cases[] = {
      {dump(Json{{"schema", 2}, {"entries", Json::array()}}), Error::Unsupported},
      {"{\"schema\":1}", Error::Unreadable},
      {"{\"schema\":1,\"entries\":[],\"schema\":1}", Error::Unreadable},
      {"{\"schema\":1,\"entries\":[],\"extra\":{\"a\":1,\"a\":2}}", std::nullopt},
      {"[1,[]]", std::nullopt},
      {"[1,[],3]", Error::Unreadable},
      {"{\"schema\":1,\"entries\":[[\"ovtamsel\",\"macos-aarch64\",\"2.0.0\",\"dmg\","
       "\"https://d.example/t.dmg\",5,\"" + std::string(64, 'a') + "\",null]]}",
       std::nullopt},
      {"{\"schema\":1,\"entries\":[[\"ovtamsel\",\"macos-aarch64\",\"2.0.0\",\"dmg\","
       "\"https://d.example/t.dmg\",5,\"" + std::string(64, 'a') + "\"]]}",
       Error::Unreadable},
      {"{\"schema\":1,\"entries\":[{\"product\":1}]}", Error::Unreadable},
      {"{\"schema\":1,\"entries\":[]} x", Error::Unreadable},
      {"{\"schema\":1.0,\"entries\":[]}", Error::Unreadable},
      {"{\"schema\":1,\"entries\":[]}\n", std::nullopt},
      {std::string(MAX_CATALOG_BYTES + 1, ' '), Error::TooLarge},
  };
  for (const auto& c : cases) {
    auto r = select_installer(c.text, "macos-arm64", "2.0.0");
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 80);
      EXPECT_EQ(r.error(), Error(*c.expected)) << c.text.substr(0, 80);
    } else {
      EXPECT_TRUE(r.ok()) << c.text.substr(0, 80) << ": " << r.error();
    }
  }
}

TEST(TamselCatalog, DeepNestingIsRefusedNotOverflowed) {
  // The brackets balance, so the text is well-formed JSON and only its depth can be the reason for
  // refusal. They sit under an unknown key because skipped values need the depth limit too: a
  // reader that recursed 100000 levels could exhaust the stack and end the whole test program.
  const std::string deep = "{\"schema\":1,\"entries\":[],\"x\":" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  auto r = select_installer(deep, "macos-arm64", "2.0.0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error(Error::Unreadable));
}

}  // namespace
}  // namespace ov_launcher_feed::tamsel
