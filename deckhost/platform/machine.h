// What a results file says of where and when it was made, and how the file
// system compares names. One implementation per platform: posix/machine.cpp,
// win/machine.cpp; what they share, machine.cpp.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace deckhost {

// This machine's name, or "localhost" when it has none to give.
std::string host_name();

// Now, in UTC, as ISO 8601 with seconds: "2027-01-04T03:12:04"
// (machine.cpp, from the platform's utc_time).
std::string utc_timestamp();
// The calendar time of `when` in UTC.
std::tm utc_time(std::time_t when);

// An absolute, normalised path as the file system compares names: as it is
// on Linux; on Windows in upper case, with backslashes (NTFS compares names
// without regard to case).
std::string file_name_key(const std::filesystem::path& absolute);

}  // namespace deckhost
