// A panel-services table that records every call the module makes, with its
// arguments, in the order made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/host_interface.h"

struct PanelCall {
    std::string service;
    const void* subject;  // element or handler
    uintptr_t argument;   // handle, phase or user data

    bool operator==(const PanelCall& other) const {
        return service == other.service && subject == other.subject &&
               argument == other.argument;
    }
};

std::vector<PanelCall>& recorded_panel_calls();
PANELS* recording_panels();
