// The system's text for a Windows error code and the code, on one line, for
// messages.
#pragma once

#include <string>

namespace deckhost {

std::string system_message(unsigned long code);

}  // namespace deckhost
