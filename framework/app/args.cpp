/*
 * Implements the argument readers declared alongside: bounded integer fields feed the size and
 * position readers, a presence check backs arg_optional, and small helpers refuse over-long text,
 * bad resource ids and unknown window labels. Each returns a Result whose error text names the key
 * and the form that was expected, so callers only forward it.
 */
#include "framework/app/args.hpp"

#include <algorithm>

namespace fw {
namespace {

// Accepts only a JSON integer within low..high inclusive: a float such as 3.0, a string, or 40000
// against a high of 32767 each fail, with the key attached through in_field.
Result<int32_t> read_int_field(const Json& object, std::string_view key, int32_t low, int32_t high) {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(key);
  // The bounds are checked in int64_t before narrowing, so a value like 40000 is refused instead
  // of wrapping when cast to int32_t.
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high)
    return in_field(key, invalid_type(*it, "an integer from " + std::to_string(low) + " to " + std::to_string(high)));
  return static_cast<int32_t>(it->get<int64_t>());
}

template <class T>
Result<T> read_int_pair(const Json& v, const char* first, const char* second, int32_t low, int32_t high,
                        const char* expected) {
  // The first field's error wins: with both fields missing, only `first` is reported.
  if (!v.is_object()) return invalid_type(v, expected);
  auto a = read_int_field(v, first, low, high);
  if (!a) return a.error();
  auto b = read_int_field(v, second, low, high);
  if (!b) return b.error();
  return T{*a, *b};
}

}  // namespace

Result<PhysicalSize> JsonRead<PhysicalSize>::from(const Json& v) {
  // A width or height of at least 1 is required, so a zero-sized window cannot be asked for.
  return read_int_pair<PhysicalSize>(v, "width", "height", 1, kMaxPixelSize, "a size with `width` and `height`");
}

Result<PhysicalPosition> JsonRead<PhysicalPosition>::from(const Json& v) {
  return read_int_pair<PhysicalPosition>(v, "x", "y", kMinPixelPosition, kMaxPixelPosition,
                                         "a position with `x` and `y`");
}

bool arg_present(const Invocation& inv, std::string_view key) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (!args) return true;  // a bytes payload: the reader says what is wrong
  // A non-object payload other than null counts as present, so arg() goes on to report its shape;
  // a null payload or a missing or null key reads as absent.
  if (!args->is_object()) return !args->is_null();
  auto it = args->find(key);
  return it != args->end() && !it->is_null();
}

Result<std::string> at_most_bytes(const Invocation& inv, std::string_view key, Result<std::string> text, size_t max,
                                  std::string_view what) {
  // A failed read passes through unchanged; only a text that was read and exceeds max is refused,
  // e.g. 300 bytes against a max of 256.
  if (text && text->size() > max)
    return arg_refused(inv, key, "a " + std::string(what) + " of at most " + std::to_string(max) + " bytes");
  return text;
}

Result<uint32_t> arg_resource_id(const Invocation& inv, std::string_view key) {
  FW_TRY(const Json& v, arg_value(inv, key));
  // Negatives and floats are not unsigned numbers and fail here, as do 0 and anything above
  // UINT32_MAX.
  if (!v.is_number_unsigned() || v.get<uint64_t>() == 0 || v.get<uint64_t>() > UINT32_MAX)
    return arg_refused(inv, key, invalid_type(v, "a resource id").message);
  return v.get<uint32_t>();
}

bool is_plain_name(std::string_view s, std::string_view punctuation) {
  // A leading dot is refused, so `.`, `..` and hidden names fail; the empty string fails too.
  return !s.empty() && s.front() != '.' && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
  });
}

Result<WebviewWindow> arg_window(const Invocation& inv) {
  FW_TRY(auto label, arg_optional<std::string>(inv, "label"));
  // With no label, or a null one, the calling webview is the target.
  if (!label) return inv.message.webview;
  if (auto window = inv.app().get_webview_window(*label)) return *window;
  return error(ErrorKind::NotFound, "window not found: no window has the label `" + *label + "`");
}

}  // namespace fw
