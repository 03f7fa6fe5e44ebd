#include "config/context.hpp"
#include "framework/base/stdio.hpp"
#include "src/lib.hpp"

int main(int argc, char** argv) {
  // Before anything opens a file, so that none of them becomes a standard stream.
  if (!fw::open_missing_standard_streams()) return 101;
  return shell::process_entry(argc, argv, config::build_context);
}
