// The import table the host reads at load: the panel services are imported,
// and the host fills in the address of its table before module_init.
#include "module/host_services.h"

extern "C" {
DECK_EXPORT IMPORT_TABLE ImportTable = {PANELS_COMPONENT_ID, nullptr, 0, 0};
}
