#pragma once
// What the generic program reads from the demo's server: the release-
// information feed, the source-hosting service's latest-release documents
// and, under that service's download addresses, the disk images with their
// checksum list. Neither the feed nor the service signs anything; the
// digests they carry are what an install checks.
#include "kelvane_native_testing/signed_channel.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane_demo {

// One release of a product of the built-in catalog (its key chooses the
// repository and the asset names).
struct GenericApp {
  std::string id;
  std::string folder;  // the app bundle's folder in the image
  std::string bundle_id;
  std::string name;
  std::string version;
  std::string notes;
  std::string script;  // Contents/MacOS/binary
  bool in_feed = true;  // false: only the source-hosting service knows it
};

// Where the three live under the site's root, as this build's addresses
// name them (no leading or trailing "/"; the web path may be empty).
struct GenericPaths {
  std::string api;
  std::string web;
  std::string feed;
};

// Writes the documents and images of `apps` (the image is staged in
// `scratch`): every release offers one disk image for either kind of Mac.
void publish_generic(const kelvane_native_testing::SignedSite& site, const std::filesystem::path& scratch,
                     const GenericPaths& paths, const std::vector<GenericApp>& apps, std::int64_t published,
                     std::int64_t now);

}  // namespace kelvane_demo
