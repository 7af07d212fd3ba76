// Compiled into each test program that links the core's testing library:
// after every test the catalog cells are those of a new process again.
#include "kelvane_core_testing/catalogs.hpp"

#include <gtest/gtest.h>

namespace {

class ResetCatalogs : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { kelvane_launcher_core::fake::reset_catalogs(); }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetCatalogs);
  return true;
}();

}  // namespace
