# selvarin_embed(TARGET <lib> SYMBOL <name> FILE <path>): compiles the bytes of FILE into <lib> as
#   extern const unsigned char <name>[]; extern const std::size_t <name>_size;
# declared in the header <name>.hpp in the generated include folder.
function(selvarin_embed)
  cmake_parse_arguments(E "" "TARGET;SYMBOL;FILE" "" ${ARGN})
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(cpp ${out_dir}/${E_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${cpp} ${out_dir}/${E_SYMBOL}.hpp
    COMMAND ${CMAKE_COMMAND} -DIN=${E_FILE} -DOUT_DIR=${out_dir} -DSYMBOL=${E_SYMBOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${E_FILE} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${E_FILE}")
  target_sources(${E_TARGET} PRIVATE ${cpp})
  target_include_directories(${E_TARGET} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
