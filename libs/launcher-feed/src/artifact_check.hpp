#pragma once
// The reading loop of the artifact check on an open descriptor. Tests replace
// the read call (to stage interruptions and errors) and use the hook after
// every chunk to change the file in the middle of a check.
#include "ov_launcher_feed/artifact.hpp"

#include <sys/types.h>

#include <functional>

namespace ov_launcher_feed::detail {

using ReadFn = std::function<ssize_t(int fd, void* buffer, std::size_t count)>;

Check verify_open_artifact(const Entry& entry, int fd, const std::function<void()>& after_chunk,
                           const ReadFn& read_fn = nullptr);

}  // namespace ov_launcher_feed::detail
