#pragma once
// Typed reading of a command's arguments for the desktop services: a failure carries the bridge's
// argument-error text, so no handler repeats extract-check-reject. Texts from pages are bounded.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/json_read.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

// A text of at most Max bytes.
template <size_t Max>
struct BoundedText {
  std::string value;
};

template <size_t Max>
struct JsonRead<BoundedText<Max>> {
  static Result<BoundedText<Max>> from(const Json& v) {
    auto s = JsonRead<std::string>::from(v);
    if (!s) return s.error();
    if (s->size() > Max) return error("the text is longer than " + std::to_string(Max) + " bytes");
    return BoundedText<Max>{std::move(s).value()};
  }
};

// Non-empty ASCII letters, digits and `punctuation`, not starting with a dot: names that cannot be
// read as paths.
bool is_plain_name(std::string_view s, std::string_view punctuation);

// "invalid args `key` for command `plugin:x|y`: why"
std::string invalid_arg_text(const Invocation& inv, std::string_view key, std::string_view why);

// A required argument.
template <class T>
Result<T> arg(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  auto r = JsonRead<T>::from(*v);
  if (!r) return error(invalid_arg_text(inv, key, r.error().message));
  return r;
}

// An argument that takes `fallback` when it is absent or null.
template <class T>
Result<T> arg_or(const Invocation& inv, std::string_view key, T fallback) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (args && args->is_object()) {
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return fallback;
  }
  return arg<T>(inv, key);
}

}  // namespace fw
