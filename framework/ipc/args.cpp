/*
 * Reads pairs of integers and the addressed window from a command's arguments. PhysicalSize and
 * PhysicalPosition both go through read_int_pair, which requires an object and then checks its two
 * fields in order. The first missing or out-of-range field is the one reported.
 */
#include "framework/ipc/args.hpp"

namespace fw {
namespace {

// The value is compared as int64_t before narrowing, so 40000 is refused rather than truncated.
Result<int32_t> read_int_field(const Json& object, std::string_view key, int32_t low, int32_t high) {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(key);
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high)
    return in_field(key, invalid_type(*it, "an integer from " + std::to_string(low) + " to " + std::to_string(high)));
  return static_cast<int32_t>(it->get<int64_t>());
}

// The second field is read only when the first one is valid.
template <class T>
Result<T> read_int_pair(const Json& v, const char* first, const char* second, int32_t low, int32_t high,
                        const char* expected) {
  if (!v.is_object()) return invalid_type(v, expected);
  auto a = read_int_field(v, first, low, high);
  if (!a) return a.error();
  auto b = read_int_field(v, second, low, high);
  if (!b) return b.error();
  return T{*a, *b};
}

}  // namespace

// Zero is refused because the lower bound is 1.
Result<PhysicalSize> JsonRead<PhysicalSize>::from(const Json& v) {
  return read_int_pair<PhysicalSize>(v, "width", "height", 1, kMaxPixelSize, "a size with `width` and `height`");
}

Result<PhysicalPosition> JsonRead<PhysicalPosition>::from(const Json& v) {
  return read_int_pair<PhysicalPosition>(v, "x", "y", kMinPixelPosition, kMaxPixelPosition,
                                         "a position with `x` and `y`");
}

bool arg_present(const Invocation& inv, std::string_view key) {
  const Json* args = std::get_if<Json>(&inv.message.payload);
  if (!args) return true;  // a bytes payload: the reader says what is wrong
  // Any non-object, non-null value counts as present, so arg<T> goes on to read it.
  if (!args->is_object()) return !args->is_null();
  auto it = args->find(key);
  return it != args->end() && !it->is_null();
}

// An absent or null label gives the calling window; an unknown label gives an error that names it.
Result<WebviewWindow> arg_window(const Invocation& inv) {
  auto label = arg_optional<std::string>(inv, "label");
  if (!label) return label.error();
  if (!*label) return inv.message.webview;
  if (auto window = inv.app().get_webview_window(**label)) return *window;
  return error("window not found: no window has the label `" + **label + "`");
}

}  // namespace fw
