/*
 * Turns bytes into padded standard Base64 and back through libsodium; decoding encodes its own
 * result again, so it accepts exactly the texts that encode produces.
 */
#include "kelvane_base/base64.hpp"

#include <sodium.h>

namespace kelvane_base::base64 {

static bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string encode(std::string_view bytes) {
  sodium_ready();
  // The computed length counts a terminating NUL: three bytes give 4 characters plus one, so 5
  // here and 4 after the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::string> decode_strict(std::string_view text) {
  sodium_ready();
  if (text.size() % 4 != 0) return fail("invalid Base64 length");
  // An upper bound: 8 characters give at most 6 bytes, and padding makes the result shorter, which
  // len reports.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid Base64");
  }
  out.resize(len);
  // Re-encoding catches non-zero padding bits, which would let two texts
  // name the same bytes.
  if (encode(out) != text) return fail("non-canonical Base64");
  return out;
}

}  // namespace kelvane_base::base64
