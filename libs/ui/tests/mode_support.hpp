#pragma once
// The active catalog is set once per process, so a test of the generic
// (unbranded) mode switches its own process over; CTest runs every test in a
// process of its own. Run by hand in one process, the branded tests that
// follow a generic one skip instead of failing.
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <gtest/gtest.h>

namespace mode_support {

inline const kelvane_launcher_core::catalog::provider::Catalog& generic_catalog() {
  static const kelvane_launcher_core::catalog::provider::Catalog plain = [] {
    auto copy = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    copy.branded = false;
    return copy;
  }();
  return plain;
}

inline void use_generic_catalog() {
  namespace provider = kelvane_launcher_core::catalog::provider;
  (void)provider::ACTIVE.set(generic_catalog());
  ASSERT_FALSE(provider::current().branded) << "another catalog was made active in this process";
}

#define REQUIRE_BRANDED()                                                                  \
  do {                                                                                     \
    if (!kelvane_launcher_core::catalog::provider::current().branded)                      \
      GTEST_SKIP() << "the generic catalog is active in this process; run under CTest";    \
  } while (0)

}  // namespace mode_support
