/*
 * Tests how the launcher loads signed repository documents, reads product records, checks icons,
 * keys and addresses, keeps the list of configured repositories, and merges their products. Most
 * tests are tables that start from a valid document or record, change one thing and compare the
 * error code, so a wrong order of checks shows up as a wrong code. Documents are changed as JSON
 * first and signed afterwards with one fixed test key, which user_config also names; a refusal
 * then comes from the change and not from the signature. Time is passed in as a number, so limits
 * can be tested to the second.
 */
#include "ov_launcher_feed/repositories.hpp"

#include "kelvane_base/base64.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_base/json.hpp"
#include "kelvane_build/settings.hpp"
#include "signing_support.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace ov_launcher_feed::repositories {
namespace {

using feed_test::from_hex;
using Json = nlohmann::ordered_json;
namespace st = kelvane_base::struct_text;

// A fixed time stands in for the clock. The documents below are created 60 seconds before it and
// expire 86400 seconds after it.
constexpr std::int64_t NOW = 1'800'000'000;

// The key is made on first use and then kept, so signing and user_config always see the same pair.
// The wrong-signature case uses key 9 instead.
const feed_test::Ed25519Key& repo_key() {
  static const auto k = feed_test::ed25519_key(7);
  return k;
}

// The id, app_id and order all come from i, because a document with a repeated id or app_id is
// refused. The optional display_name is left out on purpose; tests that need it add it.
Json product_json(int i) {
  const std::string n = std::to_string(i);
  return Json{
      {"id", "app-" + n},
      {"name", "App " + n},
      {"app_id", "com.example.app" + n},
      {"category", {{"en", "Tools"}, {"ar", "أدوات"}}},
      {"tagline", {{"en", "Does things"}, {"ar", "يفعل أشياء"}}},
      {"icon",
       {{"url", "https://repo.example/icons/" + n + ".png"},
        {"sha256", std::string(64, 'a')},
        {"size", 100}}},
      {"page", {{"en", "https://repo.example/en/" + n}, {"ar", "https://repo.example/ar/" + n}}},
      {"status", "released"},
      {"stage", "beta"},
      {"order", i},
      {"source", {{"type", "orvik-channel"}, {"index", "https://repo.example/channel/beta/index.json"}}},
  };
}

// The order of these keys matters: the document_as_array case copies the values by position, so
// they must stand in the order in which the reader takes the fields.
Json document_json(int products = 2) {
  Json list = Json::array();
  for (int i = 0; i < products; ++i) list.push_back(product_json(i));
  return Json{{"schema", 1},
              {"id", "example"},
              {"name", {{"en", "Example"}, {"ar", "مثال"}}},
              {"publisher", "Example Ltd"},
              {"created", NOW - 60},
              {"expires", NOW + 86400},
              {"products", list}};
}

// The default id equals the id in document_json. Another id makes loading fail, while an empty one
// accepts whatever id the document carries.
RepositoryConfig user_config(std::string id = "example") {
  RepositoryConfig c;
  c.id = std::move(id);
  c.name = {"Example", "مثال"};
  c.url = "https://repo.example/repo.json";
  c.public_key = repo_key().public_b64();
  return c;
}

// Name limits count characters and not bytes: 64 of these letters take 128 bytes and still pass,
// 65 do not.
std::string arabic_letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xD8\xA8";  // ب, two bytes
  return s;
}

// Signs exactly the bytes that are then loaded. Any change to the document has to be made before
// this call, or the signature would no longer match and hide the error under test.
kelvane_base::Result<LoadedRepository, Error> load_signed(const std::string& body, const RepositoryConfig& config,
                                       std::int64_t now = NOW, bool allow = false) {
  const std::string sig = feed_test::sign_document(repo_key(), body);
  return load_repository_at(body, sig, config, allow, now);
}

// ---------------------------------------------------------------- document checks

struct DocCase {
  // This also becomes part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  const char* name;
  std::function<void(Json&)> change;
  std::optional<Error::Code> expected;  // nullopt: loads
  // Set by the one case that moves the clock close to the largest 64-bit value.
  std::int64_t now = NOW;
};

class DocumentChecks : public ::testing::TestWithParam<DocCase> {};

// Each row gets a fresh document, so a change made for one row cannot leak into the next.
TEST_P(DocumentChecks, GiveThePartsCode) {
  const auto& c = GetParam();
  Json doc = document_json();
  c.change(doc);
  auto r = load_signed(kelvane_base::json::dump_compact(doc), user_config(), c.now);
  if (!c.expected) {
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->trust, Trust::Verified);
  } else {
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
  }
}

// Replaces the list instead of adding to it. With n = 0 the key stays present with an empty array,
// which is valid, whereas a missing field would be unreadable.
void set_products(Json& d, int n) {
  d["products"] = Json::array();
  for (int i = 0; i < n; ++i) d["products"].push_back(product_json(i));
}

// Limits come in pairs, the last accepted value and the first refused one. The codes follow a
// pattern: a wrong type or a missing field is Unreadable, a value that breaks a rule is
// InvalidRelease, and a bad address is InvalidUrl. The schema number 4294967297 is 2^32 + 1, which
// would turn into a valid 1 if it were cut to 32 bits.
const DocCase doc_cases[] = {
    {"valid", [](Json&) {}, std::nullopt},
    {"expires_now", [](Json& d) { d["expires"] = NOW; }, Error::Expired},
    {"expires_next_second", [](Json& d) { d["expires"] = NOW + 1; }, std::nullopt},
    {"created_300_ahead", [](Json& d) { d["created"] = NOW + 300; }, std::nullopt},
    {"created_301_ahead", [](Json& d) { d["created"] = NOW + 301; }, Error::FromFuture},
    {"created_equals_expires",
     [](Json& d) {
       // Both times lie 100 seconds ahead, inside the 300 seconds allowed for created and not yet
       // expired, so only the rule that created comes before expires can refuse this.
       d["created"] = NOW + 100;
       d["expires"] = NOW + 100;
     },
     Error::InvalidRelease},
    {"created_negative", [](Json& d) { d["created"] = -1; }, Error::InvalidRelease},
    {"schema_2_and_expired",
     [](Json& d) {
       // The document has two faults, and the expected code shows that the schema number is judged
       // before the dates.
       d["schema"] = 2;
       d["expires"] = NOW - 5;
     },
     Error::Unsupported},
    {"schema_beyond_u32", [](Json& d) { d["schema"] = 4294967297ull; }, Error::Unreadable},
    {"now_near_i64_max_saturates",
     [](Json& d) {
       // With now at INT64_MAX - 100, adding the 300 seconds of tolerance passes the end of the
       // type. The sum has to stop at the maximum; if it wrapped to a negative number, this
       // created time, only 90 seconds ahead, would count as from the future.
       d["created"] = INT64_MAX - 10;
       d["expires"] = INT64_MAX;
     },
     std::nullopt, INT64_MAX - 100},
    {"512_products", [](Json& d) { set_products(d, 512); }, std::nullopt},
    {"513_products", [](Json& d) { set_products(d, 513); }, Error::InvalidRelease},
    {"no_products", [](Json& d) { set_products(d, 0); }, std::nullopt},
    {"duplicate_app_id",
     [](Json& d) { d["products"][1]["app_id"] = d["products"][0]["app_id"]; }, Error::InvalidRelease},
    {"duplicate_id", [](Json& d) { d["products"][1]["id"] = "app-0"; }, Error::InvalidRelease},
    {"empty_display_name", [](Json& d) { d["products"][0]["display_name"] = ""; }, std::nullopt},
    {"blank_display_name", [](Json& d) { d["products"][0]["display_name"] = "   "; },
     Error::InvalidRelease},
    {"null_display_name", [](Json& d) { d["products"][0]["display_name"] = nullptr; },
     Error::Unreadable},
    {"name_64_arabic", [](Json& d) { d["products"][0]["name"] = arabic_letters(64); }, std::nullopt},
    {"name_65_arabic", [](Json& d) { d["products"][0]["name"] = arabic_letters(65); },
     Error::InvalidRelease},
    {"name_with_control", [](Json& d) { d["products"][0]["name"] = "A\x7f"; }, Error::InvalidRelease},
    {"name_with_c1_control", [](Json& d) { d["products"][0]["name"] = "A\xC2\x85"; },
     Error::InvalidRelease},
    {"blank_after_unicode_trim", [](Json& d) { d["publisher"] = "\xE3\x80\x80"; },
     Error::InvalidRelease},
    {"repository_id_upper_case", [](Json& d) { d["id"] = "Example"; }, Error::InvalidRelease},
    {"product_id_65_chars", [](Json& d) { d["products"][0]["id"] = std::string(65, 'a'); },
     Error::InvalidRelease},
    {"app_id_with_slash", [](Json& d) { d["products"][0]["app_id"] = "com/evil"; },
     Error::InvalidRelease},
    {"tagline_ar_1025", [](Json& d) { d["products"][0]["tagline"]["ar"] = std::string(1025, 'x'); },
     Error::InvalidRelease},
    {"status_65", [](Json& d) { d["products"][0]["status"] = std::string(65, 'x'); },
     Error::InvalidRelease},
    {"icon_size_0", [](Json& d) { d["products"][0]["icon"]["size"] = 0; }, Error::InvalidRelease},
    {"icon_size_limit", [](Json& d) { d["products"][0]["icon"]["size"] = 262144; }, std::nullopt},
    {"icon_size_over", [](Json& d) { d["products"][0]["icon"]["size"] = 262145; },
     Error::InvalidRelease},
    {"icon_size_float", [](Json& d) { d["products"][0]["icon"]["size"] = 579.0; },
     Error::Unreadable},
    {"icon_sha_63", [](Json& d) { d["products"][0]["icon"]["sha256"] = std::string(63, 'a'); },
     Error::InvalidRelease},
    {"icon_sha_upper", [](Json& d) { d["products"][0]["icon"]["sha256"] = std::string(64, 'F'); },
     std::nullopt},
    {"icon_sha_g", [](Json& d) { d["products"][0]["icon"]["sha256"] = std::string(63, 'a') + "g"; },
     Error::InvalidRelease},
    {"icon_upper_png",
     [](Json& d) { d["products"][0]["icon"]["url"] = "https://repo.example/ICON.PNG"; },
     std::nullopt},
    {"icon_png_query",
     [](Json& d) { d["products"][0]["icon"]["url"] = "https://repo.example/icon.png?x=1"; },
     Error::InvalidUrl},
    {"icon_gif", [](Json& d) { d["products"][0]["icon"]["url"] = "https://repo.example/icon.gif"; },
     Error::InvalidUrl},
    {"icon_bad_url_before_sha",
     [](Json& d) {
       // Address and digest are both bad here, and the code reported is the one for the digest, so
       // the digest is checked before the address.
       d["products"][0]["icon"]["url"] = "http://repo.example/icon.png";
       d["products"][0]["icon"]["sha256"] = "x";
     },
     Error::InvalidRelease},
    {"page_plain_http", [](Json& d) { d["products"][0]["page"]["ar"] = "http://repo.example/"; },
     Error::InvalidUrl},
    {"wrenfold_bad_catalog",
     [](Json& d) {
       // The index address is valid and only the catalog is not, which shows that this source type
       // has both of its addresses checked.
       d["products"][0]["source"] = {{"type", "wrenfold-catalog"},
                                     {"index", "https://t.example/index.json"},
                                     {"catalog", "ftp://t.example/catalog.json"}};
     },
     Error::InvalidUrl},
    {"unsupported_source_unchecked",
     [](Json& d) { d["products"][0]["source"] = {{"type", "Orvik-Channel"}, {"index", "not a url"}}; },
     std::nullopt},
    {"source_without_index", [](Json& d) { d["products"][0]["source"] = {{"type", "orvik-channel"}}; },
     Error::Unreadable},
    {"order_out_of_i32", [](Json& d) { d["products"][0]["order"] = 2147483648ll; }, Error::Unreadable},
    {"missing_publisher", [](Json& d) { d.erase("publisher"); }, Error::Unreadable},
    {"unknown_keys_skipped",
     [](Json& d) {
       // Extra members are skipped at the top level and inside a product. A repo_id written in the
       // document has no effect on reading; the loader sets that field from the document's own id.
       d["extra"] = Json{{"a", {1, 2, 3}}};
       d["products"][0]["repo_id"] = "other";
     },
     std::nullopt},
    {"document_as_array",
     [](Json& d) {
       // A record may also be written as an array of its values in field order. The array is built
       // completely before d is replaced, because the loop is still walking over d.
       Json a = Json::array();
       for (auto& [k, v] : d.items()) a.push_back(v);
       d = a;
     },
     std::nullopt},
    {"document_short_array",
     [](Json& d) {
       Json a = Json::array();
       for (auto& [k, v] : d.items()) a.push_back(v);
       // Drops the last value, the product list. The array form has no names to tell what is
       // missing, so a short array is refused as a whole.
       a.erase(a.size() - 1);
       d = a;
     },
     Error::Unreadable},
};

INSTANTIATE_TEST_SUITE_P(Table, DocumentChecks, ::testing::ValuesIn(doc_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepositoryDocument, ProductsCarryTheDocumentsId) {
  // The empty id in the configuration stands for a repository whose id is not known yet, so the
  // document's id is taken over.
  auto r = load_signed(kelvane_base::json::dump_compact(document_json()), user_config(""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->document.id, "example");
  ASSERT_EQ(r->document.products.size(), 2u);
  for (const auto& p : r->document.products) {
    // The id is not part of the product's JSON; it is copied from the document, and merge_products
    // later uses it to keep products of different repositories apart.
    EXPECT_EQ(p.repo_id, "example");
    EXPECT_FALSE(p.kept_installed);
    EXPECT_FALSE(p.icon_file);
  }
  // Once the configuration names an id, a document with another id is refused even though its
  // signature is good.
  auto other = load_signed(kelvane_base::json::dump_compact(document_json()), user_config("other"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), Error(Error::InvalidRelease));
}

TEST(RepositoryDocument, SignatureAndSizeRulesComeFirst) {
  const std::string body = kelvane_base::json::dump_compact(document_json());
  const std::string good_sig = feed_test::sign_document(repo_key(), body);
  // A well-formed signature over the same body, made with a key that the configuration does not
  // name.
  const std::string wrong_sig = feed_test::sign_document(feed_test::ed25519_key(9), body);

  struct Case {
    const char* name;
    std::string body;
    // Empty means that no signature was delivered at all, which is a different case from one that
    // does not verify.
    std::optional<std::string> sig;
    RepositoryConfig config;
    // This permits a missing signature and nothing more: with it set, a signature that is present
    // but wrong still ends in BadSignature.
    bool allow;
    std::optional<Error::Code> expected;
    // Compared only when the case loads. A good signature gives Verified even if unsigned
    // documents are allowed.
    Trust trust = Trust::Verified;
  };
  auto bad_key = user_config();
  // 44 characters of canonical Base64 for 32 bytes that are no curve point.
  bad_key.public_key = kelvane_base::base64::encode(
      from_hex("0200000000000000000000000000000000000000000000000000000000000000"));
  // Carries a bad address and a bad key together, so that the code returned tells which of the two
  // is checked first.
  auto bad_url_and_key = bad_key;
  bad_url_and_key.url = "https://user@repo.example/repo.json";
  auto core_bad = core_repository();
  // Replaces one character by a different one whatever it was before, so the key keeps its length
  // but no longer equals the built-in key.
  core_bad.public_key[10] = core_bad.public_key[10] == 'A' ? 'B' : 'A';
  auto core_wrong_id = core_repository();
  // The entry keeps its core flag and the built-in key, so the id alone causes the refusal.
  core_wrong_id.id = "orvik2";

  // Spaces after the JSON value are legal, so the body can be brought to exactly the size limit
  // and still parse. It needs its own signature, because the padding is part of the signed bytes.
  std::string padded = body + std::string(MAX_DOCUMENT_BYTES - body.size(), ' ');
  std::string padded_sig = feed_test::sign_document(repo_key(), padded);
  // The signature text tolerates trailing spaces too, which lets it reach its own limit exactly;
  // one more space gives TooLarge.
  std::string big_sig = padded_sig + std::string(MAX_SIGNATURE_BYTES - padded_sig.size(), ' ');

  // The rows also fix the order of checks. A body that is no JSON but has no signature gives
  // Unsigned, so nothing is parsed before the signature is settled. The body over the limit comes
  // with a signature that does not cover it, yet gives TooLarge, so size is tested before the
  // signature.
  const Case cases[] = {
      {"no_signature", "not json at all", std::nullopt, user_config(), false, Error::Unsigned},
      {"no_signature_allowed", body, std::nullopt, user_config(), true, std::nullopt,
       Trust::AllowedUnsigned},
      {"wrong_signature_allowed", body, wrong_sig, user_config(), true, Error::BadSignature},
      {"signed_and_allowed", body, good_sig, user_config(), true, std::nullopt, Trust::Verified},
      {"body_at_limit", padded, big_sig, user_config(), false, std::nullopt},
      {"body_over_limit", padded + " ", padded_sig, user_config(), false, Error::TooLarge},
      {"signature_over_limit", padded, big_sig + " ", user_config(), false, Error::TooLarge},
      {"trailing_junk", body + "x", feed_test::sign_document(repo_key(), body + "x"), user_config(),
       false, Error::Unreadable},
      {"duplicate_key", "{\"schema\":1,\"schema\":1}",
       feed_test::sign_document(repo_key(), "{\"schema\":1,\"schema\":1}"), user_config(), false,
       Error::Unreadable},
      {"bad_user_key", body, good_sig, bad_key, false, Error::InvalidRelease},
      {"bad_url_before_key", body, good_sig, bad_url_and_key, false, Error::InvalidUrl},
      {"core_key_one_char_off", body, good_sig, core_bad, true, Error::InvalidRelease},
      {"core_wrong_id", body, good_sig, core_wrong_id, true, Error::InvalidRelease},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> sig;
    // The view points into the string held by the case, which outlives the call.
    if (c.sig) sig = *c.sig;
    auto r = load_repository_at(c.body, sig, c.config, c.allow, NOW);
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(r->trust, c.trust) << c.name;
    }
  }
}

TEST(RepositoryDocument, CoreEntryVerifiesWithTheBuiltInKey) {
  // Unsigned under the test switch: the key choice passes for the built-in
  // key, and the core repository's own id must match the document.
  Json doc = document_json();
  // The core configuration carries the id "orvik", so the sample document with its id "example"
  // would be refused before trust could be looked at.
  doc["id"] = "orvik";
  auto r = load_repository_at(kelvane_base::json::dump_compact(doc), std::nullopt,
                              core_repository(), true, NOW);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->trust, Trust::AllowedUnsigned);
  // A document signed by another key never verifies against the core key.
  const std::string body = kelvane_base::json::dump_compact(doc);
  // Unsigned documents are allowed in this call as well. A signature that does not verify must
  // still not be treated like a missing one.
  auto forged = load_repository_at(body, feed_test::sign_document(repo_key(), body),
                                   core_repository(), true, NOW);
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error(), Error(Error::BadSignature));
}

// ---------------------------------------------------------------- product records

TEST(ProductRecords, ReadingTable) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // Says whether the record can be read, which is less than being valid: limits on lengths,
    // sizes and addresses belong to loading a document and are not tested here.
    bool reads;
    // Left empty where it is enough that the record reads.
    std::function<void(const RepositoryProduct&)> check = nullptr;
  };
  // Numbers must be written as integers: 5.79e2 equals 579 but is refused. An unknown source type,
  // or a known one in another case, reads as Unsupported whatever its other members are, while a
  // type that is missing or not text makes the whole list fail.
  const Case cases[] = {
      {"no_display_name", [](Json& p) { p.erase("display_name"); }, true,
       [](const RepositoryProduct& r) { EXPECT_EQ(r.display_name, ""); }},
      {"extra_repo_id", [](Json& p) { p["repo_id"] = "x"; }, true,
       [](const RepositoryProduct& r) { EXPECT_EQ(r.repo_id, ""); }},
      {"order_negative", [](Json& p) { p["order"] = -5; }, true,
       [](const RepositoryProduct& r) { EXPECT_EQ(r.order, -5); }},
      {"order_i32_min", [](Json& p) { p["order"] = -2147483648ll; }, true, nullptr},
      {"order_below_i32", [](Json& p) { p["order"] = -2147483649ll; }, false},
      {"size_integer", [](Json& p) { p["icon"]["size"] = 579; }, true,
       [](const RepositoryProduct& r) { EXPECT_EQ(r.icon.size, 579u); }},
      {"size_exponent", [](Json& p) { p["icon"]["size"] = 5.79e2; }, false},
      {"localized_third_key", [](Json& p) { p["category"]["fr"] = "Outils"; }, true, nullptr},
      {"localized_without_ar", [](Json& p) { p["category"].erase("ar"); }, false},
      {"name_null", [](Json& p) { p["name"] = nullptr; }, false},
      {"tag_other_case", [](Json& p) { p["source"]["type"] = "Orvik-Channel"; }, true,
       [](const RepositoryProduct& r) { EXPECT_TRUE(std::holds_alternative<Unsupported>(r.source)); }},
      {"type_after_index",
       [](Json& p) { p["source"] = Json{{"index", "https://i.example/"}, {"type", "orvik-channel"}}; },
       true,
       [](const RepositoryProduct& r) {
         // The tag came after the index in this record, so the reader must find the type first and
         // then interpret the other members, whatever their order.
         ASSERT_TRUE(std::holds_alternative<OrvikChannel>(r.source));
         EXPECT_EQ(std::get<OrvikChannel>(r.source).index, "https://i.example/");
       }},
      {"unknown_tag_any_members", [](Json& p) { p["source"] = Json{{"type", "x"}, {"a", {1}}}; }, true,
       nullptr},
      {"tag_not_text", [](Json& p) { p["source"] = Json{{"type", 1}}; }, false},
      {"no_tag", [](Json& p) { p["source"] = Json{{"index", "https://i.example/"}}; }, false},
      {"wrenfold_without_catalog",
       [](Json& p) { p["source"] = Json{{"type", "wrenfold-catalog"}, {"index", "https://i/"}}; }, false},
      {"record_as_array",
       [](Json& p) {
         // Builds the positional form by hand, since product_json has neither all the fields nor a
         // promise about their order.
         Json a = Json::array();
         // This is the field order that the array form relies on. The display_name comes third and
         // has to be given a value here, because an array cannot leave out a field in the middle.
         for (auto key : {"id", "name", "display_name", "app_id", "category", "tagline", "icon",
                          "page", "status", "stage", "order", "source"})
           a.push_back(key == std::string("display_name") ? Json("Shown") : p[key]);
         p = a;
       },
       true, [](const RepositoryProduct& r) { EXPECT_EQ(r.display_name, "Shown"); }},
      {"source_as_array", [](Json& p) { p["source"] = Json{"orvik-channel", "https://i.example/"}; },
       true, [](const RepositoryProduct& r) { EXPECT_TRUE(std::holds_alternative<OrvikChannel>(r.source)); }},
  };
  for (const auto& c : cases) {
    Json p = product_json(1);
    c.change(p);
    // The reader takes a list, so the single record is wrapped in an array. When the record itself
    // is an array, this gives an array inside an array.
    auto text = kelvane_base::json::dump_compact(Json::array({p}));
    // Goes through text and the strict parser, so that number forms such as 5.79e2 reach the
    // reader the way they would from a real document.
    auto parsed = kelvane_base::json::parse_strict(text);
    ASSERT_TRUE(parsed.ok()) << c.name;
    auto list = read_products(*parsed);
    // Stops the test on a mismatch, because the check below needs the first product of a list that
    // was read.
    ASSERT_EQ(list.ok(), c.reads) << c.name << (list.ok() ? "" : ": " + list.error());
    if (list.ok() && c.check) c.check(list->front());
  }
  // A "type" key given twice never reaches the record reader.
  EXPECT_FALSE(kelvane_base::json::parse_strict(
                   R"({"type":"orvik-channel","type":"orvik-channel","index":"https://i/"})")
                   .ok());
}

TEST(ProductRecords, CompactFormReadsBack) {
  // Two products are used so that one keeps its channel source and the other can be turned into an
  // unsupported one.
  auto parsed = kelvane_base::json::parse_strict(
      kelvane_base::json::dump_compact(Json::array({product_json(1), product_json(2)})));
  ASSERT_TRUE(parsed.ok());
  auto list = read_products(*parsed);
  ASSERT_TRUE(list.ok());
  (*list)[1].source = Unsupported{};
  // The written form includes display_name even when it is empty. An unsupported source is written
  // with the tag "Unsupported"; that is no known type either, so reading it gives Unsupported
  // again and the round trip holds.
  const std::string written = write_products_compact(*list);
  EXPECT_TRUE(written.starts_with(R"([{"id":"app-1","name":"App 1","display_name":"","app_id")"))
      << written;
  EXPECT_NE(written.find(R"("source":{"type":"Unsupported"})"), std::string::npos) << written;
  auto again = read_products(*kelvane_base::json::parse_strict(written));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *list);
}

// ---------------------------------------------------------------- icons

TEST(RepositoryIcon, VerifyIconTable) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the file";
  const std::string svg = "not really svg";
  // Size and digest are computed from the bytes unless a digest is passed, so an icon made here
  // can be refused only for its content, its length or the digest that was passed.
  auto icon = [](std::string url, const std::string& bytes, std::string sha = {}) {
    return RepositoryIcon{std::move(url), sha.empty() ? kelvane_base::sha256_hex(bytes) : sha,
                          bytes.size()};
  };
  // One byte short of the eight-byte PNG signature. A check that compared just the bytes at hand
  // would let it through.
  const std::string seven = png.substr(0, 7);
  std::string upper_sha = kelvane_base::sha256_hex(png);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& ch : upper_sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // One byte over the limit. The declared size matches it and the digest is wrong, yet TooLarge is
  // expected, so the limit is tested before either of them.
  const std::string too_big(MAX_ICON_BYTES + 1, 'x');
  struct Case {
    const char* name;
    RepositoryIcon icon;
    std::string bytes;
    std::optional<Error::Code> expected;
  } cases[] = {
      {"png", icon("https://r.example/a.png", png), png, std::nullopt},
      {"png_upper_suffix", icon("https://r.example/a.PNG", png), png, std::nullopt},
      {"svg_content_unchecked", icon("https://r.example/a.svg", svg), svg, std::nullopt},
      {"png_seven_bytes", icon("https://r.example/a.png", seven), seven, Error::InvalidRelease},
      {"png_wrong_magic", icon("https://r.example/a.png", svg), svg, Error::InvalidRelease},
      {"upper_case_digest", icon("https://r.example/a.png", png, upper_sha), png, std::nullopt},
      {"size_differs", RepositoryIcon{"https://r.example/a.png", kelvane_base::sha256_hex(png), 3},
       png, Error::SizeMismatch},
      {"digest_differs", icon("https://r.example/a.png", png, std::string(64, '0')), png,
       Error::DigestMismatch},
      {"over_limit_before_size",
       RepositoryIcon{"https://r.example/a.png", std::string(64, '0'), MAX_ICON_BYTES + 1},
       too_big, Error::TooLarge},
  };
  // For a PNG address the first bytes must be the PNG signature; for an SVG address the content is
  // not looked at, and size and digest are what count.
  for (const auto& c : cases) {
    auto r = verify_icon(c.icon, c.bytes);
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), Error(*c.expected)) << c.name;
    } else {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    }
  }
}

TEST(RepositoryIcon, FileNameComesFromTheCheckedDigestOnly) {
  // The path in the address has no influence; only its suffix is used, in lower case, after the
  // lower-case digest.
  EXPECT_EQ(icon_file_name({"https://r.example/../../x.PNG", std::string(64, 'A'), 1}),
            std::string(64, 'a') + ".png");
  EXPECT_EQ(icon_file_name({"https://r.example/i.svg", std::string(64, '0'), 1}),
            std::string(64, '0') + ".svg");
  // A digest that is not 64 hex digits gives no name at all, so text such as "../" cannot get from
  // a document into a file path. An unknown suffix is refused in the same way.
  EXPECT_FALSE(icon_file_name({"https://r.example/i.svg", "../../etc/passwd", 1}));
  EXPECT_FALSE(icon_file_name({"https://r.example/i.gif", std::string(64, '0'), 1}));
}

// ---------------------------------------------------------------- keys

TEST(AddedKey, AcceptsCurvePointsIncludingSmallOrder) {
  // The order matters: the four ordinary keys come first and the small-order points start at index
  // 4, which the libsodium check at the end reads.
  const char* points[] = {
      // RFC 8032 section 7.1, tests 1 to 3 and the 1024-byte test.
      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
      "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
      "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
      "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
      // The eight points of small order in canonical form.
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
  };
  // Libsodium has to be initialised before use. It returns 0 the first time, 1 if that was already
  // done and a negative number on failure, hence the test for at least 0.
  ASSERT_GE(sodium_init(), 0);
  for (const char* hex : points) {
    const std::string raw = from_hex(hex);
    EXPECT_TRUE(valid_added_key(kelvane_base::base64::encode(raw))) << hex;
  }
  // libsodium refuses the small-order ones; that is the difference we want.
  EXPECT_FALSE(crypto_core_ed25519_is_valid_point(
      reinterpret_cast<const unsigned char*>(from_hex(points[4]).data())));
}

TEST(AddedKey, RefusesWhatIsNotACanonicalPoint) {
  // The value y = 2, for which the curve has no matching x. The same bytes serve as the bad user
  // key in the document tests.
  const std::string y2 = from_hex("0200000000000000000000000000000000000000000000000000000000000000");
  // y = p and y = p + 1: not field elements in canonical form.
  const std::string y_p = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Reduced modulo p these two would be 0 and 1, and both of those are accepted above in their
  // canonical form. They are refused here for the way they are written.
  const std::string y_p1 = from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // x = 0 with the sign bit set.
  const std::string neg_zero = from_hex("0100000000000000000000000000000000000000000000000000000000000080");
  // A valid key, accepted in the test above, so the text variants below fail only because of the
  // damage done to their Base64.
  const std::string rfc1 = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::string b64 = kelvane_base::base64::encode(rfc1);
  std::string stray_bits = b64;
  // 32 bytes fill 43 characters and one "=". Those 43 characters hold 258 bits, so the last one
  // has two spare bits that must be zero. Here it is "o" with the value 40 and becomes "p" with
  // 41, which sets a spare bit without changing the decoded bytes.
  stray_bits[42] = static_cast<char>(stray_bits[42] + 1);  // non-zero trailing bits
  const std::string cases[] = {
      kelvane_base::base64::encode(y2),
      kelvane_base::base64::encode(y_p),
      kelvane_base::base64::encode(y_p1),
      kelvane_base::base64::encode(neg_zero),
      kelvane_base::base64::encode(std::string(31, '\x01')) + "",  // 44 chars, "=" padding, 31 bytes
      b64.substr(0, 43),                                            // no padding
      " " + b64.substr(1),
      stray_bits,
      "",
      b64 + "A",
  };
  // 31 bytes also encode to 44 characters, so the length of the text alone cannot tell a key of
  // the right size; the decoded length has to be checked.
  EXPECT_EQ(kelvane_base::base64::encode(std::string(31, '\x01')).size(), 44u);
  for (const auto& c : cases) EXPECT_FALSE(valid_added_key(c)) << c;
}

TEST(AddedKey, AgreesWithLibsodiumOnRandomBytes) {
  ASSERT_GE(sodium_init(), 0);
  // The seed fixes the plain random bytes. The points drawn by libsodium in even rounds do not
  // depend on it and differ from run to run.
  std::mt19937 rng(42);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    unsigned char raw[32];
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    // Even rounds overwrite the bytes with a real curve point, so valid keys are well covered; odd
    // rounds keep arbitrary bytes.
    if (i % 2 == 0) crypto_core_ed25519_random(raw);
    const std::string bytes(reinterpret_cast<char*>(raw), 32);
    const bool ours = valid_added_key(kelvane_base::base64::encode(bytes));
    // Every point libsodium takes is a point for us too.
    if (crypto_core_ed25519_is_valid_point(raw)) {
      // This is checked in one direction only, since small-order points are accepted here and
      // refused by libsodium.
      EXPECT_TRUE(ours) << i;
    }
    // Counts the accepted keys. The 200 even rounds should all pass and about half of the 200 odd
    // ones, so about 300 is expected, and the limits below leave wide room around that.
    accepted += ours;
  }
  // About half of random y values are on the curve.
  EXPECT_GT(accepted, 250);
  EXPECT_LT(accepted, 380);
}

// ---------------------------------------------------------------- addresses

TEST(ValidUrl, Table) {
  struct Case {
    // Some literals are split, as in "\xA0" "b", because a hex escape would otherwise swallow the
    // b as a further digit.
    std::string url;
    bool strict, loopback;  // expected without / with allow_loopback_http
  } cases[] = {
      {"https://repo.example/path/doc.json", true, true},
      {"https://repo.example", true, true},
      {"https://repo.example:8443/x", true, true},
      {"HTTPS://REPO.EXAMPLE/x", true, true},
      {"http://localhost/x", false, true},
      {"http://localhost:8080/x", false, true},
      {"http://127.0.0.1/x", false, true},
      {"http://[::1]:9000/x", false, true},
      {"http://LOCALHOST/x", false, true},
      {"http://127.1/x", false, true},
      {"http://repo.example/x", false, false},
      {"http://127.0.0.2/x", false, false},
      {"https://user@repo.example/x", false, false},
      {"https://user:pw@repo.example/x", false, false},
      {"https://:pw@repo.example/x", false, false},
      {"https://repo.example/x?a=1", false, false},
      {"https://repo.example/x?", false, false},
      {"https://repo.example/x#", false, false},
      {"https://repo.example/x#top", false, false},
      {" https://repo.example/x", false, false},
      {"https://repo.example/x ", false, false},
      {"https://repo.example/a\xC2\xA0" "b", false, false},
      {"https://repo.example/a\xE3\x80\x80" "b", false, false},
      {"https://repo.example/a\\b", false, false},
      {"https://repo.example/a\x01", false, false},
      {"ftp://repo.example/x", false, false},
      {"repo.example/x", false, false},
      {"https://", false, false},
      {"", false, false},
      {"https://h.example/" + std::string(2048 - 18, 'a'), true, true},
      {"https://h.example/" + std::string(2049 - 18, 'a'), false, false},
  };
  // Guards the row at index 29, whose prefix of 18 characters is filled up to exactly 2048. Rows
  // added above it shift the index.
  EXPECT_EQ(cases[29].url.size(), 2048u);
  for (const auto& c : cases) {
    EXPECT_EQ(valid_url(c.url, false), c.strict) << c.url;
    EXPECT_EQ(valid_url(c.url, true), c.loopback) << c.url;
  }
}

// The same six rules written against node's WHATWG URL parser, which we did
// not write, must give the same answers.
TEST(ValidUrl, AgreesWithNodesUrlParser) {
  // The comparison needs an installed node at this path, so without it the test is skipped and not
  // failed.
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "node is not available";
  const std::vector<std::string> inputs = {
      "https://repo.example/doc.json", "HTTPS://Repo.EXAMPLE:443/a", "https://repo.example:0443/",
      "http://LOCALHOST:8080/", "http://127.1/", "http://0x7f.0.0.1/", "http://2130706433/",
      "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "http://[::2]/", "http://localhost./",
      "https://@repo.example/", "https://:@repo.example/", "https://u:@repo.example/",
      "https://repo.example/a?", "https://repo.example/#",
      "https:///repo.example/x", "https://ex%41mple.com/", "https://bücher.example/",
      "https://xn--bcher-kva.example/", "https://repo.example:65536/", "https://[::1%25eth0]/",
      "https://a b.example/", "https://repo.example/%zz", "https://repo..example/",
      "https://repo.example/a/../b", "http://127.0.0.1:80/x", "https://1.2.3.4.5/",
      "https://300.1.1.1/", "file:///etc/passwd", "javascript:alert(1)", "//repo.example/",
  };
  // The process id keeps test runs that happen at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("valid-url-node-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // completely written before node starts.
    std::ofstream(dir / "in.json") << kelvane_base::json::dump_compact(Json(inputs));
    // The script looks for "?" and "#" in the raw text, because the parsed URL reports an empty
    // query like a missing one. It measures the 2048 limit in UTF-8 bytes, since a JavaScript
    // string's length counts UTF-16 units.
    std::ofstream(dir / "run.js") << R"JS(
const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const bad = /[\u0000-\u001f\u007f-\u009f\\]|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/u;
function valid(t, loop) {
  if (Buffer.byteLength(t, 'utf8') > 2048 || bad.test(t)) return false;
  let u; try { u = new URL(t); } catch (e) { return false; }
  const http = u.protocol === 'http:' && loop && ['localhost', '127.0.0.1', '[::1]'].includes(u.hostname);
  if (u.protocol !== 'https:' && !http) return false;
  return u.host !== '' && u.username === '' && u.password === '' && !t.includes('?') && !t.includes('#');
}
console.log(JSON.stringify(inputs.map(t => [valid(t, false), valid(t, true)])));
)JS";
  }
  // The quotes keep a temporary directory with spaces in its path together as one argument.
  const std::string cmd = "/usr/bin/node '" + (dir / "run.js").string() + "' '" +
                          (dir / "in.json").string() + "'";
  std::string out;
  // If node cannot be started, the output stays empty, and the assertion that the answers parse
  // ends the test.
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  // Removed before the first assertion on the answers, so a failing comparison leaves no files
  // behind.
  std::filesystem::remove_all(dir);
  // One known difference, from the shared parser: "https:host/x" without the
  // slashes is refused here, where WHATWG repairs it.
  EXPECT_FALSE(valid_url("https:repo.example/x", false));
  auto answers = kelvane_base::json::parse_strict(out);
  ASSERT_TRUE(answers.ok()) << out;
  // The loop below indexes both lists in step, so their lengths must agree first.
  ASSERT_EQ(answers->size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Each answer is a pair in the order the script builds it, first without and then with
    // loopback http.
    EXPECT_EQ(valid_url(inputs[i], false), (*answers)[i][0].get<bool>()) << inputs[i];
    EXPECT_EQ(valid_url(inputs[i], true), (*answers)[i][1].get<bool>()) << inputs[i] << " (loopback)";
  }
}

TEST(ChannelUrls, Table) {
  struct Case {
    const char* in;
    const char* base;
  } cases[] = {
      {"https://h.example/x/channel/beta/index.json", "https://h.example/x"},
      {"https://h.example/a/channel/b/channel/beta/index.json", "https://h.example/a/channel/b"},
      {"https://h.example:8443/feeds/index.json", "https://h.example:8443"},
      {"https://H.Example:443/feeds/index.json", "https://h.example"},
  };
  for (const auto& c : cases) {
    auto u = channel_urls(c.in, false);
    ASSERT_TRUE(u.ok()) << c.in;
    EXPECT_EQ(u->base, c.base) << c.in;
    // Unlike the base, the index address keeps the spelling it was given, and the signature
    // address is that same text with ".sig" added.
    EXPECT_EQ(u->index, c.in);
    EXPECT_EQ(u->signature, std::string(c.in) + ".sig");
  }
  // Allowing loopback http does not open plain http for other hosts.
  auto bad = channel_urls("http://h.example/channel/beta/index.json", true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error(Error::InvalidUrl));
  auto loop = channel_urls("http://127.0.0.1:8080/channel/beta/index.json", true);
  ASSERT_TRUE(loop.ok());
  EXPECT_EQ(loop->base, "http://127.0.0.1:8080");
}

// ---------------------------------------------------------------- configuration

RepositoryConfig entry(std::string id, std::string url) {
  RepositoryConfig c;
  c.id = std::move(id);
  c.url = std::move(url);
  c.public_key = repo_key().public_b64();
  return c;
}

std::vector<std::string> ids(const std::vector<RepositoryConfig>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

TEST(CoreRepository, HasTheBuiltInValues) {
  const auto c = core_repository();
  EXPECT_EQ(c.id, "orvik");
  EXPECT_EQ(c.name.en, "Orvik repository");
  EXPECT_EQ(c.name.ar, "مستودع Orvik");
  EXPECT_TRUE(c.url.starts_with("https://"));
  EXPECT_TRUE(c.url.ends_with("/repo/orvik.json"));
  EXPECT_EQ(c.public_key, kelvane_build::builtin_public_key);
  // Longer than the 44 characters of an added key, so the built-in key cannot be put through the
  // same length rule as a user's key.
  EXPECT_EQ(c.public_key.size(), 88u);
  EXPECT_TRUE(c.enabled && c.core);
  // The state before any refresh. The tests below rely on these defaults to tell a fresh core
  // entry from a stored one.
  EXPECT_EQ(c.status, RepositoryStatus::Offline);
  EXPECT_FALSE(c.last_refresh);
  EXPECT_TRUE(valid_url(c.url, false));
}

TEST(NormalizeRepositories, Table) {
  const std::string core_url = core_repository_url();
  struct Case {
    const char* name;
    std::vector<RepositoryConfig> in;
    std::vector<std::string> ids;
  };
  std::vector<RepositoryConfig> twenty;
  // At most 16 entries remain: the core entry and the first 15 of the 20 user entries, r0 to r14.
  std::vector<std::string> first_fifteen{"orvik"};
  for (int i = 0; i < 20; ++i) {
    twenty.push_back(entry("r" + std::to_string(i), "https://r.example/" + std::to_string(i)));
    if (i < 15) first_fifteen.push_back("r" + std::to_string(i));
  }
  auto flagged_core = entry("mine", "https://m.example/");
  // A user entry that claims to be core is dropped entirely; the flag is not just cleared.
  flagged_core.core = true;
  auto disabled = entry("off", "https://off.example/");
  disabled.enabled = false;
  // The core entry is put first even into an empty list, and an entry that borrows its id or its
  // address does not survive beside it. In the row with the shared address, the first "b" is
  // dropped because "a" already has that address, but its id still counts as used, so the later
  // "b" with an address of its own goes as well.
  const Case cases[] = {
      {"empty", {}, {"orvik"}},
      {"orvik_other_address", {entry("orvik", "https://evil.example/")}, {"orvik"}},
      {"core_address_other_id", {entry("copy", core_url)}, {"orvik"}},
      {"bad_ids",
       {entry("Upper", "https://a.example/"), entry("under_score", "https://b.example/"),
        entry(std::string(65, 'a'), "https://c.example/"), entry("", "https://d.example/"),
        entry(std::string(64, 'a'), "https://e.example/")},
       {"orvik", std::string(64, 'a')}},
      {"same_id_first_stays",
       {entry("a", "https://a.example/"), entry("a", "https://a2.example/")},
       {"orvik", "a"}},
      {"same_address_drops_and_poisons_id",
       {entry("a", "https://a.example/"), entry("b", "https://a.example/"),
        entry("b", "https://b.example/")},
       {"orvik", "a"}},
      {"marked_core_dropped", {flagged_core}, {"orvik"}},
      {"twenty_user_entries", twenty, first_fifteen},
      {"disabled_kept", {disabled}, {"orvik", "off"}},
  };
  for (const auto& c : cases) {
    // Normalising changes the list in place, so it works on a copy of the constant case.
    auto list = c.in;
    normalize_repositories(list);
    EXPECT_EQ(ids(list), c.ids) << c.name;
    EXPECT_TRUE(list.front().core && list.front().enabled) << c.name;
    EXPECT_EQ(list.front().url, core_url) << c.name;
  }
  std::vector<RepositoryConfig> just_disabled{disabled};
  normalize_repositories(just_disabled);
  // Index 1, because the core entry was put in front. Normalising must not switch a repository
  // back on that the user has disabled.
  EXPECT_FALSE(just_disabled[1].enabled);
}

TEST(NormalizeRepositories, KeepsTheStoredCoreEntrysRefreshResults) {
  auto stored = core_repository();
  stored.name = {"Renamed", "اسم"};
  // The key and the enabled flag are restored from the built-in entry, whatever was stored. Name,
  // product count, last refresh, status and conflicts are results of earlier refreshes and are
  // kept.
  stored.public_key = "tampered";
  stored.enabled = false;
  stored.product_count = 7;
  stored.last_refresh = 123;
  stored.status = RepositoryStatus::Ok;
  stored.conflicts = {"x (y)"};
  // The core entry is stored second here to show that it is moved to the front.
  std::vector<RepositoryConfig> list{entry("a", "https://a.example/"), stored};
  normalize_repositories(list);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"orvik", "a"}));
  const auto& core = list.front();
  EXPECT_EQ(core.public_key, kelvane_build::builtin_public_key);
  EXPECT_TRUE(core.enabled);
  EXPECT_EQ(core.name.en, "Renamed");
  EXPECT_EQ(core.product_count, 7u);
  EXPECT_EQ(core.last_refresh, 123);
  EXPECT_EQ(core.status, RepositoryStatus::Ok);
  EXPECT_EQ(core.conflicts, std::vector<std::string>{"x (y)"});

  // The same entry under another address does not count as the core entry.
  stored.url = "https://elsewhere.example/repo/orvik.json";
  std::vector<RepositoryConfig> moved{stored};
  normalize_repositories(moved);
  // Nothing stored is carried over in this case, not even the name or the refresh results; the
  // list starts with a fresh core entry.
  EXPECT_EQ(moved.front(), core_repository());
}

TEST(RepositoryStatusText, NamesAndLabels) {
  struct Case {
    RepositoryStatus s;
    const char *name, *en, *ar;
  } cases[] = {
      {RepositoryStatus::Ok, "Ok", "OK", "محدّث"},
      {RepositoryStatus::OfflineCached, "OfflineCached", "Offline (cached)", "غير متصل (نسخة محفوظة)"},
      {RepositoryStatus::SignatureInvalid, "SignatureInvalid", "Signature not valid", "التوقيع غير صالح"},
      {RepositoryStatus::Expired, "Expired", "Expired", "منتهي الصلاحية"},
      {RepositoryStatus::Unsupported, "Unsupported", "Not supported by this Orvik Launcher version",
       "غير مدعوم في هذا الإصدار من Orvik Launcher"},
      {RepositoryStatus::Offline, "Offline", "Offline", "غير متصل"},
      {RepositoryStatus::Disabled, "Disabled", "Disabled", "معطّل"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_name(c.s), c.name);
    EXPECT_EQ(status_from_name(c.name), c.s);
    EXPECT_EQ(status_message(c.s, "en"), c.en);
    // Arabic is chosen for "ar" and for a tag such as "ar-SA". Other values, among them a lone
    // "a", an empty string and the upper-case "AR", fall back to English.
    EXPECT_EQ(status_message(c.s, "ar-SA"), c.ar);
    EXPECT_EQ(status_message(c.s, "ar"), c.ar);
    EXPECT_EQ(status_message(c.s, "a"), c.en);
    EXPECT_EQ(status_message(c.s, ""), c.en);
    EXPECT_EQ(status_message(c.s, "AR"), c.en);
  }
  // Names are compared exactly, so a stored name in another case is not recognised.
  EXPECT_FALSE(status_from_name("ok"));
}

// ---------------------------------------------------------------- settings text

TEST(RepositorySettingsText, WritesTheTenFieldsInOrder) {
  auto c = core_repository();
  c.last_refresh = 1700000000;
  c.conflicts = {"app (orvik)"};
  // The text is a storage format, so the field order and the spelling are fixed: an optional value
  // is wrapped in Some(...) and the status is a bare name without quotes. Address and key are
  // quoted from c itself, so the test does not repeat the built-in values.
  const std::string text = st::write(to_settings_value(c));
  EXPECT_EQ(text, "(id:\"orvik\",name:(en:\"Orvik repository\",ar:\"مستودع Orvik\"),url:" +
                      st::quote(c.url) + ",public_key:" + st::quote(c.public_key) +
                      ",enabled:true,core:true,product_count:0,last_refresh:Some(1700000000),"
                      "status:Offline,conflicts:[\"app (orvik)\"])");
}

TEST(RepositorySettingsText, RandomListsRoundTrip) {
  // A fixed seed, so a failing list comes back on the next run.
  std::mt19937_64 rng(5);
  // These cover what quoting has to handle: quotes, backslashes, line breaks, tabs, Arabic text
  // and the empty string. The modulus 8 in pick_text must match their number.
  const char* texts[] = {"", "a\"b", "\\", "مستودع", "x\ny", "\t", "محدّث", "https://r.example/"};
  auto pick_text = [&] { return std::string(texts[rng() % 8]); };
  for (int round = 0; round < 200; ++round) {
    std::vector<RepositoryConfig> list;
    // Gives lists of 0 to 4 entries, so the empty list is covered as well.
    for (int i = static_cast<int>(rng() % 5); i > 0; --i) {
      RepositoryConfig c;
      c.id = pick_text();
      c.name = {pick_text(), pick_text()};
      c.url = pick_text();
      c.public_key = pick_text();
      c.enabled = rng() % 2;
      c.core = rng() % 2;
      c.product_count = rng();
      // Large random values turn negative in the cast, so times before 1970 go through the round
      // trip too.
      if (rng() % 2) c.last_refresh = static_cast<std::int64_t>(rng());
      // The modulus matches the seven statuses in the table above and has to grow with them, or a
      // new status would not be covered.
      c.status = static_cast<RepositoryStatus>(rng() % 7);
      for (int j = static_cast<int>(rng() % 3); j > 0; --j) c.conflicts.push_back(pick_text());
      list.push_back(std::move(c));
    }
    const std::string text = write_settings_text(list);
    // Line breaks inside texts must be escaped, so the whole list stays on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto back = read_settings_text(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, list) << text;
  }
}

TEST(RepositorySettingsText, ReadingRules) {
  struct Case {
    const char* text;
    bool ok;
    // Given just for the rows that read; refused rows pass nullptr, and the loop does not call it
    // for them.
    std::function<void(const RepositoryConfig&)> check;
  } cases[] = {
      {"[(id:\"a\",url:\"https://a.example/\")]", true,
       [](const RepositoryConfig& c) {
         // Fields that are absent take their defaults, so an entry with just an id and an address
         // is enabled, not core and not yet refreshed.
         EXPECT_EQ(c.status, RepositoryStatus::Offline);
         EXPECT_TRUE(c.enabled);
         EXPECT_FALSE(c.core);
         EXPECT_EQ(c.name, Localized{});
         EXPECT_FALSE(c.last_refresh);
       }},
      {"[RepositoryConfig(status:Disabled,future_field:[1,(x:2)],last_refresh:Some(-5),)]", true,
       [](const RepositoryConfig& c) {
         EXPECT_EQ(c.status, RepositoryStatus::Disabled);
         EXPECT_EQ(c.last_refresh, -5);
       }},
      {"[(name:(en:\"E\",ar:\"ع\",fr:\"F\"))]", true,
       [](const RepositoryConfig& c) { EXPECT_EQ(c.name, (Localized{"E", "ع"})); }},
      {"[(status:Fine)]", false, nullptr},
      {"[(status:\"Ok\")]", false, nullptr},
      {"[(name:(en:\"E\"))]", false, nullptr},
      {"[(name:(en:\"E\",ar:\"x\",en:\"F\"))]", false, nullptr},
      {"[(id:\"a\",id:\"a\")]", false, nullptr},
      {"[(last_refresh:5)]", false, nullptr},
      {"[(product_count:-1)]", false, nullptr},
      {"[(enabled:\"true\")]", false, nullptr},
      {"[(conflicts:[1])]", false, nullptr},
      {"[Other(id:\"a\")]", false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = read_settings_text(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : ": " + r.error());
    if (r.ok()) {
      // Makes sure there is an entry before front() is used.
      ASSERT_EQ(r->size(), 1u);
      c.check(r->front());
    }
  }
  auto empty = read_settings_text("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// ---------------------------------------------------------------- merging

RepositoryProduct product(std::string id, std::int32_t order = 0, std::string repo = {}) {
  RepositoryProduct p;
  p.id = std::move(id);
  // Copied from p.id and not from the parameter, which has already been moved from.
  p.name = p.id;
  p.order = order;
  p.repo_id = std::move(repo);
  return p;
}

std::vector<std::string> merged_ids(const MergeResult& r) {
  std::vector<std::string> out;
  // Gives one short text per product: "old@gone*" is the product "old" from the repository "gone",
  // kept because it is installed.
  for (const auto& p : r.products) out.push_back(p.id + "@" + p.repo_id + (p.kept_installed ? "*" : ""));
  return out;
}

TEST(MergeProducts, Table) {
  auto named = product("a");
  // Has the same id as a product of repository "a" further down but another name, so the name
  // shows which of the two won.
  named.name = "from b";
  auto with_icon = product("old", 0, "gone");
  with_icon.icon_file = "/cache/gone/icon.png";
  struct Case {
    const char* name;
    // The result of an earlier merge. Its products count only if they are installed and no loaded
    // repository offers the same id.
    std::vector<RepositoryProduct> previous;
    // A list of pairs and not a map, because the order decides: the earlier repository wins a
    // shared id.
    std::vector<std::pair<std::string, std::vector<RepositoryProduct>>> loaded;
    std::set<std::string> installed;
    std::vector<std::string> ids;
    // Keyed by the repository that lost, with the id and the winner in the text: "x (a)" under "b"
    // means that b's x gave way to the one from a.
    std::map<std::string, std::vector<std::string>> conflicts;
  };
  // The result is sorted by order and then by id, so z with order -1 comes before the others and
  // "a" before "ab". A repository that repeats its own id conflicts with itself. A previous
  // product replaced by a loaded one is no conflict and gets no label.
  const Case cases[] = {
      {"nothing", {}, {}, {"a"}, {}, {}},
      {"earlier_repository_wins",
       {},
       {{"a", {product("x")}}, {"b", {named, product("x")}}},
       {},
       {"a@b", "x@a"},
       {{"b", {"x (a)"}}}},
      {"same_repository_twice", {}, {{"a", {product("x"), product("x")}}}, {}, {"x@a"}, {{"a", {"x (a)"}}}},
      {"previous_installed_kept",
       {with_icon, product("drop", 0, "gone")},
       {{"a", {product("x")}}},
       {"old"},
       {"old@gone*", "x@a"},
       {}},
      {"previous_without_installed", {product("old", 0, "gone")}, {}, {}, {}, {}},
      {"previous_replaced_without_label",
       {product("x", 0, "old")},
       {{"a", {product("x", 1)}}},
       {"x"},
       {"x@a"},
       {}},
      {"order_then_id",
       {},
       {{"a", {product("b", 0), product("ab", 0), product("a", 0), product("z", -1), product("c", 5)}}},
       {},
       {"z@a", "a@a", "ab@a", "b@a", "c@a"},
       {}},
  };
  for (const auto& c : cases) {
    auto r = merge_products(c.previous, c.loaded, c.installed);
    EXPECT_EQ(merged_ids(r), c.ids) << c.name;
    EXPECT_EQ(r.conflicts, c.conflicts) << c.name;
  }
  // The winner is taken whole; the icon file of a kept product survives.
  auto r = merge_products({with_icon}, {{"a", {product("a")}}, {"b", {named}}}, {"old"});
  EXPECT_EQ(r.products[0].name, "a");
  // Sorted by id, "old" comes after "a". Its cached icon path must stay, since no loaded
  // repository brings this product again.
  EXPECT_EQ(r.products[1].icon_file, with_icon.icon_file);
}

TEST(MergeProducts, CapAtFiveHundredTwelve) {
  std::vector<RepositoryProduct> full;
  // The first repository fills all 512 places alone, so nothing after it can be added.
  for (int i = 0; i < 512; ++i) full.push_back(product("p" + std::to_string(i)));
  // The second repository repeats two taken ids, then brings a new one, then
  // repeats another: only the leading conflicts are labelled.
  std::vector<RepositoryProduct> second{product("p1"), product("p2"), product("new"), product("p3")};
  // The previous product is installed, but it is considered after the loaded ones and finds no
  // place left. The limit holds even for installed products.
  auto r = merge_products({product("prev", 0, "gone")}, {{"a", full}, {"b", second}}, {"prev"});
  EXPECT_EQ(r.products.size(), 512u);
  // There is no label for p3, because it stands behind "new", the first product of this repository
  // that found no place.
  EXPECT_EQ(r.conflicts.at("b"), (std::vector<std::string>{"p1 (a)", "p2 (a)"}));
  for (const auto& p : r.products) {
    EXPECT_NE(p.id, "new");
    EXPECT_NE(p.id, "prev");
  }
}

}  // namespace
}  // namespace ov_launcher_feed::repositories
