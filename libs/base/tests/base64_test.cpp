#include "kelvane_base/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace b64 = kelvane_base::base64;

namespace {

// RFC 4648 section 10, plus bytes that need every bit of the alphabet.
struct Canonical {
  std::string bytes;
  const char* text;
};
const Canonical canonical[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("\x00\x00\x00\x00", 4), "AAAAAA=="},
};

TEST(Base64, EncodesAndDecodesCanonicalText) {
  for (const auto& c : canonical) {
    EXPECT_EQ(b64::encode(c.bytes), c.text);
    auto back = b64::decode_strict(c.text);
    ASSERT_TRUE(back.ok()) << c.text << ": " << back.error();
    EXPECT_EQ(*back, c.bytes) << c.text;
  }
}

TEST(Base64, RejectsEveryNonCanonicalForm) {
  const char* rejected[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zg===",       // padding long
      "Zm9vYmFy====",// a whole block of padding
      "Zh==",        // stray bits in the last character
      "Zm9=",        // stray bits before one "="
      "Z===",        // one character cannot carry a byte
      "====",
      "=Zg=",
      "Zg==Zg==",    // padding in the middle
      " Zg==",       // white space anywhere
      "Zg==\n",
      "Zm9v\nYmFy",
      "Zm9v YmFy",
      "Zm9v\tYmFy",
      "-_-_",        // the URL-safe alphabet
      "Zm9v*mFy",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(b64::decode_strict(text).ok()) << '"' << text << '"';
  }
  EXPECT_FALSE(b64::decode_strict(std::string("Zm9v\0mFy", 8)).ok());
  EXPECT_FALSE(b64::decode_strict(std::string("Zm9vYmFy\0\0\0\0", 12)).ok());
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    auto text = b64::encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = b64::decode_strict(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
    bytes += static_cast<char>(n * 37 + 11);
  }
}

}  // namespace
