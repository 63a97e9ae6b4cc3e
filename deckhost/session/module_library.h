// Loads the gauge module the way the panel host does: a fresh copy of the
// library for every session, so that all module-wide state starts at zero,
// then the Linkage and ImportTable records looked up by name.
#pragma once

#include <filesystem>
#include <string>

#include "module/host_interface.h"

namespace deckhost {

class ModuleLibrary {
public:
    // Copies the library at `path` to a private file, loads that copy and
    // removes the file. Throws std::runtime_error when any step fails.
    explicit ModuleLibrary(const std::filesystem::path& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    GAUGESLINKAGE& linkage() const { return *linkage_; }
    IMPORT_TABLE& import_table() const { return *import_table_; }

    // The handle the host passes to the element-list install routines.
    void* handle() const { return handle_; }

    // The gauge header of the given name, or null.
    GAUGEHDR* find_gauge(const std::string& name) const;

private:
    void* handle_ = nullptr;
    GAUGESLINKAGE* linkage_ = nullptr;
    IMPORT_TABLE* import_table_ = nullptr;
};

// The module library built beside the running executable, or the path given
// in the DECKGAUGE_MODULE environment variable.
std::filesystem::path default_module_path();

}  // namespace deckhost
