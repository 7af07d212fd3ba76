/*
 * Decides how long to wait before the next feed request and remembers failures across restarts. A
 * caller asks wait(), calls record_request() as it sends, and passes the result to finished(),
 * which sets the hold-off that wait() then combines with the times of recent requests. An opening
 * burst allows short gaps; an answer, a throttling or the tenth request ends it, and from then on
 * requests are at least a minute apart. The hold-off and the two counters are saved, the recent
 * times and the burst aren't.
 */
#include "kelvane_launcher_native/feed_throttle.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "kelvane_base/json.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::feed_throttle {

namespace json = kelvane_base::json;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::feed_throttle";
// Seconds between requests during the burst, indexed by failures and staying at the last entry
// from five on.
constexpr std::int64_t kSpacing[] = {1, 2, 4, 8, 16, 32};
constexpr std::uint64_t kMaxRetryAfter = 86'400;
constexpr std::uint64_t kMaxSavedFile = 4096;

struct Saved {
  std::int64_t not_before = 0;
  std::uint32_t failures = 0;
  std::uint32_t throttles = 0;
};

// Unknown keys are skipped and missing ones stay 0, but one bad value rejects the whole text.
std::optional<Saved> parse_saved(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  Saved s;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (it.key() == "not_before") {
      auto v = json::get_i64(it.value(), "not_before");
      if (!v.ok()) return std::nullopt;
      s.not_before = *v;
    } else if (it.key() == "failures" || it.key() == "throttles") {
      auto v = json::get_u64(it.value(), it.key(), 0, std::numeric_limits<std::uint32_t>::max());
      if (!v.ok()) return std::nullopt;
      (it.key() == "failures" ? s.failures : s.throttles) = static_cast<std::uint32_t>(*v);
    }
  }
  return s;
}

// Times come from the clock and from a file anyone can edit, so sums and
// differences of them stop at the ends of the range instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A sum can only overflow when both signs agree, so the sign of b tells which end was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

// Seconds from `now` until `t`, 0 when `t` is not later; exact over the
// whole range, since the distance of two signed values fits unsigned.
std::uint64_t seconds_until(std::int64_t t, std::int64_t now) {
  return t > now ? static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(now) : 0;
}

std::uint32_t add_one(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

// Negative delays count as 0. The negated comparison below also catches NaN.
std::int64_t add_delay(std::int64_t now, double delay) {
  double rounded = std::round(std::max(delay, 0.0));
  // 2^63: converting it or anything larger to a signed 64-bit value is undefined.
  if (!(rounded < 9223372036854775808.0)) return kMax;
  return saturating_add(now, static_cast<std::int64_t>(rounded));
}

// Doubles from unit up to cap; count must be at least 1. For 120 and 3600 it gives 120, 240, 480,
// 960, 1920, then 3600.
double power_delay(double unit, std::uint32_t count, double cap) {
  std::uint32_t k = std::min<std::uint32_t>(count - 1, 16);
  return std::min(unit * std::ldexp(1.0, static_cast<int>(k)), cap);
}

// A retry time over a day is ignored, not shortened.
bool counts(const std::optional<std::uint64_t>& retry_after) {
  return retry_after && *retry_after <= kMaxRetryAfter;
}

}  // namespace

FeedThrottle FeedThrottle::load(const std::filesystem::path& path, std::int64_t now) {
  // The file is tiny; anything larger than this is not ours.
  auto file = kelvane_base::stored_file::read(path, kMaxSavedFile);
  kelvane_base::stored_file::log_unreadable(kTarget, path, file);
  return restore(path, file.read() ? std::string_view(file.bytes) : std::string_view(), now);
}

FeedThrottle FeedThrottle::restore(const std::filesystem::path& path, std::string_view saved,
                                   std::int64_t now) {
  FeedThrottle t;
  t.path = path;
  if (auto s = parse_saved(saved)) {
    t.not_before = s->not_before;
    t.failures = s->failures;
    t.throttles = s->throttles;
    // A hold-off too far ahead, as after the clock was set back, is dropped; the counters stay.
    if (t.not_before > saturating_add(now, kMaxHoldOff)) t.not_before = 0;
  }
  return t;
}

std::uint64_t FeedThrottle::wait(std::int64_t now) const {
  std::vector<std::int64_t> window;
  // Times later than now give a negative difference and so still count.
  for (auto t : recent)
    if (saturating_sub(now, t) < 60) window.push_back(t);
  if (window.empty()) return seconds_until(not_before, now);
  std::size_t limit = burst_over ? 1 : 10;
  std::int64_t c = not_before;
  std::size_t n = window.size();
  // The limit-th newest request must be 60 s old. After the burst, a request at 100 blocks until
  // 160; during it, two failures allow the next at 104.
  if (n >= limit) c = std::max(c, saturating_add(window[n - limit], 60));
  if (!burst_over) c = std::max(c, saturating_add(window[n - 1], kSpacing[std::min<std::uint32_t>(failures, 5)]));
  return seconds_until(c, now);
}

void FeedThrottle::record_request(std::int64_t now) {
  recent.push_back(now);
  while (recent.size() > 1 && saturating_sub(now, recent.front()) > 59) recent.pop_front();
  if (!burst_over) {
    ++burst_used;
    if (burst_used >= 10) burst_over = true;
  }
}

void FeedThrottle::finished(const FeedOutcome& outcome, std::int64_t now, double jitter) {
  // Kept to skip the write when no saved value changes.
  const Saved before{not_before, failures, throttles};
  if (std::holds_alternative<Answered>(outcome)) {
    burst_over = true;
    failures = 0;
    throttles = 0;
    not_before = 0;
  } else if (auto* t = std::get_if<Throttled>(&outcome)) {
    burst_over = true;
    throttles = add_one(throttles);
    // Jitter only lengthens this wait, so it never undercuts an accepted retry time: a first 429
    // with jitter 0.5 gives 900 * 1.25 = 1125 s.
    double base = power_delay(900, throttles, 21'600);
    if (counts(t->retry_after) && static_cast<double>(*t->retry_after) > base)
      base = static_cast<double>(*t->retry_after);
    not_before = add_delay(now, base * (1.0 + 0.5 * jitter));
  } else if (auto* f = std::get_if<Failed>(&outcome)) {
    failures = add_one(failures);
    throttles = 0;
    // During the burst only the spacing in wait() applies. Afterwards a first failure gives 96 to
    // 144 s, and an accepted retry time is the minimum.
    double backoff = burst_over ? power_delay(120, failures, 3'600) : 0.0;
    double delay = backoff * (0.8 + 0.4 * jitter);
    if (counts(f->retry_after) && static_cast<double>(*f->retry_after) > delay)
      delay = static_cast<double>(*f->retry_after);
    not_before = add_delay(now, delay);
  }
  if (before.not_before == not_before && before.failures == failures && before.throttles == throttles)
    return;
  json::OrderedJson saved = json::OrderedJson::object();
  saved["not_before"] = not_before;
  saved["failures"] = failures;
  saved["throttles"] = throttles;
  // If saving fails, the hold-off still applies in memory.
  auto written = paths::write_atomic(path, json::dump_compact(saved));
  if (!written.ok())
    kelvane_base::log::warn(kTarget, "couldn't save the Orvik API backoff: {}", written.error());
}

double jitter() {
  // One generator per thread needs no lock. The top 53 bits divided by 2^53 give a value from 0 up
  // to, but not including, 1.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return static_cast<double>(generator() >> 11) / 9007199254740992.0;
}

}  // namespace kelvane_launcher_native::feed_throttle
