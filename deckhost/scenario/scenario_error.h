// The one error of reading a scenario: a message that names the file, the
// place in it (a JSON pointer) and what is wrong. Input echoed in it is made
// printable, so the message stays one line of plain text.
#pragma once

#include <stdexcept>
#include <string>

#include "deckhost/scenario/text.h"

namespace deckhost {

class ScenarioError : public std::runtime_error {
  public:
    explicit ScenarioError(const std::string& what) : std::runtime_error(printable(what)) {}
};

}  // namespace deckhost
