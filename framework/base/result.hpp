#pragma once
// Errors that callers handle travel as values: Result<T> holds a T or an Error.
#include <string>
#include <utility>
#include <variant>

namespace fw {

struct Error {
  std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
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
  const Error& error() const { return std::get<1>(v_); }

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
  const Error& error() const { return error_; }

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
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace fw
