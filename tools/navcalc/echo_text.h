// Input echoed in navcalc's messages. A message is one line of plain text
// whatever the user typed: control characters and bytes that are not UTF-8
// are written as escapes, so that a newline cannot split a message, an
// escape sequence cannot reach the terminal and a JSON error object can
// always be printed.
#pragma once

#include <string>

namespace navcalc {

// `text` with backslashes, control characters (C0, DEL and C1) and bytes
// that are not well-formed UTF-8 escaped: \n, \r, \t, \\ and \xNN for the
// others, byte by byte. Well-formed UTF-8 otherwise passes unchanged.
std::string escaped_input(const std::string& text);

// escaped_input(text) in single quotes, with a single quote inside escaped too.
std::string quoted_input(const std::string& text);

}  // namespace navcalc
