// The module library: a private copy loaded, its two exported records found.
#include "deckhost/session/module_library.h"

#include <cstdlib>
#include <stdexcept>

#include "deckhost/platform/allocation_count.h"
#include "deckhost/platform/process.h"
#include "resources/version.h"

namespace deckhost {
namespace fs = std::filesystem;

namespace {

// The library at `path`, once it is known to be a file.
const fs::path& existing(const fs::path& path) {
    // Returning the same path lets the constructor make this check inside its initializer list,
    // before the library is loaded.
    if (!fs::is_regular_file(path)) {
        throw std::runtime_error("module library not found: " + path.string());
    }
    return path;
}

// The cast is unchecked, so T must be the type the module really exports under that name.
template <typename T>
T* record(const PrivateLibrary& library, const char* name, const fs::path& path) {
    void* address = library.symbol(name);
    if (address == nullptr) {
        throw std::runtime_error(path.string() + " exports no " + name);
    }
    return static_cast<T*>(address);
}

}  // namespace

// Both records are looked up in library_, so it must stay declared, and thus initialised, ahead of
// them. Allocation counting starts only once both are found.
ModuleLibrary::ModuleLibrary(const fs::path& path)
    : library_(existing(path)),
      linkage_(record<GAUGESLINKAGE>(library_, "Linkage", path)),
      import_table_(record<IMPORT_TABLE>(library_, "ImportTable", path)) {
    count_allocations_of(library_.handle());
}

// A null entry ends the gauge table; the loop relies on it, as no length is stored.
std::vector<std::string> ModuleLibrary::gauge_names() const {
    std::vector<std::string> names;
    for (GAUGEHDR* const* entry = linkage_->gauge_table; *entry != nullptr; ++entry) {
        names.push_back((*entry)->gauge_name);
    }
    return names;
}

// The match is exact, case included, and the result points at the module's own header, not a copy.
GAUGEHDR* ModuleLibrary::find_gauge(const std::string& name) const {
    for (GAUGEHDR* const* entry = linkage_->gauge_table; *entry != nullptr; ++entry) {
        if (name == (*entry)->gauge_name) {
            return *entry;
        }
    }
    return nullptr;
}

fs::path default_module_path() {
    if (const char* configured = std::getenv("DECKGAUGE_MODULE")) {
        return configured;
    }
    const fs::path folder = executable_path().parent_path();
    const fs::path beside = folder / shared_library_file_name("deckgauge");
    const fs::path released =
        folder.parent_path() / ("deckgauge-" DECK_VERSION) / shared_library_file_name("deckgauge");
    std::error_code ignored;
    // With the program in root/tools, the release library is sought in root/deckgauge-VERSION. The
    // error_code overloads make a failed lookup count as absent instead of throwing. When neither
    // file exists the path beside the program is returned, and loading it reports the error.
    if (!fs::exists(beside, ignored) && fs::is_regular_file(released, ignored)) {
        return released;
    }
    return beside;
}

}  // namespace deckhost
