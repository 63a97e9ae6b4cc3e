// The panel host's side of the gauge-module interface, as this module uses it:
// the linkage and import records the host reads, the gauge header and its
// static-image element, the panel-services table, the module-variable record
// and the service ids of gauge callbacks.
//
// These declarations are our own, written from what the module needs. The
// module and deckhost both include this header, so the two sides can never
// disagree about a layout. Every routine that crosses the boundary, in either
// direction, uses the host's calling convention, DECK_HOST_CALL.
//
// The records are laid out as the host lays them out on x86: 4-byte
// pointers, and doubles aligned to 8 bytes inside records. The Linux i686
// ABI would align those doubles to 4, so they say alignas(8): the Linux
// build then has the very layout of the Windows one. The checks at the end
// pin every size and offset that either side relies on.
#pragma once

#include <stdint.h>

// The host calls the module's routines, and the module calls the host's
// services, with the x86 stdcall convention. Builds for other architectures
// (the native build of the navigation library) have a single convention.
#if defined(__i386__) || defined(_M_IX86)
#define DECK_HOST_CALL __attribute__((stdcall))
#else
#define DECK_HOST_CALL
#endif

struct GAUGEHDR;
struct ELEMENT_HEADER;

// Gauge callback service ids.
enum : int32_t {
    PANEL_SERVICE_PRE_UPDATE = 6,
    PANEL_SERVICE_CONNECT_TO_WINDOW = 14,
    PANEL_SERVICE_DISCONNECT = 15,
};

// Host module variables that the module reads with lookup_var. The value
// field of the record holds a 64-bit float for the attitude and a 32-bit
// word in its low half for the ADF words.
enum : int32_t {
    ATTITUDE_MODULE_VAR = 77,       // the aircraft's attitude angle, degrees; a 64-bit float
    ADF_FREQUENCY_MODULE_VAR = 16,  // ADF frequency: three BCD digits of kHz
    ADF_EXTENDED_MODULE_VAR = 18,   // ADF extension: thousands flag and tenths digit
};

// Id of the host component whose services the module imports.
enum : uint32_t { PANELS_COMPONENT_ID = 0x0F };

// Host module-variable record, filled by lookup_var.
struct MODULE_VAR {
    int32_t id;        // set by the caller
    void* var_ptr;     // host's own; zero when asked
    int32_t var_type;  // set by the host; the module never looks at it
    union {
        alignas(8) double f64;
        uint32_t u32;
        int32_t s32;
        uint8_t bytes[8];
    } var_value;  // filled by the host
    uint32_t reserved[2];
};

typedef void(DECK_HOST_CALL* KEY_EVENT_HANDLER)(uint32_t event_id, uint32_t event_value,
                                               void* user_data);

// The host's panel-services table. The module calls only the entries it
// needs; the order is the host's and fixed by this declaration.
struct PANELS {
    void(DECK_HOST_CALL* element_list_query)(ELEMENT_HEADER* element);
    void(DECK_HOST_CALL* element_list_install)(ELEMENT_HEADER* element, void* module_handle);
    void(DECK_HOST_CALL* element_list_initialize)(ELEMENT_HEADER* element);
    void(DECK_HOST_CALL* element_list_update)(ELEMENT_HEADER* element);
    void(DECK_HOST_CALL* element_list_generate)(ELEMENT_HEADER* element, uint32_t phase);
    void(DECK_HOST_CALL* element_list_plot)(ELEMENT_HEADER* element);
    void(DECK_HOST_CALL* element_list_erase)(ELEMENT_HEADER* element);  // never called
    void(DECK_HOST_CALL* element_list_kill)(ELEMENT_HEADER* element);

    void(DECK_HOST_CALL* register_key_event_handler)(KEY_EVENT_HANDLER handler, void* user_data);
    void(DECK_HOST_CALL* unregister_key_event_handler)(KEY_EVENT_HANDLER handler,
                                                       void* user_data);
    int32_t(DECK_HOST_CALL* trigger_key_event)(uint32_t event_id, uint32_t value);

    int32_t(DECK_HOST_CALL* register_named_variable)(const char* name);
    double(DECK_HOST_CALL* get_named_variable_value)(int32_t id);
    void(DECK_HOST_CALL* set_named_variable_value)(int32_t id, double value);

    int32_t(DECK_HOST_CALL* execute_calculator_code)(const char* code, double* float_result,
                                                     int32_t* int_result,
                                                     const char** string_result);

    void(DECK_HOST_CALL* lookup_var)(MODULE_VAR* var);
};

// The import table: the component id, then the address of the services table
// that the host writes before it initialises the module, then the end entry.
struct IMPORT_TABLE {
    uint32_t component_id;
    PANELS* panels;
    uint32_t end_id;
    uint32_t end_address;
};

typedef void(DECK_HOST_CALL* MODULE_ROUTINE)();

typedef void(DECK_HOST_CALL* ELEMENT_ROUTINE)();
typedef void(DECK_HOST_CALL* ELEMENT_INSTALL_ROUTINE)(void* module_handle);
typedef void(DECK_HOST_CALL* ELEMENT_GENERATE_ROUTINE)(uint32_t phase);
typedef void(DECK_HOST_CALL* GAUGE_CALLBACK)(GAUGEHDR* gauge, int32_t service_id,
                                            uint32_t extra_data);

enum : uint32_t { GAUGE_TABLE_SIZE = 4 };

struct GAUGESLINKAGE {
    uint32_t module_id;
    MODULE_ROUTINE module_init;
    MODULE_ROUTINE module_deinit;
    uint32_t flags;
    uint32_t module_priority;
    uint32_t module_version;
    GAUGEHDR* gauge_table[GAUGE_TABLE_SIZE + 1];  // null-terminated
};

struct MOUSERECT;

struct GAUGEHDR {
    uint32_t gauge_header_version;
    const char* gauge_name;
    ELEMENT_HEADER** elements_list;
    ELEMENT_ROUTINE query_routine;
    ELEMENT_INSTALL_ROUTINE install_routine;
    ELEMENT_ROUTINE initialize_routine;
    ELEMENT_ROUTINE update_routine;
    ELEMENT_GENERATE_ROUTINE generate_routine;
    ELEMENT_ROUTINE plot_routine;
    ELEMENT_ROUTINE kill_routine;
    uint32_t size_x_mm;  // default width
    uint32_t size_y_mm;
    int32_t position_x;
    int32_t position_y;
    alignas(8) double x_adjust;
    double y_adjust;
    MOUSERECT* mouse_rect;
    GAUGE_CALLBACK gauge_callback;
    uint32_t user_data;
    const char* parameters;
    const char* usage;
    uint32_t reserved[4];
};

enum : uint32_t { ELEMENT_TYPE_STATIC_IMAGE = 0 };

// A static-image element. The fields up to and including `reserved` are the
// element's header; the rest is the host's working storage for the image.
struct ELEMENT_HEADER {
    uint32_t element_type;
    uint32_t resource_id;
    int32_t position_x;
    int32_t position_y;
    int32_t previous_position_x;
    int32_t previous_position_y;
    int32_t offset_x;
    int32_t offset_y;
    GAUGEHDR* gauge_header;
    ELEMENT_HEADER* previous_element;
    ELEMENT_HEADER** next_element;
    void* failure_records;
    uint32_t image_flags;
    uint32_t special_instrumentation_flags;
    uint32_t reserved;
    uint32_t host_storage[16];
};

#if defined(__i386__) || defined(_M_IX86)
#include <stddef.h>

static_assert(sizeof(IMPORT_TABLE) == 16, "ImportTable is four 32-bit words");
static_assert(offsetof(IMPORT_TABLE, panels) == 4, "the services address is word 2");

static_assert(sizeof(MODULE_VAR) == 32, "MODULE_VAR size");
static_assert(offsetof(MODULE_VAR, var_ptr) == 4, "MODULE_VAR layout");
static_assert(offsetof(MODULE_VAR, var_type) == 8, "MODULE_VAR layout");
static_assert(offsetof(MODULE_VAR, var_value) == 16, "the 8-byte value field");
static_assert(offsetof(MODULE_VAR, reserved) == 24, "MODULE_VAR layout");

static_assert(sizeof(PANELS) == 16 * 4, "PANELS: sixteen entries");
static_assert(offsetof(PANELS, element_list_kill) == 7 * 4, "PANELS layout");
static_assert(offsetof(PANELS, register_key_event_handler) == 8 * 4, "PANELS layout");
static_assert(offsetof(PANELS, trigger_key_event) == 10 * 4, "PANELS layout");
static_assert(offsetof(PANELS, register_named_variable) == 11 * 4, "PANELS layout");
static_assert(offsetof(PANELS, execute_calculator_code) == 14 * 4, "PANELS layout");
static_assert(offsetof(PANELS, lookup_var) == 15 * 4, "PANELS layout");

static_assert(sizeof(GAUGESLINKAGE) == 44, "GAUGESLINKAGE size");
static_assert(offsetof(GAUGESLINKAGE, module_init) == 4, "GAUGESLINKAGE layout");
static_assert(offsetof(GAUGESLINKAGE, module_deinit) == 8, "GAUGESLINKAGE layout");
static_assert(offsetof(GAUGESLINKAGE, module_version) == 20, "GAUGESLINKAGE layout");
static_assert(offsetof(GAUGESLINKAGE, gauge_table) == 24, "GAUGESLINKAGE layout");

static_assert(sizeof(GAUGEHDR) == 112, "GAUGEHDR size");
static_assert(offsetof(GAUGEHDR, gauge_name) == 4, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, elements_list) == 8, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, query_routine) == 12, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, kill_routine) == 36, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, size_x_mm) == 40, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, x_adjust) == 56, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, y_adjust) == 64, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, mouse_rect) == 72, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, gauge_callback) == 76, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, user_data) == 80, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, usage) == 88, "GAUGEHDR layout");
static_assert(offsetof(GAUGEHDR, reserved) == 92, "GAUGEHDR layout");

static_assert(sizeof(ELEMENT_HEADER) == 124, "ELEMENT_HEADER size");
static_assert(offsetof(ELEMENT_HEADER, resource_id) == 4, "ELEMENT_HEADER layout");
static_assert(offsetof(ELEMENT_HEADER, gauge_header) == 32, "ELEMENT_HEADER layout");
static_assert(offsetof(ELEMENT_HEADER, next_element) == 40, "ELEMENT_HEADER layout");
static_assert(offsetof(ELEMENT_HEADER, image_flags) == 48, "ELEMENT_HEADER layout");
static_assert(offsetof(ELEMENT_HEADER, reserved) == 56, "ELEMENT_HEADER layout");
static_assert(offsetof(ELEMENT_HEADER, host_storage) == 60, "ELEMENT_HEADER layout");
#endif
