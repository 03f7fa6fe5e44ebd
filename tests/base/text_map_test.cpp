/*
 * Checks fw::TextMap, built from a list of key and value entries. Iteration follows byte order,
 * the last of equal keys wins, and lookups match only whole keys. Copies keep keys that were
 * written into a TextBlock readable after the block is destroyed, and a TextBlock panics once its
 * fixed size is used up.
 */
#include "framework/base/text_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/base/panic.hpp"

namespace fw {
namespace {

using Entries = std::vector<TextMap<int>::value_type>;

std::vector<std::string_view> keys(const TextMap<int>& map) {
  std::vector<std::string_view> found;
  for (const auto& [key, value] : map) found.push_back(key);
  return found;
}

struct OrderCase {
  const char* name;
  Entries entries;
  std::vector<std::string_view> keys;
  int value_of_b;
};

// Keys come out in byte order, and of equal keys the one written last stays, as an assignment would.
TEST(TextMap, SortsByBytesAndKeepsTheLastOfEqualKeys) {
  // In the bytes case, 'B' (0x42) sorts before 'b' (0x62) and '-' (0x2D) before '_' (0x5F), giving
  // B, b, b-, b_.
  const std::vector<OrderCase> cases = {
      {"in order", {{"a", 1}, {"b", 2}, {"c", 3}}, {"a", "b", "c"}, 2},
      {"reversed", {{"c", 3}, {"b", 2}, {"a", 1}}, {"a", "b", "c"}, 2},
      {"bytes, not letters", {{"b", 2}, {"B", 0}, {"b-", 4}, {"b_", 5}}, {"B", "b", "b-", "b_"}, 2},
      {"repeated", {{"b", 1}, {"a", 0}, {"b", 2}, {"b", 3}}, {"a", "b"}, 3},
      {"repeated in order", {{"a", 0}, {"b", 1}, {"b", 7}}, {"a", "b"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextMap<int> map(c.entries);
    EXPECT_EQ(keys(map), c.keys);
    EXPECT_EQ(map.at("b"), c.value_of_b);
  }
}

TEST(TextMap, FindsWholeKeysOnly) {
  TextMap<int> map(Entries{{"plugin:a|b", 1}, {"plugin:a|bc", 2}, {"plugin:b|a", 3}});
  EXPECT_EQ(map.at("plugin:a|bc"), 2);
  // Prefixes, extensions, a shorter key, empty text, an absent key and a case change of an
  // existing key must all miss.
  for (std::string_view missing : {"plugin:a|", "plugin:a|bcd", "plugin:a", "", "plugin:c|a", "Plugin:a|b"}) {
    EXPECT_FALSE(map.contains(missing)) << missing;
    EXPECT_EQ(map.find(missing), map.end()) << missing;
  }
  EXPECT_THROW((void)map.at("plugin:a|"), std::out_of_range);
  EXPECT_TRUE(TextMap<int>().empty());
  EXPECT_FALSE(TextMap<int>().contains(""));
}

// Keys written into a block stay readable in every copy after the block's writer is gone.
TEST(TextMap, CopiesShareTheStorageOfTheirKeys) {
  TextMap<int> copy;
  {
    TextBlock block(16);
    std::string prefix = "plugin:";
    Entries entries = {{block.join({prefix, "b"}), 2}, {block.join({prefix, "a"}), 1}};
    TextMap<int> built(std::move(entries), block.storage());
    // The copy outlives both block and built, so the storage passed in through block.storage()
    // must stay alive through the copy.
    copy = built;
  }
  EXPECT_EQ(keys(copy), (std::vector<std::string_view>{"plugin:a", "plugin:b"}));
  EXPECT_EQ(copy.at("plugin:b"), 2);
}

TEST(TextBlock, RefusesTextsBeyondItsSize) {
  TextBlock block(5);
  // join uses 3 of the 5 bytes and claim takes 2 more, so nothing is left and a claim of 1 panics.
  EXPECT_EQ(block.join({"ab", "c"}), "abc");
  EXPECT_EQ(block.claim(2).size(), 2u);
  EXPECT_THROW(block.claim(1), Panic);
}

}  // namespace
}  // namespace fw
