#pragma once
// A complete signed download site in a folder, ready to be served by a
// static web server (the tests and the demo use nginx on 127.0.0.1): signed
// channel indexes with platform manifests, release notes and installer
// files, discovery documents, signed repository documents with their icons,
// and the Tamsel release index and installer catalog. Every key is made on
// this computer (at test time, or at the demo's first run); the launcher
// only verifies, so the private halves live here.
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_native_testing {

namespace fs = std::filesystem;

struct Ed25519Key {
  std::string public_key;  // raw 32 bytes
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  static Ed25519Key generate();
  // The same key again from the 32-byte seed it was made from.
  static Ed25519Key from_seed(std::string_view seed);
  std::string seed() const;
  std::string public_b64() const;
  std::string key_id() const;
  std::string sign(std::string_view message) const;  // raw 64 bytes
};

struct P256Key {
  std::shared_ptr<EVP_PKEY> pkey;
  std::string point;  // uncompressed SEC1, 65 bytes
  static P256Key generate();
  // A private key kept in a PEM file (as openssl writes it).
  static P256Key from_pem(const fs::path& file);
  std::string public_b64() const;
  std::string key_id() const;
  std::string sign(std::string_view message) const;  // raw r||s, 64 bytes
};

// Makes the companion signature file of a document.
using Signer = std::function<std::string(std::string_view document)>;
Signer signer(const Ed25519Key& key);
Signer signer(const P256Key& key);

// An app bundle inside an installer "disk image": a tar file, which the
// install engine's fake hdiutil unpacks as its mount.
struct ImageApp {
  std::string folder = "App.app";
  std::string bundle_id = "com.example.app";
  std::string version = "1.0.0";
  std::string marker = "build";  // the bytes of Contents/MacOS/binary
  // "CFBundleVersion", which a signed catalog reads first: a channel's app
  // carries its machine version there. Empty: `version`.
  std::string build_version = {};
};
// Writes the tar file; returns its bytes. The same apps give the same bytes
// on every run (names sorted, times and owners fixed).
std::string make_image(const fs::path& file, const std::vector<ImageApp>& apps);

std::string sha256_hex(std::string_view bytes);
// A small valid PNG file (signature, IHDR, IDAT, IEND) of `extra` padding bytes more.
std::string png_bytes(std::size_t extra = 0);

// One build of a product in a channel.
struct Build {
  std::string product;
  std::string platform = "linux-x64";
  std::string version = "1.2.3";
  unsigned revision = 1;
  std::string file;     // file name; the kind follows from its ending
  std::string content;  // the file's bytes; empty: a tar image holding `app`
  ImageApp app;
  std::vector<std::pair<std::string, std::string>> extra_files;  // (name, bytes) of the same build
  std::map<std::string, std::string> notes;                      // language → text
  std::optional<std::int64_t> published;
};

// The version a channel writes for the build: its upstream version with the
// patch number × 100 + revision ("3.0.0" revision 1 → "3.0.1"). An app that
// the channel installs carries it as its "CFBundleVersion".
std::string machine_version(const Build& b);

struct IndexOptions {
  std::int64_t created = 0;
  std::int64_t expires = 0;
  bool signed_index = true;
  bool tamper = false;  // flip one byte of the index after signing
};

// A repository product record.
struct Product {
  std::string id;
  std::string name;
  std::string app_id;
  std::int32_t order = 0;
  // Exactly one source: an orvik-channel index address, a wrenfold-catalog
  // pair, or neither (an unknown source type).
  std::optional<std::string> channel_index;
  std::optional<std::pair<std::string, std::string>> wrenfold;
  std::string icon = png_bytes();
  std::string icon_name;  // empty: "{id}.png"
  std::pair<std::string, std::string> category{"Tools", "أدوات"};              // en, ar
  std::pair<std::string, std::string> tagline{"A test product", "منتج للتجربة"};  // en, ar
  std::string stage = "stable";
};

struct RepositoryOptions {
  std::int64_t created = 0;
  std::int64_t expires = 0;
  bool signed_document = true;
  std::string publisher = "Test publisher";
  std::optional<std::pair<std::string, std::string>> name = std::nullopt;  // en, ar; none: "Repository {id}"
};

struct TamselInstallerSpec {
  std::string platform = "linux-x64";
  std::string version = "3.1.0";
  std::string kind = "tar.gz";
  std::string file = "tamsel-3.1.0.tar.gz";
  std::string content = "tamsel installer";
  std::optional<std::int64_t> published;
};

class SignedSite {
 public:
  // `root`: the folder the server serves; `base`: its address, such as
  // "https://127.0.0.1:8443".
  SignedSite(fs::path root, std::string base);

  const fs::path& root() const { return root_; }
  const std::string& base() const { return base_; }
  std::string url(std::string_view path) const;  // base + "/" + path

  // ---- channels: each lives under "{prefix}/" with "channel/beta/index.json".
  std::string channel_base(std::string_view prefix) const;
  std::string index_url(std::string_view prefix) const;
  // Writes the build's files, manifest and notes; returns the address of its
  // installer file.
  std::string add_build(std::string_view prefix, const Build& build);
  // Writes index and signature (removing a stale signature when unsigned).
  void publish_index(std::string_view prefix, const Signer& sign, const IndexOptions& options);
  void write_discovery(std::string_view prefix, std::string_view json);
  // The path of a build's installer under the site root, and its digest.
  fs::path file_path(std::string_view prefix, const Build& build) const;

  // ---- repositories: the document at `path`, signature at `path` + ".sig".
  std::string publish_repository(std::string_view path, std::string_view id,
                                 const std::vector<Product>& products, const Signer& sign,
                                 const RepositoryOptions& options);
  // The same with product records given whole, as a JSON array.
  std::string publish_repository_records(std::string_view path, std::string_view id,
                                         std::string_view products_json, const Signer& sign,
                                         const RepositoryOptions& options);
  std::string icon_url(const Product& product) const;

  // ---- Tamsel: index and catalog under "tamsel/".
  struct TamselUrls {
    std::string index, catalog, installer;
  };
  TamselUrls publish_tamsel(const std::vector<TamselInstallerSpec>& installers, const Signer& sign,
                            std::int64_t created, std::int64_t expires, bool sign_catalog = true);

  void write(std::string_view path, std::string_view bytes) const;
  void remove(std::string_view path) const;

 private:
  struct Published {
    Build build;
    std::string manifest_sha256;
    std::string artifact_sha256;
    std::uint64_t size = 0;
  };
  fs::path root_;
  std::string base_;
  std::map<std::string, std::vector<Published>, std::less<>> builds_;
};

}  // namespace kelvane_native_testing
