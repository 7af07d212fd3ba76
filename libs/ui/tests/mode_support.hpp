#pragma once
// The active catalog is set once per process, so a test of the generic
// (unbranded) mode switches its process over; the cell is emptied after each
// test, so the tests pass in one process as well as each in its own.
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
  ASSERT_FALSE(provider::current().branded) << "another test left its catalog active";
}

#define REQUIRE_BRANDED()                                                                  \
  do {                                                                                     \
    if (!kelvane_launcher_core::catalog::provider::current().branded)                      \
      FAIL() << "another test left the generic catalog active";                            \
  } while (0)

}  // namespace mode_support
