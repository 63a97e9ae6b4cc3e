// The allocator hooks of the module's allocation count on Windows. The
// module's calls into other DLLs go through its import address table; for
// every allocator it imports (the C runtime's malloc family, the system's
// heap, local, global and virtual memory calls) the entry is pointed at a
// stand-in that counts and forwards to the function the loader had bound.
// Only the module's own calls are seen: deckhost's allocations, and those of
// the runtime on the module's behalf, go nowhere near its table. A module
// that imports no allocator, as the module must not, keeps its table as the
// loader wrote it. See allocation_count.h.
#include <windows.h>

#include <malloc.h>
#include <cstring>

#include "deckhost/platform/allocation_count.h"

namespace deckhost {

namespace {

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using AlignedMalloc = void*(__cdecl*)(size_t, size_t);
using AlignedRealloc = void*(__cdecl*)(void*, size_t, size_t);
using Strdup = char*(__cdecl*)(const char*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using LocalAllocFn = HLOCAL(WINAPI*)(UINT, SIZE_T);
using GlobalAllocFn = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using VirtualAllocFn = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);

// The function a stand-in forwards to, bound when a table is patched; the
// tag keeps apart functions of one type. One per name: every module copy
// imports it from the same DLL.
template <int Tag, typename Function>
struct Slot {
    static inline Function function = nullptr;
};

template <int Tag, typename Function, typename... Args>
auto forward_counted(Args... args) {
    allocation_hooks::note_allocation();
    return Slot<Tag, Function>::function(args...);
}

void* __cdecl counted_malloc(size_t size) {
    return forward_counted<0, Malloc>(size);
}
void* __cdecl counted_calloc(size_t count, size_t size) {
    return forward_counted<1, Calloc>(count, size);
}
void* __cdecl counted_realloc(void* block, size_t size) {
    return forward_counted<2, Realloc>(block, size);
}
void* __cdecl counted_aligned_malloc(size_t size, size_t alignment) {
    return forward_counted<3, AlignedMalloc>(size, alignment);
}
void* __cdecl counted_aligned_realloc(void* block, size_t size, size_t alignment) {
    return forward_counted<4, AlignedRealloc>(block, size, alignment);
}
char* __cdecl counted_strdup(const char* text) {
    return forward_counted<5, Strdup>(text);
}
LPVOID WINAPI counted_heap_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
    return forward_counted<6, HeapAllocFn>(heap, flags, size);
}
LPVOID WINAPI counted_heap_realloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    return forward_counted<7, HeapReAllocFn>(heap, flags, block, size);
}
HLOCAL WINAPI counted_local_alloc(UINT flags, SIZE_T size) {
    return forward_counted<8, LocalAllocFn>(flags, size);
}
HGLOBAL WINAPI counted_global_alloc(UINT flags, SIZE_T size) {
    return forward_counted<9, GlobalAllocFn>(flags, size);
}
LPVOID WINAPI counted_virtual_alloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    return forward_counted<10, VirtualAllocFn>(address, size, type, protect);
}

struct Hook {
    const char* name;
    void* stand_in;
    void** original;
};

template <int Tag, typename Function>
Hook hook(const char* name, Function stand_in) {
    return {name, reinterpret_cast<void*>(stand_in),
            reinterpret_cast<void**>(&Slot<Tag, Function>::function)};
}

const Hook* find_hook(const char* name) {
    static const Hook hooks[] = {
        hook<0, Malloc>("malloc", counted_malloc),
        hook<1, Calloc>("calloc", counted_calloc),
        hook<2, Realloc>("realloc", counted_realloc),
        hook<3, AlignedMalloc>("_aligned_malloc", counted_aligned_malloc),
        hook<4, AlignedRealloc>("_aligned_realloc", counted_aligned_realloc),
        hook<5, Strdup>("_strdup", counted_strdup),
        hook<5, Strdup>("strdup", counted_strdup),
        hook<6, HeapAllocFn>("HeapAlloc", counted_heap_alloc),
        hook<7, HeapReAllocFn>("HeapReAlloc", counted_heap_realloc),
        hook<8, LocalAllocFn>("LocalAlloc", counted_local_alloc),
        hook<9, GlobalAllocFn>("GlobalAlloc", counted_global_alloc),
        hook<10, VirtualAllocFn>("VirtualAlloc", counted_virtual_alloc),
    };
    for (const Hook& entry : hooks) {
        if (std::strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void point_entry_at(ULONG_PTR* entry, void* function) {
    DWORD previous = 0;
    if (VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous)) {
        *entry = reinterpret_cast<ULONG_PTR>(function);
        VirtualProtect(entry, sizeof *entry, previous, &previous);
    }
}

}  // namespace

// The loader's hooks are per library; nothing to install process-wide.
void allocation_hooks::install() {}

void count_allocations_of(void* library) {
    auto* base = static_cast<BYTE*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0 || imports.Size == 0) {
        return;
    }
    for (auto* dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        // The names, where the linker kept a separate list of them; the
        // bound table itself otherwise (then it held the names before binding).
        const DWORD names_at =
            dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names_at);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const Hook* found = find_hook(reinterpret_cast<const char*>(by_name->Name));
            if (found == nullptr) {
                continue;
            }
            auto* entry = reinterpret_cast<ULONG_PTR*>(&entries->u1.Function);
            if (*entry == reinterpret_cast<ULONG_PTR>(found->stand_in)) {
                continue;
            }
            *found->original = reinterpret_cast<void*>(*entry);
            point_entry_at(entry, found->stand_in);
        }
    }
}

}  // namespace deckhost
