// The system's text for a Windows error code, with the code itself, so that a
// message names both: "Invalid window handle (error 1400)".
#include <windows.h>

#include <string>

#include "deckhost/platform/win/system_message.h"

namespace deckhost {

std::string system_message(unsigned long code) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    const std::string number = "error " + std::to_string(code);
    return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace deckhost
