# Script mode: writes OUT_DIR/SYMBOL.cpp and OUT_DIR/SYMBOL.hpp holding the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/${SYMBOL}.hpp
  "#pragma once\n#include <cstddef>\n#include <string_view>\n"
  "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n"
  "inline std::string_view ${SYMBOL}_view() {\n"
  "  return {reinterpret_cast<const char*>(${SYMBOL}), ${SYMBOL}_size};\n}\n")
file(WRITE ${OUT_DIR}/${SYMBOL}.cpp
  "#include \"${SYMBOL}.hpp\"\nalignas(16) const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n")
