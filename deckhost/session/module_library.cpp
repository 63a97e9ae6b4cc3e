// The module library: a private copy loaded, its two exported records found.
#include "deckhost/session/module_library.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "deckhost/platform/allocation_count.h"
#include "deckhost/platform/process.h"
#include "resources/version.h"

namespace deckhost {
namespace fs = std::filesystem;

namespace {

// A place the module library is looked for when none is given.
struct ModulePlace {
    fs::path path;
    const char* where;
};

// Where default_module_path() looks, in its order of preference.
std::vector<ModulePlace> module_places() {
    if (const char* configured = std::getenv("DECKGAUGE_MODULE")) {
        return {{configured, "named by DECKGAUGE_MODULE"}};
    }
    const fs::path folder = executable_path().parent_path();
    const fs::path file = shared_library_file_name("deckgauge");
    return {{folder / file, "beside deckhost"},
            {folder.parent_path() / ("deckgauge-" DECK_VERSION) / file,
             "in the module's folder beside deckhost's folder"}};
}

// The library at `path`, once it is known to be a file. When it was not
// found where deckhost looks by itself, the message lists every place
// looked in and how to name another.
const fs::path& existing(const fs::path& path) {
    if (fs::is_regular_file(path)) {
        return path;
    }
    std::string message = "module library not found: " + path.string();
    if (path == default_module_path()) {
        message = "module library not found: ";
        const std::vector<ModulePlace> places = module_places();
        for (size_t i = 0; i < places.size(); ++i) {
            message += std::string(i == 0 ? "" : ", nor ") + places[i].path.string() + " (" +
                       places[i].where + ")";
        }
        message += "; name the module's file with --module";
    }
    throw std::runtime_error(message);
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
    const std::vector<ModulePlace> places = module_places();
    std::error_code ignored;
    for (const ModulePlace& place : places) {
        if (fs::is_regular_file(place.path, ignored)) {
            return place.path;
        }
    }
    return places.front().path;
}

}  // namespace deckhost
