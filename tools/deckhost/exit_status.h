// deckhost's exit statuses and its messages on the standard error, shared by
// its commands.
#pragma once

#include <exception>
#include <iostream>
#include <string>

#include "deckhost/drive/read_error.h"
#include "deckhost/text/text.h"

namespace deckhost_tool {

constexpr int EXIT_PASSED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_UNWRITTEN = 3;

// The worse of two statuses: nothing run, then a failure, then lost output.
inline int worst(int a, int b) {
    auto rank = [](int status) {
        switch (status) {
            case EXIT_REFUSED:
                return 3;
            case EXIT_FAILED:
                return 2;
            case EXIT_UNWRITTEN:
                return 1;
            default:
                return 0;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

inline void complain(const std::string& what) {
    std::cerr << "deckhost: " << deckhost::printable(what) << "\n";
}

// Every fault of a refused scenario, one a line.
inline void complain(const std::exception& error) {
    if (const auto* refused = dynamic_cast<const deckhost::ReadError*>(&error)) {
        for (const std::string& message : refused->messages()) {
            complain(message);
        }
        return;
    }
    complain(error.what());
}

}  // namespace deckhost_tool
