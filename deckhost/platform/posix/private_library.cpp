// Loading a private copy of a shared library on Linux; see
// private_library.h. The copy is removed from disk as soon as it is loaded:
// the loader's mapping keeps it alive, and a run that ends any way at all,
// killed by a signal included, leaves nothing behind.
#include "deckhost/platform/private_library.h"

#include <dlfcn.h>

#include <stdexcept>

#include "deckhost/platform/process.h"

namespace deckhost {
namespace fs = std::filesystem;

PrivateLibrary::PrivateLibrary(const fs::path& path) {
    const fs::path copy_dir = make_private_directory("deckgauge");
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
}

PrivateLibrary::~PrivateLibrary() {
    dlclose(handle_);
}

void* PrivateLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

std::string shared_library_file_name(const std::string& name) {
    return "lib" + name + ".so";
}

std::string library_file_version(const std::filesystem::path&) {
    return "";  // a shared object carries no version block
}

}  // namespace deckhost
