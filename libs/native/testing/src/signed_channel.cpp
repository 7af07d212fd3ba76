/*
 * Builds signed download sites on disk and keeps, per channel prefix, a list of the builds added
 * so far. add_build writes a build's files and manifest and records their digests in builds_;
 * publish_index later turns that list into the channel index, so builds must be added first.
 * Repositories and the Tamsel documents keep no such state: one call writes each of them whole. In
 * every case the JSON is dumped to text once, and that same text is what gets hashed or signed and
 * written, because a second dump or a reformatted file could break the match. The Signer passed in
 * decides which key type signs.
 */
#include "kelvane_native_testing/signed_channel.hpp"

#include "kelvane_base/base64.hpp"
#include "kelvane_base/digest.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include <nlohmann/json.hpp>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvane_native_testing {

namespace {

using OJson = nlohmann::ordered_json;

// libsodium and OpenSSL take unsigned bytes. The pointer only borrows the view's memory and
// carries no length, so callers pass or check the size themselves.
const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Single-quotes a path for the shell command in make_image. A quote inside the path closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Binary mode keeps the bytes on disk equal to the bytes that were hashed or signed. Truncation
// matters when a shorter document replaces a longer one, as no old tail may remain.
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty prefix must not leave a leading slash: a path such as "/catalog.json" is absolute, and
// root_ / path would then drop root_ altogether.
std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  return std::string(a) + "/" + std::string(b);
}

// Relative to the channel base, not to the site root, because manifests and indexes carry it in
// their addresses without the prefix. The version is not part of it, so a product has one folder
// per platform and a newer build writes its manifest over the older one.
std::string build_folder(const Build& b) { return "channel/beta/" + b.product + "/" + b.platform; }

// The Tamsel documents use their own platform names. A name not listed here passes through
// unchanged, so a test can publish an arbitrary platform.
std::string canonical_tamsel_platform(const std::string& p) {
  if (p == "macos-x64") return "macos-x86_64";
  if (p == "macos-arm64") return "macos-aarch64";
  if (p == "linux-x64") return "linux-x86_64";
  if (p == "linux-arm64") return "linux-aarch64";
  if (p == "windows-x64") return "windows-x86_64";
  if (p == "windows-arm64") return "windows-aarch64";
  return p;
}

}  // namespace

// Needs a version with two dots and a number after the second; std::stoul throws if no digits
// follow. "1.2.3" with revision 1 splits into "1.2." and patch 3, giving "1.2.301". Revisions must
// stay below 100: revision 100 of "1.2.3" would give "1.2.400", the same as revision 0 of "1.2.4".
std::string machine_version(const Build& b) {
  auto d1 = b.version.find('.');
  auto d2 = b.version.find('.', d1 + 1);
  unsigned long patch = std::stoul(b.version.substr(d2 + 1));
  return b.version.substr(0, d2 + 1) + std::to_string(patch * 100 + b.revision);
}

// ---------------------------------------------------------------- keys

Ed25519Key Ed25519Key::generate() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls from either factory are fine.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  Ed25519Key k;
  k.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.public_key.data()), k.secret.data());
  return k;
}
Ed25519Key Ed25519Key::from_seed(std::string_view seed) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  // crypto_sign_seed_keypair receives a bare pointer and reads 32 bytes from it, so the length has
  // to be checked here.
  if (seed.size() != crypto_sign_SEEDBYTES) throw std::runtime_error("an Ed25519 seed is 32 bytes");
  Ed25519Key k;
  k.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(k.public_key.data()), k.secret.data(),
                           u8(seed));
  return k;
}
// libsodium's secret key contains the seed it was made from, so a generated key can be stored as
// these 32 bytes and rebuilt with from_seed.
std::string Ed25519Key::seed() const {
  std::string out(crypto_sign_SEEDBYTES, '\0');
  crypto_sign_ed25519_sk_to_seed(reinterpret_cast<unsigned char*>(out.data()), secret.data());
  return out;
}
std::string Ed25519Key::public_b64() const { return kelvane_base::base64::encode(public_key); }
// The id is derived from the base64 text of the public key, not from its raw bytes; P256Key does
// the same.
std::string Ed25519Key::key_id() const { return ov_launcher_feed::key_id_of(public_b64()); }
std::string Ed25519Key::sign(std::string_view message) const {
  std::string sig(crypto_sign_BYTES, '\0');
  // The length output may be null because an Ed25519 signature has a fixed size,
  // crypto_sign_BYTES, which is already allocated.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, u8(message),
                       message.size(), secret.data());
  return sig;
}

P256Key P256Key::generate() {
  P256Key k;
  // The custom deleter ties the OpenSSL key to the shared_ptr. Copies of a P256Key, including the
  // one held inside a Signer, share this key, and the last of them frees it.
  k.pkey.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!k.pkey) throw std::runtime_error("P-256 key");
  // Two calls: with a null buffer OpenSSL only reports the length, then the second call fills the
  // string resized to it.
  std::size_t len = 0;
  EVP_PKEY_get_octet_string_param(k.pkey.get(), "encoded-pub-key", nullptr, 0, &len);
  k.point.resize(len);
  EVP_PKEY_get_octet_string_param(k.pkey.get(), "encoded-pub-key",
                                  reinterpret_cast<unsigned char*>(k.point.data()), len, &len);
  return k;
}
P256Key P256Key::from_pem(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + file.string());
  EVP_PKEY* raw = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (raw == nullptr) throw std::runtime_error(file.string() + " holds no private key");
  P256Key k;
  // Ownership is taken before the checks below, so the exception for a wrong key type still frees
  // the key.
  k.pkey.reset(raw, EVP_PKEY_free);
  std::size_t len = 0;
  EVP_PKEY_get_octet_string_param(raw, "encoded-pub-key", nullptr, 0, &len);
  k.point.resize(len);
  EVP_PKEY_get_octet_string_param(raw, "encoded-pub-key", reinterpret_cast<unsigned char*>(k.point.data()),
                                  len, &len);
  k.point.resize(len);
  // An uncompressed P-256 point is the byte 4 followed by two 32-byte coordinates, 65 bytes in
  // all. A P-384 key, with 97 bytes, is refused here. The size is tested first, so point[0] is not
  // read from an empty string.
  if (k.point.size() != 65 || k.point[0] != '\x04') throw std::runtime_error(file.string() + " is not a P-256 key");
  return k;
}
std::string P256Key::public_b64() const { return kelvane_base::base64::encode(point); }
std::string P256Key::key_id() const { return ov_launcher_feed::key_id_of(public_b64()); }
// OpenSSL signs with SHA-256 and returns a DER structure of varying length; the rest of the method
// unpacks it into the fixed 64-byte r||s form.
std::string P256Key::sign(std::string_view message) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t len = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey.get());
  EVP_DigestSign(md, nullptr, &len, u8(message), message.size());
  std::string der(len, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &len, u8(message), message.size());
  EVP_MD_CTX_free(md);
  // The first EVP_DigestSign call gave an upper bound, the second the real length. The surplus
  // bytes must go before the DER is parsed.
  der.resize(len);
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets this separate variable.
  const unsigned char* p = u8(der);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (!sig) throw std::runtime_error("bad DER signature");
  std::string rs(64, '\0');
  // Each number is padded on the left with zeros to 32 bytes. Without that, an r with a leading
  // zero byte would take 31 bytes and shift s away from offset 32.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
  ECDSA_SIG_free(sig);
  return rs;
}

namespace {
// Works for both key types because each offers key_id and sign. The lambda holds its own copy of
// the key, so a Signer may outlive the key it was made from. What gets signed is
// signed_message(document), not the plain document, so a verifier has to build the same message.
template <class Key>
Signer make_signer(const Key& key) {
  return [key](std::string_view document) {
    OJson j{{"key_id", key.key_id()},
            {"sig", kelvane_base::base64::encode(key.sign(ov_launcher_feed::signed_message(document)))}};
    return j.dump();
  };
}
}  // namespace

Signer signer(const Ed25519Key& key) { return make_signer(key); }
Signer signer(const P256Key& key) { return make_signer(key); }

// ---------------------------------------------------------------- files

std::string sha256_hex(std::string_view bytes) { return ov_launcher_feed::sha256_hex(bytes); }

// `extra` changes both the size and the digest of the icon while it stays a readable picture,
// which gives tests distinct or large icons.
std::string png_bytes(std::size_t extra) {
  // A 1×1 grey PNG; padding goes after IEND, which image readers ignore.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A,
      0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x08, 0x1D, 0x63, 0x68,
      0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0xDD, 0x43, 0x6A, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x49,
      0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The length is passed explicitly because the data contains zero bytes, at which a plain C
  // string would end.
  std::string out(reinterpret_cast<const char*>(png), sizeof png);
  out.append(extra, '\0');
  return out;
}

// Lays the bundles out in a hidden staging folder beside the target, packs that folder with tar
// and reads the result back. The leading remove_all clears what an earlier failed run may have
// left, which would otherwise end up in the archive.
std::string make_image(const fs::path& file, const std::vector<ImageApp>& apps) {
  fs::path staging = file.parent_path() / (".staging-" + file.filename().string());
  fs::remove_all(staging);
  for (const auto& app : apps) {
    fs::path bundle = staging / app.folder;
    write_file(bundle / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "  <key>CFBundleIdentifier</key><string>" + app.bundle_id + "</string>\n"
               "  <key>CFBundleShortVersionString</key><string>" + app.version + "</string>\n"
               "  <key>CFBundleVersion</key><string>" +
                   (app.build_version.empty() ? app.version : app.build_version) + "</string>\n"
               "</dict>\n</plist>\n");
    write_file(bundle / "Contents" / "MacOS" / "binary", app.marker);
  }
  // With no apps nothing has created the folder yet, and tar's -C would fail; this way an empty
  // list gives an image without bundles.
  fs::create_directories(staging);
  fs::create_directories(file.parent_path());
  // --sort=name is a GNU tar option. Order, times and owners are pinned because the digest of
  // these bytes goes into manifests. Error output is discarded, so the exit status is the only
  // sign of failure.
  std::string cmd = "tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf " + quote(file) +
                    " -C " + quote(staging) + " . 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("tar failed");
  fs::remove_all(staging);
  return read_file(file);
}

// ---------------------------------------------------------------- site

SignedSite::SignedSite(fs::path root, std::string base) : root_(std::move(root)), base_(std::move(base)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  fs::create_directories(root_);
}

std::string SignedSite::url(std::string_view path) const { return base_ + "/" + std::string(path); }

void SignedSite::write(std::string_view path, std::string_view bytes) const {
  write_file(root_ / std::string(path), bytes);
}

// The error_code overload does not throw, and a missing file is no error: publishing unsigned
// works whether or not a signature was there before.
void SignedSite::remove(std::string_view path) const {
  std::error_code ec;
  fs::remove(root_ / std::string(path), ec);
}

std::string SignedSite::channel_base(std::string_view prefix) const {
  return prefix.empty() ? base_ : url(prefix);
}

std::string SignedSite::index_url(std::string_view prefix) const {
  return channel_base(prefix) + "/channel/beta/index.json";
}

// Must follow the same layout as add_build, which writes the installer to this place.
fs::path SignedSite::file_path(std::string_view prefix, const Build& build) const {
  return root_ / join(prefix, build_folder(build) + "/" + build.file);
}

// Writes everything at once but leaves the channel index alone; the build becomes visible there
// only with the next publish_index for the same prefix.
std::string SignedSite::add_build(std::string_view prefix, const Build& build) {
  Published pub;
  pub.build = build;
  std::string folder = join(prefix, build_folder(build));
  std::string content = build.content;
  // make_image writes the file itself and returns its bytes, so in both branches `content` equals
  // what is on disk and the digest and size below describe the served file.
  if (content.empty()) content = make_image(root_ / folder / build.file, {build.app});
  else write(folder + "/" + build.file, content);
  pub.artifact_sha256 = sha256_hex(content);
  pub.size = content.size();

  const std::string machine = machine_version(build);
  OJson files = OJson::array();
  // The addresses leave out the prefix, as they are relative to the channel base:
  // "channel/beta/{product}/{platform}/{file}". The installer comes first, extra files after it.
  files.push_back({{"name", build.file},
                   {"url", build_folder(build) + "/" + build.file},
                   {"sha256", pub.artifact_sha256},
                   {"size", pub.size}});
  for (const auto& [name, bytes] : build.extra_files) {
    write(folder + "/" + name, bytes);
    files.push_back({{"name", name},
                     {"url", build_folder(build) + "/" + name},
                     {"sha256", sha256_hex(bytes)},
                     {"size", bytes.size()}});
  }
  OJson manifest{{"schema", 1},
                 {"product", build.product},
                 {"platform", build.platform},
                 {"version", machine},
                 {"upstream_version", build.version},
                 {"revision", build.revision},
                 {"machine_version", machine},
                 {"files", files}};
  std::string manifest_text = manifest.dump();
  write(folder + "/manifest.json", manifest_text);
  // Hashes the exact text just written. publish_index later puts this digest in the index, so the
  // index signature also covers the manifest and, through its digests, the files.
  pub.manifest_sha256 = sha256_hex(manifest_text);
  for (const auto& [lang, text] : build.notes) write(folder + "/notes-" + lang + ".txt", text);

  auto& list = builds_[std::string(prefix)];
  // One record per product and platform: adding a pair again replaces the earlier build and puts
  // the new one at the end of the list. Files of the replaced build under other names stay in the
  // folder.
  std::erase_if(list, [&](const Published& p) {
    return p.build.product == build.product && p.build.platform == build.platform;
  });
  list.push_back(std::move(pub));
  return channel_base(prefix) + "/" + build_folder(build) + "/" + build.file;
}

// Rebuilds the whole index from the builds recorded for this prefix. A prefix without builds gives
// an index with an empty product list, not an error.
void SignedSite::publish_index(std::string_view prefix, const Signer& sign,
                               const IndexOptions& options) {
  OJson products = OJson::array();
  // Product ids in the order they first appear in the list, each once, so that the platforms of
  // one product are gathered under a single entry even when other builds were added in between.
  std::vector<std::string> order;
  auto it = builds_.find(prefix);
  if (it != builds_.end())
    for (const auto& p : it->second)
      if (std::find(order.begin(), order.end(), p.build.product) == order.end())
        order.push_back(p.build.product);
  for (const auto& id : order) {
    OJson platforms = OJson::object();
    for (const auto& p : it->second) {
      if (p.build.product != id) continue;
      const auto& b = p.build;
      // Computed the same way as in add_build, so index entry and manifest name the same version.
      std::string machine = machine_version(b);
      OJson entry{{"product", b.product},
                  {"platform", b.platform},
                  {"version", machine},
                  {"upstream_version", b.version},
                  {"revision", b.revision},
                  {"machine_version", machine},
                  {"url", build_folder(b) + "/" + b.file},
                  {"artifact_sha256", p.artifact_sha256},
                  {"size", p.size},
                  {"sha256", p.manifest_sha256},
                  {"manifest_url", build_folder(b) + "/manifest.json"}};
      // Optional values are left out entirely, not written as null, when the build has none.
      if (b.published) entry["published"] = *b.published;
      if (!b.notes.empty()) {
        OJson notes = OJson::object();
        for (const auto& [lang, text] : b.notes) notes[lang] = build_folder(b) + "/notes-" + lang + ".txt";
        entry["release_notes"] = notes;
      }
      // Cannot overwrite another entry, since add_build keeps a single build per product and
      // platform.
      platforms[b.platform] = entry;
    }
    products.push_back({{"id", id}, {"platforms", platforms}});
  }
  OJson index{{"schema", 2}, {"created", options.created}, {"expires", options.expires},
              {"products", products}};
  std::string text = index.dump();
  std::string folder = join(prefix, "channel/beta");
  // Has to happen before the tampering, so that the signature belongs to the untouched text.
  std::string signature = sign(text);
  if (options.tamper) {
    // One hex digit of a digest: the document still reads, only the
    // signature no longer matches.
    auto pos = text.find("\"artifact_sha256\":\"");
    if (pos != std::string::npos) {
      // The searched text is 19 characters long: 15 for the name, 3 quotes and a colon. pos + 19
      // is therefore the first digit of the digest. Swapping in '1' for '0', or '0' for anything
      // else, changes the byte in every case.
      char& c = text[pos + 19];
      c = c == '0' ? '1' : '0';
    } else {
      // An index without builds has no digest to alter, so its closing brace becomes a space. Here
      // the document no longer parses either.
      text.back() = text.back() == '}' ? ' ' : '}';
    }
  }
  write(folder + "/index.json", text);
  if (options.signed_index) write(folder + "/index.json.sig", signature);
  else remove(folder + "/index.json.sig");
}

// Stored exactly as given, without parsing or signing, so tests can also serve malformed discovery
// documents.
void SignedSite::write_discovery(std::string_view prefix, std::string_view json) {
  write(join(prefix, "catalog.json"), json);
}

// Uses the same naming rule as publish_repository; the two must change together, or this address
// no longer leads to the written icon.
std::string SignedSite::icon_url(const Product& product) const {
  return url("icons/" + (product.icon_name.empty() ? product.id + ".png" : product.icon_name));
}

// Writes the icons and builds the product records, then leaves the document itself to
// publish_repository_records. Icons share one folder for the whole site, so products with
// different pictures need different icon names: a later write replaces the file while the earlier
// record keeps its own digest.
std::string SignedSite::publish_repository(std::string_view path, std::string_view id,
                                           const std::vector<Product>& products, const Signer& sign,
                                           const RepositoryOptions& options) {
  OJson list = OJson::array();
  for (const auto& p : products) {
    std::string icon_rel = "icons/" + (p.icon_name.empty() ? p.id + ".png" : p.icon_name);
    write(icon_rel, p.icon);
    OJson source;
    // If both sources are set, the channel index wins. With neither, the record gets a type of its
    // own, which lets tests check how a reader treats a source it does not know.
    if (p.channel_index) source = {{"type", "orvik-channel"}, {"index", *p.channel_index}};
    else if (p.wrenfold)
      source = {{"type", "wrenfold-catalog"}, {"index", p.wrenfold->first}, {"catalog", p.wrenfold->second}};
    else source = {{"type", "future-source"}};
    list.push_back({{"id", p.id},
                    {"name", p.name},
                    {"display_name", p.name},
                    {"app_id", p.app_id},
                    {"category", {{"en", p.category.first}, {"ar", p.category.second}}},
                    {"tagline", {{"en", p.tagline.first}, {"ar", p.tagline.second}}},
                    {"icon", {{"url", url(icon_rel)}, {"sha256", sha256_hex(p.icon)}, {"size", p.icon.size()}}},
                    {"page", {{"en", "https://example.org/" + p.id}, {"ar", "https://example.org/ar/" + p.id}}},
                    {"status", "published"},
                    {"stage", p.stage},
                    {"order", p.order},
                    {"source", source}});
  }
  return publish_repository_records(path, id, list.dump(), sign, options);
}

// The document is assembled before anything is written, so products_json that is not valid JSON
// throws and leaves an earlier document and its signature in place.
std::string SignedSite::publish_repository_records(std::string_view path, std::string_view id,
                                                   std::string_view products_json, const Signer& sign,
                                                   const RepositoryOptions& options) {
  // The default names contain the repository id, so several unnamed repositories can be told
  // apart.
  auto name = options.name.value_or(
      std::pair<std::string, std::string>{"Repository " + std::string(id), "مستودع " + std::string(id)});
  OJson doc{{"schema", 1},
            {"id", id},
            {"name", {{"en", name.first}, {"ar", name.second}}},
            {"publisher", options.publisher},
            {"created", options.created},
            {"expires", options.expires},
            {"products", OJson::parse(products_json)}};
  std::string text = doc.dump();
  write(path, text);
  if (options.signed_document) write(std::string(path) + ".sig", sign(text));
  else remove(std::string(path) + ".sig");
  return url(path);
}

// Writes two linked documents: the index says which version each platform has, the catalog where
// its installer lies, with size and digest. The index is signed in every case; sign_catalog
// affects only the catalog.
SignedSite::TamselUrls SignedSite::publish_tamsel(const std::vector<TamselInstallerSpec>& installers,
                                                  const Signer& sign, std::int64_t created,
                                                  std::int64_t expires, bool sign_catalog) {
  TamselUrls urls;
  OJson platforms = OJson::object();
  OJson entries = OJson::array();
  for (const auto& spec : installers) {
    std::string platform = canonical_tamsel_platform(spec.platform);
    // Keyed by platform: if two installers share one, the index keeps the version of the later,
    // while the catalog lists both. That allows several kinds of installer for one platform.
    platforms[platform] = {{"version", spec.version}};
    write("tamsel/files/" + spec.file, spec.content);
    // Overwritten on each pass, so the caller gets the address of the last installer, or an empty
    // string if the list is empty.
    urls.installer = url("tamsel/files/" + spec.file);
    OJson e{{"product", "ovtamsel"},
            {"platform", platform},
            {"version", spec.version},
            {"kind", spec.kind},
            {"url", urls.installer},
            {"size", spec.content.size()},
            {"sha256", sha256_hex(spec.content)}};
    if (spec.published) e["published"] = *spec.published;
    entries.push_back(e);
  }
  OJson index{{"schema", 2},
              {"created", created},
              {"expires", expires},
              {"products", OJson::array({{{"id", "ovtamsel"}, {"platforms", platforms}}})}};
  OJson catalog{{"schema", 1}, {"entries", entries}};
  std::string index_text = index.dump();
  std::string catalog_text = catalog.dump();
  write("tamsel/index.json", index_text);
  write("tamsel/index.json.sig", sign(index_text));
  write("tamsel/catalog.json", catalog_text);
  if (sign_catalog) write("tamsel/catalog.json.sig", sign(catalog_text));
  else remove("tamsel/catalog.json.sig");
  urls.index = url("tamsel/index.json");
  urls.catalog = url("tamsel/catalog.json");
  return urls;
}

}  // namespace kelvane_native_testing
