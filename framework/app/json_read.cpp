/*
 * Builds the error texts that JSON readers report: describe_json names a value's kind, quoting
 * scalars, invalid_type and missing_field wrap it into messages, and in_field prefixes the key, so
 * nested failures read as a path.
 */
#include "framework/app/json_read.hpp"

namespace fw {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump keeps the quotes, so "x" reads as string "x".
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // These kinds have no description and fall through to "unexpected value".
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "unexpected value";
}

Error invalid_type(const Json& found, std::string_view expected) {
  return error("invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) { return error("missing field `" + std::string(key) + "`"); }

// Nesting builds the path: in_field("a", in_field("b", missing_field("c"))) gives "`a`: `b`:
// missing field `c`".
Error in_field(std::string_view key, const Error& e) { return error("`" + std::string(key) + "`: " + e.message); }

}  // namespace fw
