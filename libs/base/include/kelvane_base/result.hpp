#pragma once
// A fallible operation's answer: its value, or one English sentence for the
// user with the cause in parentheses. Exceptions never cross module borders.
#include <fmt/format.h>

#include <cassert>
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvane_base {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// fail("couldn't create {} ({})", path, cause) builds the error side.
template <class... Args>
Error fail(fmt::format_string<Args...> f, Args&&... args) {
  return Error{fmt::format(f, std::forward<Args>(args)...)};
}
inline Error fail(std::string message) { return Error{std::move(message)}; }

// A library whose callers must tell its failures apart carries its own error
// type in E (a code with fixed texts); such an E gives the app-wide sentence
// through to_base(), and to_result() turns the answer into the app-wide form.
template <class E>
concept ToBaseError = requires(const E& e) {
  { e.to_base() } -> std::convertible_to<Error>;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}
  // The error in a form E converts from, such as a bare code.
  template <class C>
    requires(std::is_convertible_v<C &&, E> && !std::is_same_v<std::decay_t<C>, E> &&
             !std::is_same_v<std::decay_t<C>, Result>)
  Result(C&& c) : v_(std::in_place_index<1>, E(std::forward<C>(c))) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_convertible_v<U &&, E> && !std::is_same_v<std::decay_t<U>, E> &&
             !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}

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

  // The user's sentence for the app-wide Error; the error itself for any other E.
  decltype(auto) error() const {
    assert(!ok());
    if constexpr (std::is_same_v<E, Error>) {
      return (std::get<1>(v_).message);
    } else {
      return (std::get<1>(v_));
    }
  }
  const E& error_value() const { assert(!ok()); return std::get<1>(v_); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  Result<T> to_result() const&
    requires ToBaseError<E>
  {
    if (ok()) return value();
    return Error(error_value().to_base());
  }
  Result<T> to_result() &&
    requires ToBaseError<E>
  {
    if (ok()) return std::move(*this).value();
    return Error(error_value().to_base());
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  Result() = default;
  Result(E e) : err_(std::move(e)) {}
  template <class C>
    requires(std::is_convertible_v<C &&, E> && !std::is_same_v<std::decay_t<C>, E> &&
             !std::is_same_v<std::decay_t<C>, Result>)
  Result(C&& c) : err_(E(std::forward<C>(c))) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }

  decltype(auto) error() const {
    assert(!ok());
    if constexpr (std::is_same_v<E, Error>) {
      return (err_->message);
    } else {
      return (*err_);
    }
  }
  const E& error_value() const { assert(!ok()); return *err_; }

  Result<void> to_result() const
    requires ToBaseError<E>
  {
    if (ok()) return {};
    return Error(err_->to_base());
  }

 private:
  std::optional<E> err_;
};

using Status = Result<void>;
inline Status ok() { return {}; }

}  // namespace kelvane_base
