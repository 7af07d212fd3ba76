/*
 * Pins down the text form of the settings record: what the writer emits, what the reader accepts
 * or refuses, and that the two undo each other. The default record is the common baseline.
 * Accepted texts are compared as whole records against the defaults plus a small edit, so a field
 * the text leaves out is checked as well. Refused texts are matched by a fragment of the error
 * message.
 */
#include "kelvane_launcher_ui/state/ov_settings_record.hpp"

#include "kelvane_build/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ov = kelvane_launcher_ui::ov_settings;
namespace repositories = ov_launcher_feed::repositories;
using ov::AutoCheck;
using ov::OvSettings;

namespace {

// The core repository's record as the settings text holds it, spelled out
// field by field rather than produced by the repository writer.
std::string core_record_text() {
  // Only the URL and the public key come from the build, so the expected text follows the build
  // settings. Field order, punctuation and enum spelling are fixed here, without spaces, because
  // the caller compares byte by byte.
  return std::string("(id:\"orvik\",name:(en:\"Orvik repository\",ar:\"مستودع Orvik\"),url:\"") +
         repositories::core_repository_url() + "\",public_key:\"" +
         std::string(kelvane_build::builtin_public_key) +
         "\",enabled:true,core:true,product_count:0,last_refresh:None,status:Offline,conflicts:[])";
}

// Supplies awkward values for the round trip: quotes inside a name that must be escaped, Arabic
// text, a count above zero, a status other than Offline and a list of conflicts.
repositories::RepositoryConfig user_repository() {
  repositories::RepositoryConfig r;
  r.id = "community";
  r.name = {"Community \"apps\"", "تطبيقات المجتمع"};
  r.url = "https://repo.example.org/repo.json";
  r.public_key = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  r.enabled = false;
  r.product_count = 7;
  // The core record holds None in this field, so a record with a value is needed to cover the
  // other form.
  r.last_refresh = 1'700'000'123;
  r.status = repositories::RepositoryStatus::SignatureInvalid;
  r.conflicts = {"Tamsel (community)", "Wrenfold (community)"};
  return r;
}

}  // namespace

TEST(OvSettingsDefaults, MatchTheTableWithExactlyTheCoreRepository) {
  const auto d = OvSettings::defaults();
  EXPECT_EQ(d.automatic_checks, AutoCheck::Daily);
  EXPECT_FALSE(d.keep_installers);
  EXPECT_FALSE(d.reduce_motion);
  // Stops the test on a wrong size, since the next lines read element 0.
  ASSERT_EQ(d.repositories.size(), 1u);
  EXPECT_EQ(d.repositories[0], repositories::core_repository());
  EXPECT_TRUE(d.repositories[0].core);
  EXPECT_TRUE(d.navigation_visible);
  EXPECT_EQ(d.navigation_width, 230);
  EXPECT_EQ(d.selected_navigation, "all");
  EXPECT_TRUE(d.seen_apps.empty());
  EXPECT_FALSE(d.seen_initialized);
  // A record built without arguments must equal defaults(), so it too starts with the core
  // repository and not with an empty list.
  EXPECT_EQ(OvSettings{}, d);
}

// The block opens with a bare parenthesis, without the struct name, and has no spaces or trailing
// commas. Reordering the fields in the writer breaks this comparison even though the reader would
// still accept the result.
TEST(OvSettingsWriter, DefaultBlockIsWrittenByteForByte) {
  EXPECT_EQ(OvSettings::defaults().serialize(),
            "(automatic_checks:Daily,keep_installers:false,reduce_motion:false,repositories:[" +
                core_record_text() +
                "],navigation_visible:true,navigation_width:230,selected_navigation:\"all\","
                "seen_apps:[],seen_initialized:false)");
}

TEST(OvSettingsWriter, SeenAppsAreWrittenInAscendingByteOrderWithoutRepeats) {
  auto s = OvSettings::deserialize(
      R"((seen_apps:["orvik:zeta","orvik:Alpha","orvik:zeta","community:b","orvik:\u{e9}t\u{e9}"]))");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_NE(s->serialize().find(
                R"(seen_apps:["community:b","orvik:Alpha","orvik:zeta","orvik:été"])"),
            std::string::npos)
      << s->serialize();
}

TEST(OvSettingsRecord, RoundTripKeepsEveryFieldAndTheRepositoryOrder) {
  // Every field of the record is moved away from its default below. A field that the writer or
  // reader dropped would come back as the default and fail the comparison.
  auto s = OvSettings::defaults();
  s.automatic_checks = AutoCheck::Weekly;
  s.keep_installers = true;
  s.reduce_motion = true;
  s.repositories.push_back(user_repository());
  auto second = user_repository();
  second.id = "alpha";
  second.url = "http://127.0.0.1:8080/repo.json";
  // A negative time has to survive, so the value cannot pass through an unsigned type.
  second.last_refresh = -1;
  second.conflicts.clear();
  s.repositories.push_back(second);
  s.navigation_visible = false;
  s.navigation_width = 65535;
  // The tab and the quotes only come back intact if the writer escapes them and the reader undoes
  // it.
  s.selected_navigation = "category:graphics\t\"x\"";
  s.seen_apps = {"orvik:tamsel", "community:b\n", "orvik:ä"};
  s.seen_initialized = true;

  const auto text = s.serialize();
  auto back = OvSettings::deserialize(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
  // Reading and writing again gives the same text, so loading and saving an unchanged record does
  // not alter it.
  EXPECT_EQ(back->serialize(), text);
  for (auto a : {AutoCheck::Off, AutoCheck::Daily, AutoCheck::Weekly}) {
    s.automatic_checks = a;
    auto r = OvSettings::deserialize(s.serialize());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->automatic_checks, a);
  }
}

TEST(OvSettingsRecord, CloneIsDeep) {
  auto s = OvSettings::defaults();
  s.seen_apps = {"orvik:a"};
  auto c = s.clone();
  EXPECT_EQ(c, s);
  // The changes go into a list nested inside a repository and into the set of seen apps. If the
  // clone shared either with its source, the last two checks would see the change.
  c.repositories[0].conflicts.push_back("x");
  c.seen_apps.insert("orvik:b");
  EXPECT_NE(c, s);
  EXPECT_TRUE(s.repositories[0].conflicts.empty());
  EXPECT_EQ(s.seen_apps.size(), 1u);
}

// The position in this array is the index the reader's key map must return, so the order matters.
// Nine is one past the last index and means "not a field". Case, a trailing space or camel case is
// enough to miss.
TEST(OvSettingsRecord, KeyMapIsExactAndSendsOtherKeysToNine) {
  const char* keys[] = {"automatic_checks",   "keep_installers",     "reduce_motion",
                        "repositories",       "navigation_visible",  "navigation_width",
                        "selected_navigation", "seen_apps",          "seen_initialized"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(OvSettings::key_index(keys[i]), i) << keys[i];
  for (const char* other : {"", "Seen_apps", "seen_apps ", "orvik", "automaticChecks"})
    EXPECT_EQ(OvSettings::key_index(other), 9u) << other;
}

TEST(OvSettingsReader, AcceptedBlocks) {
  struct Case {
    const char* text;
    std::function<void(OvSettings&)> expect;  // applied to the default block
  };
  // A missing list and an empty one differ: `()` keeps the core repository, while
  // `repositories:[]` leaves none. The struct name, surrounding whitespace and a trailing comma
  // are optional, fields may come in a different order, and unknown keys are skipped together with
  // their nested values.
  const Case cases[] = {
      {"()", [](OvSettings&) {}},
      {"OvSettings()", [](OvSettings&) {}},
      {" ( \n ) ", [](OvSettings&) {}},
      {"(repositories:[])", [](OvSettings& s) { s.repositories.clear(); }},
      {"(navigation_width:0)", [](OvSettings& s) { s.navigation_width = 0; }},
      {"(navigation_width:65535)", [](OvSettings& s) { s.navigation_width = 65535; }},
      {"(automatic_checks:Off,)", [](OvSettings& s) { s.automatic_checks = AutoCheck::Off; }},
      {"(seen_initialized:true,automatic_checks:Weekly)",
       [](OvSettings& s) {
         s.seen_initialized = true;
         s.automatic_checks = AutoCheck::Weekly;
       }},
      {R"((seen_apps:["b","a","b"]))", [](OvSettings& s) { s.seen_apps = {"a", "b"}; }},
      {R"((extra:[1,[2,(x:3,y:Some("z"))],{"k":V(1.5)}],keep_installers:true,Other:None))",
       [](OvSettings& s) { s.keep_installers = true; }},
      {R"((selected_navigation:"category:games",navigation_visible:false,reduce_motion:true))",
       [](OvSettings& s) {
         s.selected_navigation = "category:games";
         s.navigation_visible = false;
         s.reduce_motion = true;
       }},
      // Reading keeps a list as stored; normalising it is the window's job.
      {R"((repositories:[(id:"b",name:(en:"B",ar:"ب"),url:"https://b.example/r.json"),(id:"BAD!")]))",
       [](OvSettings& s) {
         s.repositories.clear();
         repositories::RepositoryConfig b;
         b.id = "b";
         b.name = {"B", "ب"};
         b.url = "https://b.example/r.json";
         s.repositories.push_back(b);
         // The text gives only an id, so the other fields must equal those of a freshly
         // constructed RepositoryConfig.
         repositories::RepositoryConfig bad;
         bad.id = "BAD!";
         s.repositories.push_back(bad);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto expected = OvSettings::defaults();
    c.expect(expected);
    auto r = OvSettings::deserialize(c.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, expected);
  }
}

TEST(OvSettingsReader, RejectedBlocks) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // Values are not converted between types: 1 is no boolean, and neither 230.0 nor a quoted 230 is
  // a width. The width ends at 65535, and 65536 is refused instead of wrapping to 0. A repeated
  // field is an error even when both values agree. A repository may omit its name, but a name that
  // is given needs both languages.
  const Case cases[] = {
      {"(seen_apps:[],seen_apps:[])", "duplicate field `seen_apps` in OvSettings"},
      {"(keep_installers:true,keep_installers:true)", "duplicate field `keep_installers`"},
      {"(automatic_checks:Hourly)", "unknown variant `Hourly`"},
      {"(automatic_checks:daily)", "`Off`, `Daily` or `Weekly`"},
      {"(automatic_checks:1)", "automatic_checks"},
      {"(automatic_checks:\"Daily\")", "automatic_checks"},
      {"(navigation_width:65536)", "navigation_width"},
      {"(navigation_width:70000)", "navigation_width"},
      {"(navigation_width:-1)", "navigation_width"},
      {"(navigation_width:230.0)", "navigation_width"},
      {"(navigation_width:\"230\")", "navigation_width"},
      {"(keep_installers:1)", "keep_installers"},
      {"(navigation_visible:\"true\")", "navigation_visible"},
      {"(selected_navigation:all)", "selected_navigation"},
      {"(seen_apps:[\"a\",1])", "seen_apps"},
      {"(seen_apps:\"a\")", "seen_apps"},
      {"(repositories:(id:\"x\"))", "sequence"},
      {R"((repositories:[(id:"x",name:(en:"X"))]))", "missing field `ar`"},
      {R"((repositories:[(status:Broken)]))", "unknown variant `Broken`"},
      {R"((repositories:[(id:"a",id:"b")]))", "duplicate field `id`"},
      {"Settings()", "expected struct OvSettings"},
      {"[]", "OvSettings"},
      {"(seen_initialized:true", "expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = OvSettings::deserialize(c.text);
    ASSERT_FALSE(r.ok());
    // The fragment may stand anywhere in the message, so the wording around it can change as long
    // as the named field or variant stays.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}
