#pragma once
// Semantic versions as the launcher meets them: release tags ("v2.0"), asset
// file names, app bundle versions and package versions with a tilde.
#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_core::version {

// A Semantic Versioning 2.0.0 value. Identifiers are kept as written.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // empty: no pre-release
  std::vector<std::string> build;  // empty: no build metadata

  // Field-wise, build metadata included; use precedence() to rank versions.
  bool operator==(const Version&) const = default;
};

// Lenient reading: white space, one leading "v"/"V", a Debian-style "~"
// pre-release and two-part versions ("3.4") are accepted. None on failure.
std::optional<Version> parse(std::string_view text);

// Exactly the SemVer 2.0.0 grammar, nothing trimmed or rewritten: the form
// in which stored records keep a version.
std::optional<Version> parse_strict(std::string_view text);

// SemVer precedence (build metadata ignored).
std::strong_ordering precedence(const Version& a, const Version& b);

// True only when a has strictly higher precedence than b.
bool is_newer(const Version& a, const Version& b);

// The standard text form: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
std::string to_string(const Version& v);

}  // namespace kelvane_launcher_core::version

template <>
struct fmt::formatter<kelvane_launcher_core::version::Version> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const kelvane_launcher_core::version::Version& v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(kelvane_launcher_core::version::to_string(v), ctx);
  }
};
