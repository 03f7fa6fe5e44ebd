#pragma once
// Typed reading of a command's arguments and answering with a Result, so that a handler reads its
// arguments in one line each and rejects with the bridge's argument-error text.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/app/json_read.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

inline Error arg_error(const Invocation& inv, std::string_view key, const Error& inner) {
  return error("invalid args `" + std::string(key) + "` for command `" + inv.message.command + "`: " + inner.message);
}

template <class T>
Result<T> read_arg(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return v.error();
  auto r = read_json<T>(*v);
  if (!r) return arg_error(inv, key, r.error());
  return r;
}

// An absent or null argument takes `fallback`.
template <class T>
Result<T> read_arg_or(const Invocation& inv, std::string_view key, T fallback) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (args && args->is_object()) {
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return fallback;
  }
  return read_arg<T>(inv, key);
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
