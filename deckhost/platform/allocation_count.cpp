// The count of the module's heap allocations and the scopes that say whose
// code is running; the hooks that feed it are the platform's
// (posix/allocation_hooks.cpp, win/allocation_hooks.cpp).
#include "deckhost/platform/allocation_count.h"

namespace deckhost {
namespace {

// deckhost runs the module on one thread, as the host does, but other
// threads of deckhost (a live session's HTTP server) allocate meanwhile.
// On Linux the hooks see every thread's allocations, so whether module code
// runs is a thread's own; the executable's thread-local storage is static,
// and reading it neither allocates nor locks, as the hooks require. On
// Windows the hooks see only the module's own calls, and MinGW's
// thread-local storage allocates, so a plain static serves.
#ifdef _WIN32
bool in_module_code = false;
#else
thread_local bool in_module_code = false;
#endif
uint64_t allocations = 0;

}  // namespace

void allocation_hooks::note_allocation() {
    if (in_module_code) {
        ++allocations;
    }
}

uint64_t module_allocation_count() {
    return allocations;
}

bool module_code_running() {
    return in_module_code;
}

ModuleCallScope::ModuleCallScope() : previous_(in_module_code) {
    allocation_hooks::install();
    in_module_code = true;
}

ModuleCallScope::~ModuleCallScope() {
    in_module_code = previous_;
}

HostServiceScope::HostServiceScope() : previous_(in_module_code) {
    in_module_code = false;
}

HostServiceScope::~HostServiceScope() {
    in_module_code = previous_;
}

}  // namespace deckhost
