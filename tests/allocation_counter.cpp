// Counts the allocations that the code of a kernel test makes, for the
// tests that a kernel call allocates nothing. The C library's allocation
// calls of the test's own objects (the program's source and the runtime
// included) are wrapped at link time (-Wl,--wrap=...); operator new is
// replaced. The OpenMP runtime's own allocations (its threads and teams)
// are made inside its library and are not counted.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "kernel_test_support.h"

extern "C" {
void *__real_malloc(std::size_t bytes);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t bytes);
int __real_posix_memalign(void **block, std::size_t alignment, std::size_t bytes);
void *__real_aligned_alloc(std::size_t alignment, std::size_t bytes);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void *__wrap_malloc(std::size_t bytes) {
  count();
  return __real_malloc(bytes);
}
void *__wrap_calloc(std::size_t count_of, std::size_t size) {
  count();
  return __real_calloc(count_of, size);
}
void *__wrap_realloc(void *block, std::size_t bytes) {
  count();
  return __real_realloc(block, bytes);
}
int __wrap_posix_memalign(void **block, std::size_t alignment, std::size_t bytes) {
  count();
  return __real_posix_memalign(block, alignment, bytes);
}
void *__wrap_aligned_alloc(std::size_t alignment, std::size_t bytes) {
  count();
  return __real_aligned_alloc(alignment, bytes);
}
}

void *operator new(std::size_t bytes) {
  count();
  if (void *block = __real_malloc(bytes == 0 ? 1 : bytes)) return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }

namespace kernel_test {

long allocations_during(const std::function<void()> &body) {
  allocations.store(0);
  counting.store(true);
  body();
  counting.store(false);
  return allocations.load();
}

}  // namespace kernel_test
