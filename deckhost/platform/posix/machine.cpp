// The machine and its file names on Linux; see machine.h.
#include "deckhost/platform/machine.h"

#include <unistd.h>

#include <ctime>

namespace deckhost {

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    return utc;
}

std::string file_name_key(const std::filesystem::path& absolute) {
    return absolute.string();
}

}  // namespace deckhost
