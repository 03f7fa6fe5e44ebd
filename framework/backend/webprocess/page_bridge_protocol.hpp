#pragma once
// What the program and its page bridge in the web process say to each other. A page's call goes to
// the program as a message named kCallMessage holding the call's text; the answer comes back as the
// reply to that message: kAnswerMessage holding the reply's JSON text, or kRefusalMessage holding the
// reason. An event goes to the page as a message named kEventMessage holding its JSON text, handed to
// the page world's kEventReceiver. Every text is a string variant.
#include <glib.h>

#include <optional>
#include <string_view>

namespace fw::page_bridge {

// The script world of the bridge script. The web process gives it, in top frames only, the function
// kPostFunction(id, text), which carries the text to the program; the answer goes, as the reply that
// `id` names, to kEventReceiver of the document that made the call.
inline constexpr const char* kWorld = "selvarin-bridge";
inline constexpr const char* kPostFunction = "selvarinPost";
inline constexpr const char* kCallMessage = "selvarin.call";
inline constexpr const char* kAnswerMessage = "selvarin.answer";
inline constexpr const char* kRefusalMessage = "selvarin.refusal";
inline constexpr const char* kEventMessage = "selvarin.event";
inline constexpr const char* kEventReceiver = "__selvarin_ipc_receive";

// A text of ours, valid UTF-8 without NULs, that the variant holds in place until `release(owner)`.
inline GVariant* text_variant(const char* text, size_t length, GDestroyNotify release, gpointer owner) {
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, text, length + 1, TRUE, release, owner);
}

// The text a string variant carries, as it came: whoever reads it checks its UTF-8 as it reads, so
// the variant's own pass over the whole text is spared. Nothing when it carries no text.
inline std::optional<std::string_view> carried_text(GVariant* params) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return std::nullopt;
  const gsize size = g_variant_get_size(params);
  const auto* data = static_cast<const char*>(g_variant_get_data(params));
  if (!data || size == 0 || data[size - 1] != '\0') return std::nullopt;
  return std::string_view(data, size - 1);
}

}  // namespace fw::page_bridge
