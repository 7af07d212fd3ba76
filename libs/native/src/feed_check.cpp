// The update check outside the signed-catalog mode: the release feed under
// its throttle, then four resolvers that ask the feed or the release source
// about each built-in product; and the start-up replay of the cached feed.
#include "backend_workers.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <algorithm>
#include <limits>
#include <thread>

namespace kelvane_launcher_native::backend {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::feed::Feed;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_core::protocol::Source;
using workers::kTarget;

namespace {

// The feed's last answer in the cache folder: a cache of ours, so a larger
// file is not one we wrote.
constexpr std::string_view FEED_FILE = "feed.json";
constexpr std::uintmax_t kMaxFeedFile = 64ull * 1024 * 1024;
// Seconds before the release source is asked again about the same product: the short value until
// every built-in product has had an answer, the long one from then on. The long one is also the
// age at which a fetched feed stops being used after three failures in a row.
constexpr std::int64_t kShortInterval = 300;
constexpr std::int64_t kLongInterval = 3'600;
constexpr std::string_view kFeedPath = "/v1/vandrel_apps/release_info";

// Takes one leading plus sign, then digits only, leading zeros included. The range is checked
// after each digit, so a long run of digits is refused before value can overflow: 65536 fails when
// 6553 * 10 + 6 passes 65535.
bool port_ok(std::string_view port) {
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65'535) return false;
  }
  return true;
}

// An answer without a release is the feed saying that none is published. That differs from
// Feed::answer giving nothing at all, which sends the caller on to the release source.
LatestRelease to_latest(const kelvane_launcher_core::feed::Answer& answer) {
  if (answer) return lr::Found{*answer};
  return lr::NotPublished{};
}

}  // namespace

bool is_loopback(std::string_view address) {
  constexpr std::string_view scheme = "http://";
  if (!address.starts_with(scheme)) return false;
  std::string_view rest = address.substr(scheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last colon is taken because the host [::1] has colons of its own. Text such as
  // localhost:80@other then fails too, as "80@other" is no port.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = authority.substr(0, colon);
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return false;
  return port_ok(authority.substr(colon + 1));
}

// An override is used as it stands, path included, when it is valid UTF-8 and either https or
// loopback http. Any other value is passed over without a message and the built-in address is
// used.
std::string feed_address(const std::optional<std::string>& override_value) {
  if (override_value && kelvane_base::text::is_valid_utf8(*override_value) &&
      (override_value->starts_with("https://") || is_loopback(*override_value))) {
    return *override_value;
  }
  std::string address = "https://";
  address += kelvane_build::feed_host;
  address += kFeedPath;
  return address;
}

// Gives nothing when the file couldn't be read, isn't UTF-8 or doesn't parse, so callers treat a
// damaged cache like a missing one.
std::optional<Feed> load_feed(const fs::path& cache) {
  auto file = kelvane_base::stored_file::read(cache / FEED_FILE, kMaxFeedFile);
  kelvane_base::stored_file::log_unreadable(kTarget, cache / FEED_FILE, file);
  if (!file.read() || !kelvane_base::text::is_valid_utf8(file.bytes)) return std::nullopt;
  return Feed::parse(file.bytes);
}

// Runs one whole check on the calling thread: fetch or hold off the feed, let the resolvers answer
// each row, then save and report. CheckStarted goes out first and CheckFinished last, and every
// resolver is joined before the closing steps read what they gathered.
void workers::feed_check(FeedCheckInput in, FlagGuard checking) {
  Shared& shared = *in.shared;
  const Catalog& table = builtin();
  std::string brand(provider::current().header_title);
  shared.emit(ev::CheckStarted{});

  std::optional<Feed> feed;
  // Whether resolvers may take releases from the feed. While it is false, a loaded feed still
  // supplies repository names and notices.
  bool use_feed = false;
  std::int64_t min_interval = kShortInterval;
  // Why the feed gave this check no answer of its own; none when it did
  // (fresh, or held off while its last answer stands). What a cached feed
  // says is then no answer of this check: the window keeps its own record
  // of it, and is told that the lookup failed.
  std::optional<std::string> feed_missing = "the release feed isn't read while pre-releases are wanted";
  if (!in.prereleases) {
    auto cached = load_feed(in.paths.cache);
    const bool all_answered = shared.all_answered.load();
    // With no cached feed and products still unanswered, one failed try is enough to move on to
    // the release source.
    const int allowed = (all_answered || cached) ? 3 : 1;
    enum class Result { Fresh, Failed, Held } result = Result::Failed;
    std::optional<Feed> fresh;
    std::string trouble;  // the last attempt's, or the hold-off's
    int made = 0;
    while (made < allowed) {
      auto w = shared.throttle.with([&](auto& t) { return t.wait(shared.now()); });
      // Waits of up to 10 s are sat out here, longer ones end the loop. During the throttle's
      // opening burst a first failure leads to a pause of about 2 s and another try; after the
      // burst it brings at least 96 s, so the check makes one try. Held means no request was made,
      // and it leaves the failure count alone.
      if (w > 10) {
        if (made > 0) {
          result = Result::Failed;
        } else {
          kelvane_base::log::info(kTarget, "holding off the {} API for {} s", brand, w);
          trouble = fmt::format("it's held off for {} s after it failed", w);
          result = Result::Held;
        }
        break;
      }
      // In short steps, so that a backend that goes does not wait out the pause.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(w);
      while (!shared.closing.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The wait is tested again and the request recorded in one step, since another user of the
      // throttle may have taken the turn during the pause. A pause cut short by closing also ends
      // here, because the wait isn't 0 yet.
      bool go = shared.throttle.with([&](auto& t) {
        if (t.wait(shared.now()) != 0) return false;
        t.record_request(shared.now());
        return true;
      });
      if (!go) {
        if (made == 0) trouble = "it's held off after it failed";
        result = made > 0 ? Result::Failed : Result::Held;
        break;
      }
      auto answer = in.http.get_feed(in.address);
      ++made;
      // A body that doesn't parse keeps this outcome: a failure without a retry time.
      feed_throttle::FeedOutcome outcome = feed_throttle::Failed{};
      bool throttled = false;
      if (const auto* body = std::get_if<std::string>(&answer)) {
        if (auto parsed = Feed::parse(*body)) {
          // Saved only once it has parsed, so an unreadable answer doesn't replace the last good
          // one. If saving fails, this check still uses the parsed feed.
          if (auto w2 = paths::write_atomic(in.paths.cache / FEED_FILE, *body); !w2.ok()) {
            kelvane_base::log::warn(kTarget, "couldn't save the release feed: {}", w2.error());
          }
          shared.throttle.with([&](auto& t) { t.finished(feed_throttle::Answered{}, shared.now(), 0.0); });
          fresh = std::move(parsed);
          result = Result::Fresh;
          break;
        }
        kelvane_base::log::warn(kTarget, "the release feed answered with something unreadable (try {})", made);
        trouble = "it answered with something unreadable";
      } else {
        const auto& err = std::get<http::FeedError>(answer);
        std::optional<std::uint64_t> retry;
        // A negative time is dropped, as the cast would turn -1 into 2^64 - 1.
        if (err.retry_after && *err.retry_after >= 0) retry = static_cast<std::uint64_t>(*err.retry_after);
        if (err.throttled) {
          kelvane_base::log::warn(kTarget, "the {} API asked us to slow down (HTTP 429); holding off", brand);
          trouble = fmt::format("the {} API asked us to slow down (HTTP 429)", brand);
          outcome = feed_throttle::Throttled{retry};
          throttled = true;
        } else {
          kelvane_base::log::info(kTarget, "release feed unavailable (try {}): {}", made, err.message);
          trouble = err.message;
          outcome = feed_throttle::Failed{retry};
        }
      }
      double j = feed_throttle::jitter();
      shared.throttle.with([&](auto& t) { t.finished(outcome, shared.now(), j); });
      // A 429 ends the tries at once, even when some are left.
      if (throttled || made >= allowed) {
        result = Result::Failed;
        break;
      }
    }

    std::int64_t now = shared.now();
    bool usable_now = false;
    std::uint32_t failures = 0;
    {
      // Held across all three cases, so that the count, the fetch time and the choice made from
      // them belong together.
      std::lock_guard l1(shared.feed_failures.mutex());
      auto& count = shared.feed_failures.unlocked();
      if (result == Result::Fresh) {
        count = 0;
        shared.feed_fetched_at.set(now);
        usable_now = true;
      } else if (result == Result::Failed) {
        // Stops at the top, since wrapping to 0 would read as no failures.
        if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
      } else {
        // When held off, the cached feed stands as the current answer only if the last try that
        // counted didn't fail.
        usable_now = count == 0 && cached.has_value();
      }
      failures = count;
    }
    auto fetched_at = shared.feed_fetched_at.get();

    // Without a fresh feed the cached one is carried on, or none if there was no usable file.
    feed = result == Result::Fresh ? std::move(fresh) : std::move(cached);
    min_interval = all_answered ? kLongInterval : kShortInterval;
    // Until every product has been answered, only a current feed is used and the rest goes to the
    // release source. Afterwards an old feed lasts through two failures in a row; from the third
    // it is used only while its fetch is under an hour old, so 3599 s passes and 3600 s doesn't.
    // An unknown fetch time doesn't pass.
    if (!all_answered) {
      use_feed = usable_now;
    } else {
      use_feed = true;
      if (failures >= 3 && !usable_now) use_feed = fetched_at && now - *fetched_at < kLongInterval;
    }
    if (feed) shared.emit(ev::Notices{feed->announcements, feed->alerts});
    if (result == Result::Fresh || (result == Result::Held && usable_now)) {
      feed_missing.reset();
    } else {
      feed_missing = "release feed unavailable: " + trouble;
    }
  }

  // Resolve every row on four threads that share one work list.
  const std::int64_t now = shared.now();
  std::mutex work_lock;
  std::vector<const CatalogApp*> work;
  for (const auto& row : table.products) work.push_back(&row);
  // Rows are taken from the back, so the launcher is resolved first.
  work.push_back(&table.launcher);
  std::mutex sources_lock;
  std::vector<Source> sources;
  const auto own_version = self_update::current_version();

  // Runs on several threads at once, so shared lists are touched only under their locks. A row is
  // answered by the feed if it can, else by the release source under the repository the feed or
  // the table names. A row that gets no answer returns without an event.
  auto resolve = [&](const CatalogApp& row) {
    std::string id(row.key);
    std::optional<LatestRelease> answer;
    bool from_source = true;
    std::string repo;
    // Marks that the feed has already been asked for the repository, even if it named an empty
    // one.
    bool have_repo = false;
    // The cached feed's answer while the feed itself could not be asked.
    bool kept = false;
    if (feed && use_feed) {
      if (auto a = feed->answer(row, now)) {
        answer = to_latest(*a);
        from_source = false;
        kept = feed_missing.has_value();
        // An old answer isn't counted among the sources, as the feed didn't answer this check.
        if (!kept) {
          std::lock_guard l(sources_lock);
          sources.push_back(Source::Feed);
        }
      } else {
        repo = feed->repo_for(row);
        have_repo = true;
      }
    }
    // A feed too old for its releases is still preferred for the repository name; the table's own
    // is used only without a feed.
    if (!answer && !have_repo) repo = feed ? feed->repo_for(row) : std::string(row.repo);
    if (!answer && repo.empty()) {
      // Only the feed tells of a product without a repository. A feed that
      // answered this check and names no release of it says none is
      // published; without such a feed nothing is known of it, which is not
      // "nothing published".
      if (feed_missing) {
        answer = lr::Failed{*feed_missing};
      } else {
        answer = lr::NotPublished{};
        from_source = false;
        std::lock_guard l(sources_lock);
        sources.push_back(Source::Feed);
      }
    }
    if (!answer) {
      // The time is stamped before the request, so a request that fails also uses up the interval.
      // With 300 s, a product asked at 1000 is served from the source's cache at 1299 and asked
      // again at 1300; force skips the test.
      bool ask = shared.asked_at.with([&](auto& asked) {
        auto it = asked.find(id);
        if (!in.force && it != asked.end() && now - it->second < min_interval) return false;
        asked[id] = now;
        return true;
      });
      if (!ask) {
        // Nothing cached means nothing to tell, so the row is left as it was.
        answer = in.source->cached(repo, in.prereleases);
        if (!answer) return;
      } else {
        auto [latest, src] = in.source->latest(repo, in.prereleases);
        answer = std::move(latest);
        std::lock_guard l(sources_lock);
        sources.push_back(src);
      }
    }
    // The launcher sends no ProductLatest and isn't entered in releases or answered. It leaves
    // before a kept answer is turned into a failure, so a release known only from the cached feed
    // can still be offered as an update.
    if (row.key == table.launcher.key) {
      if (const auto* found = std::get_if<lr::Found>(&*answer)) {
        if (found->release.version &&
            kelvane_launcher_core::version::is_newer(*found->release.version, own_version) &&
            !self_update::just_updated_to(in.paths.data, found->release)) {
          shared.launcher_update.set(found->release);
          shared.emit(ev::LauncherUpdate{found->release});
        }
      }
      return;
    }
    // Done before the records below, so a kept answer neither replaces a stored release nor marks
    // the product as answered.
    if (kept) answer = lr::Failed{*feed_missing};
    if (const auto* found = std::get_if<lr::Found>(&*answer)) {
      shared.releases.with([&](auto& r) { r[id] = found->release; });
    }
    // "Nothing published" counts as an answer too. Without that, a product with no release would
    // keep all_answered from being set.
    if (!std::holds_alternative<lr::Failed>(*answer)) {
      shared.answered.with([&](auto& a) { a.insert(id); });
    }
    // The move comes last, because found points into answer.
    shared.emit(ev::ProductLatest{std::move(*answer), id, from_source});
  };

  {
    // The lock covers only taking a row, so a slow request doesn't keep the other threads from the
    // list.
    auto drain = [&] {
      for (;;) {
        const CatalogApp* row = nullptr;
        {
          std::lock_guard l(work_lock);
          if (work.empty()) return;
          row = work.back();
          work.pop_back();
        }
        resolve(*row);
      }
    };
    // Joined however this block is left, so that no resolver outlives the
    // work list and the results it writes into.
    struct Joined {
      std::vector<std::thread> threads;
      ~Joined() {
        for (auto& t : threads)
          if (t.joinable()) t.join();
      }
    } resolvers;
    // With room reserved, push_back doesn't have to allocate after a thread has started. If it
    // threw then, destroying the running thread object would end the process.
    resolvers.threads.reserve(4);
    bool refused = false;
    for (int i = 0; i < 4 && !refused; ++i) {
      try {
        resolvers.threads.push_back(in.start_thread ? in.start_thread("feed resolver", drain)
                                                    : kelvane_base::threads::spawn("feed resolver", drain));
      } catch (const std::exception& e) {
        kelvane_base::log::error(kTarget, "couldn't start a release resolver ({}); the check resolves the rest itself",
                                 e.what());
        refused = true;
      }
    }
    // With fewer threads than asked for, this one takes its share.
    if (refused) kelvane_base::threads::run_guarded("feed resolver", drain);
  }
  // Comes after the join, so it includes what every resolver learned.
  in.source->save();

  // The launcher isn't required here. The flag changes the tries, interval and feed rule of later
  // checks, as this one read it at its start.
  bool all = shared.answered.with([&](const auto& a) {
    return std::all_of(table.products.begin(), table.products.end(),
                       [&](const CatalogApp& row) { return a.contains(std::string(row.key)); });
  });
  if (all) shared.all_answered.store(true);

  for (const auto& row : table.products) report_partial(row, shared, in.paths, in.platform);

  // Relies on the order of the Source enumerators: the highest one used by any row stands for the
  // whole check. No lock is needed once the resolvers are joined.
  Source source = sources.empty() ? Source::Feed : *std::max_element(sources.begin(), sources.end());
  std::optional<std::int64_t> limit;
  if (source == Source::WebPages || source == Source::RateLimited) limit = in.source->rate_limited_until();
  std::int64_t finished_at = shared.now();
  shared.last_check.set(finished_at);
  // Let go before the event, so that a new check started on hearing CheckFinished doesn't meet
  // this one's guard.
  checking.release();
  shared.emit(ev::CheckFinished{limit, finished_at, source});
}

// Shows the stored answers at start-up, choosing between feed and source as the check does. It
// adds nothing to answered, so replayed products don't count towards all_answered, and the
// launcher's row isn't replayed.
void NativeBackend::replay_cache() {
  if (provider::current().branded) {
    // The repositories the last check worked from come with the window's
    // first list (ConfigureRepositories).
    replay_armed_.store(true);
    return;
  }
  const Catalog& table = workers::builtin();
  const bool prereleases = options().prereleases;
  std::optional<Feed> feed;
  // As in the check, the feed is left out while pre-releases are wanted, and the table's
  // repositories are used.
  if (!prereleases) feed = load_feed(paths_.cache);
  std::int64_t now = shared_->now();
  for (const auto& row : table.products) {
    std::optional<LatestRelease> answer;
    bool from_source = false;
    if (feed) {
      if (auto a = feed->answer(row, now)) {
        answer = to_latest(*a);
      } else if (source_) {
        answer = source_->cached(feed->repo_for(row), prereleases);
        from_source = true;
      }
    } else if (source_) {
      answer = source_->cached(row.repo, prereleases);
      from_source = true;
    }
    // A product with nothing stored sends no event, rather than one saying that nothing is
    // published.
    if (!answer) continue;
    std::string id(row.key);
    if (const auto* found = std::get_if<lr::Found>(&*answer)) {
      shared_->releases.with([&](auto& r) { r[id] = found->release; });
    }
    shared_->emit(ev::ProductLatest{std::move(*answer), id, from_source});
  }
  if (feed) shared_->emit(ev::Notices{feed->announcements, feed->alerts});
}

}  // namespace kelvane_launcher_native::backend
