#pragma once
// Writes JSON text byte for byte as Json::dump(-1, ' ', false, Json::error_handler_t::replace) does,
// but copies each text in runs instead of a character at a time: replies carry whole payloads back.
#include <string>

#include "framework/base/json.hpp"

namespace fw::ipc {

// Appends `value` to `out`. The result is valid UTF-8 without NUL bytes: bytes of a text that are
// not UTF-8 become U+FFFD, as the JSON writer replaces them.
void append_json(std::string& out, const Json& value);

}  // namespace fw::ipc
