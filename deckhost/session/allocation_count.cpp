// The allocator hooks behind module_allocation_count(). Linking this file
// into a program replaces the C library's malloc family for the whole
// process, the module library included; the replacements count and forward.
// Under AddressSanitizer the sanitizer's hooks do the counting instead.
#include "deckhost/session/allocation_count.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define DECKHOST_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECKHOST_SANITIZER_HOOKS 1
#endif
#endif

#if defined(DECKHOST_SANITIZER_HOOKS)
// The sanitizer runtime's allocation hooks (its allocator_interface.h, which
// not every compiler installation ships).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace deckhost {
namespace {

// deckhost runs the module on one thread, as the host does. Plain statics:
// the hooks must not allocate or take locks to read them.
bool in_module_code = false;
uint64_t allocations = 0;

inline void note_allocation() {
    if (in_module_code) {
        ++allocations;
    }
}

#if defined(DECKHOST_SANITIZER_HOOKS)
void on_sanitizer_malloc(const volatile void*, size_t) {
    note_allocation();
}
void on_sanitizer_free(const volatile void*) {}

// The sanitizer takes a handful of hook pairs per process; install ours once.
void install_hooks() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(on_sanitizer_malloc, on_sanitizer_free) != 0;
    (void)installed;
}
#else
void install_hooks() {}
#endif

}  // namespace

uint64_t module_allocation_count() {
    return allocations;
}

bool module_code_running() {
    return in_module_code;
}

ModuleCallScope::ModuleCallScope() : previous_(in_module_code) {
    install_hooks();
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

#if !defined(DECKHOST_SANITIZER_HOOKS)
// The C library's own entry points, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void __libc_free(void* block) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;

void* malloc(size_t size) noexcept {
    deckhost::note_allocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    deckhost::note_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    deckhost::note_allocation();
    return __libc_realloc(block, size);
}

void free(void* block) noexcept {
    __libc_free(block);
}

// The aligned allocations, so that no way into the heap goes uncounted.
void* memalign(size_t alignment, size_t size) noexcept {
    deckhost::note_allocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    deckhost::note_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    deckhost::note_allocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* allocated = __libc_memalign(alignment, size);
    if (allocated == nullptr) {
        return ENOMEM;
    }
    *block = allocated;
    return 0;
}
}
#endif
