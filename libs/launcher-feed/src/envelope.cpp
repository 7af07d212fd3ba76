/*
 * Decides whether a signature file vouches for a document under a given public key.
 * verify_envelope reads the key id and signature from the file, ties the id to the key, rebuilds
 * the message that was signed and passes the decoded bytes to the matching primitive in crypto.
 * Unreadable input of any kind yields false.
 */
#include "ov_launcher_feed/envelope.hpp"

#include "crypto.hpp"
#include "kelvane_base/base64.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_base/json.hpp"
#include "kelvane_build/settings.hpp"

#include <span>

namespace ov_launcher_feed {

namespace json = kelvane_base::json;

std::optional<ReleaseSig> read_release_sig(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);
  if (!doc) return std::nullopt;
  auto rec = json::Record::open(*doc, {"key_id", "sig"});
  if (!rec) return std::nullopt;
  const json::Json* key_id = rec->find("key_id");
  const json::Json* sig = rec->find("sig");
  if (!key_id || !sig || !key_id->is_string() || !sig->is_string()) return std::nullopt;
  return ReleaseSig{key_id->get<std::string>(), sig->get<std::string>()};
}

std::string signed_message(std::string_view document) {
  // The tag and newline are part of what is signed, so a signature made over the bare document
  // does not verify.
  std::string message(kelvane_build::signing_tag);
  message += '\n';
  message += document;
  return message;
}

std::string key_id_of(std::string_view public_key_base64) {
  // The hash covers the base64 text, not the decoded key, so the same key written differently
  // would get another id. Sixteen hex digits are the first 8 bytes of the digest.
  return sha256_hex(public_key_base64).substr(0, 16);
}

bool verify_envelope(std::string_view document, std::string_view signature_file,
                     std::string_view key_id, std::string_view public_key_base64) {
  auto sig_file = read_release_sig(signature_file);
  if (!sig_file) return false;
  if (sig_file->key_id != key_id) return false;
  // The expected id must itself derive from the key, so a key id and key that do not belong
  // together fail here.
  if (key_id.size() != 16 || key_id != key_id_of(public_key_base64)) return false;
  std::string message = signed_message(document);
  auto key = kelvane_base::base64::decode_strict(public_key_base64);
  if (!key) return false;
  auto sig = kelvane_base::base64::decode_strict(sig_file->sig);
  if (!sig) return false;
  // The decoded key length picks the algorithm: 32 bytes is Ed25519. Other lengths go to P-256,
  // which refuses all but 33 and 65.
  if (key->size() == 32) return crypto::verify_ed25519_strict(message, *key, *sig);
  return crypto::verify_p256_sha256(message, *key, *sig);
}

std::string sha256_hex(std::string_view bytes) { return kelvane_base::sha256_hex(bytes); }

std::string hex_digest(std::string_view bytes) {
  return kelvane_base::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace ov_launcher_feed
