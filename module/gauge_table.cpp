// The four gauges as the host sees them: their headers and static-image
// elements, their element-list routines and callbacks, and the Linkage record
// that lists them for the panel configuration to place by name.
//
// Each gauge's element-list routines hand the host that gauge's own element,
// so every element's bitmap is among the library's resources.
#include "module/gauge_callback.h"
#include "module/gauge_logic.h"
#include "module/host_services.h"
#include "module/module_lifecycle.h"
#include "module/win32/export.h"

namespace {

// The slot number ties each gauge's records together: it indexes the element, list and header
// arrays and is the template argument of the element routines. Those arrays are filled by
// position, so their rows must stay in this enumeration's order. From Linkage the host reaches a
// header; its element routines forward to the panel services with the gauge's own element, while
// its callback goes through gauge_dispatch to the gauge's logic.
enum gauge_slot { SURGONFLAGE, VIDEVITE, ACCELERATION_CONTROL, REGLAGE_CARBURANT };

constexpr uint32_t GAUGE_HEADER_VERSION = 800;
constexpr uint32_t GAUGE_DEFAULT_WIDTH_MM = 100;
constexpr uint32_t ELEMENT_IMAGE_FLAGS = 1;
constexpr int32_t ELEMENT_POSITION_X = 9;

// Declared ahead of its definition because the references form a ring: an element points to its
// header, the header to its list entry, and that entry back to the element. All are static
// addresses, so no run-time initialisation order is involved.
extern GAUGEHDR gauge_headers[GAUGE_TABLE_SIZE];

// The second value in each row is the resource id of the bitmap. The array is not const because
// the host keeps its working storage inside each element; that storage starts zeroed.
ELEMENT_HEADER gauge_elements[GAUGE_TABLE_SIZE] = {
    {ELEMENT_TYPE_STATIC_IMAGE, 1800, ELEMENT_POSITION_X, 0, 0, 0, 0, 0,
     &gauge_headers[SURGONFLAGE], nullptr, nullptr, nullptr, ELEMENT_IMAGE_FLAGS, 0, 0, {}},
    {ELEMENT_TYPE_STATIC_IMAGE, 1900, ELEMENT_POSITION_X, 0, 0, 0, 0, 0,
     &gauge_headers[VIDEVITE], nullptr, nullptr, nullptr, ELEMENT_IMAGE_FLAGS, 0, 0, {}},
    {ELEMENT_TYPE_STATIC_IMAGE, 1910, ELEMENT_POSITION_X, 0, 0, 0, 0, 0,
     &gauge_headers[ACCELERATION_CONTROL], nullptr, nullptr, nullptr, ELEMENT_IMAGE_FLAGS, 0, 0,
     {}},
    {ELEMENT_TYPE_STATIC_IMAGE, 1920, ELEMENT_POSITION_X, 0, 0, 0, 0, 0,
     &gauge_headers[REGLAGE_CARBURANT], nullptr, nullptr, nullptr, ELEMENT_IMAGE_FLAGS, 0, 0,
     {}},
};

// Each gauge's element list: a single element pointer, with no null entry.
ELEMENT_HEADER* gauge_element_lists[GAUGE_TABLE_SIZE] = {
    &gauge_elements[SURGONFLAGE],
    &gauge_elements[VIDEVITE],
    &gauge_elements[ACCELERATION_CONTROL],
    &gauge_elements[REGLAGE_CARBURANT],
};

// The seven element-list routines of gauge G, each one forwarding call.
template <int G>
void DECK_HOST_CALL element_query() {
    // ELEMENT_ROUTINE carries no argument that tells the gauges apart, so the slot is fixed at
    // compile time and each gauge gets its own instantiation. The services table is fetched on
    // every call, so the host must have filled ImportTable before any of these routines runs.
    host_panels()->element_list_query(&gauge_elements[G]);
}
template <int G>
void DECK_HOST_CALL element_install(void* module_handle) {
    host_panels()->element_list_install(&gauge_elements[G], module_handle);
}
template <int G>
void DECK_HOST_CALL element_initialize() {
    host_panels()->element_list_initialize(&gauge_elements[G]);
}
template <int G>
void DECK_HOST_CALL element_update() {
    host_panels()->element_list_update(&gauge_elements[G]);
}
template <int G>
void DECK_HOST_CALL element_generate(uint32_t phase) {
    host_panels()->element_list_generate(&gauge_elements[G], phase);
}
template <int G>
void DECK_HOST_CALL element_plot() {
    host_panels()->element_list_plot(&gauge_elements[G]);
}
template <int G>
void DECK_HOST_CALL element_kill() {
    // The services table has an erase entry between plot and kill, but a gauge header has no field
    // for it, hence seven routines for eight element services.
    host_panels()->element_list_kill(&gauge_elements[G]);
}

// The logic is bound as a template argument, so the header passed by the host is not needed to
// find it. This works because the logic objects are declared extern and so have static addresses
// with external linkage.
template <const gauge_logic& LOGIC>
void DECK_HOST_CALL gauge_callback(GAUGEHDR*, int32_t service_id, uint32_t) {
    gauge_dispatch(LOGIC, service_id);
}

// Values follow the field order of GAUGEHDR. The slot selects the list and the element routines,
// the logic only the callback, and the compiler does not check that the two belong to the same
// gauge.
#define DECK_GAUGE_HEADER(slot, name, logic)                                                  \
    {GAUGE_HEADER_VERSION,                                                                    \
     name,                                                                                    \
     &gauge_element_lists[slot],                                                              \
     element_query<slot>,                                                                     \
     element_install<slot>,                                                                   \
     element_initialize<slot>,                                                                \
     element_update<slot>,                                                                    \
     element_generate<slot>,                                                                  \
     element_plot<slot>,                                                                      \
     element_kill<slot>,                                                                      \
     GAUGE_DEFAULT_WIDTH_MM,                                                                  \
     0,                                                                                       \
     0,                                                                                       \
     0,                                                                                       \
     0.0,                                                                                     \
     0.0,                                                                                     \
     nullptr,                                                                                 \
     gauge_callback<logic>,                                                                   \
     0,                                                                                       \
     nullptr,                                                                                 \
     nullptr,                                                                                 \
     {}}

// Each row's slot must equal its position. ACCELERATION_CONTROL is 2, so row 2 leads to list entry
// 2 and element 2, which points back to header 2.
GAUGEHDR gauge_headers[GAUGE_TABLE_SIZE] = {
    DECK_GAUGE_HEADER(SURGONFLAGE, "SurGonflage", launch_bar_attitude_logic),
    DECK_GAUGE_HEADER(VIDEVITE, "VideVite", fuel_dump_logic),
    DECK_GAUGE_HEADER(ACCELERATION_CONTROL, "AccelerationControl", acceleration_control_logic),
    DECK_GAUGE_HEADER(REGLAGE_CARBURANT, "ReglageCarburant", tank_level_setting_logic),
};

constexpr uint32_t MODULE_ID = 0x13;
constexpr uint32_t MODULE_VERSION = 0x900;

}  // namespace

extern "C" {
// C linkage keeps the exported name unmangled. The table holds GAUGE_TABLE_SIZE + 1 = 5 pointers,
// the last one null to end it. Another gauge needs a larger GAUGE_TABLE_SIZE, which also changes
// the record's asserted x86 size of 24 + 5 * 4 = 44 bytes.
DECK_EXPORT GAUGESLINKAGE Linkage = {
    MODULE_ID,
    module_init,
    module_deinit,
    0,
    0,
    MODULE_VERSION,
    {&gauge_headers[SURGONFLAGE], &gauge_headers[VIDEVITE], &gauge_headers[ACCELERATION_CONTROL],
     &gauge_headers[REGLAGE_CARBURANT], nullptr},
};
}
