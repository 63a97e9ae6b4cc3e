// Marks the two records the host looks up by name. On Windows the export
// list (module/deckgauge.def) decides what the DLL exports, with fixed
// ordinals; on Linux the library is built with hidden visibility and these
// two symbols are the only ones made visible.
#pragma once

#if defined(_WIN32)
#define DECK_EXPORT
#else
#define DECK_EXPORT __attribute__((visibility("default")))
#endif
