#pragma once
// The Tamsel loaders with the verifying key passed in: the Tamsel fetch
// passes the key its backend was built with (the built-in one, unless a
// test or the demo signs with its own). Each gives an error, no release
// (nullopt: the index does not offer the product for this platform), or
// the release; the installer loader checks the catalog's size and
// signature first and never allows the index unsigned.
#include "ov_launcher_feed/tamsel.hpp"

namespace ov_launcher_feed::tamsel::detail {

struct PinnedKey {
  std::string_view key_id;
  std::string_view public_key;  // Base64
};

kelvane_base::Result<std::optional<TamselRelease>, Error> load_release_with(const PinnedKey& key,
                                                         std::string_view index,
                                                         std::optional<std::string_view> signature,
                                                         std::string_view catalog,
                                                         std::string_view platform_key,
                                                         bool allow_unsigned, std::int64_t now);

kelvane_base::Result<std::optional<TamselRelease>, Error> load_installer_release_with(
    const PinnedKey& key, std::string_view index, std::optional<std::string_view> index_signature,
    std::string_view catalog, std::optional<std::string_view> catalog_signature,
    std::string_view platform_key, std::int64_t now);

}  // namespace ov_launcher_feed::tamsel::detail
