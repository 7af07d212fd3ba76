#pragma once
// Releases read from the public source-hosting service: its REST answers,
// the tag named by its "latest release" redirect, and checksum lists. Pure
// functions: the caller fetches the bytes and owns requests, tokens, limits
// and caching.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/release.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_core::release {

struct Sha256Sum {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string name;    // passes valid_file_name
  bool operator==(const Sha256Sum&) const = default;
};

// One REST release document (already parsed). The error texts are for the
// user: "no releases yet", "GitHub says: {message}", "no release found".
// Here and below `web` is the service's web address: scheme, "://" and host,
// no trailing "/".
kelvane_base::Result<Release> release_from_value(const kelvane_base::json::Json& value,
                                                 std::string_view repo,
                                                 std::string_view web = kelvane_build::github_web);

// The answer for a repository's latest release.
kelvane_base::Result<Release> parse_github_release(std::string_view text, std::string_view repo,
                                                   std::string_view web = kelvane_build::github_web);

// The newest qualifying release of a release list; none when nothing
// qualifies. Drafts never count; releases without a version never count;
// pre-releases only when wanted.
kelvane_base::Result<std::optional<Release>> parse_github_release_list(
    std::string_view text, std::string_view repo, bool prereleases,
    std::string_view web = kelvane_build::github_web);

// The lines of a "SHA256SUMS.txt" that name a usable file, in line order.
std::vector<Sha256Sum> parse_sha256sums(std::string_view text);

// A release built from a tag and its checksum list alone; the list itself is
// the last asset. File names are percent-encoded where they enter addresses.
Release release_from_sums(std::string_view repo, std::string_view tag,
                          const std::vector<Sha256Sum>& sums, std::string_view web = kelvane_build::github_web);

// The tag named by the target of the "latest release" redirect, or none.
std::optional<std::string> tag_from_redirect(std::string_view location, std::string_view repo,
                                             std::string_view web = kelvane_build::github_web);

// True when `url` lies under `base`: it starts with `base`, the text after it
// begins a new path segment (so "http://localhost:8000" does not admit
// "http://localhost:8000.evil.example/" or "http://localhost:8000@evil.example/"),
// holds no "#", "?" or "\", and none of its segments is "." or ".." in any
// spelling, percent-encoded ones included.
bool address_under(std::string_view url, std::string_view base);

// Percent-encodes a text for use as one path segment: everything except
// ASCII letters, digits and "-", ".", "_", "~", "+" is written as %XX.
std::string encode_path_segment(std::string_view text);

}  // namespace kelvane_launcher_core::release
