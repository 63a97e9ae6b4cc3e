// What both platforms' machine.cpp share; see machine.h.
#include "deckhost/platform/machine.h"

namespace deckhost {

std::string utc_timestamp() {
    const std::tm utc = utc_time(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

}  // namespace deckhost
