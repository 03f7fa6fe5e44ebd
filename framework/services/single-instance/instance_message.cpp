/*
 * Encodes and decodes the frame a second start sends to the running instance. put_u32 and get_u32
 * write and read little-endian 32-bit numbers, put_field writes one length-prefixed field, and
 * FieldReader takes them back off the front of a body. Decoding checks the announced length
 * against the bytes actually held, compares the kind, and requires at least the program path among
 * the arguments. Every text it returns passes through replace_invalid_utf8, which walks the input
 * one sequence at a time with sequence_at and writes the replacement character for each ill-formed
 * part.
 */
#include "framework/services/single-instance/instance_message.hpp"

#include <cstdint>
#include <algorithm>
#include <optional>

namespace fw::single_instance {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Lowest byte first, so 0x01020304 goes out as 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Shifts the bytes in from the last to the first, so 04 03 02 01 comes back as 0x01020304; `four`
// must hold at least four bytes.
uint32_t get_u32(std::string_view four) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(four[static_cast<size_t>(i)]);
  return v;
}

void put_field(std::string& out, std::string_view field) {
  put_u32(out, static_cast<uint32_t>(field.size()));
  out.append(field);
}

// Takes length-prefixed fields off the front of a body.
class FieldReader {
 public:
  explicit FieldReader(std::string_view body) : rest_(body) {}
  bool done() const { return rest_.empty(); }
  Result<std::string_view> next() {
    if (rest_.size() < kFramePrefixBytes) return error("a field's length is cut off");
    uint32_t length = get_u32(rest_.substr(0, kFramePrefixBytes));
    rest_.remove_prefix(kFramePrefixBytes);
    // The length is compared with what is left after the prefix: with 10 bytes left, a prefix
    // announcing 7 leaves 6, so the field is refused.
    if (length > rest_.size()) return error("a field of " + std::to_string(length) + " bytes runs past the end");
    std::string_view field = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return field;
  }

 private:
  std::string_view rest_;
};

struct Sequence {
  size_t length;
  bool valid;
};

// The well-formed UTF-8 sequence at `at`, or the maximal ill-formed prefix to replace.
Sequence sequence_at(std::string_view s, size_t at) {
  // The second byte has its own range per lead byte; every later continuation byte must lie in
  // 0x80 to 0xBF.
  struct Rule {
    size_t length;
    unsigned char second_lo, second_hi;
  };
  const auto lead = static_cast<unsigned char>(s[at]);
  std::optional<Rule> rule;
  if (lead < 0x80) return {1, true};
  // A lead byte matching none of these, such as a bare continuation byte or 0xC0, gets no rule and
  // becomes one replaced byte. The narrow second-byte ranges after 0xE0 and 0xF0 refuse overlong
  // forms.
  if (lead >= 0xC2 && lead <= 0xDF) rule = Rule{2, 0x80, 0xBF};
  else if (lead == 0xE0) rule = Rule{3, 0xA0, 0xBF};
  else if (lead == 0xED) rule = Rule{3, 0x80, 0x9F};  // no surrogates
  else if (lead >= 0xE1 && lead <= 0xEF) rule = Rule{3, 0x80, 0xBF};
  else if (lead == 0xF0) rule = Rule{4, 0x90, 0xBF};
  else if (lead >= 0xF1 && lead <= 0xF3) rule = Rule{4, 0x80, 0xBF};
  else if (lead == 0xF4) rule = Rule{4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (!rule) return {1, false};
  size_t n = 1;
  for (; n < rule->length; ++n) {
    // Input ending inside a sequence replaces what is there: a trailing E2 82 gives n = 2, so both
    // bytes become one replacement character.
    if (at + n >= s.size()) return {n, false};
    const auto c = static_cast<unsigned char>(s[at + n]);
    const unsigned char lo = n == 1 ? rule->second_lo : 0x80;
    const unsigned char hi = n == 1 ? rule->second_hi : 0xBF;
    // Stopping at the first bad byte keeps it out of the replaced prefix: for E0 80 only E0 is
    // replaced, and 80 is looked at afresh next, where it is replaced on its own.
    if (c < lo || c > hi) return {n, false};
  }
  return {n, true};
}

}  // namespace

// The body is built first so that its size can go into the prefix. With kind "a", an empty cwd and
// one argument "p", the body is 5 + 4 + 5 = 14 bytes and the frame 18.
std::string encode_instance_message(std::string_view kind, const InstanceMessage& message) {
  std::string body;
  put_field(body, kind);
  put_field(body, message.cwd);
  for (const std::string& arg : message.args) put_field(body, arg);
  std::string frame;
  put_u32(frame, static_cast<uint32_t>(body.size()));
  return frame + body;
}

Result<size_t> frame_body_length(std::string_view prefix) {
  if (prefix.size() != kFramePrefixBytes) return error("the frame's length is cut off");
  const uint32_t length = get_u32(prefix);
  // Refusing here lets a reader reject an oversized frame from its four-byte prefix, before
  // buffering any of the body.
  if (length > kMaxFrameBodyBytes)
    return error(ErrorKind::NotAllowed, "a frame of " + std::to_string(length) + " bytes is over the limit of " +
                                            std::to_string(kMaxFrameBodyBytes));
  return length;
}

Result<InstanceMessage> decode_instance_message(std::string_view kind, std::string_view frame) {
  // The min keeps substr in range for frames shorter than a prefix; frame_body_length then reports
  // it cut off, so the substr on the next line only runs with at least four bytes.
  FW_TRY(size_t length, frame_body_length(frame.substr(0, std::min(frame.size(), kFramePrefixBytes))));
  std::string_view body = frame.substr(kFramePrefixBytes);
  // Equality, not at least: trailing bytes after the body are refused as well.
  if (body.size() != length)
    return error("the frame announces " + std::to_string(length) + " bytes but holds " + std::to_string(body.size()));
  FieldReader reader(body);
  FW_TRY(std::string_view got_kind, reader.next());
  // The kind is compared as raw bytes, before any UTF-8 replacement.
  if (got_kind != kind) return error("the frame is not meant for this application");
  FW_TRY(std::string_view cwd, reader.next());
  InstanceMessage message{.args = {}, .cwd = replace_invalid_utf8(cwd)};
  while (!reader.done()) {
    FW_TRY(std::string_view arg, reader.next());
    message.args.push_back(replace_invalid_utf8(arg));
  }
  if (message.args.empty()) return error("the command line has no program path");
  return message;
}

// The output may grow past the reserved size, since one invalid byte is replaced by a longer
// sequence.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Sequence seq = sequence_at(bytes, at);
    if (seq.valid) {
      out.append(bytes.substr(at, seq.length));
    } else {
      out.append(kReplacementCharacter);
    }
    // sequence_at always returns a length of at least 1, so the loop always moves on and ends.
    at += seq.length;
  }
  return out;
}

}  // namespace fw::single_instance
