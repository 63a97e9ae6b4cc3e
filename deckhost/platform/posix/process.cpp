// Process helpers on Linux; see process.h.
#include "deckhost/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Makes private temporary paths and starts child programs through one spawn helper; run_program
// waits for its child itself, while start_program leaves the wait to wait_for_any. Exit statuses
// come from waitpid, with -1 for a child that a signal ended. Ctrl-C is passed on through a single
// flag: once watch_interrupt has installed the handler, a wait in wait_for_any that the signal
// cuts short returns without a position. The flag is never cleared, so interrupted() stays true
// from then on.
extern char** environ;

namespace deckhost {
namespace fs = std::filesystem;

namespace {

std::string private_pattern(const std::string& prefix) {
    // mkdtemp and mkstemp need the six X characters at the very end and overwrite them in place,
    // which is why the callers keep the pattern in a writable string.
    return (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
}

[[noreturn]] void cannot_create(const char* what) {
    throw std::runtime_error(std::string("cannot create a temporary ") + what + ": " +
                             std::strerror(errno));
}

}  // namespace

fs::path executable_path() {
    std::error_code error;
    // With an error_code, a failed read gives an empty path instead of an exception.
    return fs::read_symlink("/proc/self/exe", error);
}

fs::path make_private_directory(const std::string& prefix) {
    std::string pattern = private_pattern(prefix);
    if (mkdtemp(pattern.data()) == nullptr) {
        cannot_create("folder");
    }
    return pattern;
}

fs::path make_private_file(const std::string& prefix) {
    std::string pattern = private_pattern(prefix);
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        cannot_create("file");
    }
    // The file already exists under its unique name, so closing the descriptor does not give the
    // name up.
    close(fd);
    return pattern;
}

namespace {

enum class Output { errors, both };
enum class Lookup { path, exact };

// Starts `program` with `arguments`, each one argument exactly, never
// through a shell, its standard error (or both outputs) written to `file`.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const fs::path& file, Output output, Lookup lookup) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so the vector must be complete before this loop and
    // outlive the spawn call.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int first = output == Output::both ? STDOUT_FILENO : STDERR_FILENO;
    posix_spawn_file_actions_addopen(&actions, first, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (output == Output::both) {
        // Must follow the open above: the two streams then share one file offset, so neither
        // overwrites what the other wrote.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t child = 0;
    const int spawned =
        lookup == Lookup::path
            ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
            : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // The spawn functions return the error number themselves, so the reason is taken from
        // `spawned` and not from errno.
        throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
    }
    return child;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const fs::path& error_file) {
    const pid_t child = spawn(program, arguments, error_file, Output::errors, Lookup::path);
    int status = 0;
    // A signal may cut the wait short; waiting again ensures the child is reaped and `status` is
    // filled in.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

StartedProgram start_program(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& output_file) {
    return {spawn(program.string(), arguments, output_file, Output::both, Lookup::exact)};
}

namespace {

volatile sig_atomic_t g_interrupted = 0;

void note_interrupt(int) {
    g_interrupted = 1;
}

}  // namespace

ProgramEnd wait_for_any(const std::vector<StartedProgram>& programs) {
    while (true) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR && g_interrupted) {
                return {};
            }
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("cannot wait for a program: ") +
                                     std::strerror(errno));
        }
        // With ids 410 and 411 listed, 411 exiting with 3 gives {1, 3}. A child that is not in the
        // list is reaped, its status dropped, and the wait goes on.
        for (size_t i = 0; i < programs.size(); ++i) {
            if (programs[i].id == ended) {
                return {i, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
            }
        }
    }
}

void watch_interrupt() {
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait returns at once
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted() {
    return g_interrupted != 0;
}

}  // namespace deckhost
