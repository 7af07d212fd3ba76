/*
 * Turns one feed entry into one entry per file listed in its platform manifest.
 * fetch_platform_manifest resolves the manifest's address, downloads it through the caller's
 * callback and hands the bytes to expand_platform_manifest. That function checks them against the
 * digest pinned in the entry, parses them with read_manifest and compares the result field by
 * field with the entry. The manifest can thus add files to a release but cannot change which
 * release it describes. Any failure discards the whole result, so a partly expanded list is never
 * returned.
 */
#include "ov_launcher_feed/manifest.hpp"

#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include "kelvane_base/json.hpp"

#include <limits>
#include <set>

namespace ov_launcher_feed {
namespace {

namespace json = kelvane_base::json;
using json::Json;

// Holds one file's values as written in the manifest. Only their types are checked on reading;
// validate_entry judges them later, once they sit in an Entry copy.
struct ManifestFile {
  std::string name, url, sha256;
  std::uint64_t size = 0;
};

struct PlatformManifest {
  std::uint64_t schema = 0;
  std::string product;
  ov_machine::model::Platform platform{};
  std::string version, upstream_version, machine_version;
  std::uint64_t revision = 0;
  std::vector<ManifestFile> files;
  std::optional<ov_machine::model::Requirements> requirements;
};

// A missing key and a value of the wrong type both give nullopt, so callers need a single test for
// either.
std::optional<std::string> text(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<ManifestFile> read_file(const Json& v) {
  auto rec = json::Record::open(v, {"name", "url", "sha256", "size"});
  if (!rec) return std::nullopt;
  auto name = text(rec->find("name"));
  auto url = text(rec->find("url"));
  auto sha = text(rec->find("sha256"));
  const Json* size = rec->find("size");
  if (!name || !url || !sha || !size) return std::nullopt;
  auto sz = json::get_u64(*size, "size");
  if (!sz) return std::nullopt;
  return ManifestFile{std::move(*name), std::move(*url), std::move(*sha), *sz};
}

// All or nothing: each failure becomes nullopt, which the caller reports as Unreadable. Whether
// the values fit the entry is decided afterwards in expand_platform_manifest.
std::optional<PlatformManifest> read_manifest(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::nullopt;
  auto rec = json::Record::open(*doc, {"schema", "product", "platform", "version", "upstream_version",
                                       "revision", "machine_version", "files", "requirements"});
  if (!rec) return std::nullopt;
  const Json* schema = rec->find("schema");
  auto product = text(rec->find("product"));
  const Json* platform = rec->find("platform");
  auto version = text(rec->find("version"));
  auto upstream = text(rec->find("upstream_version"));
  const Json* revision = rec->find("revision");
  auto machine = text(rec->find("machine_version"));
  const Json* files = rec->find("files");
  if (!schema || !product || !platform || !version || !upstream || !revision || !machine || !files ||
      !files->is_array())
    return std::nullopt;
  // Both numbers are held to the u32 range although the struct stores them in 64 bits.
  constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  auto s = json::get_u64(*schema, "schema", 0, u32_max);
  auto r = json::get_u64(*revision, "revision", 0, u32_max);
  auto p = read_platform(*platform);
  if (!s || !r || !p) return std::nullopt;
  // The requirements key is absent from the presence check above, so this call may receive a null
  // pointer. Testing req asks whether the read succeeded; the value inside it may still be an
  // empty optional.
  auto req = read_requirements(rec->find("requirements"));
  if (!req) return std::nullopt;
  PlatformManifest m;
  m.schema = *s;
  m.product = std::move(*product);
  m.platform = *p;
  m.version = std::move(*version);
  m.upstream_version = std::move(*upstream);
  m.revision = *r;
  m.machine_version = std::move(*machine);
  m.requirements = std::move(*req);
  // One unreadable file rejects the whole manifest instead of being skipped.
  for (const auto& f : *files) {
    auto file = read_file(f);
    if (!file) return std::nullopt;
    m.files.push_back(std::move(*file));
  }
  return m;
}

void lower_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

kelvane_base::Result<std::vector<Entry>, Error> expand_platform_manifest(const Entry& entry, std::string_view body) {
  if (body.size() > max_manifest_bytes) return Error::TooLarge;
  // Without a pinned digest there is nothing to hold the body against, so the entry cannot be
  // expanded.
  if (!entry.sha256) return Error::ManifestMismatch;
  // The digest is checked before the body is parsed: unsigned bytes never
  // reach the JSON reader.
  if (sha256_hex(body) != *entry.sha256) return Error::DigestMismatch;
  auto m = read_manifest(body);
  if (!m) return Error::Unreadable;
  if (m->schema != 1 || m->product != entry.product || m->platform != entry.platform ||
      m->version != entry.machine_version || m->machine_version != entry.machine_version ||
      m->upstream_version != entry.version || m->revision != entry.revision ||
      !same_requirements(m->requirements, entry.requirements) || m->files.empty())
    return Error::ManifestMismatch;

  std::vector<Entry> out;
  out.reserve(m->files.size());
  std::set<std::string> urls;
  bool own_installer = false;
  for (auto& file : m->files) {
    // Starting from a full copy keeps product, platform, versions and requirements identical
    // across the files; just the address, digest and size are replaced.
    Entry copy = entry;
    copy.url = file.url;
    copy.artifact_sha256 = file.sha256;
    // Folded so that an upper-case digest in the manifest can still equal a lower-case one in the
    // entry, since the strings are compared exactly below.
    lower_ascii(copy.artifact_sha256);
    copy.size = file.size;
    if (auto check = validate_entry(copy); !check) return check.error();
    // The stated name has to be the last path segment of the URL: a URL ending in /x.msi requires
    // the name x.msi.
    if (copy.file_name() != file.name) return Error::ManifestMismatch;
    if (!urls.insert(file.url).second) return Error::ManifestMismatch;
    // The file the entry itself points to must be in the list with the same URL, digest and size.
    // A match on the URL alone does not count.
    if (copy.url == entry.url && copy.artifact_sha256 == entry.artifact_sha256 &&
        copy.size == entry.size)
      own_installer = true;
    out.push_back(std::move(copy));
  }
  if (!own_installer) return Error::ManifestMismatch;
  return out;
}

kelvane_base::Result<std::vector<Entry>> fetch_platform_manifest(const Entry& entry,
                                                                 std::string_view base,
                                                                 const ManifestFetch& fetch) {
  // An entry without a manifest stands for itself and is returned unchanged, with no download.
  if (!entry.manifest_url) return std::vector<Entry>{entry};
  auto path = manifest_relative_path(*entry.manifest_url);
  if (!path) return path.error().to_base();
  auto url = artifact_url(base, *path);
  if (!url) return url.error().to_base();
  auto body = fetch(*url, manifest_fetch_limit);
  // Errors from the callback are passed on as they are, while this library's own errors are first
  // converted to the base error type.
  if (!body) return body.error_value();
  return expand_platform_manifest(entry, *body).to_result();
}

}  // namespace ov_launcher_feed
