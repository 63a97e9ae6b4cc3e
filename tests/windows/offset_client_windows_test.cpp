// The offset client's choice of the server's window, with real USER32
// windows: a OFFSET_SERVER_WINDOW_CLASS window that another process owns is passed over
// without a message, and the search goes on to the window of this process.
// The other process is uipc_window_owner.exe, which must lie beside this
// program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "deckhost/platform/process.h"
#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"
#include "offset_client/request_block.h"

namespace {

constexpr uint32_t kServerVersion = 0x19990001;
constexpr uint32_t kSimId = (SIM_ID_MARK << 16) | 8;
constexpr DWORD kWaitMs = 60000;

int own_exchanges = 0;

// This process's server window: answers the two handshake reads.
LRESULT CALLBACK own_server_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != OFFSET_EXCHANGE_MSG) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    ++own_exchanges;
    auto* block = reinterpret_cast<uint8_t*>(lparam);
    const uint32_t end = BLOCK_TAG_SIZE + static_cast<uint32_t>(wparam);
    offset_record record;
    for (uint32_t at = BLOCK_TAG_SIZE; offset_record_parse(block, at, end, &record);
         at += record.length) {
        uint8_t* data = block + at + READ_HEADER_SIZE;
        if (record.kind == RECORD_READ && record.size == 4) {
            if (record.offset == OFFSET_SERVER_VERSION) {
                offset_store_u32(data, kServerVersion);
            } else if (record.offset == OFFSET_SIM_ID) {
                offset_store_u32(data, kSimId);
            }
        }
    }
    return 1;
}

DWORD window_owner(HWND window) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner;
}

class ServerWindowOfAnotherProcess : public ::testing::Test {
  protected:
    void TearDown() override {
        offset_close();
        if (own_window_ != nullptr) {
            DestroyWindow(own_window_);
            // The class is the offset server's: left registered, it would
            // keep any later test in this program from opening a server.
            UnregisterClassA(OFFSET_SERVER_WINDOW_CLASS, GetModuleHandleA(nullptr));
        }
        if (other_.hProcess != nullptr) {
            // The other program exits with the count of blocks it was sent.
            if (other_window_ != nullptr) {
                PostMessageA(other_window_, WM_CLOSE, 0, 0);
            }
            EXPECT_EQ(WaitForSingleObject(other_.hProcess, kWaitMs), WAIT_OBJECT_0);
            DWORD exchanges = 0;
            GetExitCodeProcess(other_.hProcess, &exchanges);
            EXPECT_EQ(exchanges, 0u) << "blocks sent to another program's window";
            CloseHandle(other_.hThread);
            CloseHandle(other_.hProcess);
        }
    }

    void open_own_window() {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = own_server_proc;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = OFFSET_SERVER_WINDOW_CLASS;
        ASSERT_NE(RegisterClassA(&window_class), 0) << "error " << GetLastError();
        own_window_ =
            CreateWindowExA(0, OFFSET_SERVER_WINDOW_CLASS, "this process", WS_OVERLAPPED, 0, 0, 10,
                            10, nullptr, nullptr, window_class.hInstance, nullptr);
        ASSERT_NE(own_window_, nullptr);
        own_exchanges = 0;
    }

    // Starts the other program and waits until its window is there.
    void start_other_program() {
        std::string command =
            "\"" + (deckhost::executable_path().parent_path() / "uipc_window_owner.exe").string() +
            "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &other_))
            << "cannot start " << command << ": error " << GetLastError();
        for (DWORD waited = 0; other_window_ == nullptr && waited < kWaitMs; waited += 50) {
            for (HWND w = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
                 w != nullptr; w = FindWindowExA(nullptr, w, OFFSET_SERVER_WINDOW_CLASS, nullptr)) {
                if (window_owner(w) == other_.dwProcessId) {
                    other_window_ = w;
                }
            }
            if (other_window_ == nullptr) {
                Sleep(50);
            }
        }
        ASSERT_NE(other_window_, nullptr) << "the other program's window never appeared";
    }

    HWND own_window_ = nullptr;
    HWND other_window_ = nullptr;
    PROCESS_INFORMATION other_ = {};
    uint8_t block_[128] = {};
    uint32_t result_ = 0xFFFFFFFF;
};

TEST_F(ServerWindowOfAnotherProcess, AloneItIsRefusedAndNothingIsSentToIt) {
    ASSERT_NO_FATAL_FAILURE(start_other_program());

    EXPECT_FALSE(offset_open(0, &result_, block_, sizeof block_));
    EXPECT_EQ(result_, OFFSET_ERR_NO_SERVER);
}

TEST_F(ServerWindowOfAnotherProcess, FoundFirstItIsPassedOverForThisProcessWindow) {
    // Our window first: the newer window of the other program then comes
    // first in the search.
    ASSERT_NO_FATAL_FAILURE(open_own_window());
    ASSERT_NO_FATAL_FAILURE(start_other_program());
    ASSERT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr), other_window_)
        << "the other program's window is not the first found; the search order shows nothing";

    EXPECT_TRUE(offset_open(0, &result_, block_, sizeof block_));
    EXPECT_EQ(result_, OFFSET_OK);
    EXPECT_EQ(own_exchanges, 1);
}

}  // namespace
