// The signed-catalog update check through the protocol, against a signed
// download site on nginx (TLS on 127.0.0.1) with a user repository.
#include <gtest/gtest.h>

#include <thread>

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;

std::vector<Event> until_finished(NativeBackend& backend) {
  std::vector<Event> out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : backend.poll()) {
      bool end = std::holds_alternative<ev::CheckFinished>(e);
      out.push_back(std::move(e));
      if (end) return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the check did not finish";
  return out;
}

template <class T>
std::size_t first(const std::vector<Event>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (std::holds_alternative<T>(events[i])) return i;
  }
  return events.size();
}
template <class T>
std::size_t last(const std::vector<Event>& events) {
  for (std::size_t i = events.size(); i-- > 0;) {
    if (std::holds_alternative<T>(events[i])) return i;
  }
  return events.size();
}

TEST(SignedCheck, ReportsRepositoriesStatesFitsAndLatestInOrder) {
  if (!kelvane_launcher_core::catalog::provider::current().branded) {
    GTEST_SKIP() << "another catalog is active in this process";
  }
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env);

  Config c = signed_site::backend_config(env, env.paths(), env.dir() / "Applications");
  c.http_options->general_limit = std::chrono::milliseconds(5000);
  c.warm_profile = true;
  NativeBackend backend([] {}, c);

  auto core = ov_launcher_feed::repositories::core_repository();
  backend.send(cmd::ConfigureRepositories{{core, notes.repository()}});
  backend.send(cmd::CheckForUpdates{false});
  auto events = until_finished(backend);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front()));
  EXPECT_LT(first<ev::RepositoriesRefreshed>(events), first<ev::InstalledState>(events));
  EXPECT_LT(last<ev::RollbackAvailable>(events), first<ev::FitReport>(events));
  EXPECT_LT(last<ev::ProductLatest>(events), first<ev::NoLauncherUpdate>(events));
  EXPECT_LT(first<ev::NoLauncherUpdate>(events), last<ev::FitReport>(events));
  EXPECT_EQ(last<ev::FitReport>(events), events.size() - 2);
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
        EXPECT_EQ(std::get<lr::Found>(l->latest).release.version_label().rfind("1.2.3", 0), 0u);
      }
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(latest, catalog.products.size());
  EXPECT_EQ(std::get<ev::CheckFinished>(events.back()).source, kelvane_launcher_core::protocol::Source::Feed);
  EXPECT_FALSE(backend.shared()->checking.load());
  EXPECT_TRUE(backend.shared()->last_check.get());

  // Unforced within 240 seconds: refused without a trace.
  backend.send(cmd::CheckForUpdates{false});
  EXPECT_FALSE(backend.shared()->checking.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(backend.poll().empty());

  // The rescan of this mode sends the machine report first.
  backend.send(cmd::RescanInstalled{});
  std::vector<Event> rescan;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (backend.shared()->detecting.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  rescan = backend.poll();
  ASSERT_FALSE(rescan.empty());
  EXPECT_TRUE(std::holds_alternative<ev::MachineReport>(rescan.front()));
  EXPECT_EQ(std::get<ev::MachineReport>(rescan.front()).report.front(), '{');
}

}  // namespace
