// The files a run of deckhost writes: planned and checked before anything
// runs, so that no output overwrites another or a scenario being read, and
// a folder that cannot be made refuses the run instead of losing its
// results; then written whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace deckhost {

// A file name as the file system compares it: the path made absolute and
// plain (no "." or ".." parts), and on Windows with its case folded, where
// "Up.json" and "up.json" are one file.
std::string file_identity(const std::filesystem::path& path);

// The files of one run, each with what it is ("the trace of x.json").
class OutputPlan {
  public:
    // A file the run reads; no output may be written over it.
    void read(const std::filesystem::path& path, const std::string& what);
    // A file the run writes. Returns a message when it is already a file of
    // the plan, read or written.
    std::optional<std::string> write(const std::filesystem::path& path, const std::string& what);
    // The same for a file whose folder must already be there: also refused
    // when output_place_fault() finds fault with its place.
    std::optional<std::string> write_in_place(const std::filesystem::path& path,
                                              const std::string& what);

  private:
    struct Entry {
        std::string identity;
        std::string what;
        bool written;
    };
    std::vector<Entry> entries_;
};

// Why an output cannot go to `path`, or nothing if its folder is there:
// the folder it names does not exist or is no folder, or the path itself is
// a folder.
std::optional<std::string> output_place_fault(const std::filesystem::path& path);

// Makes the trace folder (--trace-dir), with its parents. Why it cannot be
// made, or nothing once it is there.
std::optional<std::string> make_trace_folder(const std::filesystem::path& folder);

// Writes `what` to `path` through `write`, in binary so that the bytes are
// the same on every platform. A file that could not be written whole is
// removed (a regular file only: never a device such as /dev/full). Throws
// std::runtime_error saying what could not be written where.
void write_whole_file(const std::filesystem::path& path, const std::string& what,
                      const std::function<void(std::ostream&)>& write);

// The same, but the file appears at `path` only once it is whole: written
// beside it under another name, then renamed over it, so that no reader, and
// no Ctrl-C or crash in the middle, ever finds half a file there.
void replace_whole_file(const std::filesystem::path& path, const std::string& what,
                        const std::function<void(std::ostream&)>& write);

}  // namespace deckhost
