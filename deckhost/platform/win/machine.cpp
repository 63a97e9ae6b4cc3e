// The machine and its file names on Windows; see machine.h.
#include <windows.h>

#include <ctime>
#include <cwctype>

#include "deckhost/platform/machine.h"

namespace deckhost {

std::string host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0) {
        return "localhost";
    }
    return std::string(name, size);
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}

std::string file_name_key(const std::filesystem::path& absolute) {
    std::wstring wide = absolute.wstring();
    for (wchar_t& c : wide) {
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
        if (c == L'/') {
            c = L'\\';
        }
    }
    return std::filesystem::path(wide).u8string();
}

}  // namespace deckhost
