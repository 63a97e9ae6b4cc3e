// A walk through a parsed document's text that notes the line of every
// value by its JSON pointer. The text is known to be valid JSON, so the
// walk only tells values apart; it never judges them.
#include "deckhost/drive/json_lines.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "deckhost/drive/json_reader.h"

namespace deckhost {

namespace {

class Walk {
  public:
    Walk(std::string_view text, std::unordered_map<std::string, int>& lines)
        : text_(text), lines_(lines) {}

    void run() {
        value("");
        while (!containers_.empty()) {
            skip_space();
            if (at_end()) {
                return;
            }
            const char c = text_[pos_];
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
                value(JsonReader::child(top.pointer, top.index++));
                continue;
            }
            if (at_end() || text_[pos_] != '"') {
                continue;  // the closing brace of an empty object comes next
            }
            const int key_line = line_;
            const std::string pointer = JsonReader::child(top.pointer, string());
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

    bool at_end() const { return pos_ >= text_.size(); }

    void skip_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                             text_[pos_] == '\r')) {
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
                pos_ = text_.size();  // deeper than any scenario: the reader refuses it
                return;
            }
            containers_.push_back({c == '{', pointer});
        } else if (c == '"') {
            string();
        } else {
            while (!at_end() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}' &&
                   text_[pos_] != ' ' && text_[pos_] != '\n' && text_[pos_] != '\t' &&
                   text_[pos_] != '\r') {
                ++pos_;
            }
        }
    }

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
        return std::nullopt;
    }
    return found->second;
}

}  // namespace deckhost
