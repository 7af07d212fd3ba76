/*
 * Fetches a signed index and an installer catalog for Tamsel, keeps the release they yield, and
 * decides whether its installer may be offered and installed. A refresh clears the one stored
 * release and then fills it; the queries work on a copy taken under a lock, and after a failed
 * refresh they find none. Expiry is judged again at the time of use, so a stored release can stop
 * being usable without a new fetch. Verifying a download repeats the authorization before it
 * compares size and digest.
 */
#include "kelvane_launcher_native/ov_tamsel.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_native/process.hpp"
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/repositories.hpp"
#include "ov_machine/detect.hpp"

// The keyed loaders of the document layer: the public entry points pin the
// built-in key, and this module must be able to verify with the key it is
// given so that its tests can sign documents with keys made at test time.
#include "../../launcher-feed/src/tamsel/keyed.hpp"

#include <chrono>
#include <limits>
#include <mutex>

namespace kelvane_launcher_native::ov_tamsel {

namespace feed = ov_launcher_feed;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using ov_machine::model::Arch;
using ov_machine::model::Os;

namespace {

// The one release shared by the whole process; lock must be held for every access to release.
struct ReleaseState {
  std::mutex lock;
  std::optional<TamselRelease> release;
};
ReleaseState& release_state() {
  // The object is never destroyed, so a thread still running during program exit finds a live
  // mutex.
  static ReleaseState& state = *new ReleaseState;
  return state;
}

// The refusal of a release that may not be used now, or nothing.
std::optional<feed::Error> trust_failure(const TamselRelease& r, std::int64_t now) {
  if (auto e = feed::trust_error(r.trust)) return e;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Adding the allowed skew to a time near the largest int64 would overflow, so the sum is capped
  // there.
  std::int64_t ahead = now > max - feed::allowed_clock_skew_seconds
                           ? max
                           : now + feed::allowed_clock_skew_seconds;
  // Expiry gets no clock allowance: with expires at 1000, a release passes this test at 999 and
  // fails at 1000. The allowance applies to created alone, so a local clock that runs slightly
  // behind does not reject a new release.
  if (now >= r.expires) return feed::Error(feed::Error::Expired);
  if (r.created > ahead) return feed::Error(feed::Error::FromFuture);
  return std::nullopt;
}

bool file_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A failed request is an error, while a document that is not there is an empty optional inside a
// good result. The difference lets fetch refuse a missing index or catalog but carry on without a
// signature.
Result<std::optional<std::string>> get_optional(const http::Fetch& get, const std::string& url,
                                                std::uint64_t limit) {
  auto got = get(url, limit);
  if (!got) return got.error_value();
  if (!got->has_value()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string((*got)->begin(), (*got)->end())};
}

}  // namespace

Keys Keys::builtin() { return {kelvane_build::builtin_key_id, kelvane_build::builtin_public_key}; }

// Builds names such as macos-arm64, which select the release to load. Other systems and processors
// give nothing, and refresh takes that as having no release to look for, not as an error.
std::optional<std::string> platform_identifier(const ov_machine::model::Profile& profile) {
  std::string system;
  switch (profile.os) {
    case Os::Windows: system = "windows"; break;
    case Os::Macos: system = "macos"; break;
    case Os::Linux: system = "linux"; break;
    default: return std::nullopt;
  }
  switch (profile.native_arch) {
    case Arch::X64: return system + "-x64";
    case Arch::Arm64: return system + "-arm64";
    default: return std::nullopt;
  }
}

Result<std::optional<TamselRelease>> fetch(const http::Http& http, const std::string& index_url,
                                           const std::string& catalog_url,
                                           const std::string& platform, const Keys& keys,
                                           const paths::Clock& clock) {
  return fetch(http::fetcher(http), index_url, catalog_url, platform, keys, clock);
}

Result<std::optional<TamselRelease>> fetch(const http::Fetch& get, const std::string& index_url,
                                           const std::string& catalog_url,
                                           const std::string& platform, const Keys& keys,
                                           const paths::Clock& clock) {
  // Both addresses are checked before the first request, so a bad catalog address does not cost an
  // index download.
  if (!feed::repositories::valid_url(index_url, false) ||
      !feed::repositories::valid_url(catalog_url, false))
    return fail("Invalid Tamsel source URL");
  auto index = get_optional(get, index_url, feed::tamsel::MAX_INDEX_BYTES);
  if (!index) return index.error_value();
  if (!index->has_value()) return fail("Tamsel index unavailable");
  auto index_sig = get_optional(get, index_url + ".sig", feed::tamsel::MAX_SIGNATURE_BYTES);
  if (!index_sig) return index_sig.error_value();
  // A missing signature does not end the fetch; it reaches the loader as an empty optional, and
  // the loader decides what that means for the release.
  auto catalog_sig = get_optional(get, catalog_url + ".sig", feed::tamsel::MAX_SIGNATURE_BYTES);
  if (!catalog_sig) return catalog_sig.error_value();
  auto catalog = get_optional(get, catalog_url, feed::tamsel::MAX_CATALOG_BYTES);
  if (!catalog) return catalog.error_value();
  if (!catalog->has_value()) return fail("Tamsel catalog unavailable");

  // These views point into index_sig and catalog_sig, which must stay alive and unchanged until
  // the loader returns.
  std::optional<std::string_view> isig, csig;
  if (*index_sig) isig = **index_sig;
  if (*catalog_sig) csig = **catalog_sig;
  feed::tamsel::detail::PinnedKey key{keys.key_id, keys.public_key};
  auto loaded = feed::tamsel::detail::load_installer_release_with(
      key, **index, isig, **catalog, csig, platform, paths::now(clock));
  if (!loaded) return fail(loaded.error().to_string());
  return std::move(*loaded);
}

Status refresh(const http::Http& http, const std::string& index_url,
               const std::string& catalog_url) {
  return refresh(http, index_url, catalog_url, Keys::builtin());
}

Status refresh(const http::Http& http, const std::string& index_url, const std::string& catalog_url,
               const Keys& keys, const paths::Clock& clock) {
  return refresh(http::fetcher(http), index_url, catalog_url, keys, clock);
}

Status refresh(const http::Fetch& get, const std::string& index_url, const std::string& catalog_url,
               const Keys& keys, const paths::Clock& clock) {
  // Clearing first means that a failed or unfinished refresh leaves no release, rather than one
  // from an earlier source.
  store(std::nullopt);
  auto platform = platform_identifier(ov_channel::selection_profile());
  if (!platform) return kelvane_base::ok();
  auto got = fetch(get, index_url, catalog_url, *platform, keys, clock);
  if (!got) return got.error_value();
  // An index without a release for this platform publishes nothing here.
  store(std::move(*got));
  return kelvane_base::ok();
}

// Returns a copy made under the lock, so a caller works on one consistent release even if a
// refresh replaces the stored one meanwhile.
std::optional<TamselRelease> current() {
  auto& s = release_state();
  std::lock_guard l(s.lock);
  return s.release;
}

void store(std::optional<TamselRelease> release) {
  auto& s = release_state();
  std::lock_guard l(s.lock);
  s.release = std::move(release);
}

fs::path install_folder(const detect::Roots& roots) {
  std::error_code ec;
  // The home folder is chosen only when the app is already there, so an update lands on that copy;
  // in other cases, a first install included, the system folder is used.
  if (roots.home && fs::is_directory(*roots.home / APP_NAME, ec)) return *roots.home;
  return roots.system;
}

void register_detection() {
  detect::set_tamsel_detect([](const detect::Roots& roots) { return ov_tamsel::detect(roots); });
}

// Looks in the system folder first and then in the home folder, and reports the first app folder
// found. A version that can't be read does not hide the app: it is still reported, with no
// version, and selected_asset then offers no update for it.
std::optional<Installed> detect(const detect::Roots& roots) {
  std::vector<fs::path> places{roots.system / APP_NAME};
  if (roots.home) places.push_back(*roots.home / APP_NAME);
  for (const auto& app : places) {
    std::error_code ec;
    if (!fs::is_directory(app, ec)) continue;
    Installed out;
    out.path = app.string();
    out.package = std::string(kelvane_build::tamsel_bundle_id);
    out.origin = kelvane_launcher_core::status::Origin::Bundle;
    // The defaults tool takes the path of a property list without its .plist extension, hence the
    // bare Info.
    auto read = process::run(roots.tools.defaults,
                             {"read", (app / "Contents" / "Info").string(),
                              "CFBundleShortVersionString"},
                             std::chrono::seconds(3));
    if (read) out.version = kelvane_launcher_core::version::parse(kelvane_base::text::trim(*read));
    return out;
  }
  return std::nullopt;
}

// Derives the asset from the release alone, so the same release gives an equal asset each time and
// callers can compare with ==. The name is the part of the URL after the last slash: a URL ending
// in /Tamsel-1.2.dmg gives Tamsel-1.2.dmg, while Tamsel.dmg?x=1 gives no asset because of the
// question mark.
std::optional<Asset> asset(const TamselRelease& release) {
  if (!release.installer) return std::nullopt;
  const auto& inst = *release.installer;
  auto slash = inst.url.rfind('/');
  std::string name = slash == std::string::npos ? inst.url : inst.url.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  for (char c : name)
    if (!file_name_char(c)) return std::nullopt;
  Asset a;
  a.name = name;
  a.url = inst.url;
  // The release shown by latest and the later checks both take the digest from here, so they agree
  // on one lowercase form.
  a.sha256 = lower(inst.sha256);
  a.size = inst.size;
  return a;
}

// Tests identity alone; expiry and the catalog signature are left to authorize.
bool matches_asset(const Asset& given) {
  auto r = current();
  if (!r) return false;
  auto mine = asset(*r);
  return mine && *mine == given;
}

// The match is exact and case-sensitive; an empty result makes fit report the format as
// unsupported and selected_asset offer nothing.
std::optional<PackageKind> installer_package(std::string_view kind) {
  if (kind == "dmg") return PackageKind::Dmg;
  return std::nullopt;
}

// No stored release counts as not published, while a stored one that has expired or lost its trust
// counts as a failure with its reason.
LatestRelease latest(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                     const paths::Clock& clock) {
  (void)product;
  namespace lr = kelvane_launcher_core::protocol::latest_release;
  auto r = current();
  if (!r) return lr::NotPublished{};
  if (auto e = trust_failure(*r, paths::now(clock))) return lr::Failed{e->to_string()};
  Release out;
  // The installer and the signed update are versioned apart. The installer's version is shown when
  // there is one, and the notes below carry both.
  std::string version_text = r->installer ? r->installer->version : r->version;
  out.tag = version_text;
  out.version = kelvane_launcher_core::version::parse(version_text);
  out.name = "Tamsel " + version_text;
  if (r->installer) out.published_at = r->installer->published;
  auto repo = kelvane_launcher_core::catalog::provider::dynamic::repository_product(PRODUCT_ID);
  out.html_url = repo ? repo->page.en : std::string(kelvane_build::tamsel_download_page);
  kelvane_base::json::OrderedJson notes = kelvane_base::json::OrderedJson::object();
  notes["ar"] = "للمثبّت إصدار موثّق مستقل. ويتحقق Tamsel أيضًا من تحديثات مكوّناته الموقّعة.";
  notes["en"] =
      "The installer has its own authenticated version. Tamsel also checks its signed component updates.";
  notes["installer_version"] = version_text;
  notes["signed_update_version"] = r->version;
  out.notes = kelvane_base::json::dump_compact(notes);
  // A release without a usable asset is still reported as found, just with nothing to download.
  if (auto a = asset(*r)) out.assets.push_back(*a);
  out.prerelease = false;
  return lr::Found{std::move(out)};
}

// A default Fit means there is nothing to object to, which includes having no release or no
// installer. Otherwise the first failing test supplies the reason, in English and then Arabic.
Fit fit(const paths::Clock& clock) {
  auto r = current();
  if (!r) return {};
  if (auto e = trust_failure(*r, paths::now(clock)))
    return {true, {{std::string(e->message("en")), std::string(e->message("ar"))}}};
  if (!r->installer) return {};
  // fetch does not stop at a missing catalog signature, so the flag is tested here, in
  // selected_asset and in authorize.
  if (!r->catalog_signed)
    return {true,
            {{"Tamsel installer catalog signature is missing. Its signed update version does not "
              "authenticate the installer.",
              "توقيع قائمة مثبّتات Tamsel غير متاح. رقم إصدار التحديث الموقّع لا يوثّق ملف المثبّت."}}};
  if (!installer_package(r->installer->kind))
    return {true,
            {{"This Tamsel installer format is unsupported on this platform.",
              "صيغة مثبّت Tamsel هذه غير مدعومة على هذه المنصة."}}};
  return {};
}

// Gives an asset only when every test passes, and otherwise nothing, without a reason; fit is
// where some of the reasons are put into words.
std::optional<std::pair<Asset, PackageKind>> selected_asset(const Release& release,
                                                            const detect::Roots& roots,
                                                            const paths::Clock& clock) {
  auto r = current();
  if (!r || trust_failure(*r, paths::now(clock)) || !r->catalog_signed) return std::nullopt;
  auto mine = asset(*r);
  if (!mine || !r->installer) return std::nullopt;
  if (auto installed = detect(roots)) {
    auto offered = kelvane_launcher_core::version::parse(r->installer->version);
    // With an app already installed, the offer must be known to be newer. If either version can't
    // be read there is no proof of that, so nothing is offered.
    if (!offered || !installed->version ||
        !kelvane_launcher_core::version::is_newer(*offered, *installed->version))
      return std::nullopt;
  }
  auto kind = installer_package(r->installer->kind);
  if (!kind) return std::nullopt;
  // The caller's release may predate the last refresh, so the asset must also be the one the
  // stored release gives now.
  for (const auto& a : release.assets)
    if (a == *mine) return std::make_pair(*mine, *kind);
  return std::nullopt;
}

// Judges the asset against the state at the moment of the call, so an earlier approval does not
// carry over once the release expires or is replaced. The destination serves only to find the free
// space.
Status authorize(const Asset& given, const fs::path& destination, const paths::Clock& clock) {
  if (auto refused = ov_repositories::authorize_product(PRODUCT_ID, clock)) return fail(*refused);
  auto r = current();
  if (!r) return fail("Tamsel channel unavailable");
  if (auto e = trust_failure(*r, paths::now(clock))) return fail(e->to_string());
  if (!r->catalog_signed)
    return fail(
        "Tamsel installer catalog signature is missing; installation and rollback authorization "
        "require authenticated installer bytes.");
  auto mine = asset(*r);
  // Every field of the asset must match, so a changed URL, size or digest is refused along with a
  // changed name.
  if (!mine || *mine != given) return fail("Tamsel download not authorized");
  auto machine = ov_machine::detect_with(destination, ov_channel::machine_sources());
  // When the free space is unknown the check is skipped instead of blocking the install.
  if (machine.disk_free_mb) {
    // Rounds up to whole units of 1,048,576 bytes: 1,048,576 bytes need 1 and 1,048,577 need 2.
    // Dividing before adding can't overflow, even for a huge size.
    std::uint64_t needed = given.size / 1'048'576 + (given.size % 1'048'576 != 0 ? 1 : 0);
    if (*machine.disk_free_mb < needed) return fail("Not enough disk space / مساحة القرص غير كافية");
  }
  return kelvane_base::ok();
}

namespace {

feed::Entry entry_of(const Asset& given) {
  feed::Entry entry;
  entry.product = std::string(PRODUCT_ID);
  entry.size = given.size;
  // Both callers refuse an asset without a digest before they get here, so the fallback is not
  // reached from them.
  entry.artifact_sha256 = given.sha256.value_or("");
  return entry;
}

}  // namespace

Status verify_download(const Asset& given, const fs::path& file, const detect::Roots& roots,
                       const paths::Clock& clock) {
  // The space that matters is on the volume the app goes to, not on the one
  // holding the download cache.
  if (auto a = authorize(given, install_folder(roots), clock); !a) return a;
  std::error_code ec;
  // Comparing the length first turns away a cut-off file before its content has to be checked.
  auto size = fs::file_size(file, ec);
  if (ec) return fail("Cannot inspect Tamsel installer");
  if (size != given.size) return fail("Tamsel installer size mismatch");
  if (!given.sha256) return fail("Missing Tamsel checksum");
  if (auto check = feed::verify_artifact_path(entry_of(given), file); !check)
    return fail(check.error().to_string());
  return kelvane_base::ok();
}

// Works from a size and digest the caller has already taken, and does not open the file itself.
// The caller must make sure they belong to the very bytes it goes on to use.
Status verify_download(const Asset& given, const feed::ArtifactDigest& read, const detect::Roots& roots,
                       const paths::Clock& clock) {
  if (auto a = authorize(given, install_folder(roots), clock); !a) return a;
  if (read.size != given.size) return fail("Tamsel installer size mismatch");
  if (!given.sha256) return fail("Missing Tamsel checksum");
  if (auto check = feed::check_artifact_digest(entry_of(given), read); !check)
    return fail(check.error().to_string());
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_native::ov_tamsel
