#pragma once
// A stored-file writer killed between its staging write and its rename, in
// a process of its own as a kill finds it: what that leaves on disk.
#include "kelvane_base/stored_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelvane_test {

inline void killed_writer(const std::filesystem::path& target, const std::string& bytes,
                          const kelvane_base::stored_file::WriteOptions& options = {}) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    kelvane_base::stored_file::Staged staged(target, options);
    if (!staged.write(bytes)) ::_exit(1);
    ::raise(SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended with " << status;
}

}  // namespace kelvane_test
