#pragma once
// A map from text keys to values kept as one vector sorted by the keys' bytes: built once, then
// only read. Keys are views; the texts they (and the values) refer to are constant, or held by the
// map's storage block, which its copies share.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/panic.hpp"

namespace fw {

// Texts made once, written one after another into one allocation whose size is known beforehand.
class TextBlock {
 public:
  explicit TextBlock(size_t bytes) : block_(std::make_shared<char[]>(bytes)), free_(block_.get(), bytes) {}

  // The next `bytes` of the block, for one text.
  std::span<char> claim(size_t bytes) {
    if (bytes > free_.size()) panic("a text block was sized too small");
    auto text = free_.first(bytes);
    free_ = free_.subspan(bytes);
    return text;
  }
  // The pieces as one text.
  std::string_view join(std::initializer_list<std::string_view> pieces) {
    size_t bytes = 0;
    for (auto piece : pieces) bytes += piece.size();
    auto text = claim(bytes);
    char* next = text.data();
    for (auto piece : pieces) next = std::copy(piece.begin(), piece.end(), next);
    return {text.data(), text.size()};
  }
  // What keeps the texts alive.
  std::shared_ptr<const void> storage() const { return block_; }

 private:
  std::shared_ptr<char[]> block_;
  std::span<char> free_;
};

template <class V>
class TextMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  TextMap() = default;
  // Entries in any order; of equal keys the last one stays.
  explicit TextMap(std::vector<value_type> entries, std::shared_ptr<const void> storage = {})
      : entries_(std::move(entries)), storage_(std::move(storage)) {
    // Tables are mostly written in key order: then there is nothing to sort or drop.
    if (std::adjacent_find(entries_.begin(), entries_.end(), not_before) == entries_.end()) return;
    // The order is sorted apart, then each entry moves once into its place.
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return entries_[a].first < entries_[b].first; });
    std::vector<value_type> sorted;
    sorted.reserve(entries_.size());
    for (size_t at : order) {
      if (!sorted.empty() && sorted.back().first == entries_[at].first) sorted.pop_back();
      sorted.push_back(std::move(entries_[at]));
    }
    entries_ = std::move(sorted);
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(std::string_view key) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const value_type& entry, std::string_view k) { return entry.first < k; });
    return at != entries_.end() && at->first == key ? at : entries_.end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  const V& at(std::string_view key) const {
    auto entry = find(key);
    if (entry == end()) throw std::out_of_range("no entry for the key");
    return entry->second;
  }

  bool operator==(const TextMap& other) const { return entries_ == other.entries_; }

 private:
  static bool not_before(const value_type& a, const value_type& b) { return !(a.first < b.first); }

  std::vector<value_type> entries_;
  std::shared_ptr<const void> storage_;
};

}  // namespace fw
