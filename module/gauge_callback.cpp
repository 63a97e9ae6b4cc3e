// Gauge callback frame: services 14, 6 and 15 go to the gauge's logic; every
// other service the host sends is ignored.
#include "module/gauge_callback.h"

#include "module/host_interface.h"

void gauge_dispatch(const gauge_logic& logic, int32_t service_id) {
    switch (service_id) {
        case PANEL_SERVICE_CONNECT_TO_WINDOW:
            logic.connect();
            break;
        case PANEL_SERVICE_PRE_UPDATE:
            logic.pre_update();
            break;
        case PANEL_SERVICE_DISCONNECT:
            logic.disconnect();
            break;
        default:
            break;
    }
}
