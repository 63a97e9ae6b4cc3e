// A second process that owns a window of the offset server's class, as
// another program on the user's desktop might. It never serves a block: it
// counts the exchange messages it receives and, when its window is closed,
// exits with that count, so the test that started it sees whether anything
// was sent to it.
#include <windows.h>

#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"

namespace {

int exchanges_received = 0;

LRESULT CALLBACK owner_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case OFFSET_EXCHANGE_MSG:
            ++exchanges_received;
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(exchanges_received);
            return 0;
        default:
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

}  // namespace

int main() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = owner_window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = OFFSET_SERVER_WINDOW_CLASS;
    if (RegisterClassA(&window_class) == 0) {
        return 100;
    }
    HWND window = CreateWindowExA(0, OFFSET_SERVER_WINDOW_CLASS, "another program", WS_OVERLAPPED, 0, 0, 10, 10,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        return 101;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
