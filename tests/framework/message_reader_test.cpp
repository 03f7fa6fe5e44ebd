// A page message's reader takes the payloads the JSON library takes, reads the same values from them,
// and refuses the others as not JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ipc/message.hpp"

namespace {

using fw::Json;

// The payload is spliced in as raw text, so a malformed payload makes the whole message invalid
// JSON. The key "k" and id 7 are fixed so the checks below can rely on them.
std::string message_with(const std::string& payload) {
  return R"({"key":"k","id":7,"cmd":"c","payload":)" + payload + "}";
}

TEST(MessageReader, ReadsPayloadsAsTheJsonLibraryDoes) {
  // Payloads cover duplicate keys, integers around the int64 and uint64 bounds, numbers beyond
  // double range, and number forms JSON forbids (leading zero, bare dot, plus, hex). They also
  // cover surrogate escapes paired and alone, raw bytes that are not UTF-8, a raw tab, embedded
  // NULs, a comment, leading bytes before a number, and a 300,000-byte string.
  const std::vector<std::string> payloads = {
      "{}", "[]", " { \"a\" : [ 1 , 2 ] } ", "null", "true", "false", "\"\"",
      R"({"a":1,"a":{"b":2}})", R"([[],[[]],{},{"x":[{}]}])",
      "0", "-0", "123", "-123", "999999999999999999", "-999999999999999999",
      "9999999999999999999", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "123456789012345678901234567890", "0.5", "-0.0", "1e3", "1E+3", "2.5e-3",
      "1e308", "1e309", "-1e309", "01", "-01", "1.", ".5", "1e", "1e+", "-", "+1", "0x10", "1.5e3.2",
      R"("plain")", R"("quote \" backslash \\ slash \/ \b\f\n\r\t")", R"("\u0041\u00e9\u20ac\ud83d\ude00")",
      R"("\u0000 nul")", R"("\uD83D\uDE00 upper")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")",
      R"("\ud800x")", R"("\u12")", R"("\u12g4")", R"("\x")", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      "\"\xc3\"", "\"\x80\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
      "\"tab\tinside\"", "\"unterminated", std::string("\"nul \0 inside\"", 14), std::string("1\0", 2),
      "tru", "nul", "falsey", "[1,]", "[1 2]", "{\"a\"}", "{\"a\":}", "{1:2}", "{\"a\":1,}", "[", "{", "",
      "/* comment */ 1", "\xEF\xBB\xBF" "1", std::string(5000, 'x'),
      "\"" + std::string(300000, 'y') + "\\n" + std::string(1000, 'z') + "\"",
  };
  for (const std::string& payload : payloads) {
    const std::string message = message_with(payload);
    // With no callback and exceptions off, the library returns a discarded value instead of
    // throwing; that value decides which branch the decoder must match.
    const Json reference = Json::parse(message, nullptr, false);
    auto decoded = fw::ipc::decode_page_call(message, "k");
    // A payload the library refuses must be refused with this exact reason, yet the refusal still
    // carries id 7, so the caller can still be answered.
    if (reference.is_discarded()) {
      const auto* refused = std::get_if<fw::ipc::RefusedCall>(&decoded);
      ASSERT_NE(refused, nullptr) << payload.substr(0, 60);
      EXPECT_EQ(refused->reason, "message is not valid JSON") << payload.substr(0, 60);
      EXPECT_EQ(refused->id, 7u) << payload.substr(0, 60);
    } else {
      const auto* call = std::get_if<fw::ipc::PageCall>(&decoded);
      ASSERT_NE(call, nullptr) << payload.substr(0, 60);
      // std::get throws if the payload variant does not hold Json, which fails the test rather
      // than reading a wrong alternative.
      const Json& read = std::get<Json>(call->payload);
      EXPECT_EQ(read, reference["payload"]) << payload.substr(0, 60);
      // Equality alone treats integer 0 and float -0.0 as equal, but their dumps are "0" and
      // "-0.0". Comparing the dumps catches a number read as the wrong kind.
      EXPECT_EQ(read.dump(), reference["payload"].dump()) << payload.substr(0, 60);
    }
  }
}

}  // namespace
