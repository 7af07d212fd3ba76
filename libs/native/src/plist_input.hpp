#pragma once
// Property-list bytes that the system's plist library must never see: it
// aborts the whole process (an assertion) on some texts and overflows the
// stack on deep nesting, and an app's Info.plist is anyone's to write.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_native::plist_input {

// Deeper than any real Info.plist, shallow enough for a worker's stack.
inline constexpr std::size_t kMaxDepth = 256;

// Why the bytes are refused, or none when the library may read them. Bytes
// beginning "bplist00" are checked as the binary form, all others as XML
// (the library decides the same way).
std::optional<std::string> refusal(std::string_view data);

}  // namespace kelvane_launcher_native::plist_input
