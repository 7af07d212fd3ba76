// The signed-catalog update check through the protocol, against a signed
// download site on nginx (TLS on 127.0.0.1) with a user repository.
#include <gtest/gtest.h>

#include <thread>

#include "kelvane_base/base64.hpp"
#include "kelvane_base/json.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "ov_launcher_feed/error.hpp"
#include "poll_support.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_native::ov_repositories::RepositoryConfig;
namespace kt = kelvane_native_testing;

// One call belongs to one check: the wait ends at the first CheckFinished, so a test that sends a
// second check must call this again. The limit of 60 seconds keeps a check that never ends from
// hanging the test run.
std::vector<Event> until_finished(NativeBackend& backend) {
  return poll_support::until(
      backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); }, std::chrono::seconds(60));
}

// Gives the index of the first event of type T, or events.size() when there is none. In a
// comparison such as EXPECT_LT(first<A>, first<B>) a missing A therefore fails, since the size is
// not below an index, while a missing B counts as coming after everything.
template <class T>
std::size_t first(const std::vector<Event>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (std::holds_alternative<T>(events[i])) return i;
  }
  return events.size();
}
template <class T>
std::size_t last(const std::vector<Event>& events) {
  // The index is tested before it is lowered, so three events are visited as 2, 1, 0 and an empty
  // list is never entered. A plain i >= 0 test would never end, because the index is unsigned.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (std::holds_alternative<T>(events[i])) return i;
  }
  return events.size();
}

TEST(SignedCheck, ReportsRepositoriesStatesFitsAndLatestInOrder) {
  // The active catalog belongs to the whole process, so the product counts and rows below hold
  // only while the branded one is in force. The test stops here rather than fail later in ways
  // that are hard to read.
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env);

  Config c = signed_site::backend_config(env, env.paths(), env.dir() / "Applications");
  c.http_options->general_limit = std::chrono::milliseconds(5000);
  c.warm_profile = true;
  NativeBackend backend([] {}, c);

  auto core = ov_launcher_feed::repositories::core_repository();
  // The repositories must be configured before the check is sent, as the check looks for "notes"
  // only through the repository named here. The check itself is unforced and still runs, because
  // this backend has no time of an earlier check yet.
  backend.send(cmd::ConfigureRepositories{{core, notes.repository()}});
  backend.send(cmd::CheckForUpdates{false});
  auto events = until_finished(backend);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front()));
  EXPECT_LT(first<ev::RepositoriesRefreshed>(events), first<ev::InstalledState>(events));
  // The order is by phase: every rollback answer comes before the first fit, and every product's
  // latest release comes before the launcher's own result.
  EXPECT_LT(last<ev::RollbackAvailable>(events), first<ev::FitReport>(events));
  EXPECT_LT(last<ev::ProductLatest>(events), first<ev::NoLauncherUpdate>(events));
  EXPECT_LT(first<ev::NoLauncherUpdate>(events), last<ev::FitReport>(events));
  // The last fit is the event just before CheckFinished: with 40 events it sits at index 38 and
  // the end at 39. A check without fits fails here too, because last() would then return the size
  // itself.
  EXPECT_EQ(last<ev::FitReport>(events), events.size() - 2);
  // The catalog is read after the check, because refreshing the repositories can change its
  // products and the count below has to match the list the check worked through.
  const auto& catalog = kelvane_launcher_core::catalog::provider::current();
  bool found = false;
  std::size_t latest = 0;
  for (const auto& e : events) {
    if (const auto* l = std::get_if<ev::ProductLatest>(&e)) {
      ++latest;
      EXPECT_FALSE(l->from_source);
      if (l->id == "notes") {
        found = true;
        ASSERT_TRUE(std::holds_alternative<lr::Found>(l->latest));
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the label begins with "1.2.3". A longer label such as "1.2.3 (4)" passes, while "11.2.3"
        // gives npos and fails.
        EXPECT_EQ(std::get<lr::Found>(l->latest).release.version_label().rfind("1.2.3", 0), 0u);
      }
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(latest, catalog.products.size());
  EXPECT_EQ(std::get<ev::CheckFinished>(events.back()).source, kelvane_launcher_core::protocol::Source::Feed);
  EXPECT_FALSE(backend.shared()->checking.load());
  EXPECT_TRUE(backend.shared()->last_check.get());
  // Asking every product whether it can roll back makes no rollback folders.
  EXPECT_FALSE(std::filesystem::exists(env.paths().data / "rollback"));

  // Unforced within 240 seconds: refused without a trace, which shows once
  // the command was acted on and every worker has ended.
  const auto checked_at = backend.shared()->last_check.get();
  backend.send(cmd::CheckForUpdates{false});
  ASSERT_TRUE(poll_support::settle(backend));
  EXPECT_FALSE(backend.shared()->checking.load());
  EXPECT_EQ(backend.shared()->last_check.get(), checked_at);
  EXPECT_TRUE(backend.poll().empty());

  // The rescan of this mode sends the machine report first.
  backend.send(cmd::RescanInstalled{});
  // Waiting until the command has been taken up matters for the loop below: it runs only while a
  // detection is under way, and could otherwise end before the rescan had begun.
  backend.wait_dispatched();
  std::vector<Event> rescan;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop ends when detection is over or after 30 seconds, whichever comes first. Events are
  // fetched once afterwards, so the first element really is the first one the rescan sent.
  while (backend.shared()->detecting.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  rescan = backend.poll();
  ASSERT_FALSE(rescan.empty());
  EXPECT_TRUE(std::holds_alternative<ev::MachineReport>(rescan.front()));
  EXPECT_EQ(std::get<ev::MachineReport>(rescan.front()).report.front(), '{');
}

// Copies out the events of one type in the order they came. The copies do not depend on the event
// list, so callers may pass a temporary list and keep the result.
template <class T>
std::vector<T> all_of(const std::vector<Event>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
  }
  return out;
}

std::optional<ev::ProductLatest> latest_of(const std::vector<Event>& events, std::string_view id) {
  // The temporary vector lives until the loop ends, and the return copies the row before it goes.
  // The first row with the id wins, and nullopt means the check sent no such row.
  for (const auto& l : all_of<ev::ProductLatest>(events))
    if (l.id == id) return l;
  return std::nullopt;
}

std::optional<ev::FitReport> fit_of(const std::vector<Event>& events, std::string_view id) {
  for (const auto& f : all_of<ev::FitReport>(events))
    if (f.id == id) return f;
  return std::nullopt;
}

// False both for a missing row and for a row in another state, so the result of latest_of can be
// passed in without a test of its own.
bool found(const std::optional<ev::ProductLatest>& l) {
  return l && std::holds_alternative<lr::Found>(l->latest);
}

// Channel "a" answers 500 for its index or its discovery document while a
// marker file lies in the site's root.
const std::string kFailSwitches =
    "location = /a/channel/beta/index.json { if (-f $document_root/fail-index) { return 500; } }\n"
    "location = /a/catalog.json { if (-f $document_root/fail-discovery) { return 500; } }\n";

TEST(SignedCheck, AFailedChannelStillFinishesReportsItsTextAndTheNextCheckWorks) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  // The launcher's own channel too, signed with a key made here, so that its
  // failure can be told from the missing network of the built-in address.
  test_support::ScopedEnv pretend("KELVANE_LAUNCHER_PRETEND_VERSION", "0.4.1");
  // The site has to exist before the feed variable is set, because the channel address contains
  // its port. Both variables are in place before the backend is built.
  signed_site::Site env(kFailSwitches);
  ASSERT_TRUE(env.ok());
  test_support::ScopedEnv feed("OVLAUNCHER_FEED", env.site().channel_base("core"));
  auto notes = signed_site::publish_notes(env);
  auto core_key = kt::P256Key::generate();
  kt::Build own;
  own.product = "ovlauncher";
  own.platform = "macos-x64";
  // This is below the pretended version 0.4.1, so a working core channel ends in NoLauncherUpdate
  // without a reason. That keeps it apart from a broken channel, whose event carries the error
  // text.
  own.version = "0.1.0";
  own.file = "ovlauncher-0.1.0.dmg";
  env.site().add_build("core", own);
  // Publishes the launcher's index with a validity from ten before now to 3600 after it. With
  // tamper set, the signature is made over other bytes; calling it again with false puts a good
  // index back, which is how the last case below breaks and mends its channel.
  auto publish_core = [&](bool tamper) {
    env.site().publish_index("core", kt::signer(core_key),
                             {signed_site::now() - 10, signed_site::now() + 3600, true, tamper});
  };
  publish_core(false);

  Config c = signed_site::backend_config(env, env.paths(), env.dir() / "Applications");
  auto anchors = std::make_shared<kelvane_launcher_native::ov_channel::Anchors>();
  // Just the channel key is replaced by the one made here; the tamsel anchor is carried over from
  // the built-in set. The anchors must be in the configuration before the backend is constructed
  // from it.
  anchors->channel_key = core_key.public_b64();
  anchors->tamsel = kelvane_launcher_native::ov_channel::Anchors::builtin().tamsel;
  c.channel_anchors = anchors;
  NativeBackend backend([] {}, c);
  backend.send(cmd::ConfigureRepositories{{ov_launcher_feed::repositories::core_repository(), notes.repository()}});

  // The expected text comes from the error type itself, so a new wording there does not break this
  // test. What is compared is that the same text reaches the row, the fit and the launcher's
  // event.
  const std::string bad_signature = ov_launcher_feed::Error(ov_launcher_feed::Error::BadSignature).to_string();
  const std::string host = "127.0.0.1:" + std::to_string(env.port());
  struct Case {
    std::string name;
    std::string id;  // the row whose channel breaks
    std::function<void()> break_it, mend;
    std::optional<std::string> error;  // none: the channel still works
    // The answer did not arrive: the channel the last check verified stays,
    // so the fit is its fit, not the failure, and its release can still be
    // installed; the check still says it failed.
    bool unreached = false;
  };
  // The two kinds of index failure differ in what they leave behind. A wrong signature blocks the
  // product, whereas an HTTP 500 reports the failure but keeps the release verified before. A
  // failing discovery document has no expected error, because the index alone is enough to find
  // the release.
  std::vector<Case> cases = {
      {"index signed over other bytes", "notes",
       [&] {
         env.site().publish_index("a", kt::signer(notes.key),
                                  {signed_site::now() - 10, signed_site::now() + 3600, true, true});
       },
       [&] { signed_site::publish_channel(env, notes.key); }, bad_signature},
      {"index answers 500", "notes", [&] { env.site().write("fail-index", ""); },
       [&] { env.site().remove("fail-index"); }, host + " answered HTTP 500", true},
      {"discovery answers 500", "notes", [&] { env.site().write("fail-discovery", ""); },
       [&] { env.site().remove("fail-discovery"); }, std::nullopt},
      {"launcher's index signed over other bytes", "ovlauncher", [&] { publish_core(true); },
       [&] { publish_core(false); }, bad_signature},
  };
  // Each turn breaks one channel, checks, mends it and checks again, so the next case starts from
  // a verified channel. The case with an unreached index needs that: without an earlier good check
  // there would be no release to keep.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.break_it();
    // The check is forced because it follows the last one within seconds. An unforced one would be
    // refused silently, and until_finished would wait for an end that never comes.
    backend.send(cmd::CheckForUpdates{true});
    auto events = until_finished(backend);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front()));
    EXPECT_FALSE(backend.shared()->checking.load());
    auto fit = fit_of(events, k.id);
    ASSERT_TRUE(fit);
    // The launcher's failure is reported as the reason in NoLauncherUpdate, exactly once. The
    // "notes" row must still be found in the same check, which shows that one broken channel does
    // not spoil another.
    if (k.id == "ovlauncher") {
      auto no_update = all_of<ev::NoLauncherUpdate>(events);
      ASSERT_EQ(no_update.size(), 1u);
      EXPECT_EQ(no_update[0].reason, k.error);
      EXPECT_TRUE(found(latest_of(events, "notes")));
    } else if (k.error) {
      auto latest = latest_of(events, k.id);
      ASSERT_TRUE(latest);
      EXPECT_EQ(latest->latest, LatestRelease(lr::Failed{*k.error}));
    } else {
      EXPECT_TRUE(found(latest_of(events, k.id)));
    }
    // A wrong signature gives a blocked fit whose single reason has the error text in both halves
    // of its pair. For an HTTP 500 the row says Failed, yet the fit stays open with no reasons,
    // because the release found before can still be installed.
    if (k.error && !k.unreached) {
      EXPECT_TRUE(fit->blocked);
      EXPECT_EQ(fit->reasons, (std::vector<std::pair<std::string, std::string>>{{*k.error, *k.error}}));
    } else {
      EXPECT_FALSE(fit->blocked);
      EXPECT_TRUE(fit->reasons.empty());
    }
    if (k.unreached) {
      // The map is looked at only inside the function given to with(), and just the yes or no
      // leaves it, so no reference into shared state is held here.
      const bool kept = backend.shared()->releases.with([&](const auto& r) { return r.contains(k.id); });
      EXPECT_TRUE(kept) << "the release found before is still the one to install";
    }

    k.mend();
    backend.send(cmd::CheckForUpdates{true});
    events = until_finished(backend);
    EXPECT_TRUE(found(latest_of(events, "notes")));
    EXPECT_FALSE(fit_of(events, k.id)->blocked);
    // The launcher's own release is older than the running version.
    EXPECT_EQ(all_of<ev::NoLauncherUpdate>(events), std::vector<ev::NoLauncherUpdate>{ev::NoLauncherUpdate{}});
    EXPECT_FALSE(backend.shared()->checking.load());
  }
}

// The repository "alpha" is reached through one relay and its channel "a"
// through another; each holds connections until the test lets them through,
// so the repository settings can change at a known point of a check. nginx
// closes every connection after one answer, so that each request arrives
// on a connection of its own.
struct Relayed {
  // The order of the members matters: the relays ask the site for its port while they are
  // constructed, so the site comes first. The backend is declared last and is therefore destroyed
  // first, while the servers it may still be talking to exist.
  signed_site::Site env{"keepalive_timeout 0;"};
  servers::GatedRelay repository{env.port()};
  servers::GatedRelay channel{env.port()};
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  RepositoryConfig core = ov_launcher_feed::repositories::core_repository();
  RepositoryConfig alpha;
  RepositoryConfig beta;  // disabled: never fetched
  std::unique_ptr<NativeBackend> backend;

  Relayed() {
    kt::Product notes;
    notes.id = "notes";
    notes.name = "Notes";
    notes.app_id = "org.example.notes";
    // The product names the relay's address for its index, not the site's own port. Otherwise the
    // channel request would go past the relay and the test could not hold it.
    notes.channel_index = channel.url("/a/channel/beta/index.json");
    env.site().publish_repository("repos/alpha.json", "alpha", {notes}, kt::signer(key),
                                  {signed_site::now() - 10, signed_site::now() + 3600});
    alpha = signed_site::user_repo("alpha", repository.url("/repos/alpha.json"), key.public_b64());
    // The address leads to a port that refuses connections, so an attempt to fetch this repository
    // could not succeed. Adding or dropping it still changes the settings, which is all the cases
    // below need.
    beta = signed_site::user_repo("beta", "https://127.0.0.1:" + std::to_string(servers::refusing_port()) + "/repos/beta.json", key.public_b64());
    beta.enabled = false;
    kt::Build build;
    build.product = "notes";
    build.platform = "macos-x64";
    build.file = "notes-1.2.3.dmg";
    build.app = {"Notes.app", "org.example.notes", "1.2.3", "relayed"};
    // The build is added before the channel is published, so that the signed index can list it.
    // One key signs both the repository and the channel, and alpha is configured with its public
    // half.
    env.site().add_build("a", build);
    signed_site::publish_channel(env, key);
    // The backend is created in the body rather than with the other members, because the signed
    // documents have to be in place first.
    backend = std::make_unique<NativeBackend>(
        [] {}, signed_site::backend_config(env, env.paths(), env.dir() / "Applications"));
  }
};

TEST(SignedCheck, RepositorySettingsChangingDuringACheck) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  const std::string changed = "Repository settings changed; refresh again / تغيّرت إعدادات المستودع؛ حدّثه مجددًا";
  // EarlyEnd means the check stops with no results and keeps the old time. SecondReportKept means
  // the repository refresh was repeated and the result of the repetition is used. EveryRowFails
  // means the change came too late for a repetition, so each row carries the text above.
  enum class Expect { EarlyEnd, SecondReportKept, EveryRowFails };
  // `during` runs while the check waits on a relay; `base` is the number of
  // connections that relay had passed before this check.
  struct Case {
    std::string name;
    std::function<void(Relayed&, int base)> during;
    Expect expect;
  };
  std::vector<Case> cases = {
      {"twice: during the repository refresh and during its repetition",
       [](Relayed& r, int base) {
         // A failed ASSERT here leaves just this function, not the test, which then goes on to
         // open the relays. If base is 2, this waits for connection 3, the first of the new check,
         // and so proves that the refresh has begun before the settings change.
         ASSERT_TRUE(r.repository.wait_for(base + 1));
         r.backend->send(cmd::ConfigureRepositories{{r.core, r.alpha, r.beta}});
         r.repository.allow(base + 2);  // the document and signature of the first refresh
         // With base 2 this is connection 5. Connections 3 and 4 belonged to the first refresh, so
         // a fifth can only come from its repetition, and the second change of settings lands in
         // the middle of that.
         ASSERT_TRUE(r.repository.wait_for(base + 3));
         r.backend->send(cmd::ConfigureRepositories{{r.core, r.alpha}});
       },
       Expect::EarlyEnd},
      {"once, during the repository refresh",
       [](Relayed& r, int base) {
         ASSERT_TRUE(r.repository.wait_for(base + 1));
         r.backend->send(cmd::ConfigureRepositories{{r.core, r.alpha, r.beta}});
       },
       Expect::SecondReportKept},
      {"once, during the channel refresh",
       [](Relayed& r, int base) {
         // The channel is asked once the repository refresh is over, so a connection at this relay
         // shows that the check has passed the point where the refresh could be repeated.
         ASSERT_TRUE(r.channel.wait_for(base + 1));
         r.backend->send(cmd::ConfigureRepositories{{r.core, r.alpha, r.beta}});
       },
       Expect::EveryRowFails},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Relayed r;
    ASSERT_TRUE(r.env.ok());
    r.backend->send(cmd::ConfigureRepositories{{r.core, r.alpha}});
    // A completed check first, whose time an early end must keep.
    r.repository.open();
    r.channel.open();
    r.backend->send(cmd::CheckForUpdates{true});
    ASSERT_TRUE(found(latest_of(until_finished(*r.backend), "notes")));
    ASSERT_TRUE(r.backend->shared()->last_check.get());
    // The stored time is moved back by 1000 so that "kept" and "renewed" can be told apart. Two
    // checks in quick succession could otherwise leave the same value.
    const std::int64_t earlier = *r.backend->shared()->last_check.get() - 1000;
    r.backend->shared()->last_check.set(earlier);

    servers::GatedRelay& gated = k.expect == Expect::EveryRowFails ? r.channel : r.repository;
    const int base = gated.arrived();
    // Allowing exactly the number already arrived closes the relay again: the next connection,
    // base + 1, is held. This has to come before the check is sent, or its first request could
    // slip through.
    gated.allow(base);
    r.backend->send(cmd::CheckForUpdates{true});
    k.during(r, base);
    // Everything still held is let go here, whatever the case did. Without this the check would
    // stay stuck at the relay until the wait ran out.
    r.repository.open();
    r.channel.open();
    auto events = until_finished(*r.backend);
    EXPECT_FALSE(r.backend->shared()->checking.load());
    switch (k.expect) {
      case Expect::EarlyEnd:
        // Two events are all there is, the start and the end: no repository report and no product
        // rows reach the window.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events[0]));
        EXPECT_EQ(r.backend->shared()->last_check.get(), earlier);
        break;
      case Expect::SecondReportKept: {
        auto refreshed = all_of<ev::RepositoriesRefreshed>(events);
        // The refresh ran twice but one report is sent. Its ids include "beta", which was added
        // during the first run, so the report must come from the second; a disabled repository is
        // listed as well.
        ASSERT_EQ(refreshed.size(), 1u);
        std::vector<std::string> ids;
        for (const auto& c : refreshed[0].report.repositories) ids.push_back(c.id);
        EXPECT_EQ(ids, (std::vector<std::string>{r.core.id, "alpha", "beta"}));
        EXPECT_TRUE(found(latest_of(events, "notes")));
        EXPECT_GT(*r.backend->shared()->last_check.get(), earlier);
        break;
      }
      case Expect::EveryRowFails: {
        auto latest = all_of<ev::ProductLatest>(events);
        EXPECT_FALSE(latest.empty());
        // The rows of products from other repositories fail too, not just "notes", and so does the
        // launcher's result below. Unlike the early end, this check still counts as done and its
        // time moves forward.
        for (const auto& l : latest) EXPECT_EQ(l.latest, LatestRelease(lr::Failed{changed})) << l.id;
        EXPECT_EQ(all_of<ev::NoLauncherUpdate>(events),
                  std::vector<ev::NoLauncherUpdate>{ev::NoLauncherUpdate{changed}});
        EXPECT_GT(*r.backend->shared()->last_check.get(), earlier);
        break;
      }
    }
    // Whatever happened, the next check runs with the settings now in force.
    r.backend->send(cmd::CheckForUpdates{true});
    EXPECT_TRUE(found(latest_of(until_finished(*r.backend), "notes")));
  }
}

// ---- a restart

namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
namespace ov_channel = kelvane_launcher_native::ov_channel;

// What a new process starts from: no channels, repositories or repository
// products of the last one.
void as_new_process() {
  signed_site::Site::reset();
  ASSERT_TRUE(dynamic::replace_repository_products(dynamic::snapshot_repository_products()).ok());
}

// The last check of an earlier run: its repository list as the window keeps
// it (statuses included), which the window sends first at the next start.
std::vector<RepositoryConfig> first_run(const Config& c, const signed_site::Notes& notes) {
  // The backend is gone when this function returns, so nothing of the first run is still working
  // or writing files while the next start is prepared.
  NativeBackend backend([] {}, c);
  backend.send(cmd::ConfigureRepositories{{ov_launcher_feed::repositories::core_repository(), notes.repository()}});
  backend.send(cmd::CheckForUpdates{false});
  auto events = until_finished(backend);
  EXPECT_TRUE(found(latest_of(events, "notes")));
  auto reports = all_of<ev::RepositoriesRefreshed>(events);
  // An empty list stands for a check that sent no repository report; callers stop on it when they
  // ask for exactly two entries.
  return reports.empty() ? std::vector<RepositoryConfig>{} : reports.back().report.repositories;
}

// The events of a start as the shell makes it, up to the end of what it
// reports: the launcher row's fit is the last event of a replay and comes
// just before the end of a check.
std::vector<Event> start_again(NativeBackend& backend, const std::vector<RepositoryConfig>& list) {
  const std::string launcher(kelvane_launcher_core::catalog::provider::current().launcher.key);
  backend.replay_cache();
  backend.send(cmd::ConfigureRepositories{list});
  bool checking = false;
  return poll_support::until(
      backend,
      [&](const Event& e) {
        // Once a CheckStarted has been seen the flag stays set, and from then on just
        // CheckFinished ends the wait. Without it, the launcher's fit inside a check would be
        // taken for the end of a replay and the final event would be left out.
        checking = checking || std::holds_alternative<ev::CheckStarted>(e);
        if (checking) return std::holds_alternative<ev::CheckFinished>(e);
        const auto* fit = std::get_if<ev::FitReport>(&e);
        return fit && fit->id == launcher;
      },
      std::chrono::seconds(60));
}

TEST(SignedCheck, AtStartTheLastCheckIsShownAtOnceFromWhatItKeptWithoutTheNetwork) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env);
  Config c = signed_site::backend_config(env, env.paths(), env.dir() / "Applications");
  auto list = first_run(c, notes);
  // The core repository comes first and the user's second, so index 1 below is the one that holds
  // "notes".
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(env.paths().cache / ov_channel::ANSWERS_FILE));

  // The next start, with every document gone from the server: what shows
  // can only come from what the last check kept.
  as_new_process();
  for (const auto& e : fs::directory_iterator(env.site().root())) fs::remove_all(e.path());
  NativeBackend backend([] {}, c);
  auto events = start_again(backend, list);

  EXPECT_TRUE(all_of<ev::CheckStarted>(events).empty()) << "no check runs";
  EXPECT_TRUE(all_of<ev::CheckFinished>(events).empty());
  // The new backend has no check time even after the replay, so an unforced check is not refused
  // because of results that were merely shown again.
  EXPECT_FALSE(backend.shared()->last_check.get()) << "the schedule's time is not moved";
  auto reports = all_of<ev::RepositoriesRefreshed>(events);
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports[0].report;
  EXPECT_TRUE(report.conflicts.empty()) << "an app of the last run is not new";
  ASSERT_EQ(report.repositories.size(), 2u);
  EXPECT_EQ(report.repositories[1].status, list[1].status) << "the last check's status, not \"Offline (cached)\"";
  EXPECT_EQ(report.repositories[1].last_refresh, list[1].last_refresh);
  EXPECT_TRUE(std::any_of(report.products.begin(), report.products.end(),
                          [](const auto& p) { return p.id == "notes"; }));
  auto latest = latest_of(events, "notes");
  ASSERT_TRUE(found(latest));
  EXPECT_EQ(std::get<lr::Found>(latest->latest).release.version_label().rfind("1.2.3", 0), 0u);
  for (const auto& l : all_of<ev::ProductLatest>(events))
    EXPECT_FALSE(std::holds_alternative<lr::NotPublished>(l.latest) && l.id == "notes");
  auto fit = fit_of(events, "notes");
  ASSERT_TRUE(fit);
  EXPECT_FALSE(fit->blocked);
  // The replayed channel authorizes as the checked one did.
  EXPECT_FALSE(kelvane_launcher_native::ov_repositories::authorize_product("notes"));
}

// Whatever makes the kept results unusable, the start runs the check itself
// (the schedule may see a recent check) and shows nothing of what was kept.
TEST(SignedCheck, AtStartWithNothingUsableKeptTheCheckRunsAndNothingKeptIsShown) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  using Answers = kelvane_base::json::Json;
  // Changes one entry of the kept answers in place, found by its address, and writes the whole
  // file back. The final assertion matters: a case whose address matched nothing would leave the
  // file usable and test something else.
  auto edit_answer = [](const fs::path& file, const std::string& url,
                        const std::function<void(kelvane_base::json::Json&)>& change) {
    auto text = test_support::read_file(file);
    auto doc = kelvane_base::json::Json::parse(text);
    bool changed = false;
    for (auto& one : doc["answers"])
      if (one["url"] == url) {
        change(one);
        changed = true;
      }
    ASSERT_TRUE(changed) << url;
    test_support::write_file(file, doc.dump());
  };
  struct Case {
    std::string name;
    std::function<void(signed_site::Site&, const signed_site::Notes&)> spoil;
    std::int64_t clock_ahead = 0;
  };
  const std::vector<Case> cases = {
      {"nothing kept",
       [](signed_site::Site& env, const signed_site::Notes&) {
         fs::remove(env.paths().cache / ov_channel::ANSWERS_FILE);
       }},
      {"the kept index altered",
       [&](signed_site::Site& env, const signed_site::Notes&) {
         // One space is added to the decoded body. As JSON it still means the same, so what must
         // turn it down is the signature, which covers the exact bytes.
         edit_answer(env.paths().cache / ov_channel::ANSWERS_FILE, env.site().index_url("a"), [](Answers& one) {
           auto body = *kelvane_base::base64::decode_strict(one["body"].get<std::string>());
           one["body"] = kelvane_base::base64::encode(body + " ");
         });
       }},
      {"the kept index's signature gone",
       [&](signed_site::Site& env, const signed_site::Notes&) {
         // The entry is not removed but replaced by one that records the signature as missing,
         // which makes the index beside it unusable.
         edit_answer(env.paths().cache / ov_channel::ANSWERS_FILE, env.site().index_url("a") + ".sig",
                     [](Answers& one) { one = Answers{{"url", one["url"]}, {"missing", true}}; });
       }},
      {"the kept answers not a record",
       [](signed_site::Site& env, const signed_site::Notes&) {
         // This is valid JSON with the expected outer shape, but the address is a number instead
         // of a text, so reading the entry has to fail without stopping the start.
         test_support::write_file(env.paths().cache / ov_channel::ANSWERS_FILE, "{\"answers\":[{\"url\":1}]}");
       }},
      {"the repository's kept document gone",
       [](signed_site::Site& env, const signed_site::Notes& notes) {
         // This document lies under the data folder, apart from the kept answers in the cache
         // folder. Losing it alone is enough to rule out a replay.
         fs::remove(kelvane_launcher_native::ov_repositories::cache_path(env.paths().data, notes.repository()));
       }},
      {"everything expired since", [](signed_site::Site&, const signed_site::Notes&) {}, 7200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    signed_site::Site env;
    ASSERT_TRUE(env.ok());
    auto notes = signed_site::publish_notes(env);
    Config c = signed_site::backend_config(env, env.paths(), env.dir() / "Applications");
    auto list = first_run(c, notes);
    ASSERT_EQ(list.size(), 2u);
    // The spoiling happens after first_run has returned, when its backend can no longer write the
    // file again.
    k.spoil(env, notes);
    if (k.clock_ahead != 0) {
      // The offset is copied into the clock function. Only the second backend gets this clock; the
      // first run had the usual time and so kept valid results.
      const std::int64_t ahead = k.clock_ahead;
      c.clock = [ahead] { return signed_site::now() + ahead; };
    }

    as_new_process();
    NativeBackend backend([] {}, c);
    auto events = start_again(backend, list);
    ASSERT_FALSE(events.empty());
    // CheckStarted as the very first event proves that no kept row or report was sent ahead of it.
    EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front())) << "the check runs first";
    EXPECT_TRUE(std::holds_alternative<ev::CheckFinished>(events.back()));
    EXPECT_EQ(all_of<ev::RepositoriesRefreshed>(events).size(), 1u) << "one report: the check's";
    EXPECT_TRUE(backend.shared()->last_check.get());
    // With the clock ahead, the documents on the server have expired as well, so that case asks
    // only that the check runs to its end. In the other cases the server is intact and "notes"
    // must be found again.
    if (k.clock_ahead == 0) {
      EXPECT_TRUE(found(latest_of(events, "notes"))) << "from the server";
    }
  }
}

}  // namespace

