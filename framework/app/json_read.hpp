#pragma once
// Typed reading of JSON settings and options, shared by the framework's settings readers. Errors
// name what was found and what was expected, so a page or a build learns which value is wrong.
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "framework/base/json.hpp"
#include "framework/base/result.hpp"

namespace fw {

// "string \"abc\"", "integer `5`", "map", ...
std::string describe_json(const Json& value);
Error invalid_type(const Json& found, std::string_view expected);
Error missing_field(std::string_view key);
// Puts the key in front of a complaint about its value.
Error in_field(std::string_view key, const Error& e);

// Result<T> JsonRead<T>::from(const Json&); readers add specialisations for their own types.
template <class T>
struct JsonRead;

template <>
struct JsonRead<bool> {
  static Result<bool> from(const Json& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct JsonRead<double> {
  static Result<double> from(const Json& v) {
    if (!v.is_number()) return invalid_type(v, "a number");
    return v.get<double>();
  }
};

template <>
struct JsonRead<std::string> {
  static Result<std::string> from(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

// null reads as absent.
template <class T>
struct JsonRead<std::optional<T>> {
  static Result<std::optional<T>> from(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = JsonRead<T>::from(v);
    if (!r) return r.error();
    return std::optional<T>{std::move(r).value()};
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static Result<std::vector<T>> from(const Json& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) {
      auto r = JsonRead<T>::from(item);
      if (!r) return r.error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

// Enumerations read from their names: a reader specialises EnumNames<E> with a `names` array of
// {text, value} pairs.
template <class E>
struct EnumNames;

template <class E>
  requires std::is_enum_v<E>
struct JsonRead<E> {
  static Result<E> from(const Json& v) {
    std::string expected = "one of";
    for (const auto& entry : EnumNames<E>::names)
      expected += std::string(expected.size() > 6 ? ", `" : " `") + std::string(entry.first) + "`";
    if (!v.is_string()) return invalid_type(v, expected);
    const auto& text = v.get_ref<const std::string&>();
    for (const auto& [name, value] : EnumNames<E>::names)
      if (name == text) return value;
    return error("unknown variant `" + text + "`, expected " + expected);
  }
};

template <class T>
Result<T> read_json(const Json& v) {
  return JsonRead<T>::from(v);
}

// A required member of an object.
template <class T>
Result<T> read_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(key);
  auto r = JsonRead<T>::from(*it);
  if (!r) return in_field(key, r.error());
  return r;
}

// A member that takes `fallback` when absent.
template <class T>
Result<T> read_field_or(const Json& object, std::string_view key, T fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  auto r = JsonRead<T>::from(*it);
  if (!r) return in_field(key, r.error());
  return r;
}

}  // namespace fw
