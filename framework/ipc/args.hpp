#pragma once
// Typed readers of a command's arguments, shared by the services: each returns the value or the text
// the page receives ("invalid args `key` for command `name`: ..."), so a handler reads and rejects
// in one line.
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/json_read.hpp"
#include "framework/app/window_state.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

// Sizes and positions are whole physical pixels within what X11 can address.
inline constexpr int32_t kMaxPixelSize = 32767;
inline constexpr int32_t kMinPixelPosition = -32768, kMaxPixelPosition = 32767;
// Icons given as pixels: at most this wide and high.
inline constexpr uint32_t kMaxIconSide = 512;

template <>
struct JsonRead<PhysicalSize> {
  static Result<PhysicalSize> from(const Json& v);
};
template <>
struct JsonRead<PhysicalPosition> {
  static Result<PhysicalPosition> from(const Json& v);
};
// {"rgba": [r, g, b, a, ...], "width": w, "height": h}
template <>
struct JsonRead<RgbaImage> {
  static Result<RgbaImage> from(const Json& v);
};
template <>
struct EnumNames<UserAttention> {
  static constexpr std::pair<std::string_view, UserAttention> names[] = {
      {"critical", UserAttention::Critical}, {"informational", UserAttention::Informational}};
};

// A required argument.
template <class T>
Result<T> arg(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  auto r = JsonRead<T>::from(*v);
  if (!r) return error(invalid_args(key, inv.message.command, r.error().message));
  return r;
}

// An argument that may be absent or null.
bool arg_present(const Invocation& inv, std::string_view key);
template <class T>
Result<std::optional<T>> arg_optional(const Invocation& inv, std::string_view key) {
  if (!arg_present(inv, key)) return std::optional<T>{};
  auto r = arg<T>(inv, key);
  if (!r) return r.error();
  return std::optional<T>(std::move(r).value());
}

// The window a command addresses: the one named by "label", else the calling window.
Result<WebviewWindow> arg_window(const Invocation& inv);

}  // namespace fw
