// The reply writer writes what the JSON writer writes, byte for byte, texts that are not UTF-8
// included.
#include "framework/ipc/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using fw::Json;

// Prepends fixed text before writing, so a writer that replaced the string instead of appending to
// it would fail every comparison.
std::string written(const Json& value) {
  std::string out = "prefix:";
  fw::ipc::append_json(out, value);
  return out;
}

// The reference is the library's compact dump: indent -1 gives no newlines or spaces, and the
// indent character is unused. ensure_ascii false leaves non-ASCII bytes unescaped. The replace
// handler substitutes U+FFFD for invalid UTF-8 instead of throwing, so malformed texts still have
// an expected output.
std::string as_the_json_writer_writes(const Json& value) {
  return "prefix:" + value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonWriter, WritesWhatTheJsonWriterWrites) {
  // Covers escapes, every control-character class, an embedded NUL (built with an explicit length
  // of 12 so it is not cut at the NUL), valid multi-byte sequences, and malformed ones. It ends
  // with a text over 100,000 bytes whose multi-byte sequence and quote sit deep inside.
  const std::vector<std::string> texts = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      "controls \b\t\n\f\r \x01\x1f \x7f",
      std::string("nul \0 inside", 12),
      "two \xc3\xa9, three \xe2\x82\xac, four \xf0\x9f\x98\x80 bytes",
      "edges \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
      "stray continuation \x80 here",
      "overlong \xc0\x80 and \xc1\xbf and \xe0\x80\x80 and \xf0\x80\x80\x80",
      "surrogate \xed\xa0\x80 here",
      "past the last code point \xf4\x90\x80\x80 and \xf5\x80\x80\x80",
      "cut short \xe2\x82",
      "cut short in the middle \xe2\x82 then text",
      "lead without follower \xc3",
      "\xff\xfe invalid start",
      std::string(100000, 'x') + "\xe2\x82\xac\"" + std::string(1000, 'y'),
  };
  std::vector<Json> values;
  for (const std::string& text : texts) values.emplace_back(text);
  // Keys are given out of alphabetical order, one key holds a quote, and one key and value are not
  // UTF-8. The writer must therefore match the library's key order and its replacement of bad
  // bytes inside keys too.
  const Json object = {{"b", 1}, {"a", {1, 2.5, -3, nullptr, true, false}}, {"quote\"key", "x"}, {"\xff", "\xfe"}};
  // Scalars at the edges of each number kind: the most negative int64, the largest uint64,
  // negative zero, 0.1 (which has no exact binary form), 1e300 and the smallest subnormal double.
  // A binary value is also included.
  values.insert(values.end(), {
                                  object,
                                  Json::array({object, Json::object(), Json::array(), "\n"}),
                                  Json::object(),
                                  Json::array(),
                                  nullptr,
                                  true,
                                  0,
                                  -1,
                                  std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<uint64_t>::max(),
                                  0.1,
                                  -0.0,
                                  1e300,
                                  5e-324,
                                  Json::binary({1, 2, 3}),
                              });
  for (const Json& value : values) {
    // Only the first 80 characters are shown on failure, so the 100,000-byte text does not flood
    // the log.
    EXPECT_EQ(written(value), as_the_json_writer_writes(value)) << as_the_json_writer_writes(value).substr(0, 80);
  }
}

}  // namespace
