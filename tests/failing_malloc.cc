// SPDX-License-Identifier: MIT
// Preloaded into a program, this makes the heap run out: the first
// FAILING_MALLOC_AFTER allocations are made, and every one after them
// fails, as when the system has no more memory to give.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t alignment, size_t n);
}

namespace {

// The program that this serves runs one thread.
long allowed = -2;  // not yet read
long made = 0;

bool Fails() {
  if (allowed == -2) {
    const char* text = std::getenv("FAILING_MALLOC_AFTER");
    allowed = text ? std::atol(text) : -1;
  }
  return allowed >= 0 && made++ >= allowed;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return Fails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t count, size_t n) {
  return Fails() ? nullptr : __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
  return Fails() ? nullptr : __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
  return Fails() ? nullptr : __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  return memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
  void* q = memalign(alignment, n);
  if (!q) return ENOMEM;
  *p = q;
  return 0;
}
}
