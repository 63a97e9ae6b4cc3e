// The module's way to the host's panel services: the table whose address the
// host wrote into ImportTable before it initialised the module.
#pragma once

#include "module/host_interface.h"

#include "platform/export.h"

extern "C" DECK_EXPORT IMPORT_TABLE ImportTable;

inline PANELS* host_panels() { return ImportTable.panels; }
