// Process helpers: this program's own file and process, private temporary
// files and folders, and running another program (gnuplot) without a shell.
// One implementation per platform: posix/process.cpp, win/process.cpp.
#pragma once

#include <filesystem>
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

}  // namespace deckhost
