#include "kelvane_base/io.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace io = kelvane_base::io;

namespace {

// Each step: what the call returns and the errno it leaves.
using Step = std::pair<long, int>;

TEST(Io, RetryingCallsAgainOnlyWhileASignalInterrupts) {
  struct Case {
    std::vector<Step> steps;
    long result;
    std::size_t calls;
  } cases[] = {
      {{{7, 0}}, 7, 1},
      {{{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3, 3},
      {{{-1, EINTR}, {0, 0}}, 0, 2},
      {{{-1, EIO}, {5, 0}}, -1, 1},
      {{{-1, EINTR}, {-1, EAGAIN}, {5, 0}}, -1, 2},
  };
  for (const Case& c : cases) {
    std::size_t calls = 0;
    const long got = io::retrying([&] {
      const Step& s = c.steps.at(calls++);
      errno = s.second;
      return s.first;
    });
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

extern "C" void ignore_signal(int) {}

// A real signal, delivered while the reader waits on an empty pipe, does
// not end the read: the bytes written afterwards arrive.
TEST(Io, ReadSomeWaitsOnThroughASignal) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // without SA_RESTART: read(2) fails with EINTR
  struct sigaction former {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &former), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::promise<pthread_t> started;
  auto reader = std::async(std::launch::async, [&] {
    started.set_value(::pthread_self());
    char buffer[8];
    const ssize_t n = io::read_some(fds[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("failed");
  });
  const pthread_t thread = started.get_future().get();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(thread, SIGUSR1);
  }
  ASSERT_EQ(::write(fds[1], "late", 4), 4);
  EXPECT_EQ(reader.get(), "late");
  ::close(fds[0]);
  ::close(fds[1]);
  ::sigaction(SIGUSR1, &former, nullptr);
}

}  // namespace
