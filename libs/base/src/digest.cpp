/*
 * Computes SHA-256 over memory or a file through OpenSSL's EVP interface and converts digests to
 * and from hex. A hasher is ready once constructed and takes its message in as many updates as
 * needed; finish returns the digest and starts a new message. The one-shot and file functions
 * drive that same object. File errors come back as a Result, while a digest that can't be set up
 * throws.
 */
#include "kelvane_base/digest.hpp"

#include "kelvane_base/io.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kelvane_base {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  // EVP_MD_CTX_free accepts null, so this also works when the constructor throws because the
  // allocation failed.
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t n) {
  // An empty update is skipped, so data may be null when n is 0.
  if (n) EVP_DigestUpdate(impl_->ctx, data, n);
}

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, d.data(), &len);
  // A finished context takes no more data until it is initialised again; this makes the object
  // ready for the next message.
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  return d;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  // Plain descriptors rather than a stream: a stream reports a read error
  // (a folder, an I/O fault) as an ordinary end of file, which would hash
  // as the empty file.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("couldn't open {} ({})", path.string(), std::strerror(errno));
  Sha256 h;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    ssize_t got = io::read_some(fd, buf.data(), buf.size());
    if (got < 0) {
      // close may overwrite errno, so the read's error is saved first.
      int err = errno;
      ::close(fd);
      return fail("couldn't read {} ({})", path.string(), std::strerror(err));
    }
    if (got == 0) break;
    h.update(buf.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return h.finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // High half first: 0xAF gives "af".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string to_hex(const Sha256Digest& d) { return to_hex(std::span<const std::uint8_t>(d)); }

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return fail("odd number of hex digits");
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail("invalid hex digit");
    // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Upper case passes too, so two different texts can name the same digest.
bool is_sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (hex_value(c) < 0) return false;
  return true;
}

}  // namespace kelvane_base
