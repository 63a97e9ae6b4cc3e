// The count of the module's heap allocations and the scopes that say whose
// code is running; the hooks that feed it are the platform's
// (posix/allocation_hooks.cpp, win/allocation_hooks.cpp).
#include "deckhost/platform/allocation_count.h"

namespace deckhost {
namespace {

// deckhost runs the module on one thread, as the host does. Plain statics:
// the hooks must not allocate or take locks to read them.
bool in_module_code = false;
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
