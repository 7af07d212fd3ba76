#pragma once
// The signature envelope shared by every signed document: a companion file
// naming a key id and carrying a signature over "{tag}\n{document}", and the
// digest helpers used wherever SHA-256 values are compared.
#include <optional>
#include <string>
#include <string_view>

namespace ov_launcher_feed {

// The companion signature file.
struct ReleaseSig {
  std::string key_id;
  std::string sig;  // Base64
};

// Strict JSON; object or [key_id, sig] array; unknown keys ignored.
std::optional<ReleaseSig> read_release_sig(std::string_view bytes);

// The bytes that are signed: the four-character signing tag, a line feed,
// then the document exactly as received.
std::string signed_message(std::string_view document);

// First 16 lower-case hex characters of SHA-256 over the key's Base64 text.
std::string key_id_of(std::string_view public_key_base64);

// True only when the signature file names `key_id`, `key_id` is the id of
// `public_key_base64`, and the signature verifies over the signed message.
// A 32-byte key is Ed25519 (strict: small-order keys and R points and
// non-canonical S refused); any other length is a SEC1 P-256 point and the
// signature is r||s over SHA-256. Never says why it refused.
bool verify_envelope(std::string_view document, std::string_view signature_file,
                     std::string_view key_id, std::string_view public_key_base64);

// SHA-256 as 64 lower-case hex characters.
std::string sha256_hex(std::string_view bytes);
// Bytes as lower-case hex, two characters per byte.
std::string hex_digest(std::string_view bytes);

}  // namespace ov_launcher_feed
