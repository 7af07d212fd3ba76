#pragma once
// SHA-256 on OpenSSL's accelerated code, streaming, and hex.
#include "kelvane_base/result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelvane_base {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(const void* data, std::size_t n);
  void update(std::string_view s) { update(s.data(), s.size()); }
  Sha256Digest finish();  // resets the state for reuse

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// Streams the file in 256 KiB blocks; never holds it whole.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);

std::string to_hex(std::span<const std::uint8_t> bytes);  // lower case
std::string to_hex(const Sha256Digest& d);
// Accepts either case; fails on odd length or a non-hex character.
Result<std::string> from_hex(std::string_view hex);
// True for exactly 64 hex characters of either case.
bool is_sha256_hex(std::string_view s);

}  // namespace kelvane_base
