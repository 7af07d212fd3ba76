/*
 * Finds the installed copy of a catalog product and reads its version. A lookup tries the path in
 * the product's record first, then a list of likely bundle paths, and a bundle counts only when
 * its Info.plist carries the identifier the catalog expects. One product of branded catalogs goes
 * instead to a function held in a process-wide slot behind a mutex. Until set_tamsel_detect()
 * fills that slot, that product is reported as not installed.
 */
#include "kelvane_launcher_native/detect.hpp"

#include <plist/plist.h>
#include <sys/stat.h>

#include <mutex>

#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "ov_launcher_feed/tamsel.hpp"
#include "plist_input.hpp"

namespace kelvane_launcher_native::detect {

namespace version = kelvane_launcher_core::version;
using kelvane_launcher_core::status::Origin;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::detect";

// An Info.plist is a few kilobytes; a huge one is not read.
constexpr std::size_t kMaxInfoPlist = 8 * 1024 * 1024;

// The mutex and the slot below are allocated once and never freed, so a thread still detecting
// while the process exits can't meet a destroyed object.
std::mutex& tamsel_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
TamselDetect& tamsel_cell() {
  static TamselDetect& fn = *new TamselDetect;
  return fn;
}

}  // namespace

// Without a home folder, `home` stays empty and candidates() lists only paths under `system`.
Roots Roots::current() {
  Roots r;
  if (auto home = paths::home_folder()) r.home = *home / "Applications";
  return r;
}

void set_tamsel_detect(TamselDetect fn) {
  std::lock_guard l(tamsel_lock());
  tamsel_cell() = std::move(fn);
}

std::optional<std::map<std::string, std::string>> read_info_strings(const fs::path& bundle) {
  // A disk image may put a FIFO or a folder where the file belongs.
  auto file = kelvane_base::stored_file::read(bundle / "Contents/Info.plist", kMaxInfoPlist);
  if (!file.read()) return std::nullopt;
  // Such an app counts as unreadable; the log says why it isn't found.
  if (auto why = plist_input::refusal(file.bytes)) {
    kelvane_base::log::warn(kTarget, "{}: Info.plist not read: {}",
                            kelvane_base::text::to_valid_utf8(bundle.string()), *why);
    return std::nullopt;
  }
  return info_strings(file.bytes);
}

// Keeps only the string entries at the top level, so a version stored as a number looks like a
// missing key. A dictionary without strings gives an empty map; unusable data or another root type
// gives nullopt.
std::optional<std::map<std::string, std::string>> info_strings(std::string_view data) {
  if (data.empty() || data.size() > kMaxInfoPlist) return std::nullopt;
  if (plist_input::refusal(data)) return std::nullopt;
  plist_t root = nullptr;
  // The size limit checked above keeps this cast to 32 bits lossless.
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root) return std::nullopt;
  std::optional<std::map<std::string, std::string>> out;
  if (plist_get_node_type(root) == PLIST_DICT) {
    out.emplace();
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      // The key is a fresh copy that must be freed here, while the value still belongs to `root`.
      // A null key marks the end.
      plist_dict_next_item(root, it, &key, &value);
      if (!key) break;
      if (value && plist_get_node_type(value) == PLIST_STRING) {
        char* s = nullptr;
        plist_get_string_val(value, &s);
        if (s) out->emplace(key, s);
        free(s);
      }
      free(key);
    }
    free(it);
  }
  plist_free(root);
  return out;
}

namespace macos {

// The current name comes before former ones, and the system folder before the home one: names A
// and B give system/A.app, home/A.app, system/B.app, home/B.app. Nothing is checked for existence
// here.
std::vector<fs::path> candidates(const CatalogApp& product, const Roots& roots) {
  std::vector<std::string_view> names{product.name};
  names.insert(names.end(), product.former_names.begin(), product.former_names.end());
  std::vector<fs::path> out;
  for (auto name : names) {
    std::string file = std::string(name) + ".app";
    out.push_back(roots.system / file);
    if (roots.home) out.push_back(*roots.home / file);
  }
  return out;
}

std::vector<fs::path> candidates(const CatalogApp& product) { return candidates(product, Roots::current()); }

std::optional<Installed> read_bundle(const Catalog& catalog, const CatalogApp& product, const fs::path& bundle) {
  auto info = read_info_strings(bundle);
  if (!info) return std::nullopt;
  auto id = info->find("CFBundleIdentifier");
  if (id == info->end() || id->second != catalog.bundle_id(product.key)) return std::nullopt;
  std::string named = std::string(product.name) + "Version";
  std::vector<std::string> keys = catalog.branded
                                      ? std::vector<std::string>{"CFBundleVersion", named, "CFBundleShortVersionString"}
                                      : std::vector<std::string>{named, "CFBundleShortVersionString", "CFBundleVersion"};
  std::optional<version::Version> v;
  // The first key present decides, and later ones aren't consulted whatever its parse gives. With
  // only CFBundleShortVersionString "2.1" and CFBundleVersion "57", a branded catalog parses "57",
  // another one "2.1".
  for (const auto& k : keys) {
    auto it = info->find(k);
    if (it == info->end()) continue;
    v = version::parse(it->second);
    break;
  }
  Installed installed;
  installed.path = kelvane_base::text::to_valid_utf8(bundle.string());
  installed.version = v;
  installed.origin = Origin::Bundle;
  return installed;
}

std::optional<Installed> read_bundle(const CatalogApp& product, const fs::path& bundle) {
  return read_bundle(kelvane_launcher_core::catalog::provider::current(), product, bundle);
}

std::optional<Installed> detect(const Catalog& catalog, const CatalogApp& product, const Roots& roots) {
  for (const auto& c : candidates(product, roots))
    if (auto found = read_bundle(catalog, product, c)) return found;
  return std::nullopt;
}

std::optional<Installed> detect(const CatalogApp& product) {
  return detect(kelvane_launcher_core::catalog::provider::current(), product, Roots::current());
}

}  // namespace macos

std::optional<Installed> detect(const Catalog& catalog, const CatalogApp& product, const Records& records,
                                const Roots& roots) {
  if (catalog.branded && product.key == ov_launcher_feed::tamsel::PRODUCT_ID) {
    // Copied under the lock but called after its release, so a slow function doesn't block
    // set_tamsel_detect().
    TamselDetect fn;
    {
      std::lock_guard l(tamsel_lock());
      fn = tamsel_cell();
    }
    return fn ? fn(roots) : std::nullopt;
  }
  auto rec = records.find(std::string(product.key));
  if (rec != records.end()) {
    struct stat st{};
    // A recorded path that no longer exists falls through to the search below. One that exists but
    // doesn't read as this product's bundle still counts as installed, with the version from the
    // record and the origin Managed.
    if (::stat(rec->second.path.c_str(), &st) == 0) {
      if (auto found = macos::read_bundle(catalog, product, rec->second.path)) return found;
      Installed installed;
      installed.path = kelvane_base::text::to_valid_utf8(rec->second.path.string());
      installed.version = version::parse(rec->second.version);
      installed.origin = Origin::Managed;
      return installed;
    }
  }
  return macos::detect(catalog, product, roots);
}

std::optional<Installed> detect(const CatalogApp& product, const Records& records) {
  return detect(kelvane_launcher_core::catalog::provider::current(), product, records, Roots::current());
}

}  // namespace kelvane_launcher_native::detect
