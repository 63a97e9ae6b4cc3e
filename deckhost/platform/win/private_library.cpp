// Loading a private copy of a shared library on Windows; see
// private_library.h. Windows keeps a loaded DLL's file open, so the copy and
// its folder are removed once the library has been freed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <stdexcept>

#include "deckhost/platform/private_library.h"
#include "deckhost/platform/process.h"
#include "deckhost/platform/win/system_message.h"

namespace deckhost {
namespace fs = std::filesystem;

PrivateLibrary::PrivateLibrary(const fs::path& path)
    : copy_dir_(make_private_directory("deckgauge")) {
    const fs::path copy = copy_dir_ / path.filename();
    std::error_code copied;
    fs::copy_file(path, copy, copied);
    if (!copied) {
        handle_ = LoadLibraryA(copy.string().c_str());
    }
    if (handle_ == nullptr) {
        const std::string why =
            copied ? "cannot copy " + path.string() + ": " + copied.message()
                   : "cannot load " + path.string() + ": " + system_message(GetLastError());
        std::error_code ignored;
        fs::remove_all(copy_dir_, ignored);
        throw std::runtime_error(why);
    }
}

PrivateLibrary::~PrivateLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
    std::error_code ignored;
    fs::remove_all(copy_dir_, ignored);
}

void* PrivateLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string shared_library_file_name(const std::string& name) {
    return name + ".dll";
}

std::string library_file_version(const std::filesystem::path& path) {
    const std::string file = path.string();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0) {
        return "";
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) {
        return "";
    }
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return "";
    }
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion",
                  translations[0].language, translations[0].code_page);
    char* version = nullptr;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&version), &length) ||
        length == 0) {
        return "";
    }
    return std::string(version, strnlen(version, length));
}

}  // namespace deckhost
