#include "config/context.hpp"
#include "src/lib.hpp"

int main(int argc, char** argv) { return shell::process_entry(argc, argv, config::build_context); }
