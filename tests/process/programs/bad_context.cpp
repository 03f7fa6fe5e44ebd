#include <cstddef>
#include <new>
#include <string_view>

#include "config/context.hpp"
#include "framework/base/glob.hpp"
#include "framework/base/panic.hpp"
#include "src/lib.hpp"

namespace {

// A window-label pattern that does not compile, as a typo in a built-in literal would be.
fw::AppContext context_with_bad_pattern() {
  (void)fw::expect_ok(fw::GlobPattern::compile("main-["));
  return config::build_context();
}

// More memory than any machine has.
fw::AppContext context_out_of_memory() {
  void* block = ::operator new(std::size_t{1} << 62);
  ::operator delete(block);
  return config::build_context();
}

}  // namespace

int main(int argc, char** argv) {
  const bool out_of_memory = argc > 1 && std::string_view(argv[1]) == "out-of-memory";
  return shell::process_entry(argc, argv, out_of_memory ? context_out_of_memory : context_with_bad_pattern);
}
