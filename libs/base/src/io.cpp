/*
 * Reads from files and sockets through retrying; one call may deliver fewer bytes than the buffer
 * holds.
 */
#include "kelvane_base/io.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace kelvane_base::io {

ssize_t read_some(int fd, void* buffer, std::size_t size) {
  return retrying([&] { return ::read(fd, buffer, size); });
}

ssize_t receive_some(int fd, void* buffer, std::size_t size, int flags) {
  return retrying([&] { return ::recv(fd, buffer, size, flags); });
}

}  // namespace kelvane_base::io
