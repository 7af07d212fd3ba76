/*
 * Puts back the starting state by clearing the active catalog pointer and making the process-wide
 * repository-product state forget its list.
 */
#include "kelvane_core_testing/catalogs.hpp"

#include "catalog/dynamic_state.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

namespace kelvane_launcher_core::fake {

void reset_catalogs() {
  catalog::provider::ACTIVE.catalog_.store(nullptr, std::memory_order_release);
  catalog::provider::dynamic::DynamicState::process().forget();
}

}  // namespace kelvane_launcher_core::fake
