/*
 * Checks the signature primitives, the signed envelope built on them and the digest helpers.
 * Ed25519 and P-256 are tried against published vectors, then against keys, points and scalars
 * that must be refused. For an envelope, the document is prefixed with a tag and a line feed, that
 * message is signed, and the signature travels in a small JSON file next to the id of the key.
 * Verification takes the document, that file, the expected key id and the key text, and the length
 * of the decoded key selects the algorithm.
 */
#include "ov_launcher_feed/envelope.hpp"

#include "crypto.hpp"
#include "kelvane_base/base64.hpp"
#include "kelvane_build/settings.hpp"
#include "signing_support.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ov_launcher_feed {
namespace {

using feed_test::from_hex;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- Ed25519

struct Rfc8032Vector {
  // All four fields are hex. The secret is the 32-byte seed, not the expanded key, and the message
  // may be empty.
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Rfc8032Vector rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032VectorsVerify) {
  for (const auto& v : rfc8032) {
    SCOPED_TRACE(v.public_key);
    std::string pk = from_hex(v.public_key), msg = from_hex(v.message), sig = from_hex(v.signature);
    EXPECT_TRUE(crypto::verify_ed25519_strict(msg, pk, sig));
    // The same secret must give the same key and, deterministically, the same signature.
    std::string derived(32, '\0');
    // libsodium's secret key is 64 bytes long, the seed followed by the public key.
    unsigned char sk[64];
    std::string seed = from_hex(v.secret);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(derived.data()), sk,
                             feed_test::u8(seed));
    EXPECT_EQ(derived, pk);
    std::string flipped = sig;
    // Byte 10 lies in R, the first half of the 64-byte signature.
    flipped[10] ^= 1;
    EXPECT_FALSE(crypto::verify_ed25519_strict(msg, pk, flipped));
    EXPECT_FALSE(crypto::verify_ed25519_strict(msg + "x", pk, sig));
  }
}

// OpenSSL's Ed25519 checks the RFC 8032 equation but not the order of the
// key or of R: the reference for what a loose verifier lets through.
bool openssl_ed25519_verify(std::string_view msg, std::string_view pk, std::string_view sig) {
  // Returns null when the key does not have the length Ed25519 needs, which counts as a refusal.
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, feed_test::u8(pk), pk.size());
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 does its own hashing, and the message has to be passed in
  // one call.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, feed_test::u8(sig), sig.size(), feed_test::u8(msg), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// k = SHA-512(R || A || M) mod L, as both verifiers compute it.
std::string challenge(std::string_view r, std::string_view a, std::string_view m) {
  unsigned char h[64];
  // The order R, A, M is part of the scheme; any other order gives a different k, and the cases
  // built from it would no longer satisfy the equation.
  std::string in = std::string(r) + std::string(a) + std::string(m);
  crypto_hash_sha512(h, feed_test::u8(in), in.size());
  std::string k(32, '\0');
  crypto_core_ed25519_scalar_reduce(reinterpret_cast<unsigned char*>(k.data()), h);
  return k;
}

// Each case satisfies the verification equation yet uses a point of small order as the key or as
// R. Such signatures can be made without the secret key or can hold for many messages, so the
// strict verifier has to refuse them.
TEST(Ed25519, StrictRefusesWhatALooseVerifierAccepts) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  // A point is stored as its y coordinate in little-endian order, so the identity (0, 1) is a 1
  // followed by zeros.
  const std::string identity = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
  const std::string zero(32, '\0');
  struct Case {
    std::string name, msg, pk, sig;
  };
  std::vector<Case> cases;

  // Identity key, R = identity, S = 0: "valid" for every message.
  cases.push_back({"identity key", "any message", identity, identity + zero});

  // Order-2 key (0, -1) with R = identity, S = 0: valid whenever k is even.
  const std::string order2 = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // [k]A is the identity for an even k and A itself for an odd one, so a message with an even k is
  // searched for. About every second message fits, which makes 64 attempts ample.
  for (int i = 0; i < 64; ++i) {
    std::string m = "message " + std::to_string(i);
    // k is little-endian, so its parity is in byte 0.
    if ((challenge(identity, order2, m)[0] & 1) == 0) {
      cases.push_back({"order-2 key", m, order2, identity + zero});
      break;
    }
  }

  // A real key with R = identity and S = k*a: [S]B = [k]A = R + [k]A.
  {
    std::string seed = from_hex(rfc8032[0].secret), pk = from_hex(rfc8032[0].public_key);
    unsigned char h[64];
    // Derives the secret scalar a from the seed as RFC 8032 does: hash it, keep the lower 32 bytes
    // and clamp them.
    crypto_hash_sha512(h, feed_test::u8(seed), seed.size());
    // Clamping clears the three lowest bits, making the scalar a multiple of 8; the next two lines
    // clear bit 255 and set bit 254.
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    // The reduction takes 64 bytes, so the 32-byte scalar is widened with zeros in the high half.
    unsigned char wide[64] = {0};
    std::copy(h, h + 32, wide);
    unsigned char a[32];
    crypto_core_ed25519_scalar_reduce(a, wide);
    std::string m = "small-order R";
    std::string k = challenge(identity, pk, m);
    std::string s(32, '\0');
    // The product is reduced modulo L. That does not change [S]B, because B has order L, and it
    // keeps S canonical so that only R is at fault.
    crypto_core_ed25519_scalar_mul(reinterpret_cast<unsigned char*>(s.data()), feed_test::u8(k), a);
    cases.push_back({"small-order R", m, pk, identity + s});
  }
  // Fails if the search above found no message, which would otherwise drop the order-2 case
  // without notice.
  ASSERT_EQ(cases.size(), 3u);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Proves that the case does satisfy the equation, so the refusal on the next line comes from
    // the strict checks and not from a badly built signature.
    EXPECT_TRUE(openssl_ed25519_verify(c.msg, c.pk, c.sig));
    EXPECT_FALSE(crypto::verify_ed25519_strict(c.msg, c.pk, c.sig));
  }
}

TEST(Ed25519, RefusesNonCanonicalS) {
  // S + L still fits 32 bytes and is the same scalar modulo L.
  const std::string L = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  std::string pk = from_hex(rfc8032[0].public_key), sig = from_hex(rfc8032[0].signature);
  // Adds L to S, which fills bytes 32 to 63, from the lowest byte up. The first step is 0x5f +
  // 0xed = 0x14c: 0x4c is stored and 1 is carried.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(sig[32 + i]) + static_cast<unsigned char>(L[i]) + carry;
    sig[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  // A carry left over would mean that the sum was cut to 256 bits and is no longer the same scalar
  // modulo L.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(crypto::verify_ed25519_strict("", pk, sig));
}

// ---------------------------------------------------------------- P-256

struct P256Vector {
  // The coordinates, like r and s, are 32-byte big-endian numbers written in hex.
  const char* qx;
  const char* qy;
  const char* message;  // ASCII
  const char* r;
  const char* s;
};

// RFC 6979 appendix A.2.5, ECDSA with P-256 and SHA-256.
const P256Vector rfc6979[] = {
    {"60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6",
     "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299", "sample",
     "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
     "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
    {"60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6",
     "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299", "test",
     "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
     "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
};

TEST(P256, PublishedVectorsVerify) {
  for (const auto& v : rfc6979) {
    SCOPED_TRACE(v.message);
    // 04 marks an uncompressed point: 1 + 32 + 32 = 65 bytes.
    std::string point = "\x04" + from_hex(v.qx) + from_hex(v.qy);
    // The verifier takes r and s as two fixed 32-byte halves, not in DER form.
    std::string sig = from_hex(v.r) + from_hex(v.s);
    EXPECT_TRUE(crypto::verify_p256_sha256(v.message, point, sig));
    EXPECT_FALSE(crypto::verify_p256_sha256(std::string(v.message) + ".", point, sig));
    // The compressed form of the same key: 02 for even y, 03 for odd.
    std::string y = from_hex(v.qy);
    // y ends in 0x99 here, which is odd, so the prefix is 03.
    std::string compressed = std::string(1, (y.back() & 1) ? '\x03' : '\x02') + from_hex(v.qx);
    EXPECT_TRUE(crypto::verify_p256_sha256(v.message, compressed, sig));
    std::string wrong_parity = compressed;
    // The other parity selects the point with the same x and the negated y. It is on the curve, so
    // this is a well-formed but different key.
    wrong_parity[0] ^= 1;
    EXPECT_FALSE(crypto::verify_p256_sha256(v.message, wrong_parity, sig));
  }
}

TEST(P256, RefusesScalarsOutOfRangeAndBadPoints) {
  const auto& v = rfc6979[0];
  std::string point = "\x04" + from_hex(v.qx) + from_hex(v.qy);
  std::string r = from_hex(v.r), s = from_hex(v.s);
  // The order n of the group. r and s must both lie in 1 to n - 1, so zero and n itself are the
  // nearest values outside at either end.
  const std::string n = from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  const std::string zero(32, '\0');
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point, zero + s));
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point, r + zero));
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point, n + s));
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point, r + n));
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point, r + s + "x"));
  // n - s is the other valid signature for the same r: ECDSA as such does
  // not demand the low form.
  std::string neg(32, '\0');
  // Subtracts big-endian numbers from the last byte to the first. It begins with 0x51 - 0xa8 =
  // -87, which is stored as 0xa9 with a borrow of 1.
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = static_cast<unsigned char>(n[i]) - static_cast<unsigned char>(s[i]) - borrow;
    borrow = d < 0;
    neg[i] = static_cast<char>(d & 0xff);
  }
  EXPECT_TRUE(crypto::verify_p256_sha256(v.message, point, r + neg));

  std::string off_curve = point;
  // Changes the last byte of y. For a given x only y and its negative are on the curve, and this
  // is neither.
  off_curve[64] ^= 1;
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, off_curve, r + s));
  std::string hybrid = point;
  // The hybrid form carries both coordinates and the parity of y in its prefix. The parity is set
  // correctly, so it is the form itself that is refused.
  hybrid[0] = (from_hex(v.qy).back() & 1) ? '\x07' : '\x06';
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, hybrid, r + s));
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, point.substr(1), r + s));
  // A single zero byte is the standard encoding of the point at infinity, which is no usable
  // public key.
  EXPECT_FALSE(crypto::verify_p256_sha256(v.message, std::string(1, '\0'), r + s));
}

// A file that cannot be opened gives an empty string, so callers have to check the length.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(P256, VerifiesAnEnvelopeSignedWithTheOpensslCommandLine) {
  fs::path dir = fs::temp_directory_path() / ("feed-openssl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string document = "{\"schema\":2}\n";
  {
    // The tagged message is written, not the bare document, since that is what an envelope
    // signature covers. The stream is closed before openssl reads the file.
    std::ofstream(dir / "message", std::ios::binary) << signed_message(document);
  }
  std::string cmd = "cd '" + dir.string() +
                    "' && openssl ecparam -name prime256v1 -genkey -noout -out key.pem"
                    " && openssl ec -in key.pem -pubout -outform DER -out pub.der"
                    " && openssl dgst -sha256 -sign key.pem -out sig.der message";
  // Any failing step in the chain skips the test instead of failing it, after the directory has
  // been cleaned up.
  if (std::system((cmd + " 2>/dev/null").c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "openssl command line not available";
  }
  std::string spki = read_file(dir / "pub.der");
  std::string der = read_file(dir / "sig.der");
  fs::remove_all(dir);
  ASSERT_GE(spki.size(), 65u);
  std::string point = spki.substr(spki.size() - 65);  // the SPKI ends with the bit string's point
  ASSERT_EQ(point[0], '\x04');
  std::string key_b64 = kelvane_base::base64::encode(point);
  // openssl writes the signature in DER, whereas the envelope carries the two 32-byte numbers side
  // by side.
  std::string sig = feed_test::P256Key::der_to_rs(der);
  std::string file = feed_test::sig_file(key_id_of(key_b64), sig);
  EXPECT_TRUE(verify_envelope(document, file, key_id_of(key_b64), key_b64));
  // One added space is enough to break the signature, as the document is signed byte for byte.
  EXPECT_FALSE(verify_envelope(document + " ", file, key_id_of(key_b64), key_b64));
}

// ---------------------------------------------------------------- envelope

TEST(Envelope, SignedMessageIsTagLineFeedDocument) {
  EXPECT_EQ(signed_message(""), std::string(kelvane_build::signing_tag) + "\n");
  // Four bytes of tag and one line feed.
  EXPECT_EQ(signed_message("").size(), 5u);
  // Carriage returns and the final line feed pass through unchanged; normalising them would break
  // signatures made over the original bytes.
  EXPECT_EQ(signed_message("a\r\n"), std::string(kelvane_build::signing_tag) + "\na\r\n");
}

TEST(Envelope, BuiltInKeyIdMatchesBuiltInKey) {
  EXPECT_EQ(key_id_of(kelvane_build::builtin_public_key), kelvane_build::builtin_key_id);
  auto point = kelvane_base::base64::decode_strict(kelvane_build::builtin_public_key);
  ASSERT_TRUE(point.ok());
  // 65 bytes is an uncompressed P-256 point, so the built-in key takes the P-256 path.
  EXPECT_EQ(point->size(), 65u);
}

TEST(Envelope, KeyIdIsDigestOfTheBase64Text) {
  // The id is the first 16 hex digits of the SHA-256 of the text itself, here the three characters
  // "abc" and not the bytes they would decode to.
  EXPECT_EQ(key_id_of("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(key_id_of("").size(), 16u);
}

// Runs one set of envelope rules for either kind of key, which must offer key_id, public_b64 and
// sign. Both kinds give 64-byte signatures, so the cases that alter the signature text fit both.
template <class Key>
void expect_envelope_rules(const Key& key) {
  const std::string doc = "{\"schema\":2,\"products\":[]}\n";
  const std::string id = key.key_id(), pk = key.public_b64();
  const std::string raw = key.sign(signed_message(doc));
  const std::string b64 = kelvane_base::base64::encode(raw);
  auto upper = id;
  // The cast is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    std::string document, file, key_id;
    bool ok;
  };
  // Each row changes one thing from the good case. Where the same odd id stands both in the file
  // and in the last argument, the ids agree, so the refusal shows that the id must also be 16
  // lower-case hex digits. Unknown members are skipped even when nested, but a repeated key_id is
  // refused although both values are equal.
  const Case cases[] = {
      {"good", doc, feed_test::sig_file(id, raw), id, true},
      {"array form", doc, "[\"" + id + "\",\"" + b64 + "\"]", id, true},
      {"unknown key", doc, "{\"note\":[1,{}],\"key_id\":\"" + id + "\",\"sig\":\"" + b64 + "\"}", id, true},
      {"white space around", doc, " \n\t" + feed_test::sig_file(id, raw) + "\r\n ", id, true},
      {"trailing junk", doc, feed_test::sig_file(id, raw) + "x", id, false},
      {"key_id twice", doc, "{\"key_id\":\"" + id + "\",\"key_id\":\"" + id + "\",\"sig\":\"" + b64 + "\"}", id, false},
      {"sig missing", doc, "{\"key_id\":\"" + id + "\"}", id, false},
      {"sig not text", doc, "{\"key_id\":\"" + id + "\",\"sig\":5}", id, false},
      {"empty file", doc, "", id, false},
      {"other key id in file", doc, feed_test::sig_file("0123456789abcdef", raw), id, false},
      {"upper-case key id in file", doc, feed_test::sig_file(upper, raw), id, false},
      {"upper-case key id everywhere", doc, feed_test::sig_file(upper, raw), upper, false},
      {"15-character id", doc, feed_test::sig_file(id.substr(0, 15), raw), id.substr(0, 15), false},
      {"17-character id", doc, feed_test::sig_file(id + "0", raw), id + "0", false},
      {"trailing line feed", doc + "\n", feed_test::sig_file(id, raw), id, false},
      {"unpadded sig", doc, "{\"key_id\":\"" + id + "\",\"sig\":\"" + b64.substr(0, b64.find('=')) + "\"}", id, false},
      {"sig with line break", doc, "{\"key_id\":\"" + id + "\",\"sig\":\"" + b64.substr(0, 8) + "\\n" + b64.substr(8) + "\"}", id, false},
      {"signature one byte long", doc, feed_test::sig_file(id, raw + "x"), id, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify_envelope(c.document, c.file, c.key_id, pk), c.ok);
  }
  // An empty document signed as such verifies.
  EXPECT_TRUE(verify_envelope("", feed_test::sign_document(key, ""), id, pk));
}

TEST(Envelope, Ed25519Rules) { expect_envelope_rules(feed_test::ed25519_key(7)); }
TEST(Envelope, P256Rules) { expect_envelope_rules(feed_test::p256_key()); }

TEST(Envelope, KeyLengthChoosesTheAlgorithm) {
  auto p = feed_test::p256_key();
  const std::string doc = "document";
  std::string sig = p.sign(signed_message(doc));
  // The same P-256 key compressed (33 bytes) still takes the P-256 path.
  std::string compressed = std::string(1, (p.point.back() & 1) ? '\x03' : '\x02') + p.point.substr(1, 32);
  // The id is worked out anew for each spelling of the key, so a mismatched id cannot be what
  // decides the result.
  std::string c64 = kelvane_base::base64::encode(compressed);
  EXPECT_TRUE(verify_envelope(doc, feed_test::sig_file(key_id_of(c64), sig), key_id_of(c64), c64));
  // Its 32-byte x coordinate alone is read as an Ed25519 key, never P-256.
  std::string x64 = kelvane_base::base64::encode(p.point.substr(1, 32));
  EXPECT_FALSE(verify_envelope(doc, feed_test::sig_file(key_id_of(x64), sig), key_id_of(x64), x64));
  // An Ed25519 key with a 65-byte signature.
  auto e = feed_test::ed25519_key(3);
  // One byte more than the 64 of a signature; the extra byte must not be ignored.
  std::string long_sig = e.sign(signed_message(doc)) + "\x01";
  EXPECT_FALSE(verify_envelope(doc, feed_test::sig_file(e.key_id(), long_sig), e.key_id(), e.public_b64()));
}

TEST(Envelope, RefusesNonCanonicalKeyText) {
  auto e = feed_test::ed25519_key(9);
  std::string pk = e.public_b64();  // 44 characters, one "=" with two spare bits
  std::string doc = "d";
  std::string sig = e.sign(signed_message(doc));
  std::string odd = pk;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 32 bytes are 256 bits, but 43 characters carry 258, so the last one before "=" has two spare
  // bits that must be zero. Changing the lowest bit of its index, as from A (0) to B (1), leaves
  // the decoded key the same for a lenient decoder.
  odd[42] = alphabet[alphabet.find(odd[42]) ^ 1];  // sets a padding bit
  EXPECT_FALSE(verify_envelope(doc, feed_test::sig_file(key_id_of(odd), sig), key_id_of(odd), odd));
  // The same signature with the untouched key text passes, so the changed bit is the only cause of
  // the refusal above.
  EXPECT_TRUE(verify_envelope(doc, feed_test::sig_file(key_id_of(pk), sig), key_id_of(pk), pk));
}

// ---------------------------------------------------------------- digests

TEST(Digest, HexDigestIsLowerCaseTwoPerByte) {
  // The length is given because the literal starts with a NUL, which would otherwise end it. The
  // expected "00" shows that leading zeros are kept.
  EXPECT_EQ(hex_digest(std::string("\x00\xab", 2)), "00ab");
  EXPECT_EQ(hex_digest(""), "");
  EXPECT_EQ(hex_digest("\xff\x10"), "ff10");
}

TEST(Digest, Sha256MatchesFips180Vectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The third input is 56 bytes long: with the padding byte and the 8-byte length it no longer
  // fits one 64-byte block. The last is exactly 15625 blocks, so its padding takes a block of its
  // own.
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest);
}

}  // namespace
}  // namespace ov_launcher_feed
