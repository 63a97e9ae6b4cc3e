// The Windows unit tests' main: GoogleTest's, except that the program, started
// again by a ForeignWindow, serves as the process that owns the window.
#include <gtest/gtest.h>

#include <optional>

#include "deckhost/platform/foreign_window.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = deckhost::run_foreign_window_owner(argc, argv)) {
        return *status;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
