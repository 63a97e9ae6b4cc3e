// Resident memory on Windows: the process's working set.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "deckhost/platform/resident_memory.h"

namespace deckhost {

uint64_t resident_memory_kib() {
    PROCESS_MEMORY_COUNTERS counters = {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return counters.WorkingSetSize / 1024;
}

}  // namespace deckhost
