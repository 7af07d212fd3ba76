/*
 * Opens installer files and reads them in a single pass that hashes, optionally copies and can be
 * stopped. Callers open with open_regular and hand the result to read_once, so the bytes hashed
 * come from the descriptor that was checked, not from a second look at the name.
 */
#include "install/installer_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "kelvane_base/digest.hpp"
#include "kelvane_base/io.hpp"
#include "kelvane_launcher_native/install/macos.hpp"

namespace kelvane_launcher_native::install::installer_file {

using kelvane_base::fail;
using kelvane_base::Result;

Result<Opened> open_regular(const fs::path& file, const std::string& unsafe) {
  using kelvane_base::stored_file::Refusal;
  Opened opened = kelvane_base::stored_file::open_regular(file);
  if (opened.is_open()) return opened;
  // These refusals concern what the file is, so they get the caller's wording; other failures keep
  // the system's text.
  if (opened.refusal() == Refusal::Link || opened.refusal() == Refusal::NotRegular) return fail("{}", unsafe);
  return fail("{}", std::generic_category().message(opened.error()));
}

std::optional<kelvane_base::Error> stopped(const http::Stop* stop) {
  if (stop == nullptr) return std::nullopt;
  auto state = stop->state();
  if (state == http::Stop::kRunning) return std::nullopt;
  return kelvane_base::Error{state == http::Stop::kCancel ? "cancelled" : "paused"};
}

Result<ArtifactDigest> read_once(const Opened& file, const http::Stop* stop, const Sink& sink) {
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  auto buffer = std::make_unique<char[]>(kChunk);
  kelvane_base::Sha256 hasher;
  ArtifactDigest read;
  while (true) {
    // Checked before each chunk, so a stop set beforehand reads nothing.
    if (auto s = stopped(stop)) return *s;
    ssize_t n = kelvane_base::io::read_some(file.fd(), buffer.get(), kChunk);
    if (n < 0) return fail("{}", std::generic_category().message(errno));
    if (n == 0) break;
    auto got = static_cast<std::size_t>(n);
    read.size += got;
    hasher.update(std::string_view(buffer.get(), got));
    // The sink gets the bytes just hashed, and its first error ends the read without a digest.
    if (sink) {
      if (auto s = sink(buffer.get(), got); !s.ok()) return s.error_value();
    }
    if (read.size == got) reached_step(6);
  }
  read.sha256 = kelvane_base::to_hex(hasher.finish());
  return read;
}

}  // namespace kelvane_launcher_native::install::installer_file
