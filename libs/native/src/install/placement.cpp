/*
 * Checks an installer against its published size and SHA-256, then hands it to the disk-image
 * installer and builds the record of what was placed. place_product does both halves in that
 * order. place_verified does the second alone, so its caller must have checked the bytes first, as
 * rollback_product does. The check is itself split into the published facts (check_artifact_asset)
 * and the bytes read (artifact_matches), which lets retain_verified apply the same rules within
 * its own read of a file.
 */
#include <algorithm>

#include "install/installer_file.hpp"
#include "kelvane_launcher_native/install.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr std::string_view kUnsafeArtifact = "Artifact size mismatch or unsafe file; installation refused";

// Either letter case passes, because artifact_matches lowers the digest before comparing. An
// absent digest, or one of 63 or 65 digits, gives false.
bool hex64(const std::optional<std::string>& s) {
  return s && s->size() == 64 && std::all_of(s->begin(), s->end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

Result<ProductRoots> ProductRoots::current(const paths::Paths& paths) {
  auto home = home_folder(paths);
  if (!home) return fail("No per-user application data folder");
  fs::path support = *home / "Library" / "Application Support";
  return ProductRoots{support / "orvik" / "apps", support / "applications"};
}

// Judges the published facts without touching a file. Size 0 counts as missing, so an empty file
// can't pass as a match for an asset that states no size.
Status check_artifact_asset(const Asset& asset) {
  if (!hex64(asset.sha256)) return fail("Missing valid SHA-256");
  if (asset.size == 0 || !kelvane_launcher_core::release::valid_file_name(asset.name)) {
    return fail("Missing artifact size or unsafe filename");
  }
  return kelvane_base::ok();
}

// The digests are compared as strings, so a published "AB12" must become "ab12" to equal the one
// read.
Status artifact_matches(const Asset& asset, const ArtifactDigest& read) {
  // A count that differs from the size seen at the open means the file
  // changed while it was read: its bytes are not the ones published.
  if (read.size != asset.size || !asset.sha256 || read.sha256 != lower(*asset.sha256)) {
    return fail("Artifact SHA-256 mismatch; installation refused");
  }
  return kelvane_base::ok();
}

Status verify_product_artifact(const Asset& asset, const fs::path& file) {
  return verify_product_artifact(asset, file, nullptr);
}

Status verify_product_artifact(const Asset& asset, const fs::path& file, const http::Stop* stop) {
  if (auto s = check_artifact_asset(asset); !s.ok()) return s;
  auto opened = installer_file::open_regular(file, std::string(kUnsafeArtifact));
  if (!opened.ok()) return opened.error_value();
  // Compared before the read, so a file of the wrong length is refused without being hashed.
  if (opened->size() != asset.size) return fail("{}", kUnsafeArtifact);
  auto read = installer_file::read_once(*opened, stop);
  if (!read.ok()) return read.error_value();
  return artifact_matches(asset, *read);
}

Result<Record> place_product(const CatalogApp& product, const Release& release, const Asset& asset,
                             PackageKind kind, const fs::path& file,
                             const std::optional<Installed>& installed, const paths::Paths& paths,
                             const macos::BeforePlacing& before_placing) {
  if (auto s = verify_product_artifact(asset, file); !s.ok()) return s.error_value();
  return place_verified(product, release, kind, file, installed, paths, before_placing, nullptr);
}

Result<Record> place_verified(const CatalogApp& product, const Release& release, PackageKind kind,
                              const fs::path& file, const std::optional<Installed>& installed,
                              const paths::Paths& paths, const macos::BeforePlacing& before_placing,
                              const http::Stop* stop) {
  // Refused before install_dmg runs: nothing is placed, and before_placing isn't called, so no
  // pending note is written.
  if (kind != PackageKind::Dmg) {
    return fail("{} isn't supported on this system", kelvane_launcher_core::platform::label(kind));
  }
  macos::AppExpectation expect;
  expect.stop = stop;
  auto app = macos::install_dmg(product, file, installed, paths, expect, before_placing);
  if (!app.ok()) return app.error_value();
  Record r;
  r.version = release.version_label();
  r.kind = PackageKind::Dmg;
  r.path = *app;
  r.installed_at = paths::now();
  r.needs_root = false;
  return r;
}

}  // namespace kelvane_launcher_native::install
