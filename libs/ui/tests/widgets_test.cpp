/*
 * Checks how human_bytes writes a size: whole KB and MB with halves going to the even number, GB
 * with one decimal.
 */
#include "kelvane_launcher_ui/widgets/widgets.hpp"

#include <gtest/gtest.h>

using kelvane_launcher_ui::widgets::human_bytes;

TEST(HumanBytes, PicksTheUnitThenRoundsHalfToEven) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding, so one byte short of 1 MB reads 1024 KB.
  const Case cases[] = {
      {0, "1 KB"},
      {1, "1 KB"},
      {512, "1 KB"},        // 0.5 rounds to even 0, then the floor of 1
      {1536, "2 KB"},
      {2560, "2 KB"},       // 2.5 → 2
      {3584, "4 KB"},       // 3.5 → 4
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {5 * 1048576 / 2, "2 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1.0 GB"},
      {1610612736, "1.5 GB"},
      {10737418240ull, "10.0 GB"},
      {UINT64_MAX, "17179869184.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(human_bytes(c.bytes), c.text) << c.bytes;
}
