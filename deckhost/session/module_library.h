// Loads the gauge module the way the panel host does: a fresh copy of the
// library for every session, so that all module-wide state starts at zero
// (see deckhost/platform/private_library.h), then the Linkage and
// ImportTable records looked up by name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "deckhost/platform/private_library.h"
#include "module/host_interface.h"

namespace deckhost {

class ModuleLibrary {
  public:
    // Loads a private copy of the library at `path`, its heap allocations
    // counted from then on (see deckhost/platform/allocation_count.h).
    // Throws std::runtime_error when any step fails.
    explicit ModuleLibrary(const std::filesystem::path& path);

    GAUGESLINKAGE& linkage() const { return *linkage_; }
    IMPORT_TABLE& import_table() const { return *import_table_; }

    // The handle the host passes to the element-list install routines.
    void* handle() const { return library_.handle(); }

    // The gauge header of the given name, or null.
    GAUGEHDR* find_gauge(const std::string& name) const;
    // The names of the module's gauges, in the order of its gauge table.
    std::vector<std::string> gauge_names() const;

  private:
    PrivateLibrary library_;
    GAUGESLINKAGE* linkage_ = nullptr;
    IMPORT_TABLE* import_table_ = nullptr;
};

// The module library beside the running executable (libdeckgauge.so or
// deckgauge.dll), or the path given in the DECKGAUGE_MODULE environment
// variable. Where there is none beside it but the release's module folder
// (deckgauge-VERSION) sits beside the executable's own folder, as when both
// release zips are unpacked into one folder, the library in it.
std::filesystem::path default_module_path();

}  // namespace deckhost
