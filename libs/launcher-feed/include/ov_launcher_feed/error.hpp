#pragma once
// The one error type of the signed-document layer: a one-byte code with a
// fixed English and Arabic text. Codes 0 to 3 share their numbers with the
// trust states 0 to 3, so a refused trust state converts to its error by value.
#include "kelvane_base/result.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ov_launcher_feed {

class Error {
 public:
  enum Code : std::uint8_t {
    Unsigned = 0,
    BadSignature = 1,
    Expired = 2,
    FromFuture = 3,
    TooLarge = 4,
    Unreadable = 5,
    Unsupported = 6,
    InvalidRelease = 7,
    InvalidUrl = 8,
    ManifestMismatch = 9,
    SizeMismatch = 10,
    DigestMismatch = 11,
    ArtifactUnreadable = 12,
  };
  static constexpr std::uint8_t count = 13;

  constexpr Error(Code code) : code_(code) {}

  constexpr Code code() const { return code_; }
  constexpr std::uint8_t value() const { return code_; }

  // Arabic when the tag's first two bytes are "ar" (so "ar-EG" too), else
  // English. Byte-exact: "AR" gives English.
  std::string_view message(std::string_view lang) const;
  // "{English} / {Arabic}": the form in which a library error reaches the user.
  std::string to_string() const;
  // The same text as an error of the app-wide Result type.
  kelvane_base::Error to_base() const { return kelvane_base::Error{to_string()}; }

  friend constexpr bool operator==(Error a, Error b) { return a.code_ == b.code_; }

 private:
  Code code_;
};

std::ostream& operator<<(std::ostream& out, Error e);

// The document checks answer with kelvane_base::Result<T, Error>: their
// callers must tell the codes apart, where the app-wide Result carries only a
// sentence. to_result() turns such an answer into the app-wide form.
using Check = kelvane_base::Result<void, Error>;

// "{English} / {Arabic}": the one form in which a text given in both
// languages reaches the user, an error's text or any other.
std::string bilingual(std::string_view en, std::string_view ar);

}  // namespace ov_launcher_feed

// fmt::format("{}", error) gives the same "{English} / {Arabic}" text.
template <>
struct fmt::formatter<ov_launcher_feed::Error> : fmt::formatter<std::string_view> {
  auto format(ov_launcher_feed::Error e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
