#include "kelvane_launcher_native/feed_throttle.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "bad_files.hpp"
#include "test_support.hpp"

namespace ft = kelvane_launcher_native::feed_throttle;
namespace fs = std::filesystem;
using test_support::TempDir;

namespace {
constexpr std::int64_t kNow = 1'800'000'000;
}

TEST(ThrottleLoad, ReadsOnlyAWellFormedObject) {
  struct Case {
    const char* text;
    std::int64_t not_before;
    std::uint32_t failures, throttles;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"not json", 0, 0, 0},
      {"{\"failures\":3}", 0, 3, 0},
      {"{\"failures\":3,\"other\":\"x\"}", 0, 3, 0},
      {"{\"failures\":3,\"failures\":4}", 0, 0, 0},
      {"{\"failures\":3} trailing", 0, 0, 0},
      {"{\"failures\":3}\n", 0, 3, 0},
      {"{\"failures\":-1}", 0, 0, 0},
      {"{\"failures\":4294967296}", 0, 0, 0},
      {"{\"throttles\":\"2\"}", 0, 0, 0},
      {"[1,2,3]", 0, 0, 0},
      {"{\"not_before\":1800000100,\"failures\":1,\"throttles\":2}", 1'800'000'100, 1, 2},
      {"{\"not_before\":1800043201,\"failures\":1,\"throttles\":2}", 0, 1, 2},
      {"{\"not_before\":1800043200,\"failures\":1,\"throttles\":2}", 1'800'043'200, 1, 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test_support::write_file(dir / "feed-throttle.json", c.text);
    auto t = ft::FeedThrottle::load(dir / "feed-throttle.json", kNow);
    EXPECT_EQ(t.not_before, c.not_before) << c.text;
    EXPECT_EQ(t.failures, c.failures) << c.text;
    EXPECT_EQ(t.throttles, c.throttles) << c.text;
    EXPECT_FALSE(t.burst_over);
    EXPECT_EQ(t.path, dir / "feed-throttle.json");
  }
  auto missing = ft::FeedThrottle::load("/nonexistent/feed-throttle.json", kNow);
  EXPECT_EQ(missing.failures, 0u);
}

TEST(ThrottleLoad, BadFilesGiveZeroValuesAndStayInPlace) {
  const std::string good = "{\"not_before\":1800000100,\"failures\":1,\"throttles\":2}";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    TempDir dir;
    bad_files::place(dir / "feed-throttle.json", shape, good);
    bad_files::check(shape, dir.path(), [&] {
      auto t = ft::FeedThrottle::load(dir / "feed-throttle.json", kNow);
      EXPECT_EQ(t.not_before, 0);
      EXPECT_EQ(t.failures, 0u);
      EXPECT_EQ(t.throttles, 0u);
      EXPECT_TRUE(bad_files::still_there(dir / "feed-throttle.json", shape, good));
    });
  }
}

TEST(ThrottleWait, BurstSpacingAndWindow) {
  ft::FeedThrottle t;
  t.not_before = kNow + 5;
  EXPECT_EQ(t.wait(kNow), 5u);
  t.not_before = 0;
  t.record_request(kNow);
  EXPECT_EQ(t.wait(kNow + 1), 0u);  // one second apart during the burst
  t.failures = 2;
  EXPECT_EQ(t.wait(kNow + 1), 3u);  // 4 seconds after two failures
  t.failures = 0;
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(t.wait(kNow + i), 0u) << i;
    t.record_request(kNow + i);
  }
  // The tenth request ended the burst: one per 60 seconds from now on.
  EXPECT_TRUE(t.burst_over);
  EXPECT_EQ(t.wait(kNow + 20), 49u);
}

TEST(ThrottleWait, EleventhRequestOfTheBurstWaitsForTheWindow) {
  ft::FeedThrottle t;
  for (int i = 0; i < 10; ++i) t.record_request(kNow + i);
  t.burst_over = false;  // as if the tenth had not ended the burst
  EXPECT_EQ(t.wait(kNow + 10), 50u);
}

TEST(ThrottleWait, AfterTheBurstOneRequestPerMinute) {
  ft::FeedThrottle t;
  t.burst_over = true;
  t.record_request(kNow - 20);
  EXPECT_EQ(t.wait(kNow), 40u);
  ft::FeedThrottle old;
  old.burst_over = true;
  old.record_request(kNow - 59);
  EXPECT_EQ(old.wait(kNow), 1u);
  old.record_request(kNow + 1);  // the entry 60 seconds old is dropped
  EXPECT_EQ(old.recent.size(), 1u);
}

TEST(ThrottleFinished, BackOffTable) {
  struct Case {
    const char* name;
    std::vector<ft::FeedOutcome> before;  // earlier outcomes, jitter 0
    ft::FeedOutcome outcome;
    bool burst_over;
    double jitter;
    std::int64_t delay;
  };
  using ft::Failed, ft::Throttled, ft::Answered;
  const Case cases[] = {
      {"third 429, low", {Throttled{}, Throttled{}}, Throttled{}, true, 0.0, 3600},
      {"third 429, high", {Throttled{}, Throttled{}}, Throttled{}, true, 0.999999, 5400},
      {"429 with day-long retry", {}, Throttled{86400}, true, 0.5, 108000},
      {"429 retry over a day ignored", {}, Throttled{86401}, true, 0.0, 900},
      {"failure during burst", {}, Failed{}, false, 0.5, 0},
      {"failure during burst, retry 30", {}, Failed{30}, false, 0.5, 30},
      {"first failure after burst", {}, Failed{}, true, 0.5, 120},
      {"third failure after burst", {Failed{}, Failed{}}, Failed{}, true, 0.0, 384},
      {"seventh failure capped", {Failed{}, Failed{}, Failed{}, Failed{}, Failed{}, Failed{}}, Failed{}, true,
       1.0 - 1e-12, 4320},
      {"retry below jittered backoff", {}, Failed{100}, true, 0.5, 120},
      {"retry above jittered backoff", {}, Failed{500}, true, 0.5, 500},
      {"answered clears", {Failed{}, Throttled{}}, Answered{}, true, 0.0, -kNow},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ft::FeedThrottle t = ft::FeedThrottle::load(dir / "feed-throttle.json", kNow);
    t.burst_over = c.burst_over;
    for (const auto& b : c.before) t.finished(b, kNow, 0.0);
    t.burst_over = c.burst_over;
    t.finished(c.outcome, kNow, c.jitter);
    EXPECT_EQ(t.not_before, kNow + c.delay) << c.name;
  }
}

TEST(ThrottleFinished, CountersAndStateFile) {
  TempDir dir;
  fs::path file = dir / "cache" / "feed-throttle.json";
  auto t = ft::FeedThrottle::load(file, kNow);
  t.finished(ft::Answered{}, kNow, 0.0);
  EXPECT_FALSE(fs::exists(file));  // nothing changed: nothing written
  EXPECT_TRUE(t.burst_over);
  t.finished(ft::Failed{}, kNow, 0.5);
  EXPECT_EQ(test_support::read_file(file),
            "{\"not_before\":" + std::to_string(kNow + 120) + ",\"failures\":1,\"throttles\":0}");
  t.finished(ft::Throttled{}, kNow, 0.0);
  EXPECT_EQ(t.failures, 1u);
  EXPECT_EQ(t.throttles, 1u);
  auto again = ft::FeedThrottle::load(file, kNow);
  EXPECT_EQ(again.not_before, kNow + 900);
  EXPECT_EQ(again.failures, 1u);
  EXPECT_EQ(again.throttles, 1u);
  t.failures = 4294967295u;
  t.finished(ft::Failed{}, kNow, 0.0);
  EXPECT_EQ(t.failures, 4294967295u);
  t.finished(ft::Answered{}, kNow, 0.0);
  EXPECT_EQ(test_support::read_file(file), "{\"not_before\":0,\"failures\":0,\"throttles\":0}");
}

TEST(ThrottleFinished, FailedWriteKeepsValuesInMemory) {
  TempDir dir;
  fs::create_directories(dir / "feed-throttle.json" / "blocker");
  auto t = ft::FeedThrottle::load(dir / "feed-throttle.json", kNow);
  t.burst_over = true;
  t.finished(ft::Failed{}, kNow, 0.5);
  EXPECT_EQ(t.failures, 1u);
  EXPECT_EQ(t.not_before, kNow + 120);
}

// The clock and the state file can hold any 64-bit value. Sums and
// differences of times stop at the ends of the range rather than wrap (the
// sanitizer build turns a wrap into a failure), and a wait is the exact
// distance to the allowed time.
TEST(ThrottleExtremes, TimesAtTheEndsOfTheRangeNeitherWrapNorMislead) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  {
    // A stored hold-off read by a clock at the far past: the whole range away.
    auto t = ft::FeedThrottle::restore("/nonexistent/feed-throttle.json", "{\"not_before\":0}", kMin);
    EXPECT_EQ(t.wait(kMin), std::uint64_t{1} << 63);
    EXPECT_EQ(ft::FeedThrottle::restore("/x", "{\"not_before\":-5}", kMin).not_before, 0);  // > now + 12 h
    EXPECT_EQ(ft::FeedThrottle::restore("/x", "{\"not_before\":" + std::to_string(kMax) + "}", kMax).not_before,
              kMax);
  }
  {
    // Requests recorded at one end of the range, asked about at the other.
    ft::FeedThrottle t;
    t.record_request(kMin);
    t.record_request(kMax);  // "now - front" would wrap: the old entry goes
    EXPECT_EQ(t.recent.size(), 1u);
    t.record_request(kMin);  // a clock set back keeps the later entry, as for any time ahead
    EXPECT_EQ(t.recent.size(), 2u);
    EXPECT_EQ(t.wait(kMax), 0u);  // the kMin entry is far more than 59 seconds old
    ft::FeedThrottle late;
    late.record_request(kMax);
    EXPECT_EQ(late.wait(kMax), 0u);  // spacing and window end at the last second there is
    late.burst_over = true;
    EXPECT_EQ(late.wait(kMax), 0u);
    EXPECT_EQ(late.wait(kMax - 10), 10u);
  }
  {
    // A back-off that would pass the end of the range stops at it.
    TempDir dir;
    auto t = ft::FeedThrottle::load(dir / "feed-throttle.json", kMax - 10);
    t.finished(ft::Throttled{86'400}, kMax - 10, 0.5);
    EXPECT_EQ(t.not_before, kMax);
    t.burst_over = true;
    t.finished(ft::Failed{}, kMin, 0.5);
    EXPECT_EQ(t.not_before, kMin + 120);
  }
}

TEST(Jitter, StaysInTheUnitInterval) {
  double lo = 1, hi = 0;
  for (int i = 0; i < 10000; ++i) {
    double j = ft::jitter();
    ASSERT_GE(j, 0.0);
    ASSERT_LT(j, 1.0);
    lo = std::min(lo, j);
    hi = std::max(hi, j);
  }
  EXPECT_LT(lo, 0.01);
  EXPECT_GT(hi, 0.99);
}
