// SPDX-License-Identifier: MIT
// quillvane is built without exceptions. Nothing in it catches one, and
// what it takes to throw them (the unwinder, the personality routine, the
// exception classes) was half the binary's code, which every run maps. So
// what would throw ends the run here instead, with a message and a status
// of its own, never with a report: the C++ library's allocation functions,
// and its internal helpers that throw (std::__throw_*, the whole set that
// one member of the static library defines, so that the member is never
// pulled in beside these).
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "run/fatal_message.h"
#include "run/run_sequence.h"

namespace {

constexpr char kTitle[] = "Mp3 Error: 120";
static_assert(kRunFailed == 120, "the title names the status");

[[noreturn]] void OutOfMemory() {
  ShowFatalMessage("Out of Memory", kTitle, kRunFailed);
}

// A check inside the library failed; `what` is its own text, such as
// "basic_string::_M_create".
[[noreturn]] void LibraryCheck(const char* what) {
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, "Internal Error: %s", what);
  ShowFatalMessage(prompt, kTitle, kRunFailed);
}

void* Allocate(size_t n) {
  // malloc(0) may give nullptr, but new must give an object.
  return std::malloc(n ? n : 1);
}

// Over-aligned objects: the block from malloc, and the pointer to free it
// by just before the aligned address. Portable, where aligned_alloc is not.
void* AllocateAligned(size_t n, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align < alignof(void*)) align = alignof(void*);
  if (n > SIZE_MAX - align - sizeof(void*)) return nullptr;
  void* block = std::malloc(n + align + sizeof(void*));
  if (!block) return nullptr;
  uintptr_t at =
      (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + align - 1) &
      ~(uintptr_t{align} - 1);
  reinterpret_cast<void**>(at)[-1] = block;
  return reinterpret_cast<void*>(at);
}

void FreeAligned(void* p) {
  if (p) std::free(static_cast<void**>(p)[-1]);
}

void* OrEnd(void* p) {
  if (!p) OutOfMemory();
  return p;
}

}  // namespace

void* operator new(size_t n) { return OrEnd(Allocate(n)); }
void* operator new[](size_t n) { return OrEnd(Allocate(n)); }
void* operator new(size_t n, std::align_val_t a) {
  return OrEnd(AllocateAligned(n, a));
}
void* operator new[](size_t n, std::align_val_t a) {
  return OrEnd(AllocateAligned(n, a));
}
// The forms that promise nullptr on failure keep that promise: their
// callers look.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new(size_t n, std::align_val_t a,
                   const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a,
                     const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
// Each delete matches its new here, whatever another part of the build
// (a sanitizer's runtime, say) brings for the forms left out.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  FreeAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  FreeAligned(p);
}
void operator delete(void* p, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  FreeAligned(p);
}

void std::__throw_bad_alloc() { OutOfMemory(); }
void std::__throw_bad_array_new_length() { OutOfMemory(); }
void std::__throw_bad_cast() { LibraryCheck("bad cast"); }
void std::__throw_bad_typeid() { LibraryCheck("bad typeid"); }
void std::__throw_bad_exception() { LibraryCheck("bad exception"); }
void std::__throw_bad_function_call() { LibraryCheck("bad function call"); }
void std::__throw_logic_error(const char* what) { LibraryCheck(what); }
void std::__throw_domain_error(const char* what) { LibraryCheck(what); }
void std::__throw_invalid_argument(const char* what) { LibraryCheck(what); }
void std::__throw_length_error(const char* what) { LibraryCheck(what); }
void std::__throw_out_of_range(const char* what) { LibraryCheck(what); }
void std::__throw_runtime_error(const char* what) { LibraryCheck(what); }
void std::__throw_range_error(const char* what) { LibraryCheck(what); }
void std::__throw_overflow_error(const char* what) { LibraryCheck(what); }
void std::__throw_underflow_error(const char* what) { LibraryCheck(what); }
void std::__throw_out_of_range_fmt(const char* format, ...) {
  char what[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  LibraryCheck(what);
}
