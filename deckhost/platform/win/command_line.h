// A Windows command line built from a program and its arguments, each quoted
// so that the C runtime of the started program reads it back exactly.
#pragma once

#include <string>
#include <vector>

namespace deckhost {

std::string command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace deckhost
