#pragma once
// Reads from a descriptor that carry on through signals: a signal that
// arrives while a read waits says nothing about the file, the pipe or the
// socket, so the read is simply made again.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace kelvane_base::io {

// Calls `call` again for as long as it fails with EINTR; its last result.
template <class Call>
auto retrying(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// read(2) made again after a signal: the bytes read, 0 at the end, or -1
// with errno set.
ssize_t read_some(int fd, void* buffer, std::size_t size);
// recv(2) likewise.
ssize_t receive_some(int fd, void* buffer, std::size_t size, int flags);

}  // namespace kelvane_base::io
