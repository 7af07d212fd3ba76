#pragma once
// Raw signature primitives behind the envelope, kept apart so that published
// test vectors can be run against them without the envelope's framing.
#include <string_view>

namespace ov_launcher_feed::crypto {

// RFC 8032 Ed25519 with libsodium's strict checks. `public_key` must be 32
// bytes and `signature` 64 bytes, else false.
bool verify_ed25519_strict(std::string_view message, std::string_view public_key,
                           std::string_view signature);

// ECDSA over P-256: `public_key` a SEC1 point (65 bytes uncompressed or 33
// compressed), `signature` 64 bytes r||s with r and s in [1, n-1], the
// message hashed with SHA-256.
bool verify_p256_sha256(std::string_view message, std::string_view public_key,
                        std::string_view signature);

}  // namespace ov_launcher_feed::crypto
