// The offset server's foreign-window fault with real USER32 windows: the
// window belongs to a second process (this program again, in deckhost's
// hidden owner mode; see windows_unit_tests_main.cpp), is found in the order
// the windows appeared, as on Linux, answers 0, and a message sent to it reaches the server as an
// error before SendMessageA returns. Closing it ends that process and the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/platform/foreign_window.h"
#include "offset_client/offset_protocol.h"

namespace {

using namespace deckhost;

std::vector<HWND> server_windows() {
    std::vector<HWND> windows;
    for (HWND window = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
         window != nullptr;
         window = FindWindowExA(nullptr, window, OFFSET_SERVER_WINDOW_CLASS, nullptr)) {
        windows.push_back(window);
    }
    return windows;
}

DWORD window_owner(HWND window) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner;
}

std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

TEST(WindowsForeignWindow, BelongsToAnotherProcessAndReportsWhatIsSentToIt) {
    OffsetServer server;
    server.open_foreign_window();
    server.open_foreign_window();  // one is enough
    server.open_window();
    const std::vector<HWND> windows = server_windows();
    ASSERT_EQ(windows.size(), 2u);
    HWND foreign = windows[0];
    EXPECT_NE(window_owner(foreign), GetCurrentProcessId());
    EXPECT_EQ(window_owner(windows[1]), GetCurrentProcessId());

    EXPECT_EQ(SendMessageA(foreign, OFFSET_EXCHANGE_MSG, 0, 0), 0);
    EXPECT_EQ(server.foreign_messages(), 1u);
    EXPECT_EQ(server.totals().exchanges, 0u);
    const std::exception_ptr error = server.take_error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error_text(error), "message " + std::to_string(OFFSET_EXCHANGE_MSG) +
                                     " went to a server window of another program");

    server.clear_faults();
    EXPECT_FALSE(server.foreign_window_open());
    EXPECT_FALSE(IsWindow(foreign));
    const std::vector<HWND> left = server_windows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(window_owner(left[0]), GetCurrentProcessId());

    // Opened after the server's, it comes after it.
    server.open_foreign_window();
    const std::vector<HWND> again = server_windows();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], left[0]);
    EXPECT_NE(window_owner(again[1]), GetCurrentProcessId());
}

// A window it was never sent anything reports nothing, and a window of
// another class is of no concern to the owner.
TEST(WindowsForeignWindow, ReportsNothingUnsentAndTakesAnyClass) {
    std::vector<uint32_t> messages;
    {
        const ForeignWindow window("deckhost test class",
                                   [&messages](uint32_t message) { messages.push_back(message); });
        HWND found = FindWindowExA(nullptr, nullptr, "deckhost test class", nullptr);
        ASSERT_NE(found, nullptr);
        EXPECT_NE(window_owner(found), GetCurrentProcessId());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(SendMessageA(found, WM_USER + 7, 1, 2), 0);
    }
    EXPECT_EQ(messages, std::vector<uint32_t>{WM_USER + 7});
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "deckhost test class", nullptr), nullptr);
}

}  // namespace
