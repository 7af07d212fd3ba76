#include "ov_launcher_feed/repositories.hpp"

#include "kelvane_base/base64.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <memory>

namespace ov_launcher_feed::repositories {

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() { return Bn(BN_new()); }

// Whether 32 bytes are the compressed form of a point on edwards25519:
// -x² + y² = 1 + d·x²·y² over p = 2²⁵⁵ − 19. Decoding follows RFC 8032
// 5.1.3: y must be below p, x² = (y² − 1) / (d·y² + 1) must be a square, and
// x = 0 may not carry the sign bit. Points of small order pass on purpose:
// libsodium's key check refuses them, but deciding which keys may sign is
// the strict verification's job, not the pinning dialog's.
bool is_edwards_point(const unsigned char (&le)[32]) {
  unsigned char be[32];
  for (int i = 0; i < 32; ++i) be[i] = le[31 - i];
  const bool sign = (be[0] & 0x80) != 0;
  be[0] &= 0x7F;

  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn p = bn(), y = bn(), d = bn(), t = bn(), u = bn(), v = bn(), x2 = bn(), x = bn();
  if (!ctx || !p || !y || !d || !t || !u || !v || !x2 || !x) return false;

  // p = 2^255 - 19
  if (!BN_set_bit(p.get(), 255) || !BN_sub_word(p.get(), 19)) return false;
  if (!BN_bin2bn(be, 32, y.get())) return false;
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // d = -121665 / 121666 mod p
  if (!BN_set_word(t.get(), 121666) || !BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()))
    return false;
  if (!BN_set_word(d.get(), 121665) || !BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) ||
      !BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()))
    return false;

  // u = y^2 - 1, v = d*y^2 + 1
  if (!BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get())) return false;
  if (!BN_copy(u.get(), t.get()) || !BN_mod_sub(u.get(), u.get(), BN_value_one(), p.get(), ctx.get()))
    return false;
  if (!BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get()) ||
      !BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()))
    return false;
  // d is not a square mod p, so v never vanishes.
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  if (!BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get())) return false;

  if (BN_is_zero(x2.get())) return !sign;
  // BN_mod_sqrt fails exactly when x2 is not a quadratic residue.
  ERR_set_mark();
  const bool square = BN_mod_sqrt(x.get(), x2.get(), p.get(), ctx.get()) != nullptr;
  ERR_pop_to_mark();
  return square;
}

}  // namespace

bool valid_added_key(std::string_view text) {
  if (text.size() != 44) return false;
  auto raw = kelvane_base::base64::decode_strict(text);
  if (!raw || raw->size() != 32) return false;
  unsigned char le[32];
  for (int i = 0; i < 32; ++i) le[i] = static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
  return is_edwards_point(le);
}

}  // namespace ov_launcher_feed::repositories
