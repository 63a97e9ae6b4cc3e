// The gauges' shared offset-server connection and its mirror, OffsetLink.
//
// The host may run other gauges while the server holds a block, so an open
// can see the connection change under it: another gauge may leave (closing
// the connection) or arrive (finding a handshake in progress). OffsetLink
// then tells what stands when the outermost call returns: whoever changed
// the connection last has already written it, and an open that was
// overtaken leaves it alone.
#include "gauges/gauge_connection.h"

#include "module/host_services.h"
#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"

static int32_t offset_link_id;        // OffsetLink, registered by each gauge that connects
static bool offset_link_registered;   // no disconnection writes it before a connection has
static uint32_t connection_closings;  // disconnections so far, to notice one during an open

static void mirror_offset_link(uint32_t code) {
    host_panels()->set_named_variable_value(offset_link_id, static_cast<double>(code));
}

void gauge_open_connection(uint32_t* result, uint8_t (&block)[GAUGE_BLOCK_SIZE]) {
    const uint32_t closings_before = connection_closings;
    offset_open(SIM_ID_DEFAULT, result, block, GAUGE_BLOCK_SIZE);
    if (*result == OFFSET_ERR_WRONG_SIM) {
        offset_open(SIM_ID_DEFAULT, result, block, GAUGE_BLOCK_SIZE);
    }
    offset_link_id = host_panels()->register_named_variable("OffsetLink");
    offset_link_registered = true;
    if (offset_is_open()) {
        mirror_offset_link(OFFSET_LINK_OPEN);  // opened here, or joined
    } else if (*result == OFFSET_ERR_ALREADY_OPEN) {
        // Another gauge's handshake is with the server: its open reports.
    } else if (connection_closings != closings_before) {
        // A gauge left while this open waited on the server; the closing
        // it reported stands.
    } else {
        mirror_offset_link(*result);
    }
}

void gauge_close_connection() {
    offset_close();
    ++connection_closings;
    if (offset_link_registered) {
        mirror_offset_link(OFFSET_ERR_NOT_OPEN);
    }
}
