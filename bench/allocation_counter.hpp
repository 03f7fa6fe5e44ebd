#pragma once
// Counts heap allocations of the benchmark program; include it in exactly one file of a program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
inline std::atomic<size_t> allocations{0};
}  // namespace bench

// Out of line, so the compiler never pairs an inlined free() with an operator new it can see.
[[gnu::noinline]] void* operator new(size_t size) {
  bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
