/*
 * Pins the text form of the saved settings from both sides: the bytes written, the texts the
 * reader accepts or refuses, and the round trip between them. A default text spelled out by hand
 * and a record filled with awkward values serve as references, so writer and reader are not
 * checked only against each other. The store tests put a fake key-value storage behind the record
 * to see what reaches it and what happens when a record cannot be written. The remaining tests
 * cover defaults, enumeration numbers, key lookup and the labels shown to the user.
 */
#include "kelvane_launcher_ui/state/settings.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"

#include "kelvane_base/struct_text.hpp"
#include "kelvane_build/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace settings = kelvane_launcher_ui::settings;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace repositories = ov_launcher_feed::repositories;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_launcher_ui::ov_settings::AutoCheck;
using settings::CheckEvery;
using settings::Filter;
using settings::Settings;
using settings::SortKey;
using settings::ThemeChoice;
using settings::ViewMode;
using namespace std::string_literals;

namespace {

struct SettingsLabels : ::testing::Test {};

// Dereferences the lookup unchecked, so pass only codes that from_code knows. The unknown code
// "xx" in the label table goes to language_label as plain text and never through here.
Lang lang(std::string_view code) { return *Lang::from_code(code); }

// The core repository's record as the settings text holds it, spelled out
// field by field rather than produced by the repository writer.
std::string core_record_text() {
  // The address and the key come from the build, so the expectation follows whatever is
  // configured. The rest is fixed text: a field added to the written repository record has to be
  // added here by hand.
  return std::string("(id:\"orvik\",name:(en:\"Orvik repository\",ar:\"مستودع Orvik\"),url:\"") +
         repositories::core_repository_url() + "\",public_key:\"" +
         std::string(kelvane_build::builtin_public_key) +
         "\",enabled:true,core:true,product_count:0,last_refresh:None,status:Offline,conflicts:[])";
}

std::string default_text() {
  // Field order is part of the expectation. The writer test and both store tests compare against
  // this text, so a new or moved field in the written record has to be matched here.
  return "(orvik:(automatic_checks:Daily,keep_installers:false,reduce_motion:false,repositories:[" +
         core_record_text() +
         "],navigation_visible:true,navigation_width:230,selected_navigation:\"all\",seen_apps:[],"
         "seen_initialized:false),view:Grid,filter:All,sort:Suite,sort_descending:false,"
         "theme:System,language:\"auto\",close_to_tray:true,show_on_current_desktop:true,"
         "check_every:Hour,auto_update:false,notify:true,prereleases:false,preferred_kinds:[],"
         "dismissed_notices:[],notified:{},last_check:None,hidden:[])";
}

// Every field away from its default, texts that need escapes included.
Settings busy_record() {
  // Starting from the defaults keeps the core repository at index 0; the user repository is
  // appended at index 1, where the clone test changes it.
  auto s = Settings::defaults();
  s.orvik.automatic_checks = AutoCheck::Off;
  s.orvik.keep_installers = true;
  repositories::RepositoryConfig user;
  user.id = "community";
  user.name = {"Community", "المجتمع"};
  user.url = "https://repo.example.org/repo.json";
  user.public_key = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  user.last_refresh = 1'700'000'000;
  user.status = repositories::RepositoryStatus::OfflineCached;
  user.conflicts = {"Tamsel (community)"};
  s.orvik.repositories.push_back(user);
  s.orvik.navigation_width = 312;
  s.orvik.selected_navigation = "updates";
  s.orvik.seen_apps = {"orvik:tamsel", "community:paint"};
  s.orvik.seen_initialized = true;
  s.view = ViewMode::Table;
  s.filter = Filter::NotInstalled;
  s.sort = SortKey::Released;
  s.sort_descending = true;
  s.theme = ThemeChoice::Light;
  // The s suffix carries the length, so the NUL and the x after it stay in the string; a plain
  // literal would be cut at the NUL.
  s.language = "zh-CN \"\\\n\t\r'\0x"s;
  s.close_to_tray = false;
  s.show_on_current_desktop = false;
  s.check_every = CheckEvery::FourHours;
  s.auto_update = true;
  s.notify = false;
  s.prereleases = true;
  // The repeated Dmg is deliberate: this list has to keep both its order and its duplicates,
  // unlike the sets below.
  s.preferred_kinds = {PackageKind::TarGz, PackageKind::Dmg, PackageKind::Dmg, PackageKind::Msi};
  s.dismissed_notices = {"notice-2", "notice-1", "إشعار"};
  s.notified = {{"tamsel", "2.0.1"}, {"paint", "1.0.0-beta.1+build 5"}, {"e\u0301", "1\u200b"}};
  // The smallest 64-bit value, built as -max - 1 because 9223372036854775808 does not fit a long
  // long and so cannot simply be negated.
  s.last_check = -9'223'372'036'854'775'807LL - 1;
  s.hidden = {"z-app", "a-app", "ü"};
  return s;
}

// The characters outside quoted texts, to look for spaces and line breaks.
std::string outside_quotes(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped character is skipped as a pair, otherwise the quote in \" would seem to end the
    // text. For (x:"a\" b",y) the result is (x:,y), the quotes themselves left out.
    if (quoted && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) out += text[i];
  }
  return out;
}

// Keeps the latest text for each key and counts the calls, so a store that was skipped can be told
// from one that wrote the same text again.
struct FakeStorage : settings::Storage {
  std::map<std::string, std::string> entries;
  int writes = 0;
  void set_string(std::string_view key, std::string text) override {
    entries[std::string(key)] = std::move(text);
    ++writes;
  }
};

}  // namespace

TEST(SettingsDefaults, MatchTheTable) {
  const auto d = Settings::defaults();
  // Comparing the whole nested block at once covers its fields, so only the outer ones are listed
  // one by one.
  EXPECT_EQ(d.orvik, kelvane_launcher_ui::ov_settings::OvSettings::defaults());
  ASSERT_EQ(d.orvik.repositories.size(), 1u);
  EXPECT_EQ(d.orvik.repositories[0], repositories::core_repository());
  EXPECT_EQ(d.view, ViewMode::Grid);
  EXPECT_EQ(d.filter, Filter::All);
  EXPECT_EQ(d.sort, SortKey::Suite);
  EXPECT_FALSE(d.sort_descending);
  EXPECT_EQ(d.theme, ThemeChoice::System);
  EXPECT_EQ(d.language, "auto");
  EXPECT_TRUE(d.close_to_tray);
  EXPECT_TRUE(d.show_on_current_desktop);
  EXPECT_EQ(d.check_every, CheckEvery::Hour);
  EXPECT_FALSE(d.auto_update);
  EXPECT_TRUE(d.notify);
  EXPECT_FALSE(d.prereleases);
  EXPECT_TRUE(d.preferred_kinds.empty());
  EXPECT_TRUE(d.dismissed_notices.empty());
  EXPECT_TRUE(d.notified.empty());
  EXPECT_FALSE(d.last_check.has_value());
  EXPECT_TRUE(d.hidden.empty());
  // A record made without defaults() is no different.
  EXPECT_EQ(Settings{}, d);
}

TEST(SettingsEnums, NumbersAndWrittenNamesFollowTheDeclaredOrder) {
  // These numbers are the upper bounds that the round-trip test counts on when it casts loop
  // counters to the enumerations. A value added or moved here means its moduli need another look.
  EXPECT_EQ(static_cast<int>(Filter::Hidden), 4);
  EXPECT_EQ(static_cast<int>(CheckEvery::Never), 3);
  EXPECT_EQ(static_cast<int>(SortKey::Released), 5);
  EXPECT_EQ(static_cast<int>(ThemeChoice::Light), 2);
  EXPECT_EQ(settings::name(ViewMode::Table), "Table");
  EXPECT_EQ(settings::name(Filter::NotInstalled), "NotInstalled");
  EXPECT_EQ(settings::name(SortKey::Installed), "Installed");
  EXPECT_EQ(settings::name(ThemeChoice::Dark), "Dark");
  EXPECT_EQ(settings::name(CheckEvery::FourHours), "FourHours");
}

TEST(SettingsWriter, DefaultRecordIsWrittenByteForByte) {
  auto text = Settings::defaults().serialize();
  ASSERT_TRUE(text.ok()) << text.error();
  // Compares the whole text, so an extra or reordered field fails here even where the fragment
  // checks of the busy record would still find their parts.
  EXPECT_EQ(*text, default_text());
}

TEST(SettingsWriter, WrittenTextHasNoSpaceOrLineBreakOutsideQuotedTexts) {
  auto text = busy_record().serialize();
  ASSERT_TRUE(text.ok()) << text.error();
  const auto bare = outside_quotes(*text);
  for (char c : {' ', '\n', '\r', '\t'}) EXPECT_EQ(bare.find(c), std::string::npos) << int(c);
  // Searched in the whole text this time: the busy record's language holds a real line break, and
  // inside quotes it must appear as a backslash and an n.
  EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(SettingsWriter, TextsUseTheNotationEscapes) {
  auto s = Settings::defaults();
  // The NUL is added as a single char; added as the C string "\0" it would contribute nothing.
  s.language = "a\"b\\c\nd\te\rf'g"s + '\0' + "h\u0301";
  auto text = s.serialize();
  ASSERT_TRUE(text.ok()) << text.error();
  // In the raw literal each backslash is a character of the written text. The apostrophe is
  // escaped as well, and the combining accent is written by its number while the h before it stays
  // as it is.
  EXPECT_NE(text->find(R"(language:"a\"b\\c\nd\te\rf\'g\0h\u{301}")"), std::string::npos) << *text;
  auto back = Settings::deserialize(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->language, s.language);
}

TEST(SettingsWriter, FieldFormsOfABusyRecord) {
  auto s = busy_record();
  // Replaces the text full of escapes, so that the fragment around the language field stays
  // readable.
  s.language = "de";
  auto text = s.serialize();
  ASSERT_TRUE(text.ok()) << text.error();
  // Sets come out sorted whatever the order of insertion: notice-2, notice-1 is written as
  // notice-1, notice-2. The list of kinds keeps its order and its double Dmg.
  const char* parts[] = {
      ",view:Table,filter:NotInstalled,sort:Released,sort_descending:true,theme:Light,"
      "language:\"de\",close_to_tray:false,show_on_current_desktop:false,check_every:FourHours,"
      "auto_update:true,notify:false,prereleases:true,preferred_kinds:[TarGz,Dmg,Dmg,Msi],"
      "dismissed_notices:[\"notice-1\",\"notice-2\",\"إشعار\"],",
      "last_check:Some(-9223372036854775808),hidden:[\"a-app\",\"z-app\",\"ü\"])",
      "(orvik:(automatic_checks:Off,keep_installers:true,",
      ",navigation_width:312,selected_navigation:\"updates\","
      "seen_apps:[\"community:paint\",\"orvik:tamsel\"],seen_initialized:true),",
      // Map keys in byte order; combining marks and format characters escaped.
      "notified:{\"e\\u{301}\":\"1\\u{200b}\",\"paint\":\"1.0.0-beta.1+build 5\","
      "\"tamsel\":\"2.0.1\"}",
      "last_refresh:Some(1700000000),status:OfflineCached,conflicts:[\"Tamsel (community)\"]",
  };
  for (const char* part : parts) EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
}

TEST(SettingsRecord, EveryWrittenRecordReadsBackEqual) {
  std::vector<Settings> records{Settings::defaults(), busy_record()};
  // One record for each package kind sends every kind's name through both writer and reader.
  for (auto kind : kelvane_launcher_core::platform::all_package_kinds) {
    auto s = Settings::defaults();
    s.preferred_kinds = {kind};
    records.push_back(s);
  }
  // Six rounds reach each sort key once, while the shorter enumerations wrap round: i = 5 gives
  // filter 0, interval 1, theme 2 and view 1.
  for (int i = 0; i < 6; ++i) {
    auto s = Settings::defaults();
    s.sort = static_cast<SortKey>(i);
    s.filter = static_cast<Filter>(i % 5);
    s.check_every = static_cast<CheckEvery>(i % 4);
    s.theme = static_cast<ThemeChoice>(i % 3);
    s.view = static_cast<ViewMode>(i % 2);
    // Round 0 stores a time of 0 and round 5 stores none; the two must stay distinct after reading
    // back.
    s.last_check = i == 5 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(i * 86400);
    // An empty list has to read back empty and must not be refilled with the core repository.
    s.orvik.repositories.clear();
    records.push_back(s);
  }
  for (const auto& s : records) {
    auto text = s.serialize();
    ASSERT_TRUE(text.ok()) << text.error();
    SCOPED_TRACE(*text);
    auto back = Settings::deserialize(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    // Writing the record that was read must give the same bytes, so repeated load and save cannot
    // drift. A failed write becomes an empty text and shows up as a mismatch.
    EXPECT_EQ(back->serialize().value_or(""), *text);
  }
}

TEST(SettingsRecord, CloneIsDeepAndComparesFieldByField) {
  auto s = busy_record();
  auto c = s.clone();
  EXPECT_EQ(c, s);
  // Each kind of container in the copy is altered. If any were shared with the original, the
  // comparison with a fresh busy record below would fail.
  c.hidden.insert("new-app");
  c.dismissed_notices.erase("notice-1");
  c.notified["tamsel"] = "3.0.0";
  c.orvik.repositories[1].enabled = true;
  c.orvik.seen_apps.clear();
  EXPECT_NE(c, s);
  EXPECT_EQ(s, busy_record());

  auto one_field = s.clone();
  // A single number inside a nested repository record is enough to make two settings unequal, so
  // the comparison reaches all the way down.
  one_field.orvik.repositories[0].product_count = 1;
  EXPECT_NE(one_field, s);
}

TEST(SettingsRecord, KeyMapIsExact) {
  for (std::size_t i = 0; i < settings::SETTINGS_KEYS.size(); ++i)
    EXPECT_EQ(Settings::key_index(settings::SETTINGS_KEYS[i]), i);
  EXPECT_EQ(settings::SETTINGS_KEYS.front(), "orvik");
  EXPECT_EQ(settings::SETTINGS_KEYS.back(), "hidden");
  // There are 18 keys with indices 0 to 17, and 18 means not found. Case and a trailing space
  // count, and seen_apps belongs to the nested block, so it is no key here. Adding a settings key
  // changes this number.
  for (const char* other : {"Theme", "theme ", "", "OvSettings", "seen_apps"})
    EXPECT_EQ(Settings::key_index(other), 18u) << other;
}

TEST(SettingsReader, AcceptedTexts) {
  struct Case {
    std::string text;
    std::function<void(Settings&)> expect;  // applied to the default record
  };
  // Each function states only the difference from the defaults, so a field missing from the text
  // must keep its default value. The record name, spaces and a trailing comma are optional, and
  // unknown fields are skipped however deeply their values nest.
  const Case cases[] = {
      {"()", [](Settings&) {}},
      {"Settings()", [](Settings&) {}},
      {" \n Settings ( \t ) \n", [](Settings&) {}},
      {"(theme:Dark)", [](Settings& s) { s.theme = ThemeChoice::Dark; }},
      {"Settings(theme:Dark,)", [](Settings& s) { s.theme = ThemeChoice::Dark; }},
      {"( theme : Light , view : Table )",
       [](Settings& s) {
         s.theme = ThemeChoice::Light;
         s.view = ViewMode::Table;
       }},
      {R"((future:[1,-2,(a:[3,(b:Some("x"))],c:{"k":V(1.5,'c')}),None],theme:Dark,also:Some(()) ))",
       [](Settings& s) { s.theme = ThemeChoice::Dark; }},
      {"(sort:InspiredBy)", [](Settings& s) { s.sort = SortKey::Suite; }},
      {"(sort:Latest,filter:Hidden,check_every:Never)",
       [](Settings& s) {
         s.sort = SortKey::Latest;
         s.filter = Filter::Hidden;
         s.check_every = CheckEvery::Never;
       }},
      {"(preferred_kinds:[Dmg,Dmg,Msi])",
       [](Settings& s) { s.preferred_kinds = {PackageKind::Dmg, PackageKind::Dmg, PackageKind::Msi}; }},
      {R"((hidden:["b","a","b"],dismissed_notices:["n2","n1","n2"]))",
       [](Settings& s) {
         // A repeated entry in a set is no error: b, a, b reads as a and b. In the map case below,
         // the later of two equal keys wins, so tamsel ends as 1.1.
         s.hidden = {"a", "b"};
         s.dismissed_notices = {"n1", "n2"};
       }},
      {R"((notified:{"tamsel":"1.0","paint":"2.0","tamsel":"1.1"}))",
       [](Settings& s) { s.notified = {{"paint", "2.0"}, {"tamsel", "1.1"}}; }},
      {"(last_check:Some(-5))", [](Settings& s) { s.last_check = -5; }},
      {"(last_check:Some(9223372036854775807))",
       [](Settings& s) { s.last_check = 9'223'372'036'854'775'807LL; }},
      {"(last_check:None)", [](Settings&) {}},
      {R"((language:"a\"b\\c\nd"))", [](Settings& s) { s.language = "a\"b\\c\nd"; }},
      {R"((language:"\u{645}"))", [](Settings& s) { s.language = "\u0645"; }},
      {"(orvik:())", [](Settings&) {}},
      {"(orvik:OvSettings())", [](Settings&) {}},
      {"(orvik:(repositories:[]))", [](Settings& s) { s.orvik.repositories.clear(); }},
      {"(orvik:(navigation_width:0),theme:Dark)",
       [](Settings& s) {
         // Zero is taken as it stands; the reader does not raise it to a usable width. The theme
         // after the nested block shows that reading carries on correctly behind it.
         s.orvik.navigation_width = 0;
         s.theme = ThemeChoice::Dark;
       }},
      {"(notify:false,close_to_tray:false,show_on_current_desktop:false,auto_update:true,"
       "prereleases:true,sort_descending:true)",
       [](Settings& s) {
         s.notify = s.close_to_tray = s.show_on_current_desktop = false;
         s.auto_update = s.prereleases = s.sort_descending = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto expected = Settings::defaults();
    c.expect(expected);
    auto r = Settings::deserialize(c.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, expected);
  }
}

TEST(SettingsReader, FormerSortNameIsWrittenAsSuite) {
  auto r = Settings::deserialize("(sort:InspiredBy)");
  ASSERT_TRUE(r.ok()) << r.error();
  auto text = r->serialize();
  ASSERT_TRUE(text.ok());
  // The commas on both sides tie the match to the complete field. Saving a record that was read
  // with the former name thus moves the stored text to the new one.
  EXPECT_NE(text->find(",sort:Suite,"), std::string::npos);
  EXPECT_EQ(text->find("InspiredBy"), std::string::npos);
}

TEST(SettingsReader, RejectedTextsFailTheWholeRead) {
  struct Case {
    std::string text;
    const char* error_part;
  };
  // One bad value fails the whole read instead of falling back to that field's default. An unknown
  // field is skipped, but an unknown enumeration name is an error, and a repeated field is refused
  // although a repeated map key is not. The range cases sit just past the limits: 65536 for the
  // navigation width, 9223372036854775808 for the last check.
  const Case cases[] = {
      // keys
      {"(theme:Dark,theme:Dark)", "duplicate field `theme` in Settings"},
      {"(orvik:(),orvik:())", "duplicate field `orvik` in Settings"},
      {"(orvik:(seen_apps:[],seen_apps:[]))", "duplicate field `seen_apps` in OvSettings"},
      // enumeration names, matched with case
      {"(sort:suite)",
       "unknown variant `suite` for `sort` in Settings, expected one of `InspiredBy`, `Suite`, "
       "`Name`, `Status`, `Installed`, `Latest` or `Released`"},
      {"(view:grid)", "expected one of `Grid` or `Table`"},
      {"(filter:Everything)", "`All`, `Installed`, `Updates`, `NotInstalled` or `Hidden`"},
      {"(theme:Auto)", "`System`, `Dark` or `Light`"},
      {"(check_every:Weekly)", "`Hour`, `FourHours`, `Day` or `Never`"},
      {"(preferred_kinds:[Dmg,Zip])", "unknown variant `Zip`"},
      {"(orvik:(automatic_checks:Hourly))", "unknown variant `Hourly`"},
      {"(theme:\"Dark\")", "theme"},
      {"(theme:1)", "theme"},
      {"(view:Grid())", "view"},
      // values of the wrong kind
      {"(close_to_tray:\"true\")", "close_to_tray"},
      {"(notify:1)", "notify"},
      {"(language:[\"de\"])", "language"},
      {"(language:de)", "language"},
      {"(language:'d')", "language"},
      {"(preferred_kinds:Dmg)", "preferred_kinds"},
      {"(hidden:[1])", "hidden"},
      {"(hidden:\"a\")", "hidden"},
      {"(dismissed_notices:{})", "dismissed_notices"},
      {"(notified:[])", "notified"},
      {"(notified:{\"a\":1})", "notified"},
      {"(notified:{a:\"1\"})", "notified"},
      {"(last_check:5)", "last_check"},
      {"(last_check:Some(\"5\"))", "last_check"},
      {"(last_check:Some(1.5))", "last_check"},
      {"(last_check:Some(9223372036854775808))", "last_check"},
      {"(orvik:None)", "OvSettings"},
      {"(orvik:[])", "OvSettings"},
      // integers out of range
      {"(orvik:(navigation_width:65536))", "navigation_width"},
      {"(orvik:(navigation_width:-1))", "navigation_width"},
      {"(last_check:Some(99999999999999999999))", "integer out of range"},
      // record names
      {"Other()", "expected struct Settings, found Other"},
      {"(orvik:Settings())", "expected struct OvSettings, found Settings"},
      {"[]", "expected struct Settings"},
      {"", "unexpected end of text"},
      // repository records
      {R"((orvik:(repositories:[(id:"x",name:(ar:"س"))])))", "missing field `en`"},
      {R"((orvik:(repositories:[(status:Gone)])))", "unknown variant `Gone`"},
      // syntax
      {"(theme:Dark) x", "unexpected characters after the value"},
      {"(theme:Dark)()", "unexpected characters after the value"},
      {"(theme:Dark", "expected"},
      {"(theme Dark)", "expected"},
      {"(theme:Dark,,)", "expected"},
      {R"((language:"auto))", "unterminated text"},
      {R"((language:"\q"))", "unknown escape"},
      {"(language:\"\xff\")", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Settings::deserialize(c.text);
    ASSERT_FALSE(r.ok());
    // Looks for part of the message only, so the wording around it may change; for a value of the
    // wrong kind that part is usually the field's name.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

TEST(SettingsReader, SyntaxErrorsNameTheirPosition) {
  auto r = Settings::deserialize("(theme:Dark,\n view Table)");
  ASSERT_FALSE(r.ok());
  // Lines and columns count from 1. The second line starts with a space, view takes columns 2 to
  // 5, and the error is reported at the T of Table in column 7, where a colon was due.
  EXPECT_NE(r.error().find("line 2, column 7"), std::string::npos) << r.error();
}

TEST(SettingsReader, MissingBrandedBlockHoldsTheCoreRepository) {
  auto r = Settings::deserialize("(theme:Dark)");
  ASSERT_TRUE(r.ok()) << r.error();
  // A missing block yields the core repository, whereas an explicit repositories:[] in the
  // accepted texts stays empty.
  ASSERT_EQ(r->orvik.repositories.size(), 1u);
  EXPECT_EQ(r->orvik.repositories[0], repositories::core_repository());
}

TEST(SettingsStore, WritesTheCompactTextUnderTheSettingsKey) {
  FakeStorage storage;
  Settings::defaults().store(storage);
  ASSERT_EQ(storage.entries.size(), 1u);
  EXPECT_EQ(storage.entries.at("settings"), default_text());

  auto changed = Settings::defaults();
  changed.theme = ThemeChoice::Dark;
  changed.store(storage);
  // The second store replaces the text under the same key: two writes, still one entry.
  EXPECT_EQ(storage.writes, 2);
  ASSERT_EQ(storage.entries.size(), 1u);
  auto back = Settings::deserialize(storage.entries.at("settings"));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, changed);
}

// A text that is not UTF-8 would make the whole stored record unreadable on
// the next start; such a record is not stored and the previous text stays.
TEST(SettingsStore, RecordThatCannotBeWrittenLeavesThePreviousText) {
  FakeStorage storage;
  // The one successful write. Its text and the count of 1 are what each spoiled record below must
  // leave untouched.
  Settings::defaults().store(storage);
  struct Case {
    const char* field;
    std::function<void(Settings&)> spoil;
  };
  // Each case breaks UTF-8 in another way and place: a lead byte without its continuation in a
  // plain text and in a set, 0xFF in a map value, and a lone continuation byte in a list inside a
  // repository. For that last one the error still has to name the outer field, orvik.
  const Case cases[] = {
      {"language", [](Settings& s) { s.language = "d\xe9"; }},
      {"hidden", [](Settings& s) { s.hidden.insert("\xc3"); }},
      {"notified", [](Settings& s) { s.notified["app"] = "1.\xff"; }},
      {"orvik", [](Settings& s) { s.orvik.repositories[0].conflicts.push_back("\x80"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto bad = Settings::defaults();
    c.spoil(bad);
    // Kept to show that neither the failed serialize() nor the skipped store() alters the record.
    const auto copy = bad.clone();
    auto text = bad.serialize();
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().find(std::string("`") + c.field + "`"), std::string::npos) << text.error();
    bad.store(storage);
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(storage.entries.at("settings"), default_text());
    EXPECT_EQ(bad, copy);
  }
}

TEST_F(SettingsLabels, CheckEveryLabel) {
  // Three intervals share one label and only Never has its own, so a label cannot be turned back
  // into the interval that was chosen.
  EXPECT_EQ(settings::label(Lang::english(), CheckEvery::Hour), "Automatically");
  EXPECT_EQ(settings::label(Lang::english(), CheckEvery::FourHours), "Automatically");
  EXPECT_EQ(settings::label(Lang::english(), CheckEvery::Day), "Automatically");
  EXPECT_EQ(settings::label(Lang::english(), CheckEvery::Never), "Only when I ask");
  EXPECT_EQ(settings::label(lang("de"), CheckEvery::Day), "Automatisch");
  EXPECT_EQ(settings::label(lang("de"), CheckEvery::Never), "Nur auf Anfrage");
  EXPECT_EQ(settings::label(lang("ar"), CheckEvery::Hour), "تلقائيًا");
  EXPECT_EQ(settings::label(lang("ar"), CheckEvery::Never), "فقط عندما أطلب");
}

TEST_F(SettingsLabels, LanguageLabel) {
  struct Case {
    const char* code;
    const char* in_use;
    const char* label;
  };
  // Japanese and Simplified Chinese are listed under their English names, with the native name
  // added only when that same language is in use. The other languages here show their own name
  // whatever is in use. An unknown or empty code is labelled like auto.
  const Case cases[] = {
      {"ja", "ja", "Japanese (日本語)"},
      {"ja", "de", "Japanese"},
      {"ja", "en", "Japanese"},
      {"zh-CN", "zh-CN", "Simplified Chinese (简体中文)"},
      {"zh-CN", "ja", "Simplified Chinese"},
      {"de", "en", "Deutsch"},
      {"de", "de", "Deutsch"},
      {"de", "ja", "Deutsch"},
      {"ru", "en", "Русский"},
      {"ar", "ar", "العربية"},
      {"en", "ar", "English"},
      {"pt-BR", "en", "Português (Brasil)"},
      {"auto", "en", "Auto"},
      {"xx", "en", "Auto"},
      {"", "en", "Auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Settings::language_label(c.code, lang(c.in_use)), c.label);
  }
  // Only "Auto" passes through the catalog, into the language in use.
  EXPECT_EQ(Settings::language_label("auto", lang("de")), "Automatisch");
  // The English name stays even with German in use, because language names are not translated.
  EXPECT_EQ(Settings::language_label("ja", lang("de")), "Japanese");
  EXPECT_EQ(Settings::language_label("auto", lang("ar")), "تلقائي");
  EXPECT_EQ(Settings::language_label("fr", lang("ar")), "Français");
}
