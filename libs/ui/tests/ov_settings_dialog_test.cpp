// The branded Settings dialog, its repository panels and the Add repository
// dialog: the rules on their own, then the whole window headless.
#include "branded_frame_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"

#include "ov_launcher_feed/repositories.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace branded_test;
namespace repos = kelvane_launcher_ui::ov_shell::repositories;
namespace ovs = kelvane_launcher_ui::ov_settings;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace feed_repos = ov_launcher_feed::repositories;
using feed_repos::RepositoryConfig;
using feed_repos::RepositoryStatus;

// A 32-byte key in base64 that the window does not check itself.
constexpr std::string_view KEY = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Name and address both derive from the id, so different ids give repositories that do not clash,
// and a test that wants a duplicate has to copy a field on purpose.
RepositoryConfig user_repo(const std::string& id) {
  RepositoryConfig r;
  r.id = id;
  r.name = {"Repo " + id, "مستودع " + id};
  r.url = "https://" + id + ".example.org/repository.json";
  r.public_key = std::string(KEY);
  r.product_count = 3;
  r.last_refresh = 1'734'250'000;
  r.status = RepositoryStatus::Ok;
  return r;
}

// The core repository comes first and n counts the user ones alone: with_users(2) gives three
// items, with "user-0" at index 1 and "user-1" at index 2. The tests below rely on these
// positions.
std::vector<RepositoryConfig> with_users(std::size_t n) {
  std::vector<RepositoryConfig> list{feed_repos::core_repository()};
  for (std::size_t i = 0; i < n; ++i) list.push_back(user_repo("user-" + std::to_string(i)));
  return list;
}

// ---- rules ----

TEST(OvSettingsRules, CacheSizeHasOneDecimalAndTheUnitOfItsRange) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* arabic;
  };
  // Units step by 1000, not 1024, and the unit is chosen before rounding: 999,999 bytes are still
  // in the KB range, and 999.999 rounds to "1000.0 KB" instead of moving on to "1.0 MB".
  const Case cases[] = {
      {0, "0.0 KB", "0.0 ك.ب"},           {999'999, "1000.0 KB", "1000.0 ك.ب"},
      {1'000'000, "1.0 MB", "1.0 م.ب"},   {1'500'000, "1.5 MB", "1.5 م.ب"},
      {999'999'999, "1000.0 MB", "1000.0 م.ب"}, {2'500'000'000, "2.5 GB", "2.5 غ.ب"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ovs::cache_size(c.bytes, false), c.english) << c.bytes;
    EXPECT_EQ(ovs::cache_size(c.bytes, true), c.arabic) << c.bytes;
  }
}

TEST(OvSettingsRules, RefreshTimesAreUtcMinutesOrNeverRefreshed) {
  const auto en = kelvane_launcher_ui::i18n::lang::Lang::english();
  // Zero is a real time, the start of the Unix epoch; a missing value alone means never refreshed.
  EXPECT_EQ(repos::refresh_text(en, 0), "1970-01-01 00:00 UTC");
  // The time is 29,200 seconds into its day, which is 08:06:40; the seconds are cut, not rounded
  // up to 08:07.
  EXPECT_EQ(repos::refresh_text(en, 1'734'250'000), "2024-12-15 08:06 UTC");
  EXPECT_EQ(repos::refresh_text(en, std::nullopt), "Never refreshed");
  RepositoryConfig r = user_repo("a");
  r.status = RepositoryStatus::SignatureInvalid;
  // The refresh time stays in the line when the status is an error, so a reader sees both when and
  // how the last refresh ended.
  EXPECT_EQ(repos::status_line(en, r), "2024-12-15 08:06 UTC · Signature not valid");
  EXPECT_EQ(repos::status_line(*kelvane_launcher_ui::i18n::lang::Lang::from_code("ar"), r), "2024-12-15 08:06 UTC · التوقيع غير صالح");
}

// A repository's product count takes the language's plural form: one app is
// never "1 apps", and the Slavic and Arabic forms change with the number.
TEST(OvSettingsRules, ProductCountsTakeTheLanguagesPluralForms) {
  using kelvane_launcher_ui::i18n::lang::Lang;
  // The numbers are picked at the borders of the plural rules. Russian 21 goes with 1 but 11 does
  // not; Polish 22 and 12 differ although both end in 2; French counts 0 as singular; Arabic has
  // separate forms for 2, 7 and 11. The 12,345 row also fixes that no thousands separator is
  // written.
  const struct {
    const char* code;
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {"en", 1, "1 app"},          {"en", 0, "0 apps"},        {"en", 12'345, "12345 apps"},
      {"ru", 1, "1 приложение"},   {"ru", 3, "3 приложения"},  {"ru", 11, "11 приложений"},
      {"ru", 21, "21 приложение"}, {"pl", 22, "22 aplikacje"}, {"pl", 12, "12 aplikacji"},
      {"fr", 0, "0 application"},  {"fr", 2, "2 applications"}, {"ar", 2, "2 تطبيقان"},
      {"ar", 7, "7 تطبيقات"},      {"ar", 11, "11 تطبيقًا"},   {"ja", 5, "5 個のアプリ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repos::count_text(*Lang::from_code(c.code), c.count), c.text) << c.code << " " << c.count;
  }
}

TEST(OvSettingsRules, LanguageChoicesKeepAutoAndEveryCatalogLanguageOnce) {
  const auto options = ovs::language_options(kelvane_launcher_ui::i18n::lang::Lang::english());
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options.front().code, "auto");
  // A multiset keeps repeated codes, so a language listed twice shows up as a count of 2; a plain
  // set would hide it.
  std::multiset<std::string> codes;
  for (const auto& o : options) codes.insert(o.code);
  for (const auto& row : kelvane_launcher_ui::i18n::lang::LANGUAGES)
    EXPECT_EQ(codes.count(std::string(row.code)), 1u) << row.code;
  // The extra one is "auto". Since each catalog language was counted exactly once, this size
  // leaves no room for a code from outside the catalog.
  EXPECT_EQ(options.size(), kelvane_launcher_ui::i18n::lang::LANGUAGE_COUNT + 1);
}

TEST(OvRepositoryRules, FetchNeedsAnAddressAndAKeyThatAreNotBlank) {
  struct Case {
    const char* url;
    const char* key;
    bool verifying;
    bool expected;
  };
  // Both fields have to hold something besides white space, and a running verification blocks a
  // second fetch even when both are filled, as the last row shows.
  const Case cases[] = {
      {"https://a.example", "k", false, true},
      {"   ", "k", false, false},
      {"https://a.example", "", false, false},
      {"https://a.example", "\u00a0\t", false, false},  // Unicode white space only
      {"https://a.example", "k", true, false},
  };
  for (const auto& c : cases) {
    repos::AddRepositoryState s;
    s.url = c.url;
    s.public_key = c.key;
    s.verifying = c.verifying;
    EXPECT_EQ(repos::can_fetch(s), c.expected) << c.url << "|" << c.key;
  }
}

TEST(OvRepositoryRules, ConfirmingRefusesDuplicatesAndAFullListWithoutChangingIt) {
  auto list = with_users(2);
  const auto before = list;
  // Either the id or the address is enough for a duplicate, so each candidate clashes in one of
  // them alone: first a known id with a new address, then a new id with a listed address, then a
  // new id with the core repository's address.
  RepositoryConfig same_id = user_repo("user-0");
  same_id.url = "https://other.example.org/r.json";
  EXPECT_EQ(repos::add_candidate(list, same_id), repos::AddOutcome::Duplicate);
  RepositoryConfig same_url = user_repo("fresh");
  same_url.url = list[1].url;
  EXPECT_EQ(repos::add_candidate(list, same_url), repos::AddOutcome::Duplicate);
  RepositoryConfig core_url = user_repo("fresh");
  core_url.url = feed_repos::core_repository_url();
  EXPECT_EQ(repos::add_candidate(list, core_url), repos::AddOutcome::Duplicate);
  // The whole list is compared, so a refusal that replaced or reordered an item would fail as
  // well.
  EXPECT_EQ(list, before);

  EXPECT_EQ(repos::add_candidate(list, user_repo("fresh")), repos::AddOutcome::Added);
  // The core repository, the two user ones and the new one, which goes to the end and so gets the
  // lowest priority.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.back().id, "fresh");

  // The limit counts user repositories without the core one, so this full list is one item longer
  // than the maximum. The candidate's id and address are both new, which leaves the limit as the
  // sole ground for refusal.
  auto full = with_users(feed_repos::MAX_USER_REPOSITORIES);
  const auto full_before = full;
  EXPECT_EQ(repos::add_candidate(full, user_repo("sixteenth")), repos::AddOutcome::Full);
  EXPECT_EQ(full, full_before);
  // The refusal has to name the limit itself, so this number goes with MAX_USER_REPOSITORIES.
  EXPECT_NE(repos::add_refusal(kelvane_launcher_ui::i18n::lang::Lang::english(), repos::AddOutcome::Full).find("15"), std::string::npos);
}

// ---- the Settings dialog in the window ----

struct BrandedSettings : BrandedFrame {};

TEST_F(BrandedSettings, FirstFrameAsksForACacheReportAndAgainAfterFiveSeconds) {
  open_settings();
  // Opening the dialog asks once, although several frames may be drawn before an answer comes.
  EXPECT_EQ(backend->sent_of<cmd::DownloadCache>().size(), 1u);
  EXPECT_NE(find("Loading…", tk::Role::Label), nullptr);
  // Until the first report arrives the block shows a size of zero and leaves clearing possible.
  EXPECT_NE(find("0.0 KB", tk::Role::Label), nullptr);
  EXPECT_TRUE(find("Clear cache")->enabled);

  // The last flag says that downloads are active, which disables the button and brings up the
  // explanation.
  give({ev::CacheReport{"/tmp/cache", std::nullopt, 1'500'000, true}});
  EXPECT_NE(find("/tmp/cache", tk::Role::Label), nullptr);
  EXPECT_NE(find("1.5 MB", tk::Role::Label), nullptr);
  EXPECT_FALSE(find("Clear cache")->enabled);
  EXPECT_NE(find("Downloads are active; cache clearing is unavailable.", tk::Role::Label), nullptr);
  // Forgets the request made on opening, so that the check below sees the repeated one alone.
  backend->clear_sent();
  // Half a second past the five-second interval, so the result does not hang on the exact border;
  // one interval fits in, not two.
  harness.advance(5.5);
  draw();
  // Comparing the full list proves both that a single request went out and that the timer asks for
  // a report, not for clearing.
  EXPECT_EQ(backend->sent_of<cmd::DownloadCache>(),
            std::vector<cmd::DownloadCache>{{core::protocol::CacheAction::Report}});

  // An error gives a general line in the window's wording plus the backend's own text. The active
  // flag is off again, so the button can be clicked below.
  give({ev::CacheReport{"/tmp/cache", "Permission denied", 0, false}});
  EXPECT_NE(find("The cache action could not be completed.", tk::Role::Label), nullptr);
  EXPECT_NE(find("Permission denied", tk::Role::Label), nullptr);
  backend->clear_sent();
  click("Clear cache");
  // A single click on the button is enough to send the clearing command.
  EXPECT_EQ(backend->sent_of<cmd::DownloadCache>().front().action, core::protocol::CacheAction::Clear);

  click("Done");
  EXPECT_FALSE(ui->dialog);
}

// Paused downloads in the folder: the size line says that clearing keeps
// them and how much they hold, in the window's language and units; without
// any it says nothing more.
TEST(OvSettingsRules, TheSizeLineTellsOfPausedDownloadsThatClearingKeeps) {
  namespace lang = kelvane_launcher_ui::i18n::lang;
  struct Case {
    const char* code;
    std::uint64_t kept;
    std::optional<std::string> expected;
  };
  // Zero kept bytes give no text at all, not an empty one. The 999 bytes follow the size rule
  // above: 0.999 KB is written as "1.0 KB".
  const Case cases[] = {
      {"en", 0, std::nullopt},
      {"en", 2'500'000,
       "Clear cache keeps paused downloads (2.5 MB). Discard one from its app to free its space."},
      {"de", 999,
       "„Cache leeren“ behält pausierte Downloads (1.0 KB). Verwerfen Sie einen bei seiner App, um seinen Platz "
       "freizugeben."},
      {"ar", 2'500'000'000,
       "«مسح الذاكرة المؤقتة» يحتفظ بالتنزيلات المتوقفة مؤقتًا (2.5 غ.ب). تجاهل أحدها من تطبيقه لتحرير مساحته."},
  };
  for (const auto& c : cases) {
    const auto language = lang::Lang::from_code(c.code);
    ASSERT_TRUE(language) << c.code;
    // The units are chosen by the last argument, apart from the language, so both have to agree.
    // Wrapping the code in a string_view makes this a comparison of text; two plain char pointers
    // would be compared by address.
    EXPECT_EQ(ovs::kept_text(*language, c.kept, std::string_view(c.code) == "ar"), c.expected) << c.code;
  }
}

TEST_F(BrandedSettings, TheCacheBlockTellsOfPausedDownloadsThatClearingKeeps) {
  open_settings();
  const std::string kept = "Clear cache keeps paused downloads (4.2 MB). Discard one from its app to free its space.";
  // The last number is the part held by paused downloads. The size shown stays the full 5.0 MB,
  // without subtracting the 4.2 MB that clearing would keep.
  give({ev::CacheReport{"/tmp/cache", std::nullopt, 5'000'000, false, 4'200'000}});
  EXPECT_NE(find("5.0 MB", tk::Role::Label), nullptr);
  EXPECT_NE(find(kept, tk::Role::Label), nullptr);
  // Paused downloads do not block clearing; the active flag does.
  EXPECT_TRUE(find("Clear cache")->enabled);
  // The paused download was discarded from its row meanwhile.
  give({ev::CacheReport{"/tmp/cache", std::nullopt, 0, false, 0}});
  EXPECT_NE(find("0.0 KB", tk::Role::Label), nullptr);
  EXPECT_EQ(find(kept, tk::Role::Label), nullptr);
}

TEST_F(BrandedSettings, AutoAndEveryLanguageOfTheCatalogsCanBeChosen) {
  open_settings();
  // The window starts with English chosen explicitly, and "Auto" is a choice of its own, so it is
  // not marked even where it would lead to English.
  EXPECT_FALSE(find("Auto")->selected);
  EXPECT_TRUE(find("English")->selected);
  // The labels are built for the window's current language, so this has to run before the language
  // is switched.
  for (const auto& option : ovs::language_options(ui->language)) EXPECT_NE(find(option.label), nullptr) << option.code;

  click("Deutsch");
  EXPECT_EQ(ui->settings.language, "de");
  // The click changes the setting at once; the window's own language follows in a later frame, so
  // it is checked after settling.
  settle();
  EXPECT_EQ(ui->language.code(), "de");
  ASSERT_NE(find("Deutsch"), nullptr);
  EXPECT_TRUE(find("Deutsch")->selected);

  // The window is German by now, so the label of "Auto" has to be looked up in translation. The
  // names of the languages are found by the same text as before.
  click(std::string(tr::t(ui->language, "Auto")));
  EXPECT_EQ(ui->settings.language, "auto");
  click("العربية");
  EXPECT_EQ(ui->settings.language, "ar");
}

TEST_F(BrandedSettings, ChoicesAndCheckBoxesWriteTheSettings) {
  open_settings();
  // The lambda runs right here and yields the left edges in the expected order, so sorted values
  // mean that the buttons stand in that order.
  const auto order = [&] {
    std::vector<float> xs;
    for (std::string_view l : {"System", "Light", "Dark"}) xs.push_back(find(l)->rect.min.x);
    return xs;
  }();
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "System, Light, Dark from the left";
  click("Dark");
  EXPECT_EQ(ui->settings.theme, kelvane_launcher_ui::theme::ThemeChoice::Dark);
  click("Weekly");
  EXPECT_EQ(ui->settings.orvik.automatic_checks, ovs::AutoCheck::Weekly);
  click("Off");
  EXPECT_EQ(ui->settings.orvik.automatic_checks, ovs::AutoCheck::Off);
  click("Reduce motion", tk::Role::Checkbox);
  EXPECT_TRUE(ui->settings.orvik.reduce_motion);
  click("Keep installers after installing", tk::Role::Checkbox);
  EXPECT_TRUE(ui->settings.orvik.keep_installers);
  // The text beside a box does not toggle it.
  click("Reduce motion", tk::Role::Label);
  // Still on from the click on the box itself; had the label acted as a toggle, this would be off
  // again.
  EXPECT_TRUE(ui->settings.orvik.reduce_motion);
  EXPECT_FALSE(find("Stable — not available yet")->enabled);
  EXPECT_NE(find("Unsigned test channel switch: inactive", tk::Role::Label), nullptr);
}

TEST_F(BrandedSettings, TheCoreRepositoryCannotBeSwitchedOffMovedOrRemoved) {
  // Set before the dialog opens, so that its first frame already shows all three rows.
  ui->settings.orvik.repositories = with_users(2);
  open_settings();
  const auto boxes = all("Enabled", tk::Role::Checkbox);
  // One box for each repository in list order, so index 0 belongs to the core one. The same holds
  // for the three button lists below.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_FALSE(boxes[0].enabled);
  EXPECT_TRUE(boxes[0].selected);
  // The click goes to the place of the disabled box, to prove that the setting itself stays put
  // and that the box is not merely drawn grey.
  click_rect(boxes[0].rect);
  EXPECT_TRUE(ui->settings.orvik.repositories[0].enabled);
  EXPECT_NE(find("Core", tk::Role::Label), nullptr);
  EXPECT_NE(find("Never refreshed · Offline", tk::Role::Label), nullptr);

  const auto ups = all("Move repository up");
  const auto downs = all("Move repository down");
  const auto removes = all("Remove", tk::Role::Button);
  // The core row has its buttons too, just disabled; were they left out, the indices below would
  // point at the wrong repositories.
  ASSERT_EQ(ups.size(), 3u);
  ASSERT_EQ(downs.size(), 3u);
  ASSERT_EQ(removes.size(), 3u);
  EXPECT_FALSE(ups[0].enabled);
  EXPECT_FALSE(downs[0].enabled);
  EXPECT_FALSE(removes[0].enabled);
  EXPECT_FALSE(ups[1].enabled) << "the first user repository stays below the core one";
  EXPECT_TRUE(downs[1].enabled);
  EXPECT_TRUE(ups[2].enabled);
  // The last row has nothing beneath it to change places with.
  EXPECT_FALSE(downs[2].enabled);
}

// The core repository lists the launcher beside its apps; the panel counts
// the apps, as "All apps" of the navigation panel does, so the two agree.
TEST_F(BrandedSettings, TheCoreRepositoryCountsTheAppsAllAppsCounts) {
  auto list = with_users(1);
  list[0].product_count = ui->entries.size() + 1;  // the apps and the launcher
  ui->settings.orvik.repositories = list;
  open_settings();
  // The count is taken from the navigation panel itself, so the two places are compared with each
  // other and not with a fixed number.
  const auto rows = ui->ov_navigation_rows();
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(rows[0].id, "all");
  const std::string all_apps = std::to_string(rows[0].count) + " apps";
  EXPECT_EQ(rows[0].count, ui->entries.size());
  EXPECT_NE(find(all_apps, tk::Role::Label), nullptr) << "the core repository's count";
  EXPECT_NE(find("3 apps", tk::Role::Label), nullptr) << "a repository without the launcher counts all it lists";
  // The launcher is taken off for the core repository alone; a user repository with three products
  // counts three.
  EXPECT_EQ(repos::app_count(list[1]), 3u);
  RepositoryConfig empty = feed_repos::core_repository();
  empty.product_count = 0;
  // An empty core repository stays at zero; taking the launcher off must not go below it.
  EXPECT_EQ(repos::app_count(empty), 0u);
}

// One window, one language: the core repository's name, which its document
// gives in English and Arabic only, reads in German as the rest of the list
// does; a repository's own name that no catalog knows stays as given.
TEST_F(BrandedSettings, TheCoreRepositorysNameReadsInTheWindowsLanguage) {
  ui->settings.orvik.repositories = with_users(1);
  ui->settings.language = "de";
  open_settings();
  EXPECT_NE(find("Orvik-Repository", tk::Role::Label), nullptr);
  EXPECT_EQ(find("Orvik repository", tk::Role::Label), nullptr);
  // The user repository also has an English and an Arabic name; in a German window the English one
  // is shown unchanged.
  EXPECT_NE(find(ui->settings.orvik.repositories[1].name.en, tk::Role::Label), nullptr);
  ui->settings.language = "ar";
  settle();
  EXPECT_NE(find(feed_repos::core_repository().name.ar, tk::Role::Label), nullptr);
}

TEST_F(BrandedSettings, MovingDisablingAndRemovingEachSendTheConfigurationOnce) {
  ui->settings.orvik.repositories = with_users(2);
  open_settings();
  // Reads the live settings on each call, so it gives the order after the latest click.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& r : ui->settings.orvik.repositories) out.push_back(r.id);
    return out;
  };

  // Index 1 is the first user repository, because the core row has a button at index 0. Moving it
  // down swaps "user-0" and "user-1".
  click_rect(all("Move repository down")[1].rect);
  EXPECT_EQ(ids(), (std::vector<std::string>{"orvik", "user-1", "user-0"}));
  auto sent = backend->sent_of<cmd::ConfigureRepositories>();
  ASSERT_EQ(sent.size(), 1u);
  // The command carries the new order, so the list has to be changed before it is sent.
  EXPECT_EQ(sent[0].repositories[1].id, "user-1");

  // Cleared before each action, so that every count of one below belongs to that action alone.
  backend->clear_sent();
  // After the move above, index 2 is "user-0".
  click_rect(all("Enabled", tk::Role::Checkbox)[2].rect);
  EXPECT_FALSE(ui->settings.orvik.repositories[2].enabled);
  EXPECT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 1u);

  backend->clear_sent();
  // Index 1 is now "user-1", so "user-0" is the one that remains.
  click_rect(all("Remove", tk::Role::Button)[1].rect);
  EXPECT_EQ(ids(), (std::vector<std::string>{"orvik", "user-0"}));
  EXPECT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 1u);
}

TEST_F(BrandedSettings, ConflictsShowUnderTheirHeadingOnOneLine) {
  auto list = with_users(1);
  // The two entries have to come out as one label joined by a comma and a space, not as a label
  // each.
  list[1].conflicts = {"a (x)", "b (y)"};
  ui->settings.orvik.repositories = list;
  open_settings();
  EXPECT_NE(find("Product conflicts — an earlier repository takes priority:", tk::Role::Label), nullptr);
  EXPECT_NE(find("a (x), b (y)", tk::Role::Label), nullptr);
  EXPECT_NE(find("2024-12-15 08:06 UTC · OK", tk::Role::Label), nullptr);
  EXPECT_NE(find("3 apps", tk::Role::Label), nullptr);
}

// ---- the Add repository dialog ----

struct AddRepository : BrandedFrame {
  // The repository that the fake backend hands out as verified; tests compare what reaches the
  // settings with it.
  RepositoryConfig candidate = user_repo("community");
  // Every request to add a repository is recorded here, so tests can check both how many went out
  // and what they carried.
  std::vector<cmd::AddRepository> asked;

  void SetUp() override {
    BrandedFrame::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by itself
    // before it uses the backend.
    if (IsSkipped()) return;
    // Stands in for the verification: KEY brings the candidate, any other key an error. The answer
    // is queued while the command is being sent, so a test has to let the window settle before it
    // looks for the result. Other commands get no answer.
    backend->respond_with([this](const core::protocol::Command& c, core::fake::FakeBackend& fake) {
      if (const auto* add = std::get_if<cmd::AddRepository>(&c)) {
        asked.push_back(*add);
        if (add->public_key == KEY)
          fake.push(ev::RepositoryCandidate{candidate});
        else
          fake.push(ev::RepositoryCandidate{
              kelvane_base::Result<RepositoryConfig>(kelvane_base::fail("The repository document is not signed by this key."))});
      }
    });
  }

  void open_dialog() {
    open_settings();
    click("Add repository…");
  }
  // As "Add repository…" does, for a list too long to show that button.
  void open_dialog_directly() {
    // The Settings dialog opens first, because the Add repository dialog lies on top of it.
    // Replacing the whole state afterwards leaves nothing over from an earlier opening.
    open_settings();
    repos::AddRepositoryState fresh;
    fresh.open = true;
    ui->add_repository = fresh;
    settle();
  }
  // Types the address first and the key second, so the focus ends in the key field.
  void fill(std::string_view url, std::string_view key) {
    type_into("Repository URL (HTTPS)", url);
    type_into("Ed25519 public key (base64, 32 bytes)", key);
  }
  // Returns a reference to the window's own state, so repeated calls see the changes made by each
  // click.
  const repos::AddRepositoryState& state() { return ui->add_repository; }
};

TEST_F(AddRepository, TypedAddressAndKeyBecomeAVerifiedRepositoryInTheList) {
  open_dialog();
  ASSERT_TRUE(state().open);
  // Both fields are still empty, so there is nothing to send.
  EXPECT_FALSE(find("Fetch and verify")->enabled);
  // The blanks around the address tell the typed text from the sent one: the state keeps them, the
  // command does not.
  fill("  " + candidate.url + "  ", KEY);
  EXPECT_EQ(state().url, "  " + candidate.url + "  ") << "the field keeps what was typed";
  ASSERT_TRUE(find("Fetch and verify")->enabled);
  click("Fetch and verify");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, candidate.url) << "sent trimmed";
  EXPECT_EQ(asked[0].public_key, KEY);

  // The answer was queued while sending; it shows as the confirmation view.
  settle();
  EXPECT_NE(find("Verified repository", tk::Role::Label), nullptr);
  EXPECT_NE(find("Repo community", tk::Role::Label), nullptr);
  EXPECT_NE(find(candidate.url, tk::Role::Label), nullptr);
  EXPECT_NE(find("3 apps", tk::Role::Label), nullptr);
  EXPECT_NE(find(KEY, tk::Role::Label), nullptr);

  // Drops the earlier commands, so that the single configuration counted below comes from
  // confirming.
  backend->clear_sent();
  click("Add repository");
  EXPECT_FALSE(state().open);
  const auto& list = ui->settings.orvik.repositories;
  // The core repository, which was there from the start, and the new one behind it.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, "community");
  EXPECT_EQ(list[1].public_key, KEY);
  EXPECT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 1u);
  EXPECT_EQ(find("Verified repository", tk::Role::Label), nullptr);
  ASSERT_TRUE(ui->dialog) << "the Settings dialog stays open beneath";
  // One box for the core repository and one for the new one: the list beneath is redrawn without
  // reopening the dialog.
  EXPECT_EQ(all("Enabled", tk::Role::Checkbox).size(), 2u);

  // The stored settings carry it.
  const auto text = ui->settings.serialize();
  // Serialising can fail, and the text may be read only after this check.
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find(candidate.url), std::string::npos);
}

// Opened, the dialog is ready to be typed into: the keys go to the address
// field without a click, and its buttons share one row at its foot.
TEST_F(AddRepository, TypingRightAfterOpeningFillsTheAddressAndTheButtonsShareARow) {
  open_dialog();
  // No field is clicked first, so the text arrives only if the dialog gave the address field the
  // focus.
  harness.type("https://r.example");
  draw();
  settle();
  EXPECT_EQ(state().url, "https://r.example");
  EXPECT_EQ(state().public_key, "");
  const auto* fetch = find("Fetch and verify");
  const auto* cancel = find("Cancel");
  ASSERT_TRUE(fetch && cancel);
  // The same top edge means the same row.
  EXPECT_FLOAT_EQ(fetch->rect.min.y, cancel->rect.min.y);
  EXPECT_LE(cancel->rect.max.x, fetch->rect.min.x) << "the confirming button at the right edge";

  // Back from the confirmation view, the field keeps the focus the user
  // gave it: it is not taken again.
  type_into("Ed25519 public key (base64, 32 bytes)", KEY);
  click("Fetch and verify");
  settle();
  // Looked up afresh, since the confirmation view has buttons of its own.
  const auto* add = find("Add repository");
  const auto* back = find("Back");
  ASSERT_TRUE(add && back);
  EXPECT_FLOAT_EQ(add->rect.min.y, back->rect.min.y);
  click("Back");
  // If the form took the focus again on its return, this letter would be added to the address.
  harness.type("x");
  draw();
  settle();
  EXPECT_EQ(state().url, "https://r.example") << "the keys no longer go to the address by themselves";
}

// Enter in a field fetches and verifies, as the button does; the verified
// repository's view opens with the ring on "Add repository", and Enter adds
// it.
TEST_F(AddRepository, EnterFetchesFromAFieldAndAddsTheVerifiedRepository) {
  open_dialog();
  // A frame is drawn between press and release, so that the window sees the key go down before it
  // comes up.
  harness.key(tk::Key::Enter, true);
  draw();
  harness.key(tk::Key::Enter, false);
  settle();
  EXPECT_TRUE(asked.empty()) << "nothing to fetch with empty fields";
  fill(candidate.url, KEY);
  // The focus is in the key field, the last one filled, so this also shows that Enter works from
  // there and not just from the address.
  harness.key(tk::Key::Enter, true);
  draw();
  harness.key(tk::Key::Enter, false);
  settle();
  // Press and release together make one request, and the earlier Enter on empty fields has left
  // none.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, candidate.url);
  settle();
  ASSERT_NE(find("Verified repository", tk::Role::Label), nullptr);
  const auto* add = find("Add repository");
  ASSERT_NE(add, nullptr);
  // The focus moves to the confirming button without a click or Tab, which is what lets the next
  // Enter add the repository.
  EXPECT_TRUE(add->focused) << "the ring shows where Enter acts";
  harness.key(tk::Key::Enter, true);
  draw();
  harness.key(tk::Key::Enter, false);
  settle();
  EXPECT_FALSE(state().open);
  ASSERT_EQ(ui->settings.orvik.repositories.size(), 2u);
  EXPECT_EQ(ui->settings.orvik.repositories[1].id, "community");
}

TEST_F(AddRepository, AnotherKeysDocumentIsRefusedWithTheBackendsText) {
  open_dialog();
  // Any text other than KEY makes the fake backend answer with an error; its content plays no
  // part.
  fill(candidate.url, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  click("Fetch and verify");
  settle();
  EXPECT_NE(find("The repository could not be added.", tk::Role::Label), nullptr);
  EXPECT_NE(find("The repository document is not signed by this key.", tk::Role::Label), nullptr);
  // The form is locked while verifying, so a failed answer has to unlock it for a second try.
  EXPECT_TRUE(find("Repository URL (HTTPS)", tk::Role::TextEdit)->enabled) << "fields editable again";
  // The core repository alone: a failed verification adds nothing.
  EXPECT_EQ(ui->settings.orvik.repositories.size(), 1u);
}

TEST_F(AddRepository, WithFifteenOwnRepositoriesTheLimitShowsAndTheDialogStays) {
  ui->settings.orvik.repositories = with_users(feed_repos::MAX_USER_REPOSITORIES);
  const auto before = ui->settings.orvik.repositories;
  open_dialog_directly();
  fill(candidate.url, KEY);
  // A full list does not stop the fetch. The repository is verified as usual, and the limit
  // applies when it is confirmed.
  click("Fetch and verify");
  settle();
  click("Add repository");
  EXPECT_TRUE(state().open);
  EXPECT_TRUE(state().candidate) << "the confirmation view stays";
  // The expected text comes from the same function and language as the window's, so this checks
  // that the refusal is shown, not how it is worded.
  EXPECT_NE(find(repos::add_refusal(ui->language, repos::AddOutcome::Full), tk::Role::Label), nullptr);
  EXPECT_EQ(ui->settings.orvik.repositories, before);
}

TEST_F(AddRepository, DuplicateBackEscapeAndCancel) {
  // The candidate is already in the list, so the fetch succeeds and confirming it is what gets
  // refused.
  ui->settings.orvik.repositories = {feed_repos::core_repository(), candidate};
  open_dialog();
  fill(candidate.url, KEY);
  click("Fetch and verify");
  settle();
  click("Add repository");
  EXPECT_NE(find("This repository has already been added.", tk::Role::Label), nullptr);
  // The refused candidate stays on screen, so the user leaves the view with Back.
  EXPECT_TRUE(state().candidate);

  press_escape();
  EXPECT_TRUE(state().open) << "Escape leaves it open";
  EXPECT_TRUE(ui->dialog) << "and the Settings dialog beneath it";
  click("Back");
  // Back drops the verified answer but keeps both typed texts, so they can be corrected without
  // typing them again.
  EXPECT_FALSE(state().candidate);
  EXPECT_EQ(state().url, candidate.url);
  EXPECT_EQ(state().public_key, KEY);

  click("Cancel");
  EXPECT_FALSE(state().open);
  EXPECT_EQ(find("Fetch and verify"), nullptr);
  // A late answer updates the hidden state but does not show it.
  give({ev::RepositoryCandidate{candidate}});
  // Closing does not call back a request under way, so an answer may arrive afterwards; it must
  // not bring the dialog up again.
  EXPECT_EQ(find("Verified repository", tk::Role::Label), nullptr);
  // The next opening starts afresh.
  click("Add repository…");
  // The late answer above left a candidate in the closed state, so opening has to reset the whole
  // state and not just the two fields.
  EXPECT_TRUE(state().url.empty());
  EXPECT_FALSE(state().candidate);
}

TEST_F(AddRepository, AClickOnTheDimmedBackdropLeavesBothDialogsOpen) {
  open_dialog();
  fill(candidate.url, KEY);
  // A small square by the corner of the window, clear of both dialogs.
  click_rect({{2, 2}, {6, 6}});
  EXPECT_TRUE(state().open);
  // The typed address survives too, so a stray click costs the user nothing.
  EXPECT_EQ(state().url, candidate.url);
  EXPECT_TRUE(ui->dialog) << "the Settings dialog beneath stays too";
  EXPECT_NE(find("Fetch and verify"), nullptr);
}

TEST_F(AddRepository, WhileVerifyingTheFormIsLockedAndCancelStillCloses) {
  // Replaces the fixture's responder with one that gives no answer, which holds the dialog in its
  // verifying state for as long as the test needs.
  backend->respond_with([](const core::protocol::Command&, core::fake::FakeBackend&) {});
  open_dialog();
  fill(candidate.url, KEY);
  click("Fetch and verify");
  EXPECT_TRUE(state().verifying);
  EXPECT_NE(find("Verifying repository…", tk::Role::Label), nullptr);
  // The fields are locked so that the texts on screen stay the ones being verified, and the
  // disabled button prevents a second request.
  EXPECT_FALSE(find("Repository URL (HTTPS)", tk::Role::TextEdit)->enabled);
  EXPECT_FALSE(find("Ed25519 public key (base64, 32 bytes)", tk::Role::TextEdit)->enabled);
  EXPECT_FALSE(find("Fetch and verify")->enabled);
  // Cancel stays usable, because a backend that does not answer would otherwise leave the user
  // stuck in the dialog.
  EXPECT_TRUE(find("Cancel")->enabled);
  click("Cancel");
  EXPECT_FALSE(state().open);
}

}  // namespace
