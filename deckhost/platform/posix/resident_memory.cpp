// Resident memory on Linux: the second field of /proc/self/statm, in pages.
#include <unistd.h>

#include <fstream>

#include "deckhost/platform/resident_memory.h"

namespace deckhost {

uint64_t resident_memory_kib() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(statm >> size >> resident)) {
        return 0;
    }
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace deckhost
