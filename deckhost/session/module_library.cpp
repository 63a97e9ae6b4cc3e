// Loading the module library on Linux. The dynamic loader hands back the
// same image for the same file, so every session loads its own copy. The
// copy is removed from disk as soon as it is loaded: the loader's mapping
// keeps it alive, and a run that ends any way at all, killed by a signal
// included, leaves nothing behind.
#include "deckhost/session/module_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace deckhost {
namespace fs = std::filesystem;

namespace {

fs::path make_private_dir() {
    std::string pattern = (fs::temp_directory_path() / "deckgauge-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a directory for the module copy: " +
                                 std::string(std::strerror(errno)));
    }
    return pattern;
}

template <typename T>
T* symbol(void* handle, const char* name, const fs::path& path) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        throw std::runtime_error(path.string() + " exports no " + name);
    }
    return static_cast<T*>(address);
}

}  // namespace

ModuleLibrary::ModuleLibrary(const fs::path& path) {
    if (!fs::is_regular_file(path)) {
        throw std::runtime_error("module library not found: " + path.string());
    }
    const fs::path copy_dir = make_private_dir();
    const fs::path copy = copy_dir / path.filename();
    std::error_code copied;
    fs::copy_file(path, copy, copied);
    if (!copied) {
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    std::error_code ignored;
    fs::remove_all(copy_dir, ignored);
    if (copied) {
        throw std::runtime_error("cannot copy " + path.string() + ": " + copied.message());
    }
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load " + path.string() + ": " + dlerror());
    }
    try {
        linkage_ = symbol<GAUGESLINKAGE>(handle_, "Linkage", path);
        import_table_ = symbol<IMPORT_TABLE>(handle_, "ImportTable", path);
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

ModuleLibrary::~ModuleLibrary() {
    dlclose(handle_);
}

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
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path beside = self.parent_path() / "libdeckgauge.so";
    return beside;
}

}  // namespace deckhost
