#pragma once
// The catalog built from signed repository products, installed for the
// whole process. Installed catalogs are never changed or freed, so every
// reference that `current` handed out stays valid.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/repository.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane_launcher_core::catalog::provider {
struct Catalog;
}

namespace kelvane_launcher_core::catalog::provider::dynamic {

using repository::RepositoryProduct;

inline constexpr std::size_t MAX_PRODUCTS = 512;
inline constexpr std::uint64_t MAX_REPLACEMENTS = 128;
inline constexpr std::uint64_t MAX_REPLACED_BYTES = 33'554'432;
inline constexpr std::string_view LIMIT_MESSAGE =
    "Repository catalog limit reached; restart Orvik Launcher / أعد تشغيل Orvik Launcher لتحديث قائمة التطبيقات";

// Installs the list and a catalog built from it. An unchanged list returns
// at once. Icon files are read and checked before the catalog lock is taken,
// and the new catalog is swapped in whole, so readers never wait on disk.
kelvane_base::Status replace_repository_products(const std::vector<RepositoryProduct>& products);

// A copy of the product with this id: from the installed list once one was
// accepted, before that from the built-in snapshot.
std::optional<RepositoryProduct> repository_product(std::string_view id);

// The built-in snapshot of the core repository's products, parsed afresh on
// every call; empty when it cannot be read.
std::vector<RepositoryProduct> snapshot_repository_products();

// The newest installed catalog, or nullptr before the first one.
const Catalog* installed_catalog();

// Counters of this process, for diagnostics and tests.
struct Usage {
  std::uint64_t replacements = 0;
  std::uint64_t replaced_bytes = 0;
};
Usage usage();

// The cost of a list: its compact JSON length plus the declared icon sizes,
// saturating at the largest 64-bit value.
std::uint64_t list_cost(const std::vector<RepositoryProduct>& products);

}  // namespace kelvane_launcher_core::catalog::provider::dynamic
