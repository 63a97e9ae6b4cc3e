// Counting the heap allocations that the module's own code makes. The module
// promises to allocate nothing; deckhost checks that promise at run time.
//
// Every call from the host into the module runs inside a ModuleCallScope and
// every panel service the module calls runs inside a HostServiceScope. The
// innermost scope decides: an allocation counts while module code runs, not
// while a host service that module code called is running on its behalf.
//
// The count itself comes from each platform's allocator hooks:
//   posix/allocation_hooks.cpp: replacements of the malloc family for the
//       whole process (malloc, calloc, realloc, free and the aligned
//       allocations) that forward to the C library, or the sanitizer's hooks
//       under AddressSanitizer, which owns the allocator there;
//   win/allocation_hooks.cpp: the loaded module's import address table, its
//       entries for the C runtime's and the system's allocators pointed at
//       counting stand-ins, so that only the module's own calls are seen.
#pragma once

#include <cstdint>

namespace deckhost {

// Allocations counted since the process started.
uint64_t module_allocation_count();

// Whether module code is running right now (for tests of the scopes).
bool module_code_running();

// Makes the allocations of a library just loaded countable, where the
// platform's hooks work per library (Windows); elsewhere nothing to do.
// `library` is the platform's handle of the loaded library.
void count_allocations_of(void* library);

class ModuleCallScope {
  public:
    ModuleCallScope();
    ~ModuleCallScope();
    ModuleCallScope(const ModuleCallScope&) = delete;
    ModuleCallScope& operator=(const ModuleCallScope&) = delete;

  private:
    bool previous_;
};

class HostServiceScope {
  public:
    HostServiceScope();
    ~HostServiceScope();
    HostServiceScope(const HostServiceScope&) = delete;
    HostServiceScope& operator=(const HostServiceScope&) = delete;

  private:
    bool previous_;
};

namespace allocation_hooks {
// For the platform's hooks: counts one allocation if module code is running.
void note_allocation();
// Installs the platform's process-wide hooks, once; called by the first
// ModuleCallScope.
void install();
}  // namespace allocation_hooks

}  // namespace deckhost
