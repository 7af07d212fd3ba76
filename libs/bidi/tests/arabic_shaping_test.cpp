#include "ov_dialogs/arabic_shaping.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ov_dialogs::bidi;

TEST(ArabicShaping, ContextualFormsAndLamAlef) {
  // Presentation forms from the Unicode Arabic Presentation Forms-B chart.
  EXPECT_EQ(shape_arabic("سلام"), "\uFEB3\uFEFC\uFEE1");
  EXPECT_EQ(shape_arabic("كتاب"), "\uFEDB\uFE98\uFE8E\uFE8F");
  EXPECT_EQ(shape_arabic("مرحبا"), "\uFEE3\uFEAE\uFEA3\uFE92\uFE8E");
  EXPECT_EQ(shape_arabic("لا"), "\uFEFB");
  EXPECT_EQ(shape_arabic("سلا"), "\uFEB3\uFEFC");
  EXPECT_EQ(shape_arabic("ب"), "\uFE8F");
  EXPECT_EQ(shape_arabic("Latin 123"), "Latin 123");
  EXPECT_EQ(shape_arabic(""), "");
}

TEST(ArabicShaping, DisplayRunReversesKeepingMarksAfterTheirBase) {
  EXPECT_EQ(display_run("سلام"), "\uFEE1\uFEFC\uFEB3");
  EXPECT_EQ(display_run("مرحبا"), "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3");
  EXPECT_EQ(shape_arabic("بَت"), "\uFE91\u064E\uFE96");
  EXPECT_EQ(display_run("بَت"), "\uFE96\uFE91\u064E");
  // A mark on the lam of a lam-alef stays with the ligature; nothing is lost.
  EXPECT_EQ(shape_arabic("لَا"), "\uFEFB\u064E");
  EXPECT_EQ(shape_arabic("لاَ"), "\uFEFB\u064E");
  EXPECT_EQ(display_run("سلَام"), "\uFEE1\uFEFC\u064E\uFEB3");
  EXPECT_EQ(shape_arabic("\u064Eب"), "\u064E\uFE8F");
  EXPECT_EQ(shape_arabic("a b"), "a b");
}

}  // namespace
