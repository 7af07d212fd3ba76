/*
 * Reads an app bundle's Info.plist and reports the installation found there, or nothing when the
 * bundle isn't the product asked for. read loads the file into memory under a size limit, parses
 * it with libplist and compares the bundle identifier with the catalog's before it looks at any
 * version key. string_key copies values out of the tree, so the result doesn't depend on the tree,
 * which is freed on return.
 */
#include "install/bundle.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kelvane_base/text.hpp"

namespace kelvane_launcher_native::install::bundle {

namespace {

// Info.plist files are small; anything larger is not one we trust.
constexpr std::size_t kMaxPlist = 4 * 1024 * 1024;

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The node still belongs to the dictionary and isn't freed here, but libplist allocates the text
// for the caller, hence the copy and the free. A missing key and a value of another type both give
// nothing.
std::optional<std::string> string_key(plist_t dict, const std::string& key) {
  plist_t node = plist_dict_get_item(dict, key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  std::free(value);
  return out;
}

std::string lossy(const std::string& s) {
  if (kelvane_base::text::is_valid_utf8(s)) return s;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) kelvane_base::text::append_utf8(out, kelvane_base::text::next_char(s, i));
  return out;
}

}  // namespace

std::optional<kelvane_launcher_core::status::Installed> read(
    const kelvane_launcher_core::catalog::provider::Catalog& catalog,
    const kelvane_launcher_core::catalog::provider::CatalogApp& product,
    const std::filesystem::path& app) {
  std::ifstream in(app / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buf[65536];
  // The last read usually comes up short and fails, so gcount decides whether bytes remain: 70,000
  // bytes arrive as 65,536 and then 4,464, and the next read gives 0.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxPlist) return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  auto id = string_key(root.get(), "CFBundleIdentifier");
  if (!id || *id != catalog.bundle_id(product.key)) return std::nullopt;

  std::string named = std::string(product.name) + "Version";
  const std::string signed_order[] = {"CFBundleVersion", named, "CFBundleShortVersionString"};
  const std::string open_order[] = {named, "CFBundleShortVersionString", "CFBundleVersion"};
  // A key that is absent or not a string passes the turn to the next one; the first string ends
  // the search, whatever parse makes of it.
  const auto& order = catalog.branded ? signed_order : open_order;
  kelvane_launcher_core::status::Installed found;
  for (const auto& key : order) {
    if (auto text = string_key(root.get(), key)) {
      found.version = kelvane_launcher_core::version::parse(*text);
      break;
    }
  }
  found.origin = kelvane_launcher_core::status::Origin::Bundle;
  found.path = lossy(app.string());
  return found;
}

}  // namespace kelvane_launcher_native::install::bundle
