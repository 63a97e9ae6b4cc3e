// Counting the heap allocations that the module's own code makes. The module
// promises to allocate nothing; deckhost checks that promise at run time.
//
// Every call from the host into the module runs inside a ModuleCallScope and
// every panel service the module calls runs inside a HostServiceScope. The
// innermost scope decides: an allocation counts while module code runs, not
// while a host service that module code called is running on its behalf.
//
// The count itself comes from allocator hooks in allocation_count.cpp:
// replacements of the malloc family (malloc, calloc, realloc, free and the
// aligned allocations) that forward to the C library in ordinary builds, and the sanitizer's
// allocation hooks under AddressSanitizer, which owns the allocator there.
#pragma once

#include <cstdint>

namespace deckhost {

// Allocations counted since the process started.
uint64_t module_allocation_count();

// Whether module code is running right now (for tests of the scopes).
bool module_code_running();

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

}  // namespace deckhost
