/*
 * Creates Ed25519 and P-256 key pairs and turns a document into a JSON signature file holding a
 * key id and a base64 signature. Both key types offer the same `key_id` and `sign` members, which
 * lets the `sign_document` template take either one. What gets signed is the output of
 * `signed_message`, not the bare document.
 */
#pragma once
// Signing side of the envelope for tests: the launcher only verifies, so the
// tests hold the private keys and produce signature files the way the
// maker's signing tooling does.
#include "ov_launcher_feed/envelope.hpp"

#include "kelvane_base/base64.hpp"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace feed_test {

// Each pair of digits becomes one byte, so "0a" gives 10. A leftover last digit is dropped, and a
// pair that starts with no hex digit makes `stoi` throw.
inline std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Borrows the bytes without copying or terminating them, so callers pass the length separately and
// keep the source alive.
inline const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct Ed25519Key {
  std::string public_key;  // raw 32 bytes
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  std::string public_b64() const { return kelvane_base::base64::encode(public_key); }
  std::string key_id() const { return ov_launcher_feed::key_id_of(public_b64()); }
  std::string sign(std::string_view message) const {
    // Ed25519 signatures have a fixed length, so the buffer is sized up front and the length
    // output can be null.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, u8(message),
                         message.size(), secret.data());
    return sig;
  }
};

// The seed is one byte repeated, so the same `seed_byte` gives the same key pair and key id on
// every run.
inline Ed25519Key ed25519_key(unsigned char seed_byte) {
  // Repeated calls are fine: libsodium returns 1 when already initialised, and only a negative
  // result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  seed.fill(seed_byte);
  Ed25519Key k;
  k.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(k.public_key.data()), k.secret.data(),
                           seed.data());
  return k;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

struct P256Key {
  // Copies of the key share one EVP_PKEY, which `PkeyFree` releases when the last copy goes.
  std::shared_ptr<EVP_PKEY> pkey;
  std::string point;  // uncompressed SEC1, 65 bytes
  std::string public_b64() const { return kelvane_base::base64::encode(point); }
  std::string key_id() const { return ov_launcher_feed::key_id_of(public_b64()); }
  // r||s, 64 bytes.
  std::string sign(std::string_view message) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::size_t len = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey.get());
    // With a null buffer this only reports the largest possible signature size; the second call
    // signs and sets `len` to the real size.
    EVP_DigestSign(md, nullptr, &len, u8(message), message.size());
    std::string der(len, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &len, u8(message),
                   message.size());
    EVP_MD_CTX_free(md);
    // DER signatures vary in length, so the unused tail is cut off before decoding.
    der.resize(len);
    return der_to_rs(der);
  }
  static std::string der_to_rs(std::string_view der) {
    const unsigned char* p = u8(der);
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!sig) throw std::runtime_error("bad DER signature");
    std::string rs(64, '\0');
    // DER integers carry no fixed width. Padding to 32 bytes keeps `s` at offset 32 even when `r`
    // is short: a 31-byte `r` gets one leading zero.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
    // `r` and `s` were borrowed from `sig`, so it is freed only after both are copied out.
    ECDSA_SIG_free(sig);
    return rs;
  }
};

// Generates a new random key on each call, so its id and signatures differ between runs, unlike
// the seeded Ed25519 key.
inline P256Key p256_key() {
  P256Key k;
  k.pkey.reset(EVP_EC_gen("P-256"), PkeyFree{});
  std::size_t len = 0;
  // Asks for the length first, so `point` can be sized before the second call fills it.
  EVP_PKEY_get_octet_string_param(k.pkey.get(), "encoded-pub-key", nullptr, 0, &len);
  k.point.resize(len);
  EVP_PKEY_get_octet_string_param(k.pkey.get(), "encoded-pub-key",
                                  reinterpret_cast<unsigned char*>(k.point.data()), len, &len);
  return k;
}

// The key id is inserted without escaping, so it must contain no quotes or backslashes; base64
// text never does.
inline std::string sig_file(std::string_view key_id, std::string_view raw_sig) {
  return "{\"key_id\":\"" + std::string(key_id) + "\",\"sig\":\"" +
         kelvane_base::base64::encode(raw_sig) + "\"}";
}

// The companion file for `document` signed by `key` (either kind).
template <class Key>
std::string sign_document(const Key& key, std::string_view document) {
  return sig_file(key.key_id(), key.sign(ov_launcher_feed::signed_message(document)));
}

}  // namespace feed_test
