#pragma once
// The one error type of the signed-document layer: a one-byte code with a
// fixed English and Arabic text. Codes 0 to 3 share their numbers with the
// trust states 0 to 3, so a refused trust state converts to its error by value.
#include "kelvane_base/result.hpp"

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

// A value or an `Error` code. The app-wide Result carries a sentence; the
// document checks must hand the code itself to their callers.
template <class T>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  Expected(const T& v) : v_(std::in_place_index<0>, v) {}
  Expected(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  Expected(Error e) : v_(std::in_place_index<1>, e) {}
  Expected(Error::Code c) : v_(std::in_place_index<1>, Error(c)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> &&
             !std::is_same_v<std::decay_t<U>, Error::Code> &&
             !std::is_same_v<std::decay_t<U>, Expected>)
  Expected(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error error() const { assert(!ok()); return std::get<1>(v_); }

  kelvane_base::Result<T> to_result() const& {
    if (ok()) return value();
    return error().to_base();
  }
  kelvane_base::Result<T> to_result() && {
    if (ok()) return std::move(*this).value();
    return error().to_base();
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error e) : err_(e), failed_(true) {}
  Expected(Error::Code c) : err_(c), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  Error error() const { assert(failed_); return err_; }
  kelvane_base::Status to_result() const {
    if (ok()) return kelvane_base::ok();
    return err_.to_base();
  }

 private:
  Error err_ = Error::Unsigned;
  bool failed_ = false;
};

using Check = Expected<void>;

}  // namespace ov_launcher_feed

// fmt::format("{}", error) gives the same "{English} / {Arabic}" text.
template <>
struct fmt::formatter<ov_launcher_feed::Error> : fmt::formatter<std::string_view> {
  auto format(ov_launcher_feed::Error e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
