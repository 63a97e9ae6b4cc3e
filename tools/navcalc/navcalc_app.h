// navcalc's command line, its batch mode and its output, apart from main()
// so that the tests can run it in-process.
#pragma once

#include <iosfwd>

namespace navcalc {

// Exit statuses: 0 done, 1 the results could not be written (a full disk,
// an output closed), 2 a usage error (unknown routine, wrong number of
// arguments, a value that is not a number, an unknown option).
constexpr int kExitOk = 0;
constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;

int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace navcalc
