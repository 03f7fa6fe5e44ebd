#pragma once
// Typed readers of a command's arguments, shared by the services: each returns the value or the text
// the page receives ("invalid args `key` for command `name`: ..."), so a handler reads and rejects
// in one line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/invoke.hpp"
#include "framework/app/json_read.hpp"
#include "framework/app/window_state.hpp"

namespace fw {

// Sizes and positions are whole physical pixels within what X11 can address.
inline constexpr int32_t kMaxPixelSize = 32767;
inline constexpr int32_t kMinPixelPosition = -32768, kMaxPixelPosition = 32767;

template <>
struct JsonRead<PhysicalSize> {
  static Result<PhysicalSize> from(const Json& v);
};
template <>
struct JsonRead<PhysicalPosition> {
  static Result<PhysicalPosition> from(const Json& v);
};
template <>
struct EnumNames<UserAttention> {
  static constexpr std::pair<std::string_view, UserAttention> names[] = {
      {"critical", UserAttention::Critical}, {"informational", UserAttention::Informational}};
};

// A text of at most Max bytes: texts from pages are bounded.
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

// A required argument.
template <class T>
Result<T> arg(const Invocation& inv, std::string_view key) {
  FW_TRY(const Json& v, arg_value(inv, key));
  auto r = JsonRead<T>::from(v);
  if (!r) return arg_refused(inv, key, r.error().message);
  return r;
}

// An argument that may be absent or null.
bool arg_present(const Invocation& inv, std::string_view key);
template <class T>
Result<std::optional<T>> arg_optional(const Invocation& inv, std::string_view key) {
  if (!arg_present(inv, key)) return std::optional<T>{};
  FW_TRY(T value, arg<T>(inv, key));
  return std::optional<T>(std::move(value));
}

// An argument that is absent or null reads as `fallback`.
template <class T>
Result<T> arg_or(const Invocation& inv, std::string_view key, T fallback) {
  FW_TRY(std::optional<T> value, arg_optional<T>(inv, key));
  return value ? std::move(*value) : std::move(fallback);
}

// A text argument as read, refused when longer than `max` bytes: "a <what> of at most <max> bytes".
Result<std::string> at_most_bytes(const Invocation& inv, std::string_view key, Result<std::string> text, size_t max,
                                  std::string_view what);

// A resource id: an integer from 1 to 2^32 - 1.
Result<uint32_t> arg_resource_id(const Invocation& inv, std::string_view key = "rid");

// Non-empty ASCII letters, digits and `punctuation`, not starting with a dot: names that cannot be
// read as paths.
bool is_plain_name(std::string_view s, std::string_view punctuation);

// The window a command addresses: the one named by "label", else the calling window.
Result<WebviewWindow> arg_window(const Invocation& inv);

}  // namespace fw
