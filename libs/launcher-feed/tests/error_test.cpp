/*
 * Pins the observable behaviour of the Error type: its numeric codes, its text per language tag,
 * the joined display text and the way a code travels inside results. Expected values are mostly
 * written out here, so renumbering a code or rewording one of the quoted messages fails a test.
 */
#include "ov_launcher_feed/error.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace ov_launcher_feed {
namespace {

TEST(Error, CodesKeepTheirNumbers) {
  EXPECT_EQ(Error(Error::Unsigned).value(), 0);
  EXPECT_EQ(Error(Error::FromFuture).value(), 3);
  EXPECT_EQ(Error(Error::InvalidUrl).value(), 8);
  EXPECT_EQ(Error(Error::ArtifactUnreadable).value(), 12);
  EXPECT_EQ(Error::count, 13);
}

// Only the first two bytes count, and case matters: "arx" gets Arabic, while "a", "AR" and the
// empty tag fall back to English.
TEST(Error, LanguageTagSelectsArabicOnlyForLeadingAr) {
  struct Case {
    const char* tag;
    bool arabic;
  };
  const Case cases[] = {{"ar", true}, {"ar-EG", true}, {"arx", true}, {"a", false},
                        {"", false},  {"AR", false},   {"en", false}, {"Ar", false}};
  Error e = Error::InvalidUrl;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(e.message(c.tag), c.arabic ? "عنوان التنزيل غير صالح." : "The download address is invalid.");
  }
}

TEST(Error, DisplayJoinsEnglishAndArabic) {
  Error e = Error::Unreadable;
  EXPECT_EQ(e.to_string(),
            "The download index could not be read. / تعذّرت قراءة فهرس التنزيلات.");
  std::ostringstream out;
  out << e;
  EXPECT_EQ(out.str(), e.to_string());
  EXPECT_EQ(e.to_base().message, e.to_string());
  EXPECT_EQ(fmt::format("{}", e), e.to_string());
}

TEST(Error, EveryCodeHasDistinctTexts) {
  for (std::uint8_t i = 0; i < Error::count; ++i) {
    Error a = static_cast<Error::Code>(i);
    EXPECT_FALSE(a.message("en").empty());
    EXPECT_NE(a.message("en"), a.message("ar"));
    // With j below i each pair of codes is compared once, so two codes sharing a text in either
    // language are caught.
    for (std::uint8_t j = 0; j < i; ++j) {
      Error b = static_cast<Error::Code>(j);
      EXPECT_NE(a.message("en"), b.message("en"));
      EXPECT_NE(a.message("ar"), b.message("ar"));
    }
  }
}

TEST(Error, ResultCarriesTheCode) {
  kelvane_base::Result<int, Error> good = 5;
  kelvane_base::Result<int, Error> bad = Error::TooLarge;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error::TooLarge);
  // The converted result carries the joined text instead of the code.
  auto r = bad.to_result();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error(Error::TooLarge).to_string());
  Check fine;
  EXPECT_TRUE(fine.ok());
  Check refused = Error::Expired;
  EXPECT_EQ(refused.error(), Error::Expired);
}

}  // namespace
}  // namespace ov_launcher_feed
