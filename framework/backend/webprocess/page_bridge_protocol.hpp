#pragma once
// What the program and its page bridge in the web process say to each other. A page's call goes to
// the program as a message named kCallMessage holding the call's text; the answer comes back as the
// reply to that message, holding (true, reply text) or (false, refusal). An event goes to the page as
// a message named kEventMessage holding its JSON text, handed to the page world's kEventReceiver.
namespace fw::page_bridge {

// The script world of the bridge script. The web process gives it, in top frames only, the function
// kPostFunction(text, resolve, reject), which carries the text to the program and settles with the
// answer.
inline constexpr const char* kWorld = "selvarin-bridge";
inline constexpr const char* kPostFunction = "selvarinPost";
inline constexpr const char* kCallMessage = "selvarin.call";
inline constexpr const char* kAnswerMessage = "selvarin.answer";
inline constexpr const char* kAnswerType = "(bs)";
inline constexpr const char* kEventMessage = "selvarin.event";
inline constexpr const char* kEventReceiver = "__selvarin_ipc_receive";

}  // namespace fw::page_bridge
