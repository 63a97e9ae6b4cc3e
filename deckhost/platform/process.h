// Process helpers: this program's own file and process, private temporary
// files and folders, running another program (gnuplot) without a shell, and
// several of them at once (a folder of scenarios, each in its own process).
// One implementation per platform: posix/process.cpp, win/process.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace deckhost {

// The running executable's own file.
std::filesystem::path executable_path();

// A new, empty folder, or a new, empty file, under the temporary folder,
// named from `prefix` and a unique part, readable by this user only where
// the platform allows. Throw std::runtime_error when it cannot be created.
std::filesystem::path make_private_directory(const std::string& prefix);
std::filesystem::path make_private_file(const std::string& prefix);

// Runs `program` (found on the PATH) with `arguments`, each passed as one
// argument exactly, never through a shell, its standard error written to
// `error_file`; waits for it and returns its exit status (-1 if it did not
// exit normally). Throws std::runtime_error, saying why, if it cannot start.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& error_file);

// A program started by start_program and not yet waited for.
struct StartedProgram {
    intptr_t id = 0;       // the process id, or its handle
    intptr_t desktop = 0;  // Windows: the desktop of its own it runs on
};

// Starts `program` (a path) with `arguments`, each passed as one argument
// exactly, never through a shell, its standard output and error both written
// to `output_file`. On Windows it runs on a desktop of its own, so that the
// windows it makes (the offset server's, found by their class) are not
// found by the programs started beside it, nor theirs by it. Throws
// std::runtime_error, saying why, if it cannot start.
StartedProgram start_program(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& output_file);

// Waits until one of `programs` (at most 64) ends, and returns its position
// in the list and its exit status (-1 if it did not exit normally); or, when
// Ctrl-C was pressed meanwhile (see watch_interrupt), no position.
struct ProgramEnd {
    std::optional<size_t> position;
    int status = -1;
};
ProgramEnd wait_for_any(const std::vector<StartedProgram>& programs);

// From now on Ctrl-C does not end this program but is noted, for
// interrupted() to tell; the programs it started are stopped by it, as they
// share its terminal.
void watch_interrupt();
bool interrupted();

}  // namespace deckhost
