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

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

std::string file_name_key(const std::filesystem::path& absolute) {
    return absolute.string();
}

}  // namespace deckhost
