/*
 * Checks the framing that carries one launch's arguments and working directory to the running
 * instance. A frame is a 32-bit little-endian body length, followed by length-prefixed fields: the
 * application kind, the working directory, then the arguments, starting with the program path.
 * Decoding refuses another kind, cut-off or over-long lengths, trailing bytes and missing fields.
 * Invalid UTF-8 in the strings is replaced with U+FFFD. frame_body_length checks just the
 * four-byte prefix against kMaxFrameBodyBytes, so an oversized frame is refused before its body is
 * read.
 */
#include "framework/services/single-instance/instance_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fw::single_instance {
namespace {

// Both ends must use the same kind; a frame naming another kind is refused.
constexpr std::string_view kKind = "com.dunakest-sic";

// Little-endian, lowest byte first. For example, u32(5) is the four bytes 05 00 00 00.
std::string u32(uint32_t v) {
  std::string s;
  for (int shift = 0; shift < 32; shift += 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  return s;
}

// A field is its byte length followed by the bytes; a frame is the body length followed by the
// body.
std::string field(std::string_view bytes) { return u32(static_cast<uint32_t>(bytes.size())) + std::string(bytes); }
std::string frame(const std::string& body) { return u32(static_cast<uint32_t>(body.size())) + body; }

TEST(InstanceMessage, RoundTripsBytesUnchanged) {
  // These cover empty arguments, an empty working directory, quotes and backslashes, and a NUL
  // kept by building the string with an explicit length of 10. All must come back byte for byte.
  const InstanceMessage cases[] = {
      {.args = {"/usr/bin/selvarin"}, .cwd = "/home/u"},
      {.args = {"/p", "zrl-web://open?x=1", "", "C:\\Users\\a b\\\"q\""}, .cwd = ""},
      {.args = {"/p", std::string("nul\0inside", 10), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"}, .cwd = "/tmp/\xe2\x82\xac"},
  };
  for (const auto& message : cases) {
    auto decoded = decode_instance_message(kKind, encode_instance_message(kKind, message));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, message);
  }
}

TEST(InstanceMessage, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split after \xff because a hex escape would otherwise swallow the following
  // "b".
  const std::string frame_bytes = encode_instance_message(kKind, {.args = {"/p", "a\xff" "b"}, .cwd = "\xc3"});
  auto decoded = decode_instance_message(kKind, frame_bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->args[1], "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decoded->cwd, "\xEF\xBF\xBD");
}

struct Utf8Case {
  const char* input;
  const char* expected;
};

class ReplaceInvalidUtf8 : public testing::TestWithParam<Utf8Case> {};

// Each maximal ill-formed part becomes a single replacement character. A truncated sequence such
// as E2 82 then "x" gives one U+FFFD followed by "x". A lead byte that can never start a valid
// sequence gives one per byte.
TEST_P(ReplaceInvalidUtf8, MaximalIllFormedPartsBecomeOneReplacement) {
  EXPECT_EQ(replace_invalid_utf8(GetParam().input), GetParam().expected);
}

// Adjacent string literals concatenate, so FFFD FFFD is two replacement characters in one string.
#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReplaceInvalidUtf8,
    testing::Values(Utf8Case{"plain ascii", "plain ascii"},
                    Utf8Case{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
                    Utf8Case{"\x80", FFFD},                      // lone continuation
                    Utf8Case{"\xc0\xaf", FFFD FFFD},             // overlong lead is never valid
                    Utf8Case{"\xe0\x80\xaf", FFFD FFFD FFFD},    // overlong three-byte form
                    Utf8Case{"\xed\xa0\x80", FFFD FFFD FFFD},    // surrogate
                    Utf8Case{"\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // above U+10FFFF
                    Utf8Case{"\xe2\x82x", FFFD "x"},             // truncated, then ASCII
                    Utf8Case{"\xf0\x9f\x98", FFFD},              // truncated at the end
                    Utf8Case{"\xfe\xff", FFFD FFFD}));
#undef FFFD

struct BadFrame {
  const char* name;
  std::string bytes;
};

class MalformedFrames : public testing::TestWithParam<BadFrame> {};

// Only refusal is checked, not its message.
TEST_P(MalformedFrames, Refused) {
  auto decoded = decode_instance_message(kKind, GetParam().bytes);
  EXPECT_FALSE(decoded.ok());
}

// Each case breaks one rule. The length prefix is two bytes of four, the body is shorter than the
// announced 100, or a field length is cut off or runs past the end. Other cases add a trailing
// byte, name another kind, lack a required field, or are unrelated text. The name generator labels
// every instance by its case name.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrames,
    testing::Values(BadFrame{"Empty", ""}, BadFrame{"PrefixCutOff", "\x05\x00"},
                    BadFrame{"BodyShorterThanAnnounced", u32(100) + field(kKind)},
                    BadFrame{"TrailingBytes", frame(field(kKind) + field("/") + field("/p")) + "x"},
                    BadFrame{"FieldRunsPastEnd", frame(field(kKind) + field("/") + u32(50) + "abc")},
                    BadFrame{"FieldLengthCutOff", frame(field(kKind) + field("/") + field("/p") + "\x01\x00")},
                    BadFrame{"OtherApplication", frame(field("org.other-sic") + field("/") + field("/p"))},
                    BadFrame{"NoProgramPath", frame(field(kKind) + field("/"))},
                    BadFrame{"NoWorkingDirectory", frame(field(kKind))},
                    BadFrame{"Garbage", "GET / HTTP/1.1\r\n\r\n"}),
    [](const testing::TestParamInfo<BadFrame>& info) { return std::string(info.param.name); });

// The limit itself is accepted and one more is refused. The largest 32-bit value must not wrap
// round into acceptance.
TEST(InstanceMessage, FrameLengthIsBounded) {
  EXPECT_TRUE(frame_body_length(u32(kMaxFrameBodyBytes)).ok());
  auto over = frame_body_length(u32(kMaxFrameBodyBytes + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().message.find("over the limit"), std::string::npos);
  EXPECT_FALSE(frame_body_length(u32(0xffffffffu)).ok());
}

TEST(InstanceMessage, AnOversizedFrameIsRefusedByRule) {
  // A frame of only a length prefix one over the limit is refused as NotAllowed, rather than being
  // treated as malformed.
  auto over = decode_instance_message(kKind, u32(kMaxFrameBodyBytes + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ErrorKind::NotAllowed);
}

}  // namespace
}  // namespace fw::single_instance
