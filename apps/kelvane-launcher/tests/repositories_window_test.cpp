// Adding and managing a signed repository as a user does it, end to end:
// the shell and the window state, drawn headless frame by frame and driven
// by typing and clicks on the widgets' accessible names, over the real
// backend, against a repository that nginx serves with TLS on 127.0.0.1.
// Every step is checked in the window and in the settings file the shell
// saves.
#include "launcher.hpp"
#include "shell.hpp"
#include "poll_support.hpp"
#include "signed_site_support.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"

#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/storage.hpp"

#include "ov_launcher_feed/repositories.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace tk = kelvane_launcher_ui::toolkit;
namespace kt = kelvane_native_testing;
namespace native = kelvane_launcher_native;
namespace protocol = kelvane_launcher_core::protocol;
namespace repos = kelvane_launcher_ui::ov_shell::repositories;
namespace feed_repos = ov_launcher_feed::repositories;
using kelvane_launcher_ui::settings::Settings;
using orvik_launcher::Launcher;
using orvik_launcher::Shell;
using namespace std::chrono_literals;

// What a document signed with a key other than the pinned one is refused with.
constexpr std::string_view BAD_SIGNATURE =
    "The download index signature is invalid. Installing and updating are disabled. / "
    "توقيع فهرس التنزيلات غير صالح. التثبيت والتحديث معطّلان.";

// The real backend, with a count of the update checks it has finished, so
// that a test knows when the check it asked for has come back. Everything
// passes through unchanged.
class Counting final : public protocol::Backend {
 public:
  explicit Counting(std::unique_ptr<native::backend::NativeBackend> inner) : inner_(std::move(inner)) {}
  void send(protocol::Command command) override { inner_->send(std::move(command)); }
  std::vector<protocol::Event> poll() override {
    auto events = inner_->poll();
    for (const auto& e : events)
      if (std::holds_alternative<protocol::event::CheckFinished>(e)) ++checks_finished;
    return events;
  }
  protocol::Capabilities capabilities() const override { return inner_->capabilities(); }
  kelvane_launcher_core::platform::Platform platform() const override { return inner_->platform(); }
  std::int64_t now() const override { return inner_->now(); }
  native::backend::NativeBackend& native() { return *inner_; }

  std::atomic<int> checks_finished{0};

 private:
  std::unique_ptr<native::backend::NativeBackend> inner_;
};

kt::Product product(std::string id, std::string name, const kt::SignedSite& site) {
  kt::Product p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.app_id = "org.example." + p.id;
  p.channel_index = site.index_url("a");
  return p;
}

class RepositoriesWindow : public ::testing::Test {
 protected:
  signed_site::Site env;
  test_support::TempDir home;
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  kt::Ed25519Key other_key = kt::Ed25519Key::generate();
  std::string url;
  std::vector<kt::Product> products;

  // Tall enough for sixteen repository panels; a new one for every start,
  // as a new process has a new window.
  std::unique_ptr<tk::Harness> screen = std::make_unique<tk::Harness>(tk::Vec2{900, 5000});
  tk::Harness& harness() { return *screen; }
  // Every toast text the window showed, each once, in order of appearance.
  std::vector<std::string> toasts_seen;
  Counting* backend = nullptr;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<Shell> shell;
  std::shared_ptr<orvik_launcher::Waker> waker;
  std::optional<orvik_launcher::channel::WakeReceiver> wake_receiver;

  fs::path settings_file() const { return home.path() / "app.ron"; }

  void SetUp() override {
    ASSERT_TRUE(env.ok()) << "nginx did not start";
    products = {product("notes", "Notes", env.site()), product("sketch", "Sketch", env.site())};
    publish(key);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("access list:\n");
      for (const auto& n : harness().ctx().access_list())
        std::printf("  %d %d %d %s\n", static_cast<int>(n.role), n.enabled, n.selected, n.name.c_str());
    }
    shell.reset();
    launcher.reset();
  }

  // The repository document at the same address, signed by `signer`.
  void publish(const kt::Ed25519Key& signer) {
    kt::RepositoryOptions o;
    o.created = signed_site::now() - 60;
    o.expires = signed_site::now() + 3600;
    o.name = std::pair<std::string, std::string>{"Alpha Tools", "أدوات ألفا"};
    url = env.site().publish_repository("repos/alpha.json", "alpha", products, kt::signer(signer), o);
  }

  // The settings file as an earlier session left it, then the process start:
  // the real backend, the window state, and the window's creation step,
  // which reads that file.
  // `as_the_shell_starts`: also the start-up calls the shell makes on the
  // backend before the window exists.
  void start(Settings stored, bool as_the_shell_starts = false) {
    ASSERT_TRUE(tk::storage::write_file(settings_file(), {{"settings", *stored.serialize()}}).ok());
    native::paths::Paths paths;
    paths.data = home.path() / "data";
    paths.cache = home.path() / "cache";
    fs::create_directories(home.path() / "Applications");
    auto inner = std::make_unique<native::backend::NativeBackend>(
        [] {}, signed_site::backend_config(env, paths, home.path() / "Applications"));
    if (as_the_shell_starts) {
      inner->replay_cache();
      inner->detect_all();
    }
    auto counting = std::make_unique<Counting>(std::move(inner));
    backend = counting.get();
    auto queue = native::single_instance::local_queue();
    orvik_launcher::DesktopHost::Services services;
    services.reduce_motion = [] { return false; };
    launcher = Launcher::create(std::move(counting), std::move(queue.receiver), settings_file(),
                                Settings::defaults(), std::move(services));
    auto [w, rx] = orvik_launcher::Waker::create();
    waker = w;
    wake_receiver.emplace(std::move(rx));
    tk::storage::Storage storage(settings_file());
    ASSERT_FALSE(storage.load().has_value());
    tk::CreationContext cc{harness().ctx(), &storage, tk::DisplayKind::X11, std::nullopt};
    shell = orvik_launcher::start(*launcher, waker, false, cc,
                                  [](orvik_launcher::tray::Callback, orvik_launcher::tray::Callback)
                                      -> kelvane_base::Result<orvik_launcher::tray::Tray> {
                                    return kelvane_base::fail("no tray in this test");
                                  });
    ASSERT_TRUE(shell);
    settle();
  }
  // Stored settings that start no scheduled check of their own, so that
  // every check of a test is one it asked for.
  static Settings quiet() {
    Settings s = Settings::defaults();
    s.language = "en";
    s.orvik.automatic_checks = kelvane_launcher_ui::ov_settings::AutoCheck::Off;
    return s;
  }

  Settings& settings() { return launcher->ui.settings; }

  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      shell->logic(root.ctx());
      shell->ui(root);
      for (const auto& t : launcher->ui.toasts)
        if (std::find(toasts_seen.begin(), toasts_seen.end(), t.text) == toasts_seen.end())
          toasts_seen.push_back(t.text);
    };
  }
  void settle() { harness().settle(body()); }
  // Frames, with the clock running, until `done` holds or the time is up.
  bool until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      harness().advance(0.05);
      harness().frame(body());
      if (done()) {
        settle();
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  const tk::AccessNode* find(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    return harness().find(label, role);
  }
  bool shows(std::string_view label, std::optional<tk::Role> role = tk::Role::Label) {
    return find(label, role) != nullptr;
  }
  std::vector<tk::AccessNode> all(std::string_view label, std::optional<tk::Role> role) {
    std::vector<tk::AccessNode> out;
    for (const auto& n : harness().ctx().access_list())
      if (n.name == label && (!role || n.role == *role)) out.push_back(n);
    return out;
  }
  // A label of the frame that ends with `tail`.
  std::optional<std::string> label_ending(std::string_view tail) {
    for (const auto& n : harness().ctx().access_list())
      if (n.role == tk::Role::Label && n.name.ends_with(tail)) return n.name;
    return std::nullopt;
  }
  void click_rect(const tk::Rect& r) {
    harness().click(r, body());
    settle();
  }
  void click(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    const auto* node = find(label, role);
    ASSERT_NE(node, nullptr) << label;
    ASSERT_TRUE(node->enabled) << label;
    click_rect(node->rect);
  }
  void type_into(std::string_view field, std::string_view text) {
    const auto* node = find(field, tk::Role::TextEdit);
    ASSERT_NE(node, nullptr) << field;
    click_rect(node->rect);
    harness().type(text);
    harness().frame(body());
    settle();
  }

  void open_settings() {
    click("Settings");
    ASSERT_TRUE(shows("Add repository…", tk::Role::Button)) << "the Settings dialog is open";
  }
  void close_settings() {
    click("Done");
    ASSERT_FALSE(launcher->ui.dialog);
  }
  // The toolbar's Refresh, and the check it starts, to its end.
  void refresh() {
    ASSERT_TRUE(until([&] { return !launcher->ui.checking; })) << "an earlier check never ended";
    const int before = backend->checks_finished;
    click("Refresh");
    ASSERT_TRUE(until([&] { return backend->checks_finished > before && !launcher->ui.checking; }, 60s))
        << "the check never finished";
  }
  // Types the address and key into a freshly opened Add repository dialog
  // and asks for the check; waits for the answer.
  void fetch(std::string_view address, std::string_view public_key) {
    click("Add repository…");
    ASSERT_TRUE(shows("Repository URL (HTTPS)", tk::Role::TextEdit));
    type_into("Repository URL (HTTPS)", address);
    type_into("Ed25519 public key (base64, 32 bytes)", public_key);
    click("Fetch and verify");
    ASSERT_TRUE(until([&] {
      return shows("Verified repository") || shows("The repository could not be added.");
    })) << "no answer to the check";
  }

  // What the shell saves for the window framework, written to the file and
  // read back from it.
  std::optional<Settings> saved_settings() {
    {
      tk::storage::Storage storage(settings_file());
      EXPECT_FALSE(storage.load().has_value());
      shell->save(storage);
      const auto flushed = storage.flush();
      EXPECT_TRUE(flushed.ok()) << flushed.error();
    }
    tk::storage::Storage back(settings_file());
    EXPECT_FALSE(back.load().has_value());
    const auto text = back.get_string("settings");
    if (!text) {
      ADD_FAILURE() << "no settings in the file";
      return std::nullopt;
    }
    auto parsed = Settings::deserialize(*text);
    if (!parsed.ok()) {
      ADD_FAILURE() << parsed.error();
      return std::nullopt;
    }
    return std::move(*parsed);
  }
  // Adds the repository as a user does: Settings, Add repository…, address
  // and key, Fetch and verify, Add repository, Done.
  void add_alpha() {
    open_settings();
    fetch(url, key.public_b64());
    ASSERT_TRUE(shows("Verified repository"));
    click("Add repository");
    close_settings();
  }
  // Both apps of the repository are listed with what a check found for them.
  bool alpha_apps_shown() {
    for (const char* id : {"notes", "sketch"}) {
      const auto* e = launcher->ui.entry(id);
      if (e == nullptr || !e->latest || !e->scanned) return false;
    }
    return true;
  }
  bool toast_names_new_apps() const {
    return std::any_of(toasts_seen.begin(), toasts_seen.end(),
                       [](const std::string& t) { return t.find("new app") != std::string::npos; });
  }
  // The channel of both apps, signed with the repository's key, with a build
  // of Notes for this computer.
  void publish_channel() {
    kt::Build build;
    build.product = "notes";
    build.platform = "macos-x64";
    build.file = "notes-1.2.3.dmg";
    build.app = {"Notes.app", "org.example.notes", "1.2.3", kt::ImageApp{}.marker};
    env.site().add_build("a", build);
    env.site().publish_index("a", kt::signer(key), {signed_site::now() - 10, signed_site::now() + 3600});
  }
  // A first run as a user has it (daily checks): the repository added, its
  // apps on screen long enough to count as seen, then quit with the
  // settings saved as the shell saves them. Gives those settings.
  Settings first_run_with_alpha() {
    publish_channel();
    Settings stored = Settings::defaults();
    stored.language = "en";
    start(stored, true);
    add_alpha();
    EXPECT_TRUE(until([&] { return alpha_apps_shown(); })) << "the added repository's apps never showed";
    EXPECT_TRUE(until([&] {
      const auto& seen = settings().orvik.seen_apps;
      return seen.contains("alpha:notes") && seen.contains("alpha:sketch") && !launcher->ui.checking;
    })) << "the apps never counted as seen";
    auto saved = saved_settings();
    shell.reset();
    launcher.reset();
    return saved.value_or(Settings::defaults());
  }
  // A new process: nothing of the last one in memory, a new window.
  void restart(const Settings& stored) {
    signed_site::Site::reset();
    namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
    ASSERT_TRUE(dynamic::replace_repository_products(dynamic::snapshot_repository_products()).ok());
    screen = std::make_unique<tk::Harness>(tk::Vec2{900, 5000});
    toasts_seen.clear();
    start(stored, true);
  }

  std::vector<feed_repos::RepositoryConfig> saved_repositories() {
    const auto saved = saved_settings();
    return saved ? saved->orvik.repositories : std::vector<feed_repos::RepositoryConfig>{};
  }
  std::string saved_language() {
    const auto saved = saved_settings();
    return saved ? saved->language : std::string();
  }
};

TEST_F(RepositoriesWindow, AnAddedRepositoryIsVerifiedPinnedAndManagedFromTheSettings) {
  start(quiet());
  open_settings();

  // The core repository alone, and it cannot be switched off.
  auto boxes = all("Enabled", tk::Role::Checkbox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].enabled);
  EXPECT_TRUE(boxes[0].selected);
  click_rect(boxes[0].rect);
  EXPECT_TRUE(settings().orvik.repositories.at(0).enabled);
  EXPECT_FALSE(find("Remove")->enabled);

  // The right address with a key that did not sign it.
  fetch(url, other_key.public_b64());
  EXPECT_TRUE(shows("The repository could not be added."));
  EXPECT_TRUE(shows(BAD_SIGNATURE));
  EXPECT_FALSE(shows("Verified repository"));
  EXPECT_TRUE(find("Repository URL (HTTPS)", tk::Role::TextEdit)->enabled) << "the form is editable again";
  EXPECT_EQ(settings().orvik.repositories.size(), 1u);
  click("Cancel");

  // With its own key, typed with spaces around the address.
  fetch("  " + url + " ", key.public_b64());
  ASSERT_TRUE(shows("Verified repository"));
  EXPECT_TRUE(shows("Alpha Tools"));
  EXPECT_TRUE(shows(url));
  EXPECT_TRUE(shows("2 apps"));
  EXPECT_TRUE(shows(key.public_b64()));
  EXPECT_TRUE(shows("This public key will be pinned for future refreshes."));
  EXPECT_EQ(settings().orvik.repositories.size(), 1u) << "nothing is added before confirming";

  click("Add repository");
  EXPECT_FALSE(shows("Verified repository")) << "the dialog has closed";
  ASSERT_TRUE(launcher->ui.dialog) << "the Settings dialog stays";
  ASSERT_EQ(all("Enabled", tk::Role::Checkbox).size(), 2u);
  EXPECT_TRUE(shows("Alpha Tools"));
  EXPECT_TRUE(shows(url));
  EXPECT_TRUE(label_ending(" UTC · OK")) << "the candidate's check time and status";
  {
    const auto& live = settings().orvik.repositories;
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].id, "alpha");
    EXPECT_EQ(live[1].url, url) << "stored trimmed";
    EXPECT_EQ(live[1].public_key, key.public_b64());
    EXPECT_TRUE(live[1].enabled);
    EXPECT_FALSE(live[1].core);
  }
  auto saved = saved_repositories();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(saved[0].core);
  EXPECT_EQ(saved[1].id, "alpha");
  EXPECT_EQ(saved[1].url, url);
  EXPECT_EQ(saved[1].public_key, key.public_b64());
  EXPECT_TRUE(saved[1].enabled);

  // A refresh loads it from the server: its products join the catalog.
  close_settings();
  refresh();
  EXPECT_TRUE(launcher->ui.entry("notes") != nullptr);
  EXPECT_TRUE(launcher->ui.entry("sketch") != nullptr);
  open_settings();
  EXPECT_TRUE(label_ending(" UTC · OK"));
  EXPECT_EQ(settings().orvik.repositories.at(1).status, feed_repos::RepositoryStatus::Ok);

  // Disabled: saved so, and the next refresh leaves it out.
  click_rect(all("Enabled", tk::Role::Checkbox).at(1).rect);
  EXPECT_FALSE(settings().orvik.repositories.at(1).enabled);
  saved = saved_repositories();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_FALSE(saved[1].enabled);
  close_settings();
  refresh();
  EXPECT_TRUE(launcher->ui.entry("notes") == nullptr);
  open_settings();
  EXPECT_TRUE(label_ending(" · Disabled"));
  EXPECT_FALSE(all("Enabled", tk::Role::Checkbox).at(1).selected);

  // Enabled again, while the server now signs the document with another
  // key: the pinned key refuses it.
  click_rect(all("Enabled", tk::Role::Checkbox).at(1).rect);
  EXPECT_TRUE(settings().orvik.repositories.at(1).enabled);
  publish(other_key);
  close_settings();
  refresh();
  EXPECT_TRUE(launcher->ui.entry("notes") == nullptr) << "nothing of a refused document is offered";
  open_settings();
  EXPECT_TRUE(label_ending(" · Signature not valid"));
  EXPECT_EQ(settings().orvik.repositories.at(1).status, feed_repos::RepositoryStatus::SignatureInvalid);
  EXPECT_EQ(settings().orvik.repositories.at(1).public_key, key.public_b64()) << "the key stays pinned";
  saved = saved_repositories();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].public_key, key.public_b64());
  EXPECT_EQ(saved[1].status, feed_repos::RepositoryStatus::SignatureInvalid);

  // Removed: gone from the window and the file; the core repository stays.
  const auto removes = all("Remove", tk::Role::Button);
  ASSERT_EQ(removes.size(), 2u);
  EXPECT_FALSE(removes[0].enabled);
  click_rect(removes[1].rect);
  EXPECT_EQ(all("Enabled", tk::Role::Checkbox).size(), 1u);
  EXPECT_FALSE(shows("Alpha Tools"));
  saved = saved_repositories();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].core);
  EXPECT_TRUE(saved[0].enabled);
}

TEST_F(RepositoriesWindow, WithFifteenOwnRepositoriesConfirmingShowsTheLimitAndKeepsTheDialog) {
  Settings stored = quiet();
  for (std::size_t i = 0; i < feed_repos::MAX_USER_REPOSITORIES; ++i) {
    feed_repos::RepositoryConfig r;
    r.id = "user-" + std::to_string(i);
    r.name = {"Repo " + r.id, "مستودع " + r.id};
    r.url = "https://" + r.id + ".example.org/repository.json";
    r.public_key = kt::Ed25519Key::generate().public_b64();
    r.enabled = false;  // no refresh goes looking for them
    stored.orvik.repositories.push_back(r);
  }
  start(stored);
  const auto before = settings().orvik.repositories;
  ASSERT_EQ(before.size(), feed_repos::MAX_USER_REPOSITORIES + 1);
  open_settings();
  fetch(url, key.public_b64());
  ASSERT_TRUE(shows("Verified repository"));
  click("Add repository");
  EXPECT_TRUE(shows("Verified repository")) << "the dialog stays open on its candidate";
  EXPECT_TRUE(shows(repos::add_refusal(launcher->ui.language, repos::AddOutcome::Full)));
  EXPECT_EQ(settings().orvik.repositories, before);
  EXPECT_EQ(saved_repositories(), before);
  click("Cancel");
  EXPECT_FALSE(shows("Verified repository"));
}

// The menus send the user to the Settings for more languages; there every
// language of the catalogs, and the system's choice, can be picked and saved.
TEST_F(RepositoriesWindow, EveryLanguageAndAutoCanBeChosenInTheSettingsAndAreSaved) {
  start(quiet());
  open_settings();
  const auto options = kelvane_launcher_ui::ov_settings::language_options(launcher->ui.language);
  ASSERT_EQ(options.size(), kelvane_launcher_ui::i18n::lang::LANGUAGE_COUNT + 1);
  for (const auto& option : options) EXPECT_TRUE(find(option.label)) << option.code;

  click("Deutsch");
  EXPECT_EQ(settings().language, "de");
  EXPECT_EQ(saved_language(), "de");
  settle();
  EXPECT_EQ(launcher->ui.language.code(), "de") << "the window speaks it";

  click(std::string(kelvane_launcher_ui::i18n::translate::t(launcher->ui.language, "Auto")));
  EXPECT_EQ(settings().language, "auto");
  EXPECT_EQ(saved_language(), "auto");
  click("العربية");
  EXPECT_EQ(saved_language(), "ar");
}

// Added and confirmed, its apps join the list with what the channel says
// about them, without the user pressing Refresh.
TEST_F(RepositoriesWindow, AnAddedRepositorysAppsJoinTheListWithoutARefresh) {
  publish_channel();
  start(quiet());
  add_alpha();
  ASSERT_TRUE(until([&] { return alpha_apps_shown(); }, 20s)) << "the apps wait for a Refresh";
  EXPECT_TRUE(launcher->ui.entry("notes")->found_release()) << "its build was found";
  EXPECT_TRUE(until([&] { return !launcher->ui.checking; }));
  EXPECT_EQ(backend->checks_finished, 1);
  EXPECT_EQ(settings().orvik.repositories.at(1).status, feed_repos::RepositoryStatus::Ok);
}

// Restarted while the last check is recent, the window shows at once what
// that check found: the repository's apps, every app's state, no "Checking…"
// (no check runs), and no toast about apps the user has already seen.
TEST_F(RepositoriesWindow, ARestartShowsTheLastCheckAtOnceWithoutCheckingOrANewAppToast) {
  const Settings stored = first_run_with_alpha();
  ASSERT_TRUE(stored.last_check);
  ASSERT_EQ(stored.orvik.repositories.size(), 2u);

  restart(stored);
  ASSERT_TRUE(until([&] { return alpha_apps_shown(); }, 10s)) << "the repository's apps are missing";
  // A second more of frames, each once the backend has told everything
  // that the commands sent so far will bring (every command acted on, every
  // worker ended), so that anything late has arrived.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(poll_support::settle(backend->native()));
    harness().advance(0.05);
    settle();
  }
  EXPECT_EQ(backend->checks_finished, 0) << "no check ran";
  EXPECT_FALSE(launcher->ui.checking);
  EXPECT_EQ(settings().last_check, stored.last_check);
  EXPECT_TRUE(launcher->ui.entry("notes")->found_release());
  for (const auto& e : launcher->ui.entries) {
    EXPECT_TRUE(e.latest.has_value()) << e.key() << " waits for a check that does not run";
    EXPECT_TRUE(e.scanned) << e.key();
  }
  EXPECT_FALSE(shows("Checking…", std::nullopt));
  EXPECT_FALSE(toast_names_new_apps());
  EXPECT_EQ(settings().orvik.repositories.at(1).status, feed_repos::RepositoryStatus::Ok);
}

// When the last check's results are not kept, the start runs the check
// itself although the schedule sees a recent one; its report names the
// repository's apps as new to this process, but the user has seen them.
TEST_F(RepositoriesWindow, ARestartWithNothingKeptRunsTheCheckAndNamesNoAppAlreadySeen) {
  const Settings stored = first_run_with_alpha();
  ASSERT_TRUE(stored.last_check);
  fs::remove(home.path() / "cache" / std::string(native::ov_channel::ANSWERS_FILE));

  restart(stored);
  ASSERT_TRUE(until([&] { return alpha_apps_shown() && backend->checks_finished > 0 && !launcher->ui.checking; }, 60s))
      << "no check ran";
  EXPECT_TRUE(launcher->ui.entry("notes")->found_release());
  EXPECT_FALSE(shows("Checking…", std::nullopt));
  EXPECT_FALSE(toast_names_new_apps());
}

}  // namespace

