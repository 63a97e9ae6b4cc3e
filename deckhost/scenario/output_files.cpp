// The files of a run: their names compared as the file system compares
// them, their folders checked, and each written whole or removed.
#include "deckhost/scenario/output_files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "deckhost/platform/machine.h"

namespace deckhost {

namespace fs = std::filesystem;

// Works on the name alone after the current folder is added: lexically_normal() does not touch the
// disk, so the file need not exist yet and symbolic links are not resolved. "a/../b.json" and
// "b.json" get the same key.
std::string file_identity(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // When the path cannot be made absolute, the name as given still serves as the key.
    if (error) {
        absolute = path;
    }
    absolute = absolute.lexically_normal();
    return file_name_key(absolute);
}

// Added without a check, since reading one file twice does no harm.
void OutputPlan::read(const fs::path& path, const std::string& what) {
    entries_.push_back({file_identity(path), what, false});
}

std::optional<std::string> OutputPlan::write(const fs::path& path, const std::string& what) {
    const std::string identity = file_identity(path);
    // The path joins the plan only if no entry has its identity. The wording tells the two clashes
    // apart: "overwrite" for another output, "be written over" for a file the run reads.
    for (const Entry& entry : entries_) {
        if (entry.identity == identity) {
            return what + " would " + (entry.written ? "overwrite " : "be written over ") +
                   entry.what + " (" + path.string() + ")";
        }
    }
    entries_.push_back({identity, what, true});
    return std::nullopt;
}

std::optional<std::string> OutputPlan::write_in_place(const fs::path& path,
                                                      const std::string& what) {
    if (auto fault = write(path, what)) {
        return fault;
    }
    // Checked after the path has joined the plan, so a path refused for its place keeps its entry.
    if (const auto fault = output_place_fault(path)) {
        return "cannot write " + what + ": " + *fault;
    }
    return std::nullopt;
}

std::optional<std::string> output_place_fault(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return path.string() + " is a folder";
    }
    const fs::path folder = path.parent_path();
    // A bare file name goes to the current folder, so there is no folder to check.
    if (folder.empty()) {
        return std::nullopt;
    }
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        return "the folder " + folder.string() + " does not exist";
    }
    if (!fs::is_directory(status)) {
        return folder.string() + " is not a folder";
    }
    return std::nullopt;
}

void write_whole_file(const fs::path& path, const std::string& what,
                      const std::function<void(std::ostream&)>& write) {
    // Cleared so that an error left by some earlier call is not given as the reason below.
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    const bool opened = static_cast<bool>(out);
    if (opened) {
        write(out);
        // Closed before the stream is tested: buffered bytes may reach the disk only now, and a
        // full disk may show only here.
        out.close();
    }
    if (out && opened) {
        return;
    }
    // Saved at once, because the file system calls below can change errno.
    const int reason = errno;
    // A file that could not be opened was not touched by this call, so it is left alone.
    // symlink_status() does not follow links, so a link is not removed either.
    if (opened) {
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(path, ignored))) {
            fs::remove(path, ignored);
        }
    }
    std::string message = "cannot write the " + what + " to " + path.string();
    if (reason != 0) {
        message += std::string(": ") + std::strerror(reason);
    }
    throw std::runtime_error(message);
}

void replace_whole_file(const fs::path& path, const std::string& what,
                        const std::function<void(std::ostream&)>& write) {
    // Tells apart two names made within one tick of the clock.
    static unsigned counter = 0;
    fs::path partial = path;
    partial += ".partial-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
               std::to_string(counter++);
    // Throws on failure before the rename, so a file already at the path keeps its old content.
    write_whole_file(partial, what, write);
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        throw std::runtime_error("cannot write the " + what + " to " + path.string() + ": " +
                                 error.message());
    }
}

std::optional<std::string> make_trace_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that is already there is no error for create_directories, so it can be used again.
    if (error || !std::filesystem::is_directory(folder, error)) {
        return "cannot create the trace folder " + folder.string() + ": " +
               (error ? error.message() : std::string("a file of that name is there"));
    }
    return std::nullopt;
}

}  // namespace deckhost
