#pragma once
// What the dialog, notification and global-shortcut commands read beyond the shared readers:
// bounded texts and plain names. Texts from pages are bounded.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc/args.hpp"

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

// An argument that is absent or null reads as `fallback`.
template <class T>
Result<T> arg_else(const Invocation& inv, std::string_view key, T fallback) {
  auto r = arg_optional<T>(inv, key);
  if (!r) return r.error();
  return r->has_value() ? std::move(**r) : std::move(fallback);
}

// "invalid args `key` for command `plugin:x|y`: why"
inline Error arg_refused(const Invocation& inv, std::string_view key, std::string_view why) {
  return error(invalid_args(key, inv.message.command, why));
}

// Non-empty ASCII letters, digits and `punctuation`, not starting with a dot: names that cannot be
// read as paths.
bool is_plain_name(std::string_view s, std::string_view punctuation);

}  // namespace fw
