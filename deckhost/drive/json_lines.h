// Where each value of a JSON document starts in its text: the line of every
// JSON pointer, so that a message about /timeline/4 can also say "line 23",
// the place an editor jumps to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace deckhost {

class JsonLines {
  public:
    JsonLines() = default;
    // `text` must be a document the JSON parser accepted.
    explicit JsonLines(std::string_view text);

    // The line (from 1) where the value at `pointer` starts: for a member,
    // the line of its key. Empty for a pointer the document does not have.
    std::optional<int> line_of(const std::string& pointer) const;

  private:
    std::unordered_map<std::string, int> lines_;
};

}  // namespace deckhost
