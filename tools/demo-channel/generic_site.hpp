#pragma once
// What the generic program reads from the demo's server: the release-
// information feed, the source-hosting service's latest-release documents
// and, under that service's download addresses, the disk images with their
// checksum list. Neither the feed nor the service signs anything: the
// digests they carry and the apps' code signatures are what an install
// checks. The apps are signed as our codesign stand-in checks them
// (tools/macos-stand-ins), for the anchor key that the demo makes.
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
  std::string script;   // Contents/MacOS/binary
  bool in_feed = true;  // false: only the source-hosting service knows it
};

// Where the three live under the site's root, as this build's addresses
// name them (no leading or trailing "/"; the web path may be empty).
struct GenericPaths {
  std::string api;
  std::string web;
  std::string feed;
};

// The code-signing key (a P-256 private key in PEM) and the team identifier
// its signatures name. No key: the apps are not signed.
struct CodeSigning {
  std::filesystem::path key;
  std::string team;
};

// Writes the documents and images of `apps` (the image is staged in
// `scratch`): every release offers one disk image for either kind of Mac.
void publish_generic(const kelvane_native_testing::SignedSite& site, const std::filesystem::path& scratch,
                     const GenericPaths& paths, const CodeSigning& signing, const std::vector<GenericApp>& apps,
                     std::int64_t published, std::int64_t now);

// Seals an app bundle: "Contents/_CodeSignature/CodeResources" lists the
// team and the SHA-256 of every other file, "CodeSignature" is openssl's
// signature of that list.
void code_sign(const std::filesystem::path& app, const CodeSigning& signing);

}  // namespace kelvane_demo
