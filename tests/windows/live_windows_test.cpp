// deckhost.exe live on deckgauge.dll: the session starts, takes one action
// sent over HTTP, shows it in the next frame's state, and ends cleanly with
// the module having allocated nothing.
//
//   live_windows_test DECKHOST_EXE
// httplib brings winsock2.h, which must come before windows.h.
#include <httplib.h>
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Returns 1, the exit status of a failed test, so that main can report and leave in one statement.
int fail(const std::string& what) {
    std::fprintf(stderr, "live_windows_test: %s\n", what.c_str());
    std::fflush(stderr);
    return 1;
}

// Reads the child's output up to the end of a line, or everything once it
// has exited.
std::string read_line(HANDLE pipe) {
    std::string line;
    char c = 0;
    DWORD got = 0;
    // One byte at a time, so nothing past the newline is taken from the pipe and read_all later
    // gets the rest. ReadFile fails once the last write handle is closed, which ends the loop with
    // whatever came before.
    while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

// Blocks until every write handle of the pipe is closed, so it returns only when the child has
// finished with its output.
std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return fail("usage: live_windows_test DECKHOST_EXE");
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        return fail("cannot make a pipe");
    }
    // Both ends were created inheritable; only the write end is meant for the child.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The quotes keep a path with spaces in one argument. Starting paused holds the session at
    // frame 0 until the step below, so the action is in place before frame 1 runs.
    std::string command = std::string("\"") + argv[1] + "\" live --port 0 --paused";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return fail("cannot start " + command);
    }
    // The child has its own copy now. While this one stayed open, the reads below would never see
    // the end of the output.
    CloseHandle(out_write);

    const std::string first = read_line(out_read);
    const std::string marker = "http://127.0.0.1:";
    const size_t at = first.find(marker);
    if (at == std::string::npos) {
        return fail("deckhost printed no address: " + first + read_all(out_read));
    }
    // The number starts 17 characters after the marker does, and atoi stops at the first character
    // that is no digit: "49152/" gives 49152.
    const int port = std::atoi(first.c_str() + at + marker.size());
    std::printf("live session on port %d\n", port);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const char* json = "application/json";
    auto action = client.Post("/api/action", R"({"tanks": {"EXT": 50}})", json);
    if (!action || action->status != 200) {
        return fail("the action was not taken: " +
                    (action ? std::to_string(action->status) + " " + action->body
                            : httplib::to_string(action.error())));
    }
    auto step = client.Post("/api/control", R"({"control": "step"})", json);
    if (!step || step->status != 200) {
        return fail("the frame was not run");
    }
    nlohmann::json state;
    // Polls for up to 600 × 50 ms, 30 seconds of sleep. If frame 1 never shows, the last state
    // falls through to the check below and fails there.
    for (int tries = 0; tries < 600; ++tries) {
        auto got = client.Get("/api/state");
        if (!got || got->status != 200) {
            return fail("no state");
        }
        state = nlohmann::json::parse(got->body);
        if (state["frame"] == 1) {
            break;
        }
        Sleep(50);
    }
    std::printf("frame %s: EXT %s, allocations %s\n", state["frame"].dump().c_str(),
                state["tanks"]["EXT"].dump().c_str(), state["allocations"].dump().c_str());
    if (state["frame"] != 1 || state["tanks"]["EXT"] != nlohmann::json::array({50.0, 50.0})) {
        return fail("the frame's state does not show the action: " + state.dump());
    }
    auto end = client.Post("/api/control", R"({"control": "end"})", json);
    if (!end || end->status != 200) {
        return fail("the session could not be ended");
    }
    // Drained before the wait: a child blocked on a full pipe could not exit.
    const std::string summary = read_all(out_read);
    WaitForSingleObject(process.hProcess, 60000);
    // Starts as a failure in case the call fails; a child still running after the wait gives
    // STILL_ACTIVE (259), which fails too.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("%s", summary.c_str());
    if (status != 0 || summary.find("heap allocations by the module: 0") == std::string::npos) {
        return fail("deckhost ended with status " + std::to_string(status));
    }
    std::printf("PASS\n");
    return 0;
}
