/*
 * Checks two kinds of channel: a queue that several threads send into and one receiver drains, and
 * a wake-up signal that keeps at most one pending wake. Senders come from the receiver but may
 * outlive it, and the result of send tells whether anything was queued.
 */
#include "channel.hpp"

#include "kelvane_base/threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvik_launcher::channel::Receiver;
using orvik_launcher::channel::WakeReceiver;

TEST(Channel, KeepsEachSendersOrderAcrossThreads) {
  Receiver<std::pair<int, int>> rx;
  constexpr int threads = 4, per_thread = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.push_back(kelvane_base::threads::spawn("sender", [tx = rx.sender(), t] {
      for (int i = 0; i < per_thread; ++i) tx.send({t, i});
    }));
  // Joined before the single drain, so all 4 * 500 = 2000 sends have returned and the count can be
  // exact.
  for (auto& s : senders) s.join();
  auto got = rx.drain();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(threads * per_thread));
  // next[t] is the number due from sender t: (0,0), (2,0), (0,1) passes, as senders may
  // interleave, but (0,1) before (0,0) fails.
  std::vector<int> next(threads, 0);
  for (auto [t, i] : got) EXPECT_EQ(i, next[t]++);
  EXPECT_TRUE(rx.drain().empty());
}

TEST(Channel, SendAfterTheReceiverIsGoneIsDropped) {
  auto rx = std::make_unique<Receiver<std::string>>();
  auto tx = rx->sender();
  EXPECT_TRUE(tx.send("kept"));
  rx.reset();
  EXPECT_FALSE(tx.send("dropped"));
}

TEST(WakeQueue, HoldsAtMostOneWakeUp) {
  WakeReceiver rx;
  auto tx = rx.sender();
  EXPECT_TRUE(tx.send());
  // False here means a wake-up is already pending, not that the receiver is gone.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(tx.send());
  EXPECT_TRUE(rx.wait_for(0ms));
  EXPECT_FALSE(rx.wait_for(1ms));
  EXPECT_TRUE(tx.send());
  EXPECT_TRUE(rx.try_take());
  EXPECT_FALSE(rx.try_take());
}

TEST(WakeQueue, WakesAWaitingReceiverFromAnotherThread) {
  WakeReceiver rx;
  auto waker = kelvane_base::threads::spawn("waker", [tx = rx.sender()] {
    // Gives the receiver time to start waiting; a wake-up sent earlier would stay pending, so the
    // test passes either way.
    std::this_thread::sleep_for(20ms);
    tx.send();
  });
  // The limit is only a guard against a hang: the wake-up ends the wait.
  EXPECT_TRUE(rx.wait_for(std::chrono::hours(24 * 366 * 10)));
  waker.join();
}

TEST(WakeQueue, SendWithoutReceiverIsDropped) {
  auto rx = std::make_unique<WakeReceiver>();
  auto tx = rx->sender();
  rx.reset();
  EXPECT_FALSE(tx.send());
}

}  // namespace
