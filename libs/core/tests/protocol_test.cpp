#include "kelvane_launcher_core/protocol.hpp"

#include "kelvane_core_testing/fake_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

using namespace kelvane_launcher_core::protocol;
using kelvane_launcher_core::fake::FakeBackend;
namespace platform = kelvane_launcher_core::platform;

TEST(Protocol, VariantsAreInTheirFixedOrder) {
  EXPECT_EQ(std::variant_size_v<Command>, 15u);
  EXPECT_EQ(std::variant_size_v<Event>, 19u);
  EXPECT_EQ(Command(command::ConfigureRepositories{}).index(), 0u);
  EXPECT_EQ(Command(command::CheckForUpdates{true}).index(), 3u);
  EXPECT_EQ(Command(command::SetOptions{}).index(), 14u);
  EXPECT_EQ(Event(event::RepositoriesRefreshed{}).index(), 0u);
  EXPECT_EQ(Event(event::Quit{}).index(), 9u);
  EXPECT_EQ(Event(event::Outcome{"x", std::string("ok")}).index(), 15u);
  EXPECT_EQ(Event(event::CheckFinished{}).index(), 18u);
  EXPECT_EQ(JobPhase(job_phase::Removing{}).index(), 5u);
  EXPECT_EQ(LatestRelease(latest_release::Failed{"e"}).index(), 2u);
  EXPECT_EQ(static_cast<int>(Source::RateLimited), 3);
  EXPECT_EQ(static_cast<int>(CacheAction::Clear), 2);
  EXPECT_EQ(name(Command(command::FetchPictures{"a"})), "FetchPictures");
  EXPECT_EQ(name(Event(event::PictureFetched{"a", "p", kelvane_base::fail("x")})), "PictureFetched");
}

TEST(Protocol, ResultPayloadsCompareBySide) {
  event::Outcome ok{"a", std::string("Installed")};
  event::Outcome err{"a", kelvane_base::fail("Installed")};
  EXPECT_FALSE(ok == err);
  EXPECT_TRUE(ok == (event::Outcome{"a", std::string("Installed")}));
  EXPECT_TRUE(err == (event::Outcome{"a", kelvane_base::fail("Installed")}));
}

TEST(Protocol, RevealLabelPerSystem) {
  EXPECT_EQ(reveal_label(platform::Os::MacOs), "Show in Finder");
  EXPECT_EQ(reveal_label(platform::Os::Windows), "Show in Explorer");
  EXPECT_EQ(reveal_label(platform::Os::Linux), "Show in Files");
  EXPECT_EQ(reveal_label(platform::Os::FreeBsd), "Show in Files");
}

TEST(Protocol, WallClockAgreesWithTheSystemClock) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t now = wall_clock_now();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(EventQueue, PollReturnsQueuedEventsOnceInOrder) {
  FakeBackend backend;
  EXPECT_TRUE(backend.poll().empty());
  backend.push(event::CheckStarted{});
  backend.push(event::DownloadReady{"a", true});
  backend.push(event::CheckFinished{std::nullopt, 10, Source::Api});
  auto first = backend.poll();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], Event(event::CheckStarted{}));
  EXPECT_EQ(first[1], Event(event::DownloadReady{"a", true}));
  EXPECT_EQ(first[2], Event(event::CheckFinished{std::nullopt, 10, Source::Api}));
  EXPECT_TRUE(backend.poll().empty());
}

TEST(EventQueue, KeepsEachProducersOrderAndWakesAfterEachPush) {
  std::atomic<int> wakes{0};
  EventQueue queue([&] { ++wakes; });
  constexpr int per_thread = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&queue, t] {
      for (int i = 0; i < per_thread; ++i) {
        queue.push(event::JobProgress{std::to_string(t), job_phase::Downloading{static_cast<std::uint64_t>(i), 0}});
      }
    });
  }
  std::vector<Event> all;
  while (all.size() < 4u * per_thread) {
    for (auto& e : queue.take()) all.push_back(std::move(e));
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(wakes.load(), 4 * per_thread);
  std::uint64_t next[4] = {0, 0, 0, 0};
  for (const Event& e : all) {
    const auto& progress = std::get<event::JobProgress>(e);
    const int t = std::stoi(progress.id);
    EXPECT_EQ(std::get<job_phase::Downloading>(progress.phase).done, next[t]++);
  }
  EXPECT_TRUE(queue.take().empty());
}

TEST(FakeBackend, RecordsCommandsAndAnswersThroughItsResponder) {
  FakeBackend backend(platform::Platform{platform::Os::Linux, platform::Arch::X64});
  EXPECT_EQ(backend.capabilities().reveal_label, "Show in Files");
  EXPECT_TRUE(backend.capabilities().can_install);
  EXPECT_FALSE(backend.capabilities().can_self_update);
  backend.respond_with([](const Command& c, FakeBackend& b) {
    if (const auto* launch = std::get_if<command::Launch>(&c)) {
      b.push(event::Outcome{launch->id, kelvane_base::fail("{} isn't installed", launch->id)});
    }
  });
  backend.send(command::SetOptions{BackendOptions{{platform::PackageKind::Dmg}, true, false}});
  backend.send(command::Launch{"ovstudio"});
  ASSERT_EQ(backend.sent().size(), 2u);
  EXPECT_EQ(backend.sent_of<command::Launch>().at(0).id, "ovstudio");
  auto events = backend.poll();
  ASSERT_EQ(events.size(), 1u);
  const auto& outcome = std::get<event::Outcome>(events[0]);
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "ovstudio isn't installed");
  backend.set_now(100);
  backend.advance(240);
  EXPECT_EQ(backend.now(), 340);
}

}  // namespace
