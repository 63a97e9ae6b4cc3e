// A shared library loaded from a private copy of its file. The platforms'
// loaders hand back the image already loaded for a file they have seen, with
// its static state as the last user left it; a copy under a fresh name is a
// fresh image, with all its state at zero, as at the host's first load.
//
//   posix/private_library.cpp: dlopen; the copy is removed as soon as it is
//       loaded (the mapping keeps it alive), so even a run killed by a
//       signal leaves nothing behind;
//   win/private_library.cpp: LoadLibrary; Windows keeps a loaded file open,
//       so the copy is removed once the library is freed.
#pragma once

#include <filesystem>
#include <string>

namespace deckhost {

class PrivateLibrary {
  public:
    // Copies the library at `path` to a private file and loads the copy.
    // Throws std::runtime_error when any step fails.
    explicit PrivateLibrary(const std::filesystem::path& path);
    ~PrivateLibrary();
    PrivateLibrary(const PrivateLibrary&) = delete;
    PrivateLibrary& operator=(const PrivateLibrary&) = delete;

    // The exported symbol of that name, or null.
    void* symbol(const char* name) const;

    // The platform's handle of the loaded library.
    void* handle() const { return handle_; }

  private:
    void* handle_ = nullptr;
    std::filesystem::path copy_dir_;  // what is left to remove at unload
};

// The version a library's file carries ("1.2.0", its version block's
// FileVersion on Windows), or empty where the platform's libraries carry
// none (Linux) or the file has none.
std::string library_file_version(const std::filesystem::path& path);

// The file name of the shared library `name` on this platform:
// libNAME.so or NAME.dll.
std::string shared_library_file_name(const std::string& name);

}  // namespace deckhost
