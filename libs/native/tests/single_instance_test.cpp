#include "kelvane_launcher_native/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "servers.hpp"

namespace si = kelvane_launcher_native::single_instance;
namespace version = kelvane_launcher_core::version;
using namespace std::chrono_literals;
using servers::ScriptedServer;

namespace {

si::Config config(std::uint16_t port, const char* v = "0.4.1") {
  si::Config c;
  c.port = port;
  if (v) c.version = version::parse(v);
  c.takeover_wait = 3s;
  return c;
}

std::vector<si::Request> wait_requests(si::Receiver& r, std::size_t n) {
  std::vector<si::Request> all;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
    auto got = r.drain();
    all.insert(all.end(), got.begin(), got.end());
    if (all.size() < n) std::this_thread::sleep_for(5ms);
  }
  return all;
}

// Sends raw bytes to the port and returns everything answered; `between`
// runs after each piece but the last, before the gap.
std::string exchange(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds gap = 0ms,
                     const std::function<void()>& between = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "<no connection>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ScriptedServer::send_all(fd, pieces[i]);
    if (between && i + 1 < pieces.size()) between();
    std::this_thread::sleep_for(gap);
  }
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

// A port for a test's first copy, claimed by that copy. free_port only
// suggests a port, so a first claim that finds the port held by somebody
// else (it runs without it then) is given up and another port is tried.
struct Claimed {
  std::uint16_t port = 0;
  std::optional<si::Receiver> receiver;
};
Claimed claim_fresh(const std::function<si::Config(std::uint16_t)>& make,
                    std::shared_ptr<si::WakeSlot> wake = nullptr) {
  Claimed out;
  for (int attempt = 0; attempt < 5; ++attempt) {
    out.port = static_cast<std::uint16_t>(servers::free_port());
    out.receiver = si::claim(wake, make(out.port));
    if (out.receiver && out.receiver->connected()) return out;
  }
  ADD_FAILURE() << "no port could be claimed";
  return out;
}

}  // namespace

TEST(SingleInstance, SameVersionShowsTheRunningWindowAndEnds) {
  auto wake = std::make_shared<si::WakeSlot>();
  std::atomic<int> woken{0};
  wake->set([&] { ++woken; });
  auto [port, first] = claim_fresh([](std::uint16_t p) { return config(p); }, wake);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->connected());
  auto second = si::claim(std::make_shared<si::WakeSlot>(), config(port));
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(wait_requests(*first, 1), std::vector<si::Request>{si::Request::Show});
  EXPECT_EQ(woken.load(), 1);
  // An older copy starting later is told to go away too.
  EXPECT_FALSE(si::claim(nullptr, config(port, "0.3.0")).has_value());
  EXPECT_EQ(wait_requests(*first, 1), std::vector<si::Request>{si::Request::Show});
  // A copy without a version only asks for the window.
  EXPECT_FALSE(si::claim(nullptr, config(port, nullptr)).has_value());
  EXPECT_EQ(wait_requests(*first, 1), std::vector<si::Request>{si::Request::Show});
}

TEST(SingleInstance, NewerCopyTakesOverWhenTheOlderQuits) {
  auto [port, older] = claim_fresh([](std::uint16_t p) { return config(p, "0.4.1"); });
  ASSERT_TRUE(older.has_value());
  auto newer = std::async(std::launch::async, [p = port] { return si::claim(nullptr, config(p, "0.5.0")); });
  EXPECT_EQ(wait_requests(*older, 1), std::vector<si::Request>{si::Request::QuitForNewer});
  older.reset();  // the older copy quits: its port is given up
  auto got = newer.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->connected());
}

TEST(SingleInstance, NewerCopyEndsWhenTheOlderKeepsThePort) {
  auto [port, older] = claim_fresh([](std::uint16_t p) { return config(p, "0.4.1"); });
  ASSERT_TRUE(older.has_value());
  auto c = config(port, "0.5.0");
  c.takeover_wait = 300ms;
  EXPECT_FALSE(si::claim(nullptr, c).has_value());
  EXPECT_EQ(wait_requests(*older, 1), std::vector<si::Request>{si::Request::QuitForNewer});
}

TEST(SingleInstance, ForeignHoldersOfThePort) {
  struct Case {
    const char* name;
    ScriptedServer::Handler handler;
    bool runs;  // starts without the port (true) or ends (false)
  };
  const Case cases[] = {
      {"closes at once", [](int, const std::string&, int) {}, true},
      {"never answers", [](int, const std::string&, int) { std::this_thread::sleep_for(600ms); }, false},
      {"answers junk",
       [](int fd, const std::string&, int) { ScriptedServer::send_all(fd, "HTTP/1.1 400 Bad\r\n\r\n"); }, false},
      {"answers unknown",
       [](int fd, const std::string&, int) { ScriptedServer::send_all(fd, "kelvane-launcher:running unknown"); },
       false},
  };
  for (const auto& c : cases) {
    int fd_port;
    auto listener = std::make_unique<ScriptedServer>(
        [&](int fd, const std::string& req, int i) { c.handler(fd, req, i); }, true);
    fd_port = listener->port();
    auto cfg = config(static_cast<std::uint16_t>(fd_port), "0.4.1");
    cfg.answer_wait = 300ms;
    auto got = si::claim(nullptr, cfg);
    if (c.runs) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_FALSE(got->connected()) << c.name;
      EXPECT_TRUE(got->drain().empty());
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
    }
  }
}

TEST(SingleInstanceListener, JudgesOneReadOfAtMost64Bytes) {
  // The listener looks at its peer right before its one read. For a split
  // message, holding that look until the first piece is there makes the
  // read take that piece, however late the listener thread runs on a busy
  // machine; the second piece follows while a listener that read on would
  // still wait.
  struct AtRead {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false;
    bool reached = false;
  };
  auto at_read = std::make_shared<AtRead>();
  auto [port, own] = claim_fresh([at_read](std::uint16_t p) {
    auto c = config(p);
    c.same_user = [at_read](int fd) {
      bool hold = false;
      {
        std::lock_guard l(at_read->m);
        hold = std::exchange(at_read->armed, false);
      }
      if (hold) {
        pollfd ready{fd, POLLIN, 0};
        (void)::poll(&ready, 1, 60'000);
        {
          std::lock_guard l(at_read->m);
          at_read->reached = true;
        }
        at_read->cv.notify_all();
      }
      return si::same_user_peer(fd);
    };
    return c;
  });
  ASSERT_TRUE(own.has_value());
  // Arms the hold for the next connection; what it gives waits for its read.
  auto first_piece_read = [&] {
    {
      std::lock_guard l(at_read->m);
      at_read->armed = true;
      at_read->reached = false;
    }
    return [at_read] {
      std::unique_lock l(at_read->m);
      EXPECT_TRUE(at_read->cv.wait_for(l, 60s, [&] { return at_read->reached; }))
          << "the listener never came to its read";
    };
  };
  EXPECT_EQ(exchange(port, {}), "");  // connect and close: ignored
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hello not-a-version"}), "kelvane-launcher:running 0.4.1");
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hello 9.0.0"}), "kelvane-launcher:running 0.4.1");
  // Split: not recognised.
  EXPECT_EQ(exchange(port, {"kelvane-launcher:", "show"}, 200ms, first_piece_read()), "");
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hel", "lo 1.0.0"}, 200ms, first_piece_read()), "");
  // 64 bytes are judged: the version text is cut and no longer parses.
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hello 9.0.0-" + std::string(60, 'a') + "\xff"}),
            "kelvane-launcher:running 0.4.1");
  EXPECT_EQ(exchange(port, {"kelvane-launcher:show"}), "");
  EXPECT_EQ(wait_requests(*own, 4), (std::vector<si::Request>{si::Request::Show, si::Request::QuitForNewer,
                                                              si::Request::QuitForNewer, si::Request::Show}));
}

TEST(SingleInstanceListener, UnknownOwnVersionAnswersUnknown) {
  auto [port, own] = claim_fresh([](std::uint16_t p) { return config(p, nullptr); });
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hello 9.0.0"}), "kelvane-launcher:running unknown");
  EXPECT_EQ(wait_requests(*own, 1), std::vector<si::Request>{si::Request::Show});
}

// Run in a child process, whose descriptors it uses up: the listener meets
// EMFILE with a connection waiting. The exit code says what went wrong.
int listener_out_of_descriptors() {
  int port = 0;
  const int listening = servers::bind_loopback(port);
  if (listening < 0 || ::listen(listening, 8) != 0) return 10;
  // The listener starts while descriptors are still free: starting a thread
  // and the sanitizers' own checks may need some, which is not what this
  // is about. The connection comes once none is left.
  si::Receiver own = si::listen(listening, version::parse("0.4.1"), nullptr, nullptr);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::this_thread::sleep_for(200ms);
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_cur, 256);
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 12;
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
  if (errno != EMFILE) return 13;
  if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 11;
  ScriptedServer::send_all(client, "kelvane-launcher:show");
  // The listener's share of the processor while the shortage lasts: a
  // retry without a pause would take a whole core.
  auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto before = cpu();
  std::this_thread::sleep_for(2s);
  if (cpu() - before > 300ms) return 14;

  // Once descriptors are free again the waiting connection is taken.
  for (int fd : fillers) ::close(fd);
  if (wait_requests(own, 1) != std::vector<si::Request>{si::Request::Show}) return 15;
  return 0;
}

TEST(SingleInstanceListener, OutOfDescriptorsItPausesAndTakesTheConnectionLater) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(listener_out_of_descriptors());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 14: the listener kept a core busy; 15: it never took the connection.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstancePeers, TheRealCheckRecognisesThisUser) {
  std::atomic<int> checked{0};
  std::atomic<bool> all_same{true};
  auto with_check = [&](std::uint16_t p) {
    auto c = config(p);
    c.same_user = [&](int fd) {
      bool same = si::same_user_peer(fd);
      ++checked;
      if (!same) all_same = false;
      return same;
    };
    return c;
  };
  auto [port, first] = claim_fresh(with_check);
  ASSERT_TRUE(first.has_value());
  auto c = with_check(port);
  EXPECT_FALSE(si::claim(nullptr, c).has_value());
  EXPECT_EQ(wait_requests(*first, 1), std::vector<si::Request>{si::Request::Show});
  EXPECT_EQ(checked.load(), 2);  // both sides looked at their peer
  EXPECT_TRUE(all_same.load());
}

TEST(SingleInstancePeers, AnotherUsersCopyAnswersNothingAndIsToldNothing) {
  auto foreign_at = [](std::uint16_t p) {
    auto c = config(p);
    c.same_user = [](int) { return false; };
    return c;
  };
  // The listener refuses a peer of another user without an answer or a request.
  auto [port, first] = claim_fresh(foreign_at);
  ASSERT_TRUE(first.has_value());
  auto foreign = foreign_at(port);
  EXPECT_EQ(exchange(port, {"kelvane-launcher:hello 9.0.0"}), "");
  // The listener takes one connection after another: once a later one is
  // refused too, it is done with the first.
  EXPECT_EQ(exchange(port, {"kelvane-launcher:show"}), "");
  EXPECT_TRUE(first->drain().empty());
  // A starting copy that finds another user's program runs without the port.
  auto second = si::claim(nullptr, foreign);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->connected());
  EXPECT_TRUE(first->drain().empty());
}
