#pragma once
// The reading loop of the artifact check on an open descriptor, with a hook
// after every chunk so tests can change the file in the middle of a check.
#include "ov_launcher_feed/artifact.hpp"

#include <functional>

namespace ov_launcher_feed::detail {

Check verify_open_artifact(const Entry& entry, int fd, const std::function<void()>& after_chunk);

}  // namespace ov_launcher_feed::detail
