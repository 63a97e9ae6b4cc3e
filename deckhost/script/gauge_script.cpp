// The gauge-script evaluator: a script is split into tokens, compiled into a
// flat list of instructions with resolved jumps (so a bad token anywhere is
// found before anything runs), then run on a stack of doubles.
#include "deckhost/script/gauge_script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deckhost/script/key_event_names.h"
#include "deckhost/script/units.h"
#include "module/saturating_int.h"

namespace deckhost {

namespace {

// Turns a script text into a flat program once, then runs that program any number of times against
// a ScriptEnvironment. The text is cut into tokens that point back into it, and a single pass over
// them emits instructions, looking up units, event ids and operator functions on the way, so that
// running needs no names resolved except those it hands to the environment. Blocks become forward
// jumps whose targets are filled in when the block closes. A run keeps its stack and registers to
// itself and only reads the program. Errors of either stage leave through one function that quotes
// the script and the position.
constexpr double PI = 3.14159265358979323846;
// parse_register refuses a number outside 0 to 49, which is why run can index its register array
// without a check of its own.
constexpr int REGISTER_COUNT = 50;

using Unary = double (*)(double);
using Binary = double (*)(double, double);

// Scripts have no boolean type: a comparison leaves 1 or 0 on the stack, and the logical words and
// "if{" take anything that is not 0 as true.
double truth(bool b) {
    return b ? 1.0 : 0.0;
}

// Bit operators work on the value's 32-bit integer form.
uint32_t bits(double v) {
    // The step from signed to unsigned wraps modulo 2^32, so an integer of -1 becomes 0xFFFFFFFF
    // and keeps its bit pattern for the operators.
    return static_cast<uint32_t>(script_value_to_int(v));
}
double from_bits(uint32_t b) {
    // Reads the pattern as signed again, the reverse of bits: 0xFFFFFFFF comes back as -1, and a
    // result with the top bit set is negative.
    return static_cast<double>(static_cast<int32_t>(b));
}

// Angles folded into [0, period): one place for dnor and rnor.
double fold(double value, double period) {
    // fmod keeps the sign of the value, so a negative angle needs one more period: -90 with 360
    // leaves -90, then 270, while 725 leaves 5 at once. A NaN fails both comparisons and is
    // returned as it is.
    double r = std::fmod(value, period);
    if (r < 0.0) {
        r += period;
    }
    // A tiny negative remainder plus the period can round to the period itself.
    return r >= period ? 0.0 : r;
}

// The lambdas capture nothing, so they convert to plain function pointers that an Instruction can
// hold. Trigonometry is in radians; of the two folding words, dnor is for degrees and rnor for
// radians. The rounding words differ on halves and negatives: for -2.5, flr gives -3, ceil and int
// give -2, and near gives -3, since round takes halves away from zero.
const std::unordered_map<std::string_view, Unary>& unary_words() {
    // Built on the first call and kept. The keys are views of string literals, which live as long
    // as the program, so no copies are needed.
    static const std::unordered_map<std::string_view, Unary> words = {
        {"neg", [](double a) { return -a; }},
        {"abs", [](double a) { return std::fabs(a); }},
        {"flr", [](double a) { return std::floor(a); }},
        {"ceil", [](double a) { return std::ceil(a); }},
        {"near", [](double a) { return std::round(a); }},
        {"int", [](double a) { return std::trunc(a); }},
        {"sqrt", [](double a) { return std::sqrt(a); }},
        {"sin", [](double a) { return std::sin(a); }},
        {"cos", [](double a) { return std::cos(a); }},
        {"tan", [](double a) { return std::tan(a); }},
        {"asin", [](double a) { return std::asin(a); }},
        {"acos", [](double a) { return std::acos(a); }},
        {"atan", [](double a) { return std::atan(a); }},
        {"exp", [](double a) { return std::exp(a); }},
        {"ln", [](double a) { return std::log(a); }},
        {"dnor", [](double a) { return fold(a, 360.0); }},
        {"rnor", [](double a) { return fold(a, 2.0 * PI); }},
        {"!", [](double a) { return truth(a == 0.0); }},
        {"not", [](double a) { return truth(a == 0.0); }},
        {"~", [](double a) { return from_bits(~bits(a)); }},
    };
    return words;
}

// Operands as written: "a b -" is a - b.
const std::unordered_map<std::string_view, Binary>& binary_words() {
    static const std::unordered_map<std::string_view, Binary> words = {
        {"+", [](double a, double b) { return a + b; }},
        {"-", [](double a, double b) { return a - b; }},
        {"*", [](double a, double b) { return a * b; }},
        {"/", [](double a, double b) { return a / b; }},
        {"%", [](double a, double b) { return std::fmod(a, b); }},
        {"min", [](double a, double b) { return std::fmin(a, b); }},
        {"max", [](double a, double b) { return std::fmax(a, b); }},
        {"pow", [](double a, double b) { return std::pow(a, b); }},
        {"atan2", [](double a, double b) { return std::atan2(a, b); }},
        {"==", [](double a, double b) { return truth(a == b); }},
        {"eq", [](double a, double b) { return truth(a == b); }},
        {"!=", [](double a, double b) { return truth(a != b); }},
        {"ne", [](double a, double b) { return truth(a != b); }},
        {"<", [](double a, double b) { return truth(a < b); }},
        {"lt", [](double a, double b) { return truth(a < b); }},
        {">", [](double a, double b) { return truth(a > b); }},
        {"gt", [](double a, double b) { return truth(a > b); }},
        {"<=", [](double a, double b) { return truth(a <= b); }},
        {"le", [](double a, double b) { return truth(a <= b); }},
        {">=", [](double a, double b) { return truth(a >= b); }},
        {"ge", [](double a, double b) { return truth(a >= b); }},
        {"&&", [](double a, double b) { return truth(a != 0.0 && b != 0.0); }},
        {"and", [](double a, double b) { return truth(a != 0.0 && b != 0.0); }},
        {"||", [](double a, double b) { return truth(a != 0.0 || b != 0.0); }},
        {"or", [](double a, double b) { return truth(a != 0.0 || b != 0.0); }},
        {"&", [](double a, double b) { return from_bits(bits(a) & bits(b)); }},
        {"|", [](double a, double b) { return from_bits(bits(a) | bits(b)); }},
        {"^", [](double a, double b) { return from_bits(bits(a) ^ bits(b)); }},
        {"<<",
         [](double a, double b) {
             // Shifting a 32-bit value by a negative count or by more than 31 is undefined in C++,
             // so such a count gives 0 instead. Within range the shift is done unsigned: 1 shifted
             // by 31 sets the top bit and reads back as -2147483648.
             const int32_t n = script_value_to_int(b);
             return n < 0 || n > 31 ? 0.0 : from_bits(bits(a) << n);
         }},
        {">>",
         [](double a, double b) {
             const int32_t value = script_value_to_int(a);
             const int32_t n = script_value_to_int(b);
             if (n < 0 || n > 31) {
                 // A count out of range gives what an arithmetic shift tends to once the value's
                 // own bits are gone: -1 for a negative value, 0 for others. For a count in range,
                 // -8 by 1 goes through ~(-8) = 7, 7 >> 1 = 3 and ~3 = -4, so no negative number
                 // is ever shifted.
                 return value < 0 ? -1.0 : 0.0;
             }
             // Arithmetic shift: a negative value stays negative.
             return static_cast<double>(value < 0 ? ~(~value >> n) : value >> n);
         }},
    };
    return words;
}

}  // namespace

namespace script_detail {

// Compiler::emit writes these and GaugeScript::run switches on them, so a new code needs a place
// in both. The blocks of the script have no codes of their own: only the two jumps remain of them.
enum class OpCode {
    push,
    read_local,
    write_local,
    read_simvar,
    send_event,
    unary,
    binary,
    dup,
    pop,
    swap,
    clear,
    store_register,      // sN: keeps the value on the stack
    store_pop_register,  // spN
    load_register,       // lN
    jump_if_false,
    jump,
    quit,
};

// One shape serves all the codes, and a code reads only the fields it needs; the others keep their
// defaults.
struct Instruction {
    OpCode op;
    size_t position;  // of the token, or of the part an error would name
    // The value a push puts on the stack, for literals and for "pi".
    double number = 0.0;
    std::string name;
    // A register number for the register codes, already checked against REGISTER_COUNT, or the
    // index of a simulator variable, 0 if the script gives none.
    int index = 0;
    // Never null on read_simvar, because compile_reference refuses such a reference without a
    // unit; null on a local variable written without one.
    const Unit* unit = nullptr;
    uint32_t event_id = 0;
    // Where a jump goes, as an index into Program::code. It may equal the size of the code, when
    // the block closes the script, and the run then ends.
    size_t target = 0;
    Unary unary = nullptr;
    Binary binary = nullptr;
};

struct Program {
    // Kept beside the code because an error during a run quotes the script, and positions count
    // bytes in this text.
    std::string text;
    std::vector<Instruction> code;
};

}  // namespace script_detail

namespace {

using script_detail::Instruction;
using script_detail::OpCode;
using script_detail::Program;

// The text is a view into the script, not a copy, so a token is good only as long as that string
// is neither changed nor moved.
struct Token {
    std::string_view text;
    size_t position;
};

// Throws the ScriptError for compiling and running alike. The position is a byte offset from 0 in
// the script as given, so after a NUL, shown as four characters, it no longer matches the offset
// in the quoted text.
[[noreturn]] void fail(const std::string& script, const std::string& what, size_t position) {
    // A NUL in the script is written \x00, as messages write every control
    // character: a message is a C string, which a NUL would end.
    std::string shown;
    for (char c : script) {
        shown += c == '\0' ? std::string("\\x00") : std::string(1, c);
    }
    throw ScriptError("script \"" + shown + "\": " + what + " at position " +
                      std::to_string(position));
}

// The cast is needed because isspace is undefined for a negative char, which a byte above 127 is
// where char is signed.
bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Variable references run from "(" to ")" and may hold spaces; other tokens
// end at a space or a "(", and braces close a token so that "if{(>K:X)}" and
// "}els{" read as they look.
std::vector<Token> tokenise(const std::string& script) {
    std::vector<Token> tokens;
    const std::string_view text(script);
    size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        if (text[i] == '(') {
            // The first ")" ends the reference, so names and units cannot contain one. Without any
            // ")" the rest of the script would be swallowed, hence the error at the opening
            // parenthesis.
            const size_t close = text.find(')', i);
            if (close == std::string_view::npos) {
                fail(script, "unterminated variable reference", start);
            }
            i = close + 1;
        } else if (text[i] == '}') {
            ++i;
        } else {
            // The current character is none of those that stop the loop, so at least one is
            // consumed: a token is never empty, and compile_token may call front() on it.
            while (i < text.size() && !is_space(text[i]) && text[i] != '(' && text[i] != '}') {
                // The index moves past the brace before the loop ends, so "{" stays part of its
                // token: "if{1}" gives "if{", "1" and "}".
                if (text[i++] == '{') {
                    break;
                }
            }
        }
        tokens.push_back({text.substr(start, i - start), start});
    }
    return tokens;
}

// Trims spaces from [begin, end) of text, moving begin and end inward.
std::string_view trimmed(std::string_view text, size_t& begin, size_t& end) {
    // For text that is all spaces, begin stops at end and the result is empty. Callers count on
    // the moved begin and end, both to place an error at the first real character and to compute
    // further offsets.
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool parse_number(std::string_view token, double& out) {
    size_t i = 0;
    bool negative = false;
    // A sign counts only with something after it. A lone "+" or "-" is therefore not a number and
    // is left for the operator table: "5 -3" pushes two numbers, "5 3 -" subtracts.
    if (token.size() > 1 && (token[0] == '-' || token[0] == '+')) {
        negative = token[0] == '-';
        i = 1;
    }
    std::string_view digits = token.substr(i);
    // from_chars would also read "inf" and "nan", and a second minus as in "--5"; asking for a
    // digit or a point first keeps those out.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) {
        return false;
    }
    // from_chars does not accept a 0x prefix, so it is skipped by hand. As the sign is already
    // off, "-0x10" reads as 16 here and ends as -16.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        uint64_t value = 0;
        auto [end, ec] =
            std::from_chars(digits.data() + 2, digits.data() + digits.size(), value, 16);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
        out = static_cast<double>(value);
    } else {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // The whole token must be used up, so "12abc" is no number. One beyond the range of a
        // double, such as 1e999, fails as well, and the compiler then reports it as an unknown
        // token.
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
    }
    if (negative) {
        out = -out;
    }
    return true;
}

// Registers sN, spN, lN with N from 0 to REGISTER_COUNT - 1.
bool parse_register(std::string_view token, OpCode& op, int& index) {
    std::string_view number;
    // "sp" has to be tried before "s", or "sp3" would be taken as register "p3" of the plain store
    // and refused.
    if (token.size() > 2 && token.substr(0, 2) == "sp") {
        op = OpCode::store_pop_register;
        number = token.substr(2);
    } else if (token.size() > 1 && token[0] == 's') {
        op = OpCode::store_register;
        number = token.substr(1);
    } else if (token.size() > 1 && token[0] == 'l') {
        op = OpCode::load_register;
        number = token.substr(1);
    } else {
        return false;
    }
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
    // The digit test is for "s-0": from_chars reads a minus for a signed int, and the 0 it yields
    // would pass the range check. The number is not empty here, since each branch asked for a
    // character after its prefix.
    return ec == std::errc() && end == number.data() + number.size() && index >= 0 &&
           index < REGISTER_COUNT && std::isdigit(static_cast<unsigned char>(number[0]));
}

// The id of a numbered event, "#69888" or "#0x11100" after the "#": a
// whole number in decimal or hexadecimal that fits 32 bits.
std::optional<uint32_t> numbered_event(std::string_view digits) {
    int base = 10;
    // The prefix only counts with something behind it, so a bare "0x" is read as decimal, stops at
    // the "x" and is refused. Both 69888 and 0x11100 yield the same id.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id, base);
    // A value such as 4294967296 does not fit the id, which from_chars reports as an error rather
    // than wrapping to 0. Characters left over, spaces included, are refused too.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
        return std::nullopt;
    }
    return id;
}

// Makes one pass over the tokens with a stack of open blocks. An object is good for one compile,
// which moves the finished program out of it.
class Compiler {
  public:
    explicit Compiler(std::string text) { program_.text = std::move(text); }

    Program compile() {
        // The tokens point into program_.text, so that string must stay untouched until the last
        // token is compiled. It is moved out only at the return, when no token is read any more.
        tokens_ = tokenise(program_.text);
        // The index has no step in the loop header because close_block also advances it, when it
        // takes the "els{" after a "}".
        for (next_ = 0; next_ < tokens_.size();) {
            const Token token = tokens_[next_++];
            compile_token(token);
        }
        // A block still open has a jump with no target. The innermost one is reported, at its
        // opening word.
        if (!blocks_.empty()) {
            fail(program_.text, "\"" + std::string(blocks_.back().opening) + "\" without \"}\"",
                 blocks_.back().position);
        }
        return std::move(program_);
    }

  private:
    // An open block, waiting for the "}" that settles where its jump goes.
    struct Block {
        std::string_view opening;  // "if{" or "els{"
        size_t jump;               // the instruction whose target is the block's end
        size_t position;
    };

    const std::string& text() const { return program_.text; }

    // The reference returned lets the caller fill in the operand. It holds only until the next
    // emit, which may move the vector's storage.
    Instruction& emit(OpCode op, size_t position) {
        Instruction instruction;
        instruction.op = op;
        instruction.position = position;
        program_.code.push_back(std::move(instruction));
        return program_.code.back();
    }

    // Tries the forms in turn and emits at most one instruction, with registers last. Words are
    // matched in exact case, and whatever no form takes stops the compilation.
    void compile_token(const Token& token) {
        const std::string_view word = token.text;
        double number = 0.0;
        if (word.front() == '(') {
            compile_reference(token);
        } else if (parse_number(word, number)) {
            emit(OpCode::push, token.position).number = number;
        } else if (word == "if{") {
            // The size of the code, taken before emit, is the index the jump is about to get; the
            // other way round, the block would point one past it.
            blocks_.push_back({"if{", program_.code.size(), token.position});
            emit(OpCode::jump_if_false, token.position);
        } else if (word == "}") {
            close_block(token);
        } else if (word == "els{") {
            // An "els{" directly after the "}" of an "if{" is consumed in close_block, so one that
            // arrives here has no such partner.
            fail(text(), "\"els{\" without \"if{ }\"", token.position);
        } else if (auto unary = unary_words().find(word); unary != unary_words().end()) {
            emit(OpCode::unary, token.position).unary = unary->second;
        } else if (auto binary = binary_words().find(word); binary != binary_words().end()) {
            emit(OpCode::binary, token.position).binary = binary->second;
        } else if (word == "pi") {
            emit(OpCode::push, token.position).number = PI;
        } else if (word == "d" || word == "dup") {
            emit(OpCode::dup, token.position);
        } else if (word == "p" || word == "pop") {
            emit(OpCode::pop, token.position);
        } else if (word == "r" || word == "swap") {
            emit(OpCode::swap, token.position);
        } else if (word == "c" || word == "clear") {
            emit(OpCode::clear, token.position);
        } else if (word == "quit") {
            emit(OpCode::quit, token.position);
        } else {
            OpCode op;
            int index = 0;
            if (!parse_register(word, op, index)) {
                fail(text(), "unknown token \"" + std::string(word) + "\"", token.position);
            }
            emit(op, token.position).index = index;
        }
    }

    // Points the block's jump at the next instruction to be emitted. In "1 if{ 2 } els{ 3 }" the
    // conditional jump is instruction 1. The first "}" emits a jump as instruction 3 and sends 1
    // to 4, the start of the else part; the second "}" sends 3 to 5, the end. Targets therefore
    // lie ahead of their jumps, so a run has no loops and always moves forward.
    void close_block(const Token& token) {
        if (blocks_.empty()) {
            fail(text(), "\"}\" without \"if{\"", token.position);
        }
        const Block block = blocks_.back();
        blocks_.pop_back();
        // "els{" must be the very next token. The test on the opening word also rules out a second
        // "els{" after an else part.
        if (block.opening == "if{" && next_ < tokens_.size() && tokens_[next_].text == "els{") {
            const Token els = tokens_[next_++];
            const size_t jump = program_.code.size();
            emit(OpCode::jump, els.position);
            // Set after the jump is emitted, so that a false condition lands behind it. Set
            // before, it would land on the jump and skip the else part.
            program_.code[block.jump].target = program_.code.size();
            blocks_.push_back({"els{", jump, els.position});
            return;
        }
        program_.code[block.jump].target = program_.code.size();
    }

    // (L:name,unit), (>L:name,unit), (A:NAME:index,unit), (>K:EVENT)
    void compile_reference(const Token& token) {
        // Works on the whole script rather than the token, so that offsets can go into error
        // messages as they are. In return, each search has to be checked against close, or it
        // could find a colon or comma of a later reference.
        const std::string_view all(text());
        const size_t open = token.position;
        size_t begin = open + 1;
        const size_t close = open + token.text.size() - 1;  // the ")"
        while (begin < close && is_space(all[begin])) {
            ++begin;
        }
        const bool assign = begin < close && all[begin] == '>';
        if (assign) {
            ++begin;
        }
        const size_t colon = all.find(':', begin);
        if (colon == std::string_view::npos || colon >= close) {
            fail(text(), "malformed variable reference \"" + std::string(token.text) + "\"", open);
        }
        size_t kind_begin = begin;
        size_t kind_end = colon;
        const std::string_view kind = trimmed(all, kind_begin, kind_end);
        const size_t comma = all.find(',', colon);
        const bool has_unit = comma != std::string_view::npos && comma < close;
        size_t name_begin = colon + 1;
        size_t name_end = has_unit ? comma : close;
        // name_begin and name_end now bound the trimmed name, which the index arithmetic for
        // simulator variables relies on.
        std::string_view name = trimmed(all, name_begin, name_end);
        if (name.empty()) {
            fail(text(), "missing variable name", name_begin);
        }
        const Unit* unit = nullptr;
        if (has_unit) {
            size_t unit_begin = comma + 1;
            size_t unit_end = close;
            const std::string_view unit_name = trimmed(all, unit_begin, unit_end);
            if (unit_name.empty()) {
                fail(text(), "missing unit", unit_begin);
            }
            // Looked up before the kind is examined, so an unknown unit is reported first,
            // whatever the reference is. The pointer found goes into the instruction, and the run
            // does no lookup here.
            unit = find_unit(unit_name);
            if (unit == nullptr) {
                fail(text(), "unknown unit \"" + std::string(unit_name) + "\"", unit_begin);
            }
        }

        if (kind == "L" || kind == "l") {
            Instruction& i = emit(assign ? OpCode::write_local : OpCode::read_local, open);
            i.name = std::string(name);
            i.unit = unit;
        } else if (kind == "A" || kind == "a") {
            if (assign) {
                fail(text(), "simulator variable \"" + std::string(name) + "\" cannot be assigned",
                     open);
            }
            if (unit == nullptr) {
                fail(text(), "simulator variable \"" + std::string(name) + "\" needs a unit",
                     name_begin);
            }
            int index = 0;
            // The last colon separates the index. In "(A:NAME:2,percent)" the name starts at 3 and
            // the colon is 4 into it, so the digits start at 3 + 4 + 1 = 8 and the name shrinks to
            // "NAME".
            const size_t index_colon = name.rfind(':');
            if (index_colon != std::string_view::npos) {
                size_t index_begin = name_begin + index_colon + 1;
                size_t index_end = name_end;
                const std::string_view digits = trimmed(all, index_begin, index_end);
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), index);
                // An index must be a plain whole number that fits an int: the digit test refuses
                // "-1", and a colon with nothing behind it is an error, not index 0.
                if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                    !std::isdigit(static_cast<unsigned char>(digits[0]))) {
                    fail(text(), "bad index \"" + std::string(digits) + "\"", index_begin);
                }
                size_t base_end = name_begin + index_colon;
                name = trimmed(all, name_begin, base_end);
                if (name.empty()) {
                    fail(text(), "missing variable name", name_begin);
                }
            }
            Instruction& i = emit(OpCode::read_simvar, open);
            i.name = std::string(name);
            i.index = index;
            i.unit = unit;
        } else if (kind == "K" || kind == "k") {
            if (!assign) {
                fail(text(),
                     "event \"" + std::string(name) +
                         "\" can only be sent, as (>K:" + std::string(name) + ")",
                     open);
            }
            if (has_unit) {
                fail(text(), "event \"" + std::string(name) + "\" takes no unit", comma);
            }
            std::optional<uint32_t> id;
            // The name is not empty here, so its first character can be read. "#" selects a
            // number, which is taken without a lookup by name.
            if (name[0] == '#') {
                id = numbered_event(name.substr(1));
                if (!id) {
                    fail(text(),
                         "bad event number \"" + std::string(name.substr(1)) +
                             "\" (a whole number that fits 32 bits, in decimal or 0x...)",
                         name_begin);
                }
            } else {
                id = key_event_id(name);
                if (!id) {
                    fail(text(),
                         "unknown event \"" + std::string(name) +
                             "\" (a host event name, or a numbered event as (>K:#0x11100))",
                         name_begin);
                }
            }
            emit(OpCode::send_event, open).event_id = *id;
        } else {
            fail(text(), "unsupported variable kind \"" + std::string(kind) + "\"", kind_begin);
        }
    }

    Program program_;
    std::vector<Token> tokens_;
    size_t next_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace

GaugeScript::GaugeScript(std::shared_ptr<const script_detail::Program> program)
    : program_(std::move(program)) {}

// Copies the script, so the caller's text need not outlive the call. Throws ScriptError on the
// first thing that does not compile, and no GaugeScript is made.
GaugeScript GaugeScript::compile(std::string_view script) {
    return GaugeScript(std::make_shared<const Program>(Compiler(std::string(script)).compile()));
}

const std::string& GaugeScript::text() const {
    return program_->text;
}

// Stack and registers start empty and at 0 on each call, so nothing carries over between runs
// except what the environment keeps. Events and local variables take effect as their instructions
// are reached; an error later in the run does not undo them.
ScriptResult GaugeScript::run(ScriptEnvironment& env) const {
    std::vector<double> stack;
    double registers[REGISTER_COUNT] = {};
    // Popping an empty stack gives 0: "X if{ (>K:EVENT) }" sends the event with 0.
    auto pop = [&stack]() {
        if (stack.empty()) {
            return 0.0;
        }
        const double top = stack.back();
        stack.pop_back();
        return top;
    };

    const std::vector<Instruction>& code = program_->code;
    for (size_t pc = 0; pc < code.size();) {
        // The counter moves on before the instruction runs, so a jump simply overwrites it, and a
        // jump not taken needs nothing more.
        const Instruction& i = code[pc++];
        switch (i.op) {
            case OpCode::push:
                stack.push_back(i.number);
                break;
            case OpCode::read_local:
                stack.push_back(env.local(i.name));
                break;
            case OpCode::write_local:
                env.set_local(i.name, pop());
                break;
            case OpCode::read_simvar:
                // The environment knows the unit's family but not the script. Its UnitError is
                // turned into a ScriptError here, which adds the script text and the position of
                // the reference.
                try {
                    stack.push_back(env.simvar(i.name, i.index, std::string(i.unit->name)));
                } catch (const UnitError& e) {
                    fail(program_->text, e.what(), i.position);
                }
                break;
            case OpCode::send_event:
                env.send_event(i.event_id, script_value_to_event_value(pop()));
                break;
            case OpCode::unary:
                stack.push_back(i.unary(pop()));
                break;
            case OpCode::binary: {
                // The right operand was pushed last and comes off first: "7 2 -" pops 2, then 7,
                // and gives 5. With one value on the stack the left one is 0, so "5 -" gives -5.
                const double b = pop();
                const double a = pop();
                stack.push_back(i.binary(a, b));
                break;
            }
            case OpCode::dup: {
                // On an empty stack this pushes a single 0, as if a 0 had been there to copy.
                const double top = stack.empty() ? 0.0 : stack.back();
                stack.push_back(top);
                break;
            }
            case OpCode::pop:
                pop();
                break;
            case OpCode::swap: {
                const double b = pop();
                const double a = pop();
                stack.push_back(b);
                stack.push_back(a);
                break;
            }
            case OpCode::clear:
                stack.clear();
                break;
            case OpCode::store_register:
                // Reads the top without popping it; on an empty stack the register gets 0 and the
                // stack stays empty.
                registers[i.index] = stack.empty() ? 0.0 : stack.back();
                break;
            case OpCode::store_pop_register:
                registers[i.index] = pop();
                break;
            case OpCode::load_register:
                stack.push_back(registers[i.index]);
                break;
            case OpCode::jump_if_false:
                // The condition is consumed either way, so the block does not find it on the
                // stack. Only 0 skips the block; a NaN is not equal to 0 and enters it.
                if (pop() == 0.0) {
                    pc = i.target;
                }
                break;
            case OpCode::jump:
                pc = i.target;
                break;
            case OpCode::quit:
                // Ends the run but not the result: the value on top of the stack at this point is
                // still returned.
                pc = code.size();
                break;
        }
    }
    if (stack.empty()) {
        // The flag tells a script that left nothing, such as one that only sends an event, from
        // one whose result is 0.
        return {0.0, false};
    }
    return {stack.back(), true};
}

// The same conversion the module applies to the values it reads.
int32_t script_value_to_int(double value) {
    return truncate_to_int32(value);
}

uint32_t script_value_to_event_value(double value) {
    // Tested first because a NaN fails every comparison below and would fall through to the
    // integer conversion.
    if (std::isnan(value)) {
        return 0;
    }
    // Converting a double that does not fit the integer type is undefined, so large values stop at
    // the maximum before the cast.
    if (value >= 4294967295.0) {
        return std::numeric_limits<uint32_t>::max();
    }
    if (value >= 0.0) {
        return static_cast<uint32_t>(value);
    }
    // A negative value goes through the signed form and keeps its bits, so an int32 of -16384 is
    // sent as 4294950912, and a receiver reading it as signed gets -16384 back.
    return static_cast<uint32_t>(script_value_to_int(value));
}

}  // namespace deckhost
