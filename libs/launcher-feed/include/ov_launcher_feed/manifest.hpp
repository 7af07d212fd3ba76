#pragma once
// Platform release manifests: the signed list of every file of one release
// for one platform, checked against the index entry that names it (whose
// `sha256` covers the manifest) and expanded into one entry per file.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include "kelvane_base/result.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_launcher_feed {

inline constexpr std::size_t max_manifest_bytes = 1048576;
// A fetch must be allowed one byte beyond the limit: a body cut at the limit
// would pass the size check and then fail as a digest mismatch, hiding that
// the manifest was simply too large.
inline constexpr std::size_t manifest_fetch_limit = max_manifest_bytes + 1;

// One entry per listed file, in the manifest's order; the entry's own
// installer must be among them. Pure; `entry` is not changed.
kelvane_base::Result<std::vector<Entry>, Error> expand_platform_manifest(const Entry& entry, std::string_view body);

// Fetches at most `max_bytes` bytes from an absolute address.
using ManifestFetch =
    std::function<kelvane_base::Result<std::string>(const std::string& url, std::size_t max_bytes)>;

// The channel refresh's step for one index entry: an entry without
// `manifest_url` stays as it is; otherwise its manifest is fetched from the
// channel's base (reading up to manifest_fetch_limit bytes) and expanded.
// Library refusals come back as their "{English} / {Arabic}" text, fetch
// failures as the fetcher gave them.
kelvane_base::Result<std::vector<Entry>> fetch_platform_manifest(const Entry& entry,
                                                                 std::string_view base,
                                                                 const ManifestFetch& fetch);

}  // namespace ov_launcher_feed
