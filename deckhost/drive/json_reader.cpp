// The JSON getters of the step reader, the parse with its limits, and the
// line of every value.
#include "deckhost/drive/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

namespace deckhost {

namespace {

// Turns scenario text into a JSON document and turns what is wrong with it into errors that name a
// place and a line. While the library parses, ParsePlace follows its events to know the pointer of
// the value being read; afterwards Walk goes over the same text again to map pointers to lines,
// because the parsed document keeps no positions. The getters then check values and report through
// fail(), which looks the line up in that map. Both passes and the getters build pointers with
// JsonReader::child, so that their spellings match. Faults noted along the way are gathered in the
// reader until throw_faults() sorts and throws them.
std::string escape_pointer_token(const std::string& token) {
    std::string out;
    for (char c : token) {
        // One pass over the characters keeps the two escapes apart: "~/" becomes "~0~1". Replacing
        // "/" first and "~" afterwards would escape the new "~1" a second time.
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// "a string", "an array"...: what a value is, as a message names it.
std::string type_name(const Json& value) {
    static const Choices<Json::value_t> types{"JSON type",
                                              {{"null", Json::value_t::null},
                                               {"a boolean", Json::value_t::boolean},
                                               {"a string", Json::value_t::string},
                                               {"an array", Json::value_t::array},
                                               {"an object", Json::value_t::object}}};
    // The library has separate types for signed, unsigned and floating numbers. None is in the
    // table, so an empty name here stands for a number.
    const std::string_view name = types.name_of(value.type());
    return std::string(name.empty() ? "a number" : name);
}

// A fault found while parsing, at its place; given its line once the
// parse has stopped.
struct Refusal {
    std::string where;
    std::string what;
};

// Follows the parser through the document, so that whatever it refuses has
// a place: the pointer of the value being read.
class ParsePlace {
  public:
    explicit ParsePlace(const JsonReader& reader) : reader_(reader) {}

    bool on(int depth, Json::parse_event_t event, const Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // The library counts the outermost container as depth 0, so 64 nested containers
                // pass and the 65th is refused. Walk stops at the same depth.
                if (depth >= JsonReader::kMaxDepth) {
                    reader_.fail(pointer(), "nested deeper than " +
                                                std::to_string(JsonReader::kMaxDepth) + " levels");
                }
                stack_.push_back({event == Json::parse_event_t::object_start, {}, 0, {}});
                break;
            case Json::parse_event_t::key: {
                Level& top = stack_.back();
                // The key is stored before the duplicate test, so that pointer() already names the
                // repeated member.
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second) {
                    // Not reported through the reader here, since the line map for this text is
                    // made after the parse has stopped; parse() catches this and builds the map
                    // first.
                    throw Refusal{pointer(), "the key \"" + top.key + "\" is given twice"};
                }
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                // The container is itself a value of its parent, so once it is popped the parent
                // moves on. In [1, {"a": 2}] the object is /1 and its member /1/a; after the
                // closing brace the index is 2.
                stack_.pop_back();
                next_element();
                break;
            case Json::parse_event_t::value:
                next_element();
                break;
        }
        // Returning false would make the library drop the value from the document.
        return true;
    }

    // The value being read: the member after the last key, or the next
    // element of an array.
    std::string pointer() const {
        std::string out;
        for (const Level& level : stack_) {
            out = level.object ? JsonReader::child(out, level.key)
                               : JsonReader::child(out, level.index);
        }
        return out;
    }

  private:
    // One open container. An object uses key and keys, an array uses index; the stack of them from
    // the outside in spells the current pointer.
    struct Level {
        bool object;
        std::string key;  // of the member being read
        size_t index;     // of the element being read
        std::set<std::string> keys;
    };

    void next_element() {
        // Members of an object need no step: the next key event replaces the key.
        if (!stack_.empty() && !stack_.back().object) {
            ++stack_.back().index;
        }
    }

    const JsonReader& reader_;
    std::vector<Level> stack_;
};

}  // namespace

namespace {

// A walk through a parsed document's text that notes the line of every
// value by its JSON pointer. The text is known to be valid JSON, so the
// walk only tells values apart; it never judges them.
class Walk {
  public:
    Walk(std::string_view text, std::unordered_map<std::string, int>& lines)
        : text_(text), lines_(lines) {}

    // Keeps its own stack of open containers instead of recursing. Each turn closes a container or
    // reads one member or element of the innermost one; value() pushes a container when it meets
    // one, and the next turn goes on inside it.
    void run() {
        value("");
        while (!containers_.empty()) {
            skip_space();
            if (at_end()) {
                return;
            }
            const char c = text_[pos_];
            // Tested before anything else, so an empty array closes without an element being
            // noted.
            if (c == ']' || c == '}') {
                ++pos_;
                containers_.pop_back();
                continue;
            }
            if (c == ',') {
                ++pos_;
                skip_space();
            }
            Container& top = containers_.back();
            if (top.object && !at_end() && text_[pos_] != '"' && text_[pos_] != '}') {
                ++pos_;  // not JSON: step over it rather than stand still
                continue;
            }
            if (!top.object) {
                // The pointer is built and the index advanced before value() runs, because value()
                // may push onto containers_ and so invalidate `top`.
                value(JsonReader::child(top.pointer, top.index++));
                continue;
            }
            if (at_end() || text_[pos_] != '"') {
                continue;  // the closing brace of an empty object comes next
            }
            // Taken before the key is read, so that a value written on a later line than its key
            // is still reported at the key.
            const int key_line = line_;
            const std::string pointer = JsonReader::child(top.pointer, string());
            // emplace keeps an existing entry, so the second emplace in value() does not replace
            // the key's line. For the same reason a key given twice keeps the line of its first
            // appearance.
            lines_.emplace(pointer, key_line);
            skip_space();
            if (!at_end() && text_[pos_] == ':') {
                ++pos_;
            }
            value(pointer);
        }
    }

  private:
    struct Container {
        bool object;
        std::string pointer;
        size_t index = 0;
    };

    // Not an equality test: string() can move pos_ beyond the end when the text stops inside a
    // string.
    bool at_end() const { return pos_ >= text_.size(); }

    void skip_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                             text_[pos_] == '\r')) {
            // Lines are counted here and nowhere else. That is enough because JSON allows no raw
            // line break inside a string.
            line_ += text_[pos_] == '\n' ? 1 : 0;
            ++pos_;
        }
    }

    // The string at pos_, decoded; pos_ moves past it.
    std::string string() {
        const size_t start = pos_++;
        while (!at_end() && text_[pos_] != '"') {
            pos_ += text_[pos_] == '\\' ? 2 : 1;
        }
        ++pos_;
        const std::string_view token = text_.substr(start, pos_ - start);
        try {
            return nlohmann::json::parse(token).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            return std::string(token);
        }
    }

    // Notes the value at pos_ under `pointer`, then steps over a string or
    // a scalar, or into an array or an object.
    void value(const std::string& pointer) {
        skip_space();
        if (at_end()) {
            return;
        }
        lines_.emplace(pointer, line_);
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
            ++pos_;
            if (containers_.size() >= static_cast<size_t>(JsonReader::kMaxDepth)) {
                // Moving to the end makes run() stop at its next turn. The lines noted so far stay
                // usable.
                pos_ = text_.size();  // deeper than any scenario: the reader refuses it
                return;
            }
            containers_.push_back({c == '{', pointer});
        } else if (c == '"') {
            string();
        } else {
            // Stops on the delimiter without consuming it; run() needs to see the comma or the
            // closing bracket.
            while (!at_end() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}' &&
                   text_[pos_] != ' ' && text_[pos_] != '\n' && text_[pos_] != '\t' &&
                   text_[pos_] != '\r') {
                ++pos_;
            }
        }
    }

    // A view of the caller's text and a reference to the caller's map: a Walk is for use while
    // both exist.
    std::string_view text_;
    std::unordered_map<std::string, int>& lines_;
    std::vector<Container> containers_;
    size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

JsonLines::JsonLines(std::string_view text) {
    Walk(text, lines_).run();
}

std::optional<int> JsonLines::line_of(const std::string& pointer) const {
    const auto found = lines_.find(pointer);
    if (found == lines_.end()) {
        // An empty result, not an error: JsonReader::line_of then tries the enclosing value.
        return std::nullopt;
    }
    return found->second;
}

Json JsonReader::parse(const std::string& text) const {
    // Declared outside the try block, because the handler for a number out of range still asks it
    // for the pointer.
    ParsePlace place(*this);
    try {
        Json document = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
            return place.on(depth, event, parsed);
        });
        // Made for a good document too, since the getters that read it later need lines for their
        // faults.
        lines_ = std::make_shared<const JsonLines>(text);
        return document;
    } catch (const Json::parse_error& error) {
        std::string what = error.what();
        const auto bracket = what.find("] ");
        if (bracket != std::string::npos) {
            what = what.substr(bracket + 2);
        }
        throw ReadError(file_ + ": not valid JSON: " + what);
    } catch (const Json::out_of_range&) {
        // The parser's only range error: a number that overflows a double.
        lines_ = std::make_shared<const JsonLines>(text);
        // The parser throws before it reports the number as a value, so the place has not moved
        // on: in [1, 1e999] it is still /1.
        fail(place.pointer(), "a number beyond the range of a double");
    } catch (const Refusal& refusal) {
        // The parse stopped part way, so the text after the refused key has not been checked when
        // the walk goes over it.
        lines_ = std::make_shared<const JsonLines>(text);
        fail(refusal.where, refusal.what);
    }
}

void JsonReader::fail(const std::string& where, const std::string& what) const {
    // The line goes into the message for people and beside it as a number, by which throw_faults()
    // sorts.
    throw ReadError(message(where, what), line_of(where));
}

std::string JsonReader::message(const std::string& where, const std::string& what) const {
    // A line of 0 means none is known and is left out of the text. The root's pointer is empty and
    // is shown as "/".
    const int line = line_of(where);
    return file_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
           (where.empty() ? "/" : where) + ": " + what;
}

int JsonReader::line_of(const std::string& where) const {
    if (!lines_) {
        return 0;
    }
    std::string pointer = where;
    while (true) {
        // Climbs until a pointer is known: if /timeline/4/expect is absent, /timeline/4 is tried,
        // then /timeline, then the root. A slash inside a key is written ~1, so cutting at the
        // last slash removes one whole step.
        if (const std::optional<int> line = lines_->line_of(pointer)) {
            return *line;
        }
        // Must come before the erase: an empty pointer has no slash, and erasing from npos throws.
        if (pointer.empty()) {
            return 0;
        }
        pointer.erase(pointer.rfind('/'));
    }
}

void JsonReader::note(const ReadError& fault) const {
    faults_.push_back(fault);
    if (faults_.size() >= kMaxFaults) {
        // The closing remark carries the highest line number so that it sorts after the real
        // faults. throw_faults() then throws, so the call does not return to the reading.
        faults_.push_back(ReadError(
            file_ + ": stopped after " + std::to_string(kMaxFaults) + " faults; there may be more",
            INT32_MAX));
        throw_faults();
    }
}

void JsonReader::throw_faults() const {
    if (faults_.empty()) {
        return;
    }
    std::vector<ReadError> faults = std::move(faults_);
    // A moved-from vector has no promised content; clearing it lets the reader start again with no
    // faults.
    faults_.clear();
    // Stable, so faults on one line stay in the order they were noted.
    std::stable_sort(faults.begin(), faults.end(),
                     [](const ReadError& a, const ReadError& b) { return a.line() < b.line(); });
    // A lone fault is thrown as it was noted; several are merged into one error.
    if (faults.size() == 1) {
        throw faults.front();
    }
    throw ReadError(faults);
}

std::string JsonReader::child(const std::string& where, const std::string& key) {
    return where + "/" + escape_pointer_token(key);
}

std::string JsonReader::child(const std::string& where, size_t index) {
    return where + "/" + std::to_string(index);
}

void JsonReader::expect_object(const Json& value, const std::string& where) const {
    if (!value.is_object()) {
        fail(where, std::string("expected an object, found ") + type_name(value));
    }
}

void JsonReader::expect_array(const Json& value, const std::string& where) const {
    if (!value.is_array()) {
        fail(where, std::string("expected an array, found ") + type_name(value));
    }
}

void JsonReader::allow_keys(const Json& object, const std::string& where,
                            std::initializer_list<const char*> allowed) const {
    allow_keys(object, where, std::vector<std::string>(allowed.begin(), allowed.end()));
}

void JsonReader::allow_keys(const Json& object, const std::string& where,
                            const std::vector<std::string>& allowed) const {
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Stops at the first unknown key in file order. `object` has to be an object or null: the
        // library throws its own error when asked for the key of an array's element.
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
            fail(child(where, it.key()), "unknown key \"" + it.key() + "\"" +
                                             did_you_mean(it.key(), allowed) +
                                             " (known: " + join(allowed, ", ") + ")");
        }
    }
}

const Json& JsonReader::required(const Json& object, const std::string& where,
                                 const char* key) const {
    // On a value that is not an object find() returns end(), so it would be reported as a missing
    // key; expect_object gives the clearer message if called first. The result refers into
    // `object` and lives no longer than it does.
    const auto it = object.find(key);
    if (it == object.end()) {
        fail(where, std::string("missing key \"") + key + "\"");
    }
    return *it;
}

std::string JsonReader::string(const Json& value, const std::string& where) const {
    if (!value.is_string()) {
        fail(where, std::string("expected a string, found ") + type_name(value));
    }
    return value.get<std::string>();
}

double JsonReader::number(const Json& value, const std::string& where) const {
    if (value.is_number()) {
        return value.get<double>();
    }
    // Lets a scenario write true and false for values that are held as numbers.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const bool negative = !text.empty() && text[0] == '-';
        // The sign is taken off before the digits are read and put back on the double: "-0x10"
        // gives -16.
        if (auto magnitude = parse_hex(std::string_view(text).substr(negative ? 1 : 0))) {
            return negative ? -static_cast<double>(*magnitude) : *magnitude;
        }
        fail(where, "expected a number, found the string \"" + text + "\"");
    }
    fail(where, std::string("expected a number, found ") + type_name(value));
}

uint64_t JsonReader::whole(const Json& value, const std::string& where, uint64_t high) const {
    const double n = number(value, where);
    // 2.5 fails because trunc gives 2. Since the value comes through number(), true is accepted as
    // 1 and "0x10" as 16, within the same bounds.
    if (!(std::trunc(n) == n && n >= 0.0 && n <= static_cast<double>(high))) {
        // The longest message takes 86 characters: 62 for the words and a 20-digit limit, 24 for
        // the number found. Longer wording needs a larger buffer.
        char text[96];
        std::snprintf(text, sizeof text, "expected a whole number from 0 to %llu, found %.17g",
                      static_cast<unsigned long long>(high), n);
        fail(where, text);
    }
    return static_cast<uint64_t>(n);
}

int64_t JsonReader::integer(const Json& value, const std::string& where, int64_t low,
                            int64_t high) const {
    const double n = number(value, where);
    if (!(std::trunc(n) == n && n >= static_cast<double>(low) && n <= static_cast<double>(high))) {
        // Larger than the buffer in whole(), as both limits are printed and either may be 20
        // characters long with its sign.
        char text[112];
        std::snprintf(text, sizeof text, "expected a whole number from %lld to %lld, found %.17g",
                      static_cast<long long>(low), static_cast<long long>(high), n);
        fail(where, text);
    }
    return static_cast<int64_t>(n);
}

bool JsonReader::boolean(const Json& value, const std::string& where) const {
    // Stricter than number(): 1 and 0 are refused here, although true and false are accepted
    // there.
    if (!value.is_boolean()) {
        fail(where, std::string("expected true or false, found ") + type_name(value));
    }
    return value.get<bool>();
}

}  // namespace deckhost
