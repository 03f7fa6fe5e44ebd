#pragma once
// Errors that callers handle travel as values: Result<T> holds a T or an Error. An error carries a
// kind, for callers that act on what went wrong, beside the text that reaches whoever asked.
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace fw {

enum class ErrorKind {
  NotAllowed,        // the access table or a rule of the program refuses it
  NotFound,          // no such command, service, window or resource
  InvalidArguments,  // the caller's arguments do not read
  Unavailable,       // what it needs is missing here: a back end, a desktop service, a state
  Internal,          // anything else
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Internal;
};

inline Error error(std::string message) { return Error{std::move(message)}; }
inline Error error(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Anything a T is made from, so that `return nullptr;` or `return text;` reads as a value.
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, T> && !std::same_as<std::remove_cvref_t<U>, Error> &&
             !std::same_as<std::remove_cvref_t<U>, Result> && std::is_constructible_v<T, U &&>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// A result that refers to a value held elsewhere, which outlives it: nothing is copied.
template <class T>
class [[nodiscard]] Result<const T&> {
 public:
  Result(const T& value) : value_(&value) {}
  Result(Error e) : error_(std::move(e)) {}

  bool ok() const { return value_ != nullptr; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  const T* value_ = nullptr;
  Error error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace fw

// Propagation in one line, inside a function that returns a Result or Status:
//   FW_TRY(auto node, node_arg(inv));   declares `node` from the result's value, or returns its error
//   FW_CHECK(node.insert(0, children)); returns the error of a failed Status or Result
#define FW_TRY_JOIN_(a, b) a##b
#define FW_TRY_NAME_(line) FW_TRY_JOIN_(fw_try_result_, line)
#define FW_TRY_(tmp, declaration, ...)    \
  auto&& tmp = (__VA_ARGS__);             \
  if (!tmp) return std::move(tmp).error(); \
  declaration = std::move(tmp).value()
#define FW_TRY(declaration, ...) FW_TRY_(FW_TRY_NAME_(__LINE__), declaration, __VA_ARGS__)
#define FW_CHECK(...)                                                      \
  do {                                                                     \
    if (auto&& fw_check_result_ = (__VA_ARGS__); !fw_check_result_)        \
      return std::move(fw_check_result_).error();                          \
  } while (false)
