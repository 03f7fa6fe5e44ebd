#pragma once
// What the path, image, resources and menu commands read beyond the shared readers: an argument
// with a fallback, a resource id, and answering with a Result.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ipc/args.hpp"

namespace fw {

inline Error arg_error(const Invocation& inv, std::string_view key, const Error& inner) {
  return error(invalid_args(key, inv.message.command, inner.message));
}

// An absent or null argument takes `fallback`.
template <class T>
Result<T> arg_or(const Invocation& inv, std::string_view key, T fallback) {
  auto r = arg_optional<T>(inv, key);
  if (!r) return r.error();
  if (!*r) return fallback;
  return std::move(**r);
}

// A resource id: an integer from 1 to 2^32 - 1.
inline Result<uint32_t> read_resource_id(const Invocation& inv, std::string_view key = "rid") {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  if (!v->is_number_unsigned() || v->get<uint64_t>() == 0 || v->get<uint64_t>() > UINT32_MAX)
    return arg_error(inv, key, invalid_type(*v, "a resource id"));
  return v->get<uint32_t>();
}

template <class T>
void answer(Invocation& inv, const Result<T>& r) {
  if (!r) return inv.resolver.reject(r.error().message);
  if constexpr (std::is_void_v<T>) {
    inv.resolver.resolve(nullptr);
  } else {
    inv.resolver.resolve(Json(*r));
  }
}

}  // namespace fw
