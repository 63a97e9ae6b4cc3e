// navcalc: calls one routine of the navigation and conversion library per
// command line, or one per input line in batch mode, and prints its results
// as name=value lines or as JSON. Module variables for the radio readers come
// from --var options, answered by navcalc's own host services table.
#include "tools/navcalc/navcalc_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/text/text.h"
#include "module/host_services.h"
#include "resources/version.h"
#include "tools/navcalc/echo_text.h"
#include "tools/navcalc/routines.h"

namespace navcalc {

namespace {

using Variables = std::map<int32_t, uint32_t>;
using Results = std::vector<std::pair<std::string, Value>>;

// A mistake in what the user asked for; its text is the one-line message.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- values ----

// An optionally signed integer, decimal or 0x-prefixed hex. Only the 0x
// prefix switches the base: a leading zero is not octal.
bool parse_integer(const std::string& text, int64_t* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        return false;
    }
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Anything past 33 bits is out of every range; stop growing there.
        magnitude = std::min<uint64_t>(magnitude * base + digit, uint64_t{1} << 33);
    }
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

Value parse_value(const std::string& text, Kind kind) {
    if (kind == Kind::Double) {
        const char* begin = text.c_str();
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        if (text.empty() || end != begin + text.size() || !std::isfinite(v)) {
            throw UsageError(quoted_input(text) + " is not a number");
        }
        return Value::of_double(v);
    }
    int64_t v = 0;
    if (!parse_integer(text, &v)) {
        throw UsageError(quoted_input(text) + " is not an integer");
    }
    if (kind == Kind::Int) {
        if (v < INT32_MIN || v > INT32_MAX) {
            throw UsageError(quoted_input(text) + " is out of range for a 32-bit integer");
        }
        return Value::of_int(static_cast<int32_t>(v));
    }
    if (v < 0 || v > UINT32_MAX) {
        throw UsageError(quoted_input(text) + " is out of range for an unsigned 32-bit integer");
    }
    return Value::of_unsigned(static_cast<uint32_t>(v));
}

// "ID=WORD": a module variable id and the 32-bit word the host holds for it.
void parse_variable(const std::string& text, Variables* variables) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        throw UsageError("--var wants ID=WORD, got " + quoted_input(text));
    }
    try {
        const int32_t id = parse_value(text.substr(0, eq), Kind::Int).i;
        (*variables)[id] = parse_value(text.substr(eq + 1), Kind::Unsigned).u;
    } catch (const UsageError& e) {
        throw UsageError("--var " + quoted_input(text) + ": " + e.what());
    }
}

// ---- the host stand-in ----

// The variables lookup_var answers from during one call, and the ids it
// was asked for that were not given.
const Variables* current_variables = nullptr;
std::vector<int32_t> variables_not_given;

// Fills the variables that were given and leaves the others as the routine
// set them (zero), as the host does for a variable it does not have.
void DECK_HOST_CALL lookup_var(MODULE_VAR* var) {
    const auto it = current_variables->find(var->id);
    if (it != current_variables->end()) {
        var->var_value.f64 = 0.0;
        var->var_value.u32 = it->second;
    } else if (std::find(variables_not_given.begin(), variables_not_given.end(), var->id) ==
               variables_not_given.end()) {
        variables_not_given.push_back(var->id);
    }
}

PANELS& panels() {
    static PANELS table = [] {
        PANELS t = {};
        t.lookup_var = &lookup_var;
        return t;
    }();
    return table;
}

// ---- calls ----

struct Call {
    const Routine* routine = nullptr;
    std::vector<Value> args;
    Variables variables;
};

// ": did you mean "nav_sun_elevation"?" for a slip of the keyboard, or for
// a name typed without its area's prefix (nav_, conv_, radio_); empty when
// no routine comes close.
std::string closest_routine(const std::string& name) {
    std::vector<std::string> names;
    std::vector<std::string> unprefixed;
    for (const Routine& r : routines()) {
        names.push_back(r.name);
        unprefixed.push_back(r.name.substr(r.name.find('_') + 1));
    }
    std::vector<std::string> close = deckhost::closest_names(name, names);
    if (close.empty()) {
        for (const std::string& found : deckhost::closest_names(name, unprefixed)) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (unprefixed[i] == found) {
                    close.push_back(names[i]);
                }
            }
        }
    }
    for (std::string& candidate : close) {
        candidate = quoted_input(candidate);
    }
    return close.empty() ? "" : ": did you mean " + deckhost::or_list(close) + "?";
}

std::string param_list(const Routine& r) {
    std::string s;
    for (const Param& p : r.params) {
        s += (s.empty() ? "" : " ") + p.name;
    }
    return s;
}

// Reads [--var ID=WORD]... ROUTINE ARG... from `words`.
Call parse_call(const std::vector<std::string>& words, const Variables& defaults) {
    Call call;
    call.variables = defaults;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--var") {
            if (++i == words.size()) {
                throw UsageError("--var wants ID=WORD");
            }
            parse_variable(words[i], &call.variables);
        } else if (w.rfind("--var=", 0) == 0) {
            parse_variable(w.substr(6), &call.variables);
        } else if (w.size() > 1 && w[0] == '-') {
            // No routine name starts with '-': this is meant as an option.
            throw UsageError("unknown option " + quoted_input(w));
        } else {
            break;
        }
    }
    if (i == words.size()) {
        throw UsageError("no routine given (navcalc --list shows them)");
    }
    const std::string& name = words[i++];
    call.routine = find_routine(name);
    if (call.routine == nullptr) {
        throw UsageError("unknown routine " + quoted_input(name) + closest_routine(name) +
                         " (navcalc --list shows them)");
    }
    const Routine& r = *call.routine;
    const std::size_t given = words.size() - i;
    for (std::size_t k = i; k < words.size(); ++k) {
        if (words[k].rfind("--", 0) == 0) {
            throw UsageError("options go before the routine name, found " + quoted_input(words[k]));
        }
    }
    if (given != r.params.size()) {
        std::ostringstream msg;
        msg << r.name << " takes " << r.params.size() << " argument"
            << (r.params.size() == 1 ? "" : "s");
        if (!r.params.empty()) {
            msg << " (" << param_list(r) << ")";
        }
        msg << ", got " << given;
        throw UsageError(msg.str());
    }
    for (const Param& p : r.params) {
        try {
            call.args.push_back(parse_value(words[i++], p.kind));
        } catch (const UsageError& e) {
            throw UsageError(r.name + ": " + p.name + ": " + e.what());
        }
    }
    return call;
}

// An output the routine leaves untouched keeps this NaN, whose payload no
// arithmetic produces, and is not reported.
constexpr uint64_t kUntouchedBits = 0x7FF8DEC0DEC0DEC0ull;

bool untouched(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == kUntouchedBits;
}

// Calls the routine. A module variable that it read and --var did not set
// is named on `err`: the answer is then made of a 0 the user never gave.
Results execute(const Call& call, std::ostream& err) {
    double outputs[4];
    for (double& o : outputs) {
        std::memcpy(&o, &kUntouchedBits, sizeof o);
    }
    current_variables = &call.variables;
    variables_not_given.clear();
    PANELS* const saved = ImportTable.panels;
    ImportTable.panels = &panels();
    const Value result = call.routine->call(call.args, outputs);
    ImportTable.panels = saved;
    current_variables = nullptr;
    for (int32_t id : variables_not_given) {
        err << "navcalc: warning: " << call.routine->name << " read module variable " << id
            << ", which no --var set: it read as 0 (give --var " << id << "=WORD)\n";
    }

    Results results;
    if (call.routine->result) {
        results.emplace_back("result", result);
    }
    for (std::size_t k = 0; k < call.routine->outputs.size(); ++k) {
        if (!untouched(outputs[k])) {
            results.emplace_back(call.routine->outputs[k], Value::of_double(outputs[k]));
        }
    }
    return results;
}

// ---- output ----

std::string format_value(const Value& v) {
    char buffer[64];
    switch (v.kind) {
        case Kind::Double:
            std::snprintf(buffer, sizeof buffer, "%.17g", v.d);
            break;
        case Kind::Int:
            std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(v.i));
            break;
        case Kind::Unsigned:
            std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(v.u));
            break;
    }
    return buffer;
}

// Every string navcalc prints is UTF-8 (messages escape what is not); the
// replacement of anything else is a fallback that keeps a batch going.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json to_json(const Results& results) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, v] : results) {
        switch (v.kind) {
            case Kind::Double:
                // JSON has no NaN or infinity.
                object[name] = std::isfinite(v.d) ? nlohmann::ordered_json(v.d) : nullptr;
                break;
            case Kind::Int:
                object[name] = v.i;
                break;
            case Kind::Unsigned:
                object[name] = v.u;
                break;
        }
    }
    return object;
}

void print(const Results& results, bool json, std::ostream& out) {
    if (json) {
        out << json_text(to_json(results)) << '\n';
        return;
    }
    for (const auto& [name, v] : results) {
        out << name << '=' << format_value(v) << '\n';
    }
}

// A parameter's type as --list names it, in the order of Kind.
const char* kind_name(Kind kind) {
    static const char* const names[] = {"number", "integer", "unsigned"};
    return names[static_cast<size_t>(kind)];
}

void print_list(bool json, std::ostream& out) {
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Routine& r : routines()) {
            nlohmann::ordered_json params = nlohmann::ordered_json::array();
            for (const Param& p : r.params) {
                params.push_back({{"name", p.name}, {"type", kind_name(p.kind)}});
            }
            nlohmann::ordered_json results = nlohmann::ordered_json::array();
            if (r.result) {
                results.push_back("result");
            }
            for (const std::string& o : r.outputs) {
                results.push_back(o);
            }
            list.push_back({{"name", r.name}, {"params", params}, {"results", results}});
        }
        out << json_text(list) << '\n';
        return;
    }
    for (const Routine& r : routines()) {
        out << r.name;
        for (const Param& p : r.params) {
            out << ' ' << p.name;
            if (p.kind != Kind::Double) {
                out << ':' << kind_name(p.kind);
            }
        }
        out << "  ->";
        if (r.result) {
            out << " result";
        }
        for (const std::string& o : r.outputs) {
            out << ' ' << o;
        }
        out << '\n';
    }
}

// ---- batch ----

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// No call needs a line of more than a few hundred bytes; a longer one (a
// file that is not a list of calls, an endless stream without a newline)
// is answered with an error instead of being held in memory.
constexpr std::size_t kMaxLineBytes = 65536;

// Reads one line, as std::getline does, but keeps at most kMaxLineBytes of
// it, not counting a carriage return that ends it (a file written with CR
// LF line ends); *too_long tells whether more was dropped.
bool read_line(std::istream& in, std::string* line, bool* too_long) {
    line->clear();
    *too_long = false;
    std::streambuf* buffer = in.rdbuf();
    // One byte past the limit is kept, in case it is the line's CR.
    const auto end_line = [&] {
        if (line->size() > kMaxLineBytes) {
            if (line->back() == '\r') {
                line->pop_back();
            } else {
                *too_long = true;
            }
        }
    };
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            end_line();
            return !line->empty() || *too_long;
        }
        if (c == '\n') {
            end_line();
            return true;
        }
        if (line->size() <= kMaxLineBytes) {
            line->push_back(static_cast<char>(c));
        } else {
            *too_long = true;
        }
    }
}

// ---- failed writes ----

// Results count as printed only once they have left navcalc: a write that
// fails (a full disk, an output closed) ends navcalc with its own status
// instead of a success nobody received. errno is cleared before each
// write, so that the reason given is the write's own.
bool flushed(std::ostream& out) {
    out.flush();
    return static_cast<bool>(out);
}

int output_failed(std::ostream& err) {
    const int reason = errno;
    err << "navcalc: could not write the results to standard output";
    if (reason != 0) {
        err << ": " << std::strerror(reason);
    }
    err << '\n';
    return kExitOutput;
}

// One call per line; blank lines and lines starting with '#' are skipped.
// Every call's output, or its error, is followed by one empty line, and a
// bad line does not stop the batch. Returns false as soon as an answer
// could not be written: no one is reading the rest.
bool run_batch(std::istream& in, std::ostream& out, std::ostream& err, const Variables& defaults,
               bool json) {
    std::string line;
    bool too_long = false;
    while (read_line(in, &line, &too_long)) {
        const std::vector<std::string> words = split_words(line);
        if (!too_long && (words.empty() || words[0][0] == '#')) {
            continue;
        }
        std::string error;
        Results results;
        try {
            if (too_long) {
                throw UsageError("a line longer than " + std::to_string(kMaxLineBytes) +
                                 " bytes is not read");
            }
            results = execute(parse_call(words, defaults), err);
        } catch (const UsageError& e) {
            error = e.what();
        }
        errno = 0;
        if (error.empty()) {
            print(results, json, out);
        } else if (json) {
            out << json_text({{"error", error}}) << '\n';
        } else {
            out << "error=" << error << '\n';
        }
        out << '\n';
        if (!flushed(out)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Calls a routine of the navigation and conversion library and prints its results.\n"
        "  navcalc [OPTIONS] ROUTINE ARG...\n"
        "Arguments come in the routine's order, without its outputs; integers may be\n"
        "written in hex (0x...). Options go before the routine name.",
        "navcalc"};
    bool json = false;
    bool list = false;
    bool batch = false;
    std::vector<std::string> variable_options;
    app.add_flag("--json", json, "Print one JSON object instead of name=value lines");
    app.add_flag("--list", list, "List the routines with their parameters and results");
    app.add_flag("--batch", batch,
                 "Read calls from standard input, one per line ([--var ID=WORD]... ROUTINE "
                 "ARG...), each answer followed by an empty line");
    app.add_option("--var", variable_options,
                   "Module variable ID holds the 32-bit WORD, for the radio readers "
                   "(repeatable; ID=WORD)")
        ->type_name("ID=WORD")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.set_version_flag("--version", "navcalc " DECK_VERSION, "Print navcalc's version and exit");
    app.prefix_command();
    app.footer("Example: navcalc nav_distance_course 50 5 45 0");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        errno = 0;
        out << app.help();
        return flushed(out) ? kExitOk : output_failed(err);
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return flushed(out) ? kExitOk : output_failed(err);
    } catch (const CLI::ParseError& e) {
        err << "navcalc: " << escaped_input(e.what()) << '\n';
        return kExitUsage;
    }

    try {
        Variables variables;
        for (const std::string& v : variable_options) {
            parse_variable(v, &variables);
        }
        std::vector<std::string> rest = app.remaining();
        if (list || batch) {
            if (!rest.empty()) {
                throw UsageError("unexpected " + quoted_input(rest[0]) + " after --" +
                                 (list ? "list" : "batch"));
            }
            if (list) {
                errno = 0;
                print_list(json, out);
                return flushed(out) ? kExitOk : output_failed(err);
            }
            return run_batch(in, out, err, variables, json) ? kExitOk : output_failed(err);
        }
        const Results results = execute(parse_call(rest, variables), err);
        errno = 0;
        print(results, json, out);
        return flushed(out) ? kExitOk : output_failed(err);
    } catch (const UsageError& e) {
        err << "navcalc: " << e.what() << '\n';
        return kExitUsage;
    }
}

}  // namespace navcalc
