#include "framework/ipc/message.hpp"

#include "framework/base/base64.hpp"
#include "framework/ipc/json_reader.hpp"

namespace fw::ipc {
namespace {

std::string nests_too_deep() { return "message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels"; }

// Builds one value from reading events, moving each text into its place.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool v) { return place(v); }
  bool number_integer(Json::number_integer_t v) { return place(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return place(v); }
  bool string(std::string& v) { return place(std::move(v)); }
  bool start_object() { return open(Json::object()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array() { return open(Json::array()); }
  bool end_array() { return close(); }

 private:
  // Where the next value goes: the root, the end of the open array, or the open object's member
  // under the last key (a member given twice keeps its last value).
  Json& slot() {
    if (open_.empty()) return root_;
    Json& container = *open_.back();
    if (container.is_array()) return container.get_ref<Json::array_t&>().emplace_back();
    return container[key_];
  }
  bool place(Json v) {
    slot() = std::move(v);
    return true;
  }
  bool open(Json container) {
    Json& at = slot();
    at = std::move(container);
    open_.push_back(&at);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // containers being filled; a parent does not grow while its child is open
  std::string key_;
};

// Reads the message's top-level members as they come and builds a tree for the payload alone. A
// container past the depth limit is refused before it exists, and a wrong run key as soon as it is
// read: a flood of messages with made-up keys costs a scan of their first bytes. A member given
// twice counts with its last value, as in a document read whole.
class CallReader {
 public:
  explicit CallReader(std::string_view expected_key) : expected_key_(expected_key) {}

  bool null() { return forwarding() ? payload_dom_->null() : true; }
  bool boolean(bool v) { return forwarding() ? payload_dom_->boolean(v) : true; }
  bool number_integer(Json::number_integer_t v) { return forwarding() ? payload_dom_->number_integer(v) : true; }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (forwarding()) return payload_dom_->number_unsigned(v);
    if (at_top(Member::Id)) {
      seen_id_ = v;
      id_ = v;
      return true;
    }
    return true;
  }
  bool number_float(Json::number_float_t v, const std::string& text) {
    return forwarding() ? payload_dom_->number_float(v, text) : true;
  }
  bool string(std::string& v) {
    if (forwarding()) return payload_dom_->string(v);
    // Outside the payload a value other than the text a member wants leaves that member unset.
    if (depth_ != 1) return true;
    switch (member_) {
      case Member::Key:
        key_matched_ = v == expected_key_;
        if (!*key_matched_) return refuse("mismatching run key: received " + quoted_excerpt(v));
        key_is_text_ = true;
        return true;
      case Member::Cmd:
        cmd_ = std::move(v);
        return true;
      case Member::Bytes:
        bytes_ = std::move(v);
        return true;
      default:
        return true;
    }
  }
  bool start_object() {
    if (!enter()) return false;
    if (depth_ == 1) {
      top_is_object_ = true;
      return true;
    }
    return forwarding() ? payload_dom_->start_object() : true;
  }
  bool key(std::string& k) {
    if (depth_ == 1) return top_member(k);
    return forwarding() ? payload_dom_->key(k) : true;
  }
  bool end_object() { return leave([this] { return payload_dom_->end_object(); }); }
  bool start_array() {
    if (!enter()) return false;
    if (depth_ == 1) return true;
    return forwarding() ? payload_dom_->start_array() : true;
  }
  bool end_array() { return leave([this] { return payload_dom_->end_array(); }); }
  bool parse_error() { return refuse("message is not valid JSON"); }

  const std::optional<std::string>& refusal() const { return refusal_; }
  // The call, once its id and a matching key have been read.
  std::optional<uint64_t> identified_call() const { return key_matched_.value_or(false) ? seen_id_ : std::nullopt; }

  // What the whole message said, once it has been read.
  std::variant<PageCall, RefusedCall> call() &&;

 private:
  enum class Member { Other, Id, Key, Cmd, Payload, Bytes };

  // Whether the event belongs to the payload's value.
  bool forwarding() const { return depth_ >= 1 && top_is_object_ && member_ == Member::Payload && payload_dom_; }
  bool at_top(Member m) const { return depth_ == 1 && member_ == m; }

  bool top_member(std::string_view name) {
    member_ = name == "id"        ? Member::Id
              : name == "key"     ? Member::Key
              : name == "cmd"     ? Member::Cmd
              : name == "payload" ? Member::Payload
              : name == "bytes"   ? Member::Bytes
                                  : Member::Other;
    switch (member_) {
      case Member::Id: id_.reset(); break;
      case Member::Key: key_is_text_ = false; break;
      case Member::Cmd: cmd_.reset(); break;
      case Member::Bytes:
        has_bytes_ = true;
        bytes_.reset();
        break;
      case Member::Payload:
        has_payload_ = true;
        payload_ = Json();
        payload_dom_.emplace(payload_);
        break;
      case Member::Other: break;
    }
    return true;
  }
  bool enter() {
    ++depth_;
    if (depth_ > kMaxMessageDepth) return refuse(nests_too_deep());
    return true;
  }
  template <class EndInPayload>
  bool leave(EndInPayload end_in_payload) {
    const bool in_payload = depth_ > 1 && forwarding();
    --depth_;
    return in_payload ? end_in_payload() : true;
  }
  bool refuse(std::string reason) {
    refusal_ = std::move(reason);
    return false;
  }

  std::string_view expected_key_;
  size_t depth_ = 0;
  bool top_is_object_ = false;
  Member member_ = Member::Other;  // the top-level member being read
  // For a refusal while reading: the last unsigned "id" and whether the last text "key" matched.
  std::optional<uint64_t> seen_id_;
  std::optional<bool> key_matched_;
  // The members' last values.
  std::optional<uint64_t> id_;
  bool key_is_text_ = false;
  std::optional<std::string> cmd_;
  bool has_bytes_ = false;
  std::optional<std::string> bytes_;
  bool has_payload_ = false;
  Json payload_;
  std::optional<TreeBuilder> payload_dom_;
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

std::variant<PageCall, RefusedCall> CallReader::call() && {
  if (!top_is_object_) return refused("message is not a JSON object");
  if (!id_) return refused("message field \"id\" must be an unsigned integer");
  if (!key_is_text_) return refused("message field \"key\" must be a string");
  // Answers can go back from here on: the call is known and the key is this run's.
  const uint64_t call_id = *id_;
  if (!cmd_) return refused("message field \"cmd\" must be a string", call_id);
  if (has_payload_ && has_bytes_) return refused("message has both \"payload\" and \"bytes\"", call_id);
  PageCall call{.id = call_id, .command = std::move(*cmd_), .payload = Json::object()};
  if (has_bytes_) {
    if (!bytes_) return refused("message field \"bytes\" must be a base64 string", call_id);
    auto decoded = base64_decode(*bytes_);
    if (!decoded) return refused("message field \"bytes\" is not valid base64", call_id);
    call.payload = std::move(*decoded);
  } else if (has_payload_) {
    call.payload = std::move(payload_);
  }
  return call;
}

std::variant<PageCall, RefusedCall> decode_page_call(std::string_view body, std::string_view expected_key) {
  if (body.size() > kMaxMessageBytes)
    return refused("message of " + std::to_string(body.size()) + " bytes exceeds the limit of " +
                   std::to_string(kMaxMessageBytes));
  CallReader reader(expected_key);
  if (!read_json(body, reader))
    return refused(reader.refusal().value_or("message is not valid JSON"), reader.identified_call());
  return std::move(reader).call();
}

}  // namespace fw::ipc
