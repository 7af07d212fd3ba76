/*
 * Verifies detached signatures, Ed25519 through libsodium and ECDSA P-256 through OpenSSL. Both
 * entry points take raw bytes and answer false for malformed input and library failures as well as
 * for a wrong signature, so a caller cannot tell these apart. The P-256 path checks the range of r
 * and s, builds a checked key from the point, hashes the message and re-encodes the signature as
 * DER before OpenSSL compares them.
 */
#include "crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace ov_launcher_feed::crypto {
namespace {

bool sodium_ready() {
  // sodium_init returns 1 when the library is already initialised and -1 on failure, hence the
  // test for zero or more. The static runs it once, even with several threads, and a failure then
  // lasts for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The order n of the P-256 base point, big-endian.
constexpr std::array<std::uint8_t, 32> p256_order{
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// 1 <= v <= n-1 for a 32-byte big-endian value.
bool in_scalar_range(std::string_view v) {
  // For big-endian values of equal length, memcmp order is numeric order. The caller must pass
  // exactly 32 bytes, because the length is not checked here.
  bool zero = std::all_of(v.begin(), v.end(), [](char c) { return c == 0; });
  return !zero && std::memcmp(v.data(), p256_order.data(), 32) < 0;
}

// These deleters let the early returns below release OpenSSL objects without cleanup code of their
// own.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Pkey p256_public_key(std::string_view point) {
  // Only the two plain SEC1 forms; OpenSSL would also take the hybrid form.
  bool uncompressed = point.size() == 65 && point[0] == 0x04;
  bool compressed = point.size() == 33 && (point[0] == 0x02 || point[0] == 0x03);
  if (!uncompressed && !compressed) return nullptr;
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  // The parameters point into group and point_copy rather than copying them, so both must outlive
  // the fromdata call. They are mutable because the OSSL_PARAM constructors take non-const
  // pointers, and the length 0 for the group makes OpenSSL measure the string.
  char group[] = "prime256v1";
  std::string point_copy(point);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point_copy.data(),
                                        point_copy.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
  Pkey key(raw);
  // fromdata decodes the point; the public-key check proves it lies on the
  // curve and is not the point at infinity.
  Ctx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// EVP_PKEY_verify expects an ECDSA signature as a DER sequence of two integers, not as r||s. An
// empty string means failure. The input must be 64 bytes, which verify_p256_sha256 has checked.
std::string der_signature(std::string_view rs) {
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  if (!sig) return {};
  BIGNUM* r = BN_bin2bn(bytes(rs.substr(0, 32)), 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes(rs.substr(32, 32)), 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s when it succeeds, so they are freed by hand just in
  // this branch. BN_free accepts null, which covers a failed conversion.
  if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // The first call measures and the second writes. The length varies because DER drops leading
  // zero bytes and adds one when the top bit is set. The second call advances out, so a separate
  // pointer is needed.
  int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (len <= 0) return {};
  std::string der(static_cast<std::size_t>(len), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_ECDSA_SIG(sig.get(), &out) != len) return {};
  return der;
}

}  // namespace

bool verify_ed25519_strict(std::string_view message, std::string_view public_key,
                           std::string_view signature) {
  if (!sodium_ready()) return false;
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    return false;
  // libsodium (built without ED25519_COMPAT) refuses non-canonical S,
  // small-order R and small-order or non-canonical public keys, and checks
  // the equation without the cofactor.
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(),
                                     bytes(public_key)) == 0;
}

bool verify_p256_sha256(std::string_view message, std::string_view public_key,
                        std::string_view signature) {
  // The length must be settled first, since the substr calls and the 32-byte comparison rely on
  // it.
  if (signature.size() != 64) return false;
  if (!in_scalar_range(signature.substr(0, 32)) || !in_scalar_range(signature.substr(32, 32)))
    return false;
  Pkey key = p256_public_key(public_key);
  if (!key) return false;
  std::array<unsigned char, 32> digest{};
  unsigned int digest_len = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &digest_len, EVP_sha256(),
                 nullptr) != 1 ||
      digest_len != digest.size())
    return false;
  std::string der = der_signature(signature);
  if (der.empty()) return false;
  Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // Verification below is given the digest, not the message, so the hash must be named here for
  // OpenSSL to know what the 32 bytes are.
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)
    return false;
  // A mismatch gives 0 and an error can give a negative value, so the result is compared with 1
  // rather than used as a truth value.
  return EVP_PKEY_verify(ctx.get(), bytes(der), der.size(), digest.data(), digest.size()) == 1;
}

}  // namespace ov_launcher_feed::crypto
