#pragma once
// Reads JSON text as the JSON library's SAX reader does (Json::sax_parse, strict, no comments),
// event for event and refusing what it refuses at the same point, but takes the plain runs of a
// text whole instead of a character at a time: a call's payload may be megabytes of one text.
//
// A handler has the SAX reader's events: null(), boolean(bool), number_integer(int64_t),
// number_unsigned(uint64_t), number_float(double, const std::string&), string(std::string&),
// key(std::string&), start_object(), end_object(), start_array(), end_array(), each returning false
// to stop, and parse_error(), called once when the text is not JSON. A handler may move the texts
// it is given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/json.hpp"
#include "framework/ipc/utf8.hpp"

namespace fw::ipc {

template <class Handler>
class JsonReader {
 public:
  JsonReader(std::string_view text, Handler& handler) : text_(text), handler_(handler) {}

  // Whether the whole text was read without the handler stopping it.
  bool read() {
    if (!skip_byte_order_mark()) return handler_.parse_error();
    while (true) {
      if (!open_value()) return false;
      // A value has ended: close the containers it ends, then go on to the next value.
      while (true) {
        skip_whitespace();
        if (open_.empty()) return at_end() || handler_.parse_error();
        const char c = peek();
        if (c == ',') {
          ++at_;
          if (open_.back() == '{' && !member_key()) return false;
          break;
        }
        if (c != (open_.back() == '{' ? '}' : ']')) return handler_.parse_error();
        ++at_;
        const bool object = open_.back() == '{';
        open_.pop_back();
        if (!(object ? handler_.end_object() : handler_.end_array())) return false;
      }
    }
  }

 private:
  // The input ends at its last byte or, as for the SAX reader, at a NUL where a token would begin.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool at_end() const { return peek() == '\0'; }
  unsigned char byte() const { return static_cast<unsigned char>(text_[at_]); }

  bool skip_byte_order_mark() {
    if (text_.empty() || byte() != 0xEF) return true;
    if (!text_.starts_with("\xEF\xBB\xBF")) return false;
    at_ = 3;
    return true;
  }

  void skip_whitespace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Reads a scalar whole, or the start of a container and of its first member; false when reading
  // stops.
  bool open_value() {
    while (true) {
      skip_whitespace();
      switch (peek()) {
        case '{':
          ++at_;
          if (!handler_.start_object()) return false;
          skip_whitespace();
          if (peek() == '}') {
            ++at_;
            return handler_.end_object();
          }
          if (!member_key()) return false;
          open_.push_back('{');
          continue;
        case '[':
          ++at_;
          if (!handler_.start_array()) return false;
          skip_whitespace();
          if (peek() == ']') {
            ++at_;
            return handler_.end_array();
          }
          open_.push_back('[');
          continue;
        case '"': return text_token() ? handler_.string(text_buffer_) : handler_.parse_error();
        case 't': return literal("true") ? handler_.boolean(true) : handler_.parse_error();
        case 'f': return literal("false") ? handler_.boolean(false) : handler_.parse_error();
        case 'n': return literal("null") ? handler_.null() : handler_.parse_error();
        default: return number();
      }
    }
  }

  // "key" and the colon after it.
  bool member_key() {
    skip_whitespace();
    if (peek() != '"' || !text_token()) return handler_.parse_error();
    if (!handler_.key(text_buffer_)) return false;
    skip_whitespace();
    if (peek() != ':') return handler_.parse_error();
    ++at_;
    return true;
  }

  bool literal(std::string_view word) {
    if (!text_.substr(at_).starts_with(word)) return false;
    at_ += word.size();
    return true;
  }

  // A quoted text into text_buffer_; false when it is not one.
  bool text_token() {
    ++at_;
    text_buffer_.clear();
    size_t run = at_;  // where the bytes not yet taken begin
    while (at_ < text_.size()) {
      const unsigned char c = byte();
      if (is_plain_ascii(c)) {
        ++at_;
      } else if (c >= 0x80) {
        const size_t length = utf8_sequence(text_, at_);
        if (!length) return false;
        at_ += length;
      } else if (c == '"') {
        text_buffer_.append(text_, run, at_ - run);
        ++at_;
        return true;
      } else if (c == '\\') {
        text_buffer_.append(text_, run, at_ - run);
        if (!escape()) return false;
        run = at_;
      } else {
        return false;  // a control character
      }
    }
    return false;
  }

  // The escape at a backslash, appended.
  bool escape() {
    ++at_;
    const char c = peek();
    ++at_;
    switch (c) {
      case '"': text_buffer_.push_back('"'); return true;
      case '\\': text_buffer_.push_back('\\'); return true;
      case '/': text_buffer_.push_back('/'); return true;
      case 'b': text_buffer_.push_back('\b'); return true;
      case 'f': text_buffer_.push_back('\f'); return true;
      case 'n': text_buffer_.push_back('\n'); return true;
      case 'r': text_buffer_.push_back('\r'); return true;
      case 't': text_buffer_.push_back('\t'); return true;
      case 'u': return code_point_escape();
      default: return false;
    }
  }

  // \uXXXX, or two of them for a surrogate pair.
  bool code_point_escape() {
    int32_t code = hex4();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!text_.substr(at_).starts_with("\\u")) return false;
      at_ += 2;
      const int32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(code);
    return true;
  }

  int32_t hex4() {
    if (text_.size() - at_ < 4) return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  void append_utf8(int32_t code) {
    auto put = [&](int32_t bits) { text_buffer_.push_back(static_cast<char>(bits)); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }

  size_t digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, the longest that the text holds.
  bool number() {
    const size_t start = at_;
    const bool negative = peek() == '-';
    if (negative) ++at_;
    const size_t whole = peek() == '0' ? (++at_, 1) : digits();
    if (!whole) return handler_.parse_error();
    bool integral = true;
    if (peek() == '.') {
      ++at_;
      if (!digits()) return handler_.parse_error();
      integral = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return handler_.parse_error();
      integral = false;
    }
    const std::string_view token = text_.substr(start, at_ - start);
    // Integers too short to overflow are read here; the rest as the JSON library reads them.
    if (integral && whole <= 18) {
      uint64_t value = 0;
      for (char c : token.substr(negative ? 1 : 0)) value = value * 10 + static_cast<uint64_t>(c - '0');
      return negative ? handler_.number_integer(-static_cast<int64_t>(value)) : handler_.number_unsigned(value);
    }
    return library_number(token);
  }

  bool library_number(std::string_view token) {
    const Json value = Json::parse(token, nullptr, false);
    if (value.is_number_unsigned()) return handler_.number_unsigned(value.get<uint64_t>());
    if (value.is_number_integer()) return handler_.number_integer(value.get<int64_t>());
    if (value.is_number_float()) return handler_.number_float(value.get<double>(), std::string(token));
    return handler_.parse_error();  // a number too large for a double
  }

  std::string_view text_;
  Handler& handler_;
  size_t at_ = 0;
  std::vector<char> open_;  // '{' or '[' for each container open around the value being read
  std::string text_buffer_;
};

template <class Handler>
bool read_json(std::string_view text, Handler& handler) {
  return JsonReader<Handler>(text, handler).read();
}

}  // namespace fw::ipc
