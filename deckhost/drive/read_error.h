// The one error of reading steps, from a scenario file or a request of the
// live page: a message that names the file, the line and the place in it (a
// JSON pointer) and what is wrong. Input echoed
// in it is made printable, so the message stays one line of plain text.
//
// A reading that goes on past its first fault gathers them into one error
// with a message per fault, in file order.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "deckhost/text/text.h"

namespace deckhost {

class ReadError : public std::runtime_error {
  public:
    // `line` orders the faults of a file (0: before its first line).
    explicit ReadError(const std::string& what, int line = 0)
        : std::runtime_error(printable(what)), messages_{printable(what)}, line_(line) {}

    // Several faults, each a message of its own; what() has them one a line.
    explicit ReadError(const std::vector<ReadError>& faults)
        : std::runtime_error(joined(faults)), line_(faults.empty() ? 0 : faults.front().line_) {
        for (const ReadError& fault : faults) {
            messages_.insert(messages_.end(), fault.messages_.begin(), fault.messages_.end());
        }
    }

    const std::vector<std::string>& messages() const { return messages_; }
    int line() const { return line_; }

  private:
    static std::string joined(const std::vector<ReadError>& faults) {
        std::string out;
        for (const ReadError& fault : faults) {
            out += (out.empty() ? "" : "\n") + std::string(fault.what());
        }
        return out;
    }

    std::vector<std::string> messages_;
    int line_;
};

}  // namespace deckhost
