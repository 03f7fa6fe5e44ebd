#include "framework/ipc/json_writer.hpp"

#include <cstdio>
#include <optional>
#include <string_view>

#include "framework/ipc/utf8.hpp"

namespace fw::ipc {
namespace {

using Serializer = nlohmann::detail::serializer<Json>;

// The escape the JSON writer uses for a character below U+0020, a quote or a backslash.
void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
  }
}

// The text quoted, its plain runs copied whole. False, with `out` as it was, when it is not UTF-8.
bool append_utf8_text(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out.push_back('"');
  size_t run = 0;  // where the bytes not yet copied begin
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_plain_ascii(c)) {
      ++i;
    } else if (c >= 0x80) {
      const size_t length = utf8_sequence(text, i);
      if (!length) {
        out.resize(start);
        return false;
      }
      i += length;
    } else {
      out.append(text, run, i - run);
      append_escape(out, c);
      run = ++i;
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
  return true;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::string: return text(v.get_ref<const std::string&>());
      case Json::value_t::object: {
        out_.push_back('{');
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it != v.begin()) out_.push_back(',');
          text(it.key());
          out_.push_back(':');
          value(it.value());
        }
        out_.push_back('}');
        return;
      }
      case Json::value_t::array: {
        out_.push_back('[');
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it != v.begin()) out_.push_back(',');
          value(*it);
        }
        out_.push_back(']');
        return;
      }
      default: return serializer().dump(v, false, false, 0);
    }
  }

 private:
  // Texts that are not UTF-8 go to the JSON writer, which replaces what is not.
  void text(const std::string& s) {
    if (!append_utf8_text(out_, s)) serializer().dump(Json(s), false, false, 0);
  }

  // Numbers and the rest are the JSON writer's own; it writes straight into `out`.
  Serializer& serializer() {
    if (!serializer_) serializer_.emplace(nlohmann::detail::output_adapter<char>(out_), ' ', Json::error_handler_t::replace);
    return *serializer_;
  }

  std::string& out_;
  std::optional<Serializer> serializer_;
};

}  // namespace

void append_json(std::string& out, const Json& value) { Writer(out).value(value); }

}  // namespace fw::ipc
