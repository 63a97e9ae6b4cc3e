// This process's resident memory, for the soak's samples: one function,
// one implementation per platform (resident_memory_posix.cpp,
// resident_memory_win.cpp).
#pragma once

#include <cstdint>

namespace deckhost {

// KiB of this process's memory held in RAM now; 0 when it cannot be told.
uint64_t resident_memory_kib();

}  // namespace deckhost
