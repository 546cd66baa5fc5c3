// SPDX-License-Identifier: MIT
// The handler std::terminate calls, in place of libstdc++'s own. That one
// names the type of the exception that ended the program in C++ terms, and
// links in the whole demangler for it: some 50 KB of code that every run of
// a program with the runtime linked in maps and pays for. This one says the
// same, with the type's name as the compiler writes it (St9bad_alloc for
// std::bad_alloc).
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

void __gnu_cxx::__verbose_terminate_handler() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n",
               type->name());
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "  what():  %s\n", e.what());
  } catch (...) {
  }
  std::abort();
}
