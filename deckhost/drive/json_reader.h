// Reading a scenario's JSON: the document parsed with its limits, the line
// where each of its values starts, and getters that refuse anything
// unexpected with a ReadError naming the file, the line, the place (a
// JSON pointer such as /timeline/3/equals) and what is wrong.
#pragma once

#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deckhost/drive/read_error.h"
#include "deckhost/text/text.h"

namespace deckhost {

// Objects keep their keys in file order, so that initial values are set in
// the order written.
using Json = nlohmann::ordered_json;

// Where each value of a JSON document starts in its text: the line of every
// JSON pointer, so that a message about /timeline/4 can also say "line 23",
// the place an editor jumps to.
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

class JsonReader {
  public:
    // Deeper nesting than any scenario needs; the limit keeps a hostile file
    // from exhausting the stack.
    static constexpr int kMaxDepth = 64;

    explicit JsonReader(std::string file) : file_(std::move(file)) {}
    const std::string& file() const { return file_; }

    // Parses the document. Refused, with the place: text that is not JSON, a
    // key given twice in one object (JSON would keep one of the values; in a
    // scenario that is always a slip), nesting deeper than kMaxDepth and a
    // number beyond the range of a double.
    Json parse(const std::string& text) const;

    // Throws the fault at `where`, named by its line in the parsed text and
    // its JSON pointer: "file.json:23: /timeline/4/expect: what".
    [[noreturn]] void fail(const std::string& where, const std::string& what) const;
    // The same message, for a warning: "file.json:23: /timeline/4/expect: what".
    std::string message(const std::string& where, const std::string& what) const;
    // The line of the value at `where`, or of the nearest value that holds
    // it; 0 before a document is parsed.
    int line_of(const std::string& where) const;

    // A reader goes on past a fault, so that one pass reports them all:
    // attempt() runs `read` and notes the fault it throws, and the reading
    // carries on with the next part. After kMaxFaults faults it stops.
    static constexpr size_t kMaxFaults = 20;
    template <typename Read>
    void attempt(Read&& read) const {
        try {
            read();
        } catch (const ReadError& fault) {
            note(fault);
        }
    }
    void note(const ReadError& fault) const;
    // Throws the faults noted so far, in file order, as one error.
    void throw_faults() const;

    // JSON pointers: the member `key` or the element `index` of `where`.
    static std::string child(const std::string& where, const std::string& key);
    static std::string child(const std::string& where, size_t index);

    void expect_object(const Json& value, const std::string& where) const;
    void expect_array(const Json& value, const std::string& where) const;
    // Calls read(element, its place) for each element of the array `value`.
    template <typename Read>
    void each_element(const Json& value, const std::string& where, Read&& read) const {
        expect_array(value, where);
        for (size_t i = 0; i < value.size(); ++i) {
            read(value[i], child(where, i));
        }
    }
    // Refuses a key of `object` that is not in `allowed`.
    void allow_keys(const Json& object, const std::string& where,
                    std::initializer_list<const char*> allowed) const;
    void allow_keys(const Json& object, const std::string& where,
                    const std::vector<std::string>& allowed) const;
    // The member `key` of `object`, refused as missing if absent.
    const Json& required(const Json& object, const std::string& where, const char* key) const;

    std::string string(const Json& value, const std::string& where) const;
    // A JSON number, a boolean (1 or 0) or a string "0x..." or "-0x..." in hex.
    double number(const Json& value, const std::string& where) const;
    // A whole number from 0 to `high`.
    uint64_t whole(const Json& value, const std::string& where, uint64_t high) const;
    // A whole number from `low` to `high`.
    int64_t integer(const Json& value, const std::string& where, int64_t low, int64_t high) const;
    bool boolean(const Json& value, const std::string& where) const;

    // A string naming one of `choices`.
    template <typename T>
    T choice(const Json& value, const std::string& where, const Choices<T>& choices) const {
        const std::string name = string(value, where);
        if (auto chosen = choices.find(name)) {
            return *chosen;
        }
        fail(where, choices.unknown(name));
    }

  private:
    std::string file_;
    mutable std::shared_ptr<const JsonLines> lines_;
    mutable std::vector<ReadError> faults_;
};

}  // namespace deckhost
