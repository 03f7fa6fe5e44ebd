#include "framework/ipc/message.hpp"

#include "framework/base/base64.hpp"

namespace fw::ipc {
namespace {

std::string nests_too_deep() { return "message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels"; }

// Builds the document like the JSON reader's own DOM builder, but refuses a container past the depth
// limit before it exists, and a wrong run key as soon as it is read: a flood of messages with made-up
// keys costs a scan of their first bytes.
class BoundedReader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  BoundedReader(Json& root, std::string_view expected_key) : dom_(root, false), expected_key_(expected_key) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (at_top_member("id")) id_ = v;
    return dom_.number_unsigned(v);
  }
  bool number_float(Json::number_float_t v, const std::string& text) { return dom_.number_float(v, text); }
  bool string(std::string& v) {
    if (at_top_member("key")) {
      key_matches_ = v == expected_key_;
      if (!*key_matches_) return refuse("mismatching run key: received " + quoted_excerpt(v));
    }
    return dom_.string(v);
  }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(size_t n) { return enter() && dom_.start_object(n); }
  bool key(std::string& k) {
    if (depth_ == 1) member_ = k;
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    refusal_ = "message is not valid JSON";
    return dom_.parse_error(at, token, e);
  }

  const std::optional<std::string>& refusal() const { return refusal_; }
  // The call, once its id and a matching key have been read.
  std::optional<uint64_t> identified_call() const { return key_matches_.value_or(false) ? id_ : std::nullopt; }

 private:
  bool at_top_member(std::string_view name) const { return depth_ == 1 && member_ == name; }
  bool enter() {
    ++depth_;
    if (depth_ > kMaxMessageDepth) return refuse(nests_too_deep());
    if (depth_ == 1) member_.clear();
    return true;
  }
  bool refuse(std::string reason) {
    refusal_ = std::move(reason);
    return false;
  }

  Dom dom_;
  std::string_view expected_key_;
  size_t depth_ = 0;
  std::string member_;  // the top-level member being read
  std::optional<uint64_t> id_;
  std::optional<bool> key_matches_;
  std::optional<std::string> refusal_;
};

RefusedCall refused(std::string reason, std::optional<uint64_t> id = std::nullopt) {
  return RefusedCall{std::move(reason), id};
}

}  // namespace

std::string quoted_excerpt(std::string_view text) {
  constexpr size_t kShown = 32;
  std::string quoted = Json(std::string(text.substr(0, kShown))).dump(-1, ' ', true, Json::error_handler_t::replace);
  if (text.size() > kShown) quoted += "... (" + std::to_string(text.size()) + " bytes)";
  return quoted;
}

std::variant<PageCall, RefusedCall> decode_page_call(std::string_view body, std::string_view expected_key) {
  if (body.size() > kMaxMessageBytes)
    return refused("message of " + std::to_string(body.size()) + " bytes exceeds the limit of " +
                   std::to_string(kMaxMessageBytes));
  Json doc;
  BoundedReader reader(doc, expected_key);
  if (!Json::sax_parse(body, &reader) || doc.is_discarded())
    return refused(reader.refusal().value_or("message is not valid JSON"), reader.identified_call());
  if (!doc.is_object()) return refused("message is not a JSON object");
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_number_unsigned()) return refused("message field \"id\" must be an unsigned integer");
  auto key = doc.find("key");
  if (key == doc.end() || !key->is_string()) return refused("message field \"key\" must be a string");
  // Answers can go back from here on: the call is known and the key is this run's.
  const uint64_t call_id = id->get<uint64_t>();
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return refused("message field \"cmd\" must be a string", call_id);

  PageCall call{.id = call_id, .command = std::move(cmd->get_ref<std::string&>()), .payload = Json::object()};
  auto payload = doc.find("payload");
  auto bytes = doc.find("bytes");
  if (payload != doc.end() && bytes != doc.end()) return refused("message has both \"payload\" and \"bytes\"", call_id);
  if (bytes != doc.end()) {
    if (!bytes->is_string()) return refused("message field \"bytes\" must be a base64 string", call_id);
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return refused("message field \"bytes\" is not valid base64", call_id);
    call.payload = std::move(*decoded);
  } else if (payload != doc.end()) {
    call.payload = std::move(*payload);
  }
  return call;
}

}  // namespace fw::ipc
