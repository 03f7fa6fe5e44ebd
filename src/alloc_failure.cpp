// Exhausted memory is fatal everywhere: every form of the global operator new writes one line and
// ends the process at once with std::abort(), our Linux form of a fail-fast exit (nothing unwinds,
// no handler runs). Linked into each executable, so it replaces the library's operators.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  char line[64] = "memory allocation of ";
  std::size_t len = sizeof("memory allocation of ") - 1;
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size);
  while (n) line[len++] = digits[--n];
  for (const char* s = " bytes failed\n"; *s; ++s) line[len++] = *s;
  // One write, no allocation: the line is all there is to say.
  ssize_t ignored = ::write(STDERR_FILENO, line, len);
  (void)ignored;
  std::abort();
}

void* allocate(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (!p) allocation_failed(size);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  auto a = static_cast<std::size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
  if (::posix_memalign(&p, a, size ? size : 1) != 0) allocation_failed(size);
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
