#pragma once
// Checks about permissions (read-only folders, unreadable files) say nothing
// when they run as root, who passes every permission, and CI runs as root.
// Such checks run in a forked child that first becomes an unprivileged user
// when this process is root (and stays this user otherwise), so they run
// everywhere instead of being skipped.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace kelvane_testing {

// "nobody" on Debian; a user without a home, groups or a shell.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Gives `path` and everything below it to the user the checks run as, so
// the child may change what the test prepared there. Nothing to do unless
// this process is root.
inline void hand_over(const std::filesystem::path& path) {
  if (::geteuid() != 0) return;
  std::error_code ec;
  (void)::lchown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid);
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    (void)::lchown(it->path().c_str(), kUnprivilegedUid, kUnprivilegedGid);
  }
}

// Runs `checks` in a child process: as the unprivileged user when this
// process is root, else as this user. GoogleTest assertions work inside and
// their failures are printed by the child as they happen; the result says
// whether the child ran and every check in it passed. A child that takes
// longer than `limit` is killed.
inline testing::AssertionResult as_unprivileged_user(
    const std::function<void()>& checks, std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGid) != 0 ||
          ::setuid(kUnprivilegedUid) != 0 || ::setuid(0) == 0) {
        std::fprintf(stderr, "couldn't become user %u\n", static_cast<unsigned>(kUnprivilegedUid));
        std::fflush(nullptr);
        ::_exit(3);
      }
    }
    checks();
    std::fflush(nullptr);
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return testing::AssertionFailure() << "lost the child";
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return testing::AssertionFailure() << "the child took longer than " << limit.count() << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    return testing::AssertionFailure() << "the child couldn't drop root";
  }
  if (WIFEXITED(status)) return testing::AssertionFailure() << "a check failed in the child (see above)";
  return testing::AssertionFailure() << "the child ended by signal " << WTERMSIG(status);
}

}  // namespace kelvane_testing
