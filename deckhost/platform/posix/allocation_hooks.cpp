// The allocator hooks of the module's allocation count on Linux. Linking
// this file into a program replaces the C library's malloc family for the
// whole process, the module library included; the replacements count and
// forward. Under AddressSanitizer the sanitizer's hooks do the counting
// instead. See allocation_count.h.
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstddef>

#include "deckhost/platform/allocation_count.h"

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

#if defined(DECKHOST_SANITIZER_HOOKS)
namespace {
void on_sanitizer_malloc(const volatile void*, size_t) {
    allocation_hooks::note_allocation();
}
void on_sanitizer_free(const volatile void*) {}
}  // namespace

// The sanitizer takes a handful of hook pairs per process; install ours once.
void allocation_hooks::install() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(on_sanitizer_malloc, on_sanitizer_free) != 0;
    (void)installed;
}
#else
// The replacements below are in place from the start.
void allocation_hooks::install() {}
#endif

// The replacements serve the whole process, so every library is counted.
void count_allocations_of(void*) {}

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
    deckhost::allocation_hooks::note_allocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    deckhost::allocation_hooks::note_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    deckhost::allocation_hooks::note_allocation();
    return __libc_realloc(block, size);
}

void free(void* block) noexcept {
    __libc_free(block);
}

// The aligned allocations, so that no way into the heap goes uncounted.
void* memalign(size_t alignment, size_t size) noexcept {
    deckhost::allocation_hooks::note_allocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    deckhost::allocation_hooks::note_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    deckhost::allocation_hooks::note_allocation();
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
