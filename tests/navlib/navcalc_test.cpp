// navcalc's behaviour as a user and a script see it: the name=value and JSON
// output, outputs left untouched, integers in hex, the radio readers fed by
// --var, the usage errors with exit status 2 and their escaped echo of the
// input, batch mode, and results that cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "navlib/great_circle.h"
#include "resources/version.h"
#include "tools/navcalc/navcalc_app.h"

namespace {

// What one run left behind. navcalc() fills all three fields; navcalc_to leaves out empty because
// the results went to the caller's stream, and run_executable leaves err empty because it captures
// standard error together with out.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs navcalc in-process, writing its results to `out`.
Outcome navcalc_to(std::ostream& out, std::vector<std::string> args, const std::string& input) {
    // The program name takes the place of argv[0]. It must go in before the loop below: argv holds
    // pointers into the strings of args, and a later insertion could move them.
    args.insert(args.begin(), "navcalc");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::istringstream in(input);
    std::ostringstream err;
    const int status = navcalc::run(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, "", err.str()};
}

Outcome navcalc(std::vector<std::string> args, const std::string& input = "") {
    std::ostringstream out;
    Outcome o = navcalc_to(out, std::move(args), input);
    o.out = out.str();
    return o;
}

// 17 significant digits are enough to tell any two doubles apart, so comparing this text compares
// the exact values.
std::string g17(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

TEST(Navcalc, PrintsTheResultAndEachOutputWith17Digits) {
    double course = 0;
    // The expected numbers come from calling the library directly with the same arguments, so the
    // command line must add no rounding of its own in reading or printing.
    const double distance = nav_distance_course(&course, 50, 5, 45, 0);
    const Outcome o = navcalc({"nav_distance_course", "50", "5", "45", "0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "result=" + g17(distance) + "\ncourse_out=" + g17(course) + "\n");
    EXPECT_EQ(o.err, "");
}

TEST(Navcalc, OutputTable) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Some rows traced: 0xFFFFFFFF is 4294967295, and those digits read in base 16, cut to 32
    // bits, are 0x94967295 = 2492887701, too large for a signed int. 118 and 30 pack to 0x1830 =
    // 6192. For the ADF, variable 16 supplies 345 and the 1 in 0x0105 supplies 1000. 837 is 0x345,
    // so it reads as 345. A variable at 0 makes the NAV radio answer 100. Arguments such as -.5
    // and -0x12 must be taken as numbers, not options.
    const Case cases[] = {
        // No function value: only the outputs.
        {{"nav_destination", "10", "20", "0", "600"}, "dest_lat=20\ndest_lon=20\n"},
        // A count of 0 leaves the outputs untouched, and they are not printed.
        {{"nav_course_circle_crossings", "0", "0", "0", "0", "2", "60"}, "result=0\n"},
        {{"nav_leg_meridian_crossing", "0", "0", "10", "20", "30"}, "result=0\n"},
        {{"nav_order_by_distance", "0", "3", "0", "1", "0", "0"},
         "near_lat=0\nnear_lon=1\nfar_lat=0\nfar_lon=3\n"},
        // Integers signed and unsigned, in hex or decimal, with negative numbers.
        {{"conv_rebase_digits", "0xFFFFFFFF", "10", "16"}, "result=2492887701\n"},
        {{"conv_bcd_to_int", "-0x12"}, "result=-12\n"},
        {{"conv_frequency_to_bcd", "118", "30"}, "result=6192\n"},
        {{"conv_clock_to_seconds", "-2147483648"}, "result=-43488\n"},
        {{"conv_round_decimals", "0.285", "2"}, "result=0.27999999999999997\n"},
        {{"nav_angle_difference", "0", "-.5"}, "result=0.5\n"},
        // Module variables stand in for the host; one not given reads as 0.
        {{"--var", "16=0x0345", "--var=18=0x0105", "radio_adf_khz"}, "result=1345\n"},
        {{"--var", "5=0x1830", "radio_com_mhz", "5"}, "result=118\n"},
        {{"--var", "0x10=837", "radio_bcd4_decimal", "16"}, "result=345\n"},
        {{"radio_nav_mhz", "5"}, "result=100\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = navcalc(c.args);
        EXPECT_EQ(o.status, 0) << c.args[0] << " " << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[0];
    }
}

// A routine that reads a module variable no --var set still answers, with
// the variable at 0, and says so on standard error; stdout stays the answer.
TEST(Navcalc, WarnsOfModuleVariablesNotGiven) {
    const Outcome o = navcalc({"radio_com_mhz", "7"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("result=", 0), 0u);
    EXPECT_EQ(o.err,
              "navcalc: warning: radio_com_mhz read module variable 7, which no --var set: it "
              "read as 0 (give --var 7=WORD)\n");
    // With variable 16 given, the warning names just the missing 18.
    const Outcome adf = navcalc({"--var", "16=0x0345", "radio_adf_khz"});
    EXPECT_EQ(adf.err,
              "navcalc: warning: radio_adf_khz read module variable 18, which no --var set: it "
              "read as 0 (give --var 18=WORD)\n");
    EXPECT_EQ(navcalc({"--var", "7=0x1830", "radio_com_mhz", "7"}).err, "");
    // The second line sets variable 5 to 0 and gets no warning: what counts is whether the
    // variable was set, not its value.
    const Outcome batch = navcalc({"--batch"}, "radio_nav_mhz 5\n--var 5=0 radio_nav_mhz 5\n");
    EXPECT_EQ(batch.err,
              "navcalc: warning: radio_nav_mhz read module variable 5, which no --var set: it "
              "read as 0 (give --var 5=WORD)\n");
}

TEST(Navcalc, JsonPrintsOneObject) {
    const Outcome o =
        navcalc({"--json", "nav_circle_intersections", "0", "0", "40", "0", "1", "40", "1", "0.5"});
    // Stops here on failure, because parsing output that is not JSON would throw and hide the
    // message.
    ASSERT_EQ(o.status, 0) << o.err;
    const auto j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["result"], 2);
    EXPECT_NEAR(j["near_lat"].get<double>(), 0.440964, 1e-6);
    EXPECT_NEAR(j["far_lat"].get<double>(), -0.440964, 1e-6);
    // The result and the four coordinates, with nothing else in the object.
    EXPECT_EQ(j.size(), 5u);
    EXPECT_EQ(navcalc({"--json", "conv_rebase_digits", "0xFFFFFFFF", "10", "16"}).out,
              "{\"result\":2492887701}\n");
}

TEST(Navcalc, ListShowsEveryRoutineWithItsParameters) {
    const Outcome o = navcalc({"--list"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("nav_distance_course to_lat to_lon from_lat from_lon  -> result "
                         "course_out\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("conv_rebase_digits value:unsigned from_base:unsigned to_base:integer"),
              std::string::npos);
    EXPECT_NE(o.out.find("radio_adf_khz  -> result\n"), std::string::npos);
    const auto j = nlohmann::json::parse(navcalc({"--list", "--json"}).out);
    // The number of routines in the list; adding or removing one means changing it here.
    EXPECT_EQ(j.size(), 34u);
}

TEST(Navcalc, VersionIsTheRelease) {
    const Outcome o = navcalc({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "navcalc " DECK_VERSION "\n");
    EXPECT_EQ(o.err, "");
}

TEST(Navcalc, UsageErrorsGiveOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {"nav_nowhere", "1"},
        {"nav_destination", "1", "2", "3"},
        {"nav_destination", "1", "2", "3", "4", "5"},
        {"nav_destination", "1", "2", "north", "4"},
        {"nav_destination", "1", "2", "nan", "4"},
        {"nav_destination", "1", "2", "1e999", "4"},
        {"nav_destination", "1", "2", "", "4"},
        {"conv_bcd_to_int", "1.5"},
        {"conv_bcd_to_int", "0x80000000"},
        {"conv_rebase_digits", "-1", "10", "16"},
        {"conv_bcd_to_int", "0x"},
        {"--var", "16", "radio_adf_khz"},
        {"--var", "16=-1", "radio_adf_khz"},
        {"--bogus", "radio_adf_khz"},
        {"-x", "radio_adf_khz"},
        {"radio_adf_khz", "--json"},
        {"--json"},
        {},
        {"--list", "nav_destination"},
    };
    for (const auto& args : cases) {
        const Outcome o = navcalc(args);
        const std::string shown = args.empty() ? "(nothing)" : args[0];
        EXPECT_EQ(o.status, 2) << shown;
        EXPECT_EQ(o.out, "") << shown;
        ASSERT_FALSE(o.err.empty()) << shown;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << shown << ": " << o.err;
    }
    EXPECT_EQ(navcalc({"nav_destination", "1", "2", "3"}).err,
              "navcalc: nav_destination takes 4 arguments (lat lon course distance), got 3\n");
    EXPECT_EQ(navcalc({"nav_destination", "1", "2", "north", "4"}).err,
              "navcalc: nav_destination: course: 'north' is not a number\n");
    // An unknown routine gets the closest names: a slip, or the area's
    // prefix left out; nothing for a name that is not close to any.
    const std::pair<const char*, const char*> unknown[] = {
        {"nav_sun_elevaton", ": did you mean 'nav_sun_elevation'?"},
        {"sun_elevation", ": did you mean 'nav_sun_elevation'?"},
        {"bcd_to_int", ": did you mean 'conv_bcd_to_int'?"},
        {"nav_nowhere", ""},
    };
    for (const auto& [name, hint] : unknown) {
        EXPECT_EQ(navcalc({name}).err, "navcalc: unknown routine '" + std::string(name) + "'" +
                                           hint + " (navcalc --list shows them)\n");
    }
}

TEST(Navcalc, BatchAnswersEveryLineAndGoesOnPastBadOnes) {
    // Blank and comment lines produce no output; the other lines each get an answer closed by an
    // empty line. The fifth line's own --var settings end with it: the sixth falls back to
    // 18=0x100 from the command line and has no variable 16, hence 1000 and the warning. The bad
    // line does not change the exit status.
    const std::string input =
        "nav_destination 10 20 0 600\n"
        "\n"
        "# a comment\n"
        "nav_nowhere 1\n"
        "--var 16=0x0345 --var 18=0x0105 radio_adf_khz\n"
        "radio_adf_khz\n"
        "conv_bcd_to_int 0x1830\n";
    const Outcome o = navcalc({"--batch", "--var", "18=0x100"}, input);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "dest_lat=20\ndest_lon=20\n\n"
              "error=unknown routine 'nav_nowhere' (navcalc --list shows them)\n\n"
              "result=1345\n\n"
              "result=1000\n\n"  // the command line's variable applies to every line
              "result=1830\n\n");
    // The line that reads variable 16 without it is named on standard error.
    EXPECT_EQ(o.err,
              "navcalc: warning: radio_adf_khz read module variable 16, which no --var set: it "
              "read as 0 (give --var 16=WORD)\n");
}

TEST(Navcalc, BatchInJson) {
    // In batch mode a line's error goes to the results in place of its answer, so answers stay in
    // step with the lines. 153 is 0x99.
    const Outcome o = navcalc({"--batch", "--json"}, "conv_int_to_bcd 99\nconv_int_to_bcd x\n");
    EXPECT_EQ(o.out,
              "{\"result\":153}\n\n"
              "{\"error\":\"conv_int_to_bcd: value: 'x' is not an integer\"}\n\n");
}

// Messages echo what the user typed on one line, with control characters
// and bytes that are not UTF-8 escaped; well-formed UTF-8 passes.
TEST(Navcalc, MessagesEscapeWhatTheyEcho) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // C2 9B is well-formed UTF-8 but encodes a control character, so it is escaped, while C3 B6
    // passes. FF and the C3 cut off at the end are not valid and are escaped byte by byte. Quotes
    // and backslashes get a backslash as well. The literal is split before 1m because a hex escape
    // would otherwise take in the 1 as another digit. The last row shows that the option parser's
    // own message is escaped too.
    const Case cases[] = {
        {{"nav_destination", "1", "2", "a\nb", "4"},
         "navcalc: nav_destination: course: 'a\\nb' is not a number\n"},
        {{"\x1b[2J"}, "navcalc: unknown routine '\\x1B[2J' (navcalc --list shows them)\n"},
        {{"nav_\xc2\x9b"
          "1m"},
         "navcalc: unknown routine 'nav_\\xC2\\x9B1m' (navcalc --list shows them)\n"},
        {{"n\xc3\xb6rd\xff\xc3"},
         "navcalc: unknown routine 'n\xc3\xb6rd\\xFF\\xC3' (navcalc --list shows them)\n"},
        {{"\xed\xa0\x80\xc0\xaf"},  // a surrogate and an overlong slash
         "navcalc: unknown routine '\\xED\\xA0\\x80\\xC0\\xAF' (navcalc --list shows them)\n"},
        {{"it's\\\t"}, "navcalc: unknown routine 'it\\'s\\\\\\t' (navcalc --list shows them)\n"},
        {{"--var", "1=\r2", "radio_adf_khz"},
         "navcalc: --var '1=\\r2': '\\r2' is not an integer\n"},
        {{"--json=a\nb"}, "navcalc: Could not convert: --json = a\\nb\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = navcalc(c.args);
        EXPECT_EQ(o.status, 2) << c.err;
        EXPECT_EQ(o.err, c.err);
    }
}

TEST(Navcalc, BatchLinesWithControlOrNonUtf8BytesGetTheirErrorAndTheBatchGoesOn) {
    const std::string input = "conv_int_to_bcd \xff\x1b\nnav_\xe9 1\nconv_int_to_bcd 99\n";
    const Outcome json = navcalc({"--batch", "--json"}, input);
    EXPECT_EQ(json.status, 0);
    // The bytes are escaped first, leaving plain ASCII; JSON then doubles each backslash, and the
    // C++ literal doubles them again.
    EXPECT_EQ(json.out,
              "{\"error\":\"conv_int_to_bcd: value: '\\\\xFF\\\\x1B' is not an integer\"}\n\n"
              "{\"error\":\"unknown routine 'nav_\\\\xE9' (navcalc --list shows them)\"}\n\n"
              "{\"result\":153}\n\n");
    const Outcome text = navcalc({"--batch"}, input);
    EXPECT_EQ(text.out,
              "error=conv_int_to_bcd: value: '\\xFF\\x1B' is not an integer\n\n"
              "error=unknown routine 'nav_\\xE9' (navcalc --list shows them)\n\n"
              "result=153\n\n");
}

TEST(Navcalc, BatchAnswersALineTooLongToReadWithAnErrorAndGoesOn) {
    // The 70000-byte line gets one error, so its remainder must be skipped and not read as further
    // lines. The last line has no newline and is still answered.
    const std::string input = std::string(70000, 'x') + "\nconv_int_to_bcd 99\n" +
                              std::string(65536, ' ') + "\nconv_int_to_bcd 99";
    const Outcome o = navcalc({"--batch"}, input);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "error=a line longer than 65536 bytes is not read\n\n"
              "result=153\n\n"  // a blank line of exactly the limit is still blank
              "result=153\n\n");
}

// A line of exactly the limit is read whatever its line end: the CR of a
// CR LF end is no part of the line. One byte more is too long either way.
TEST(Navcalc, BatchCountsALinesBytesWithoutItsCarriageReturn) {
    // Trailing spaces pad the call to the limit without changing its meaning.
    const std::string call = "conv_int_to_bcd 99";
    const std::string at_limit = call + std::string(65536 - call.size(), ' ');
    // The third line has one space more than the limit before its CR LF. The last ends in a bare
    // CR at the end of the input, which is not counted either.
    const Outcome o = navcalc(
        {"--batch"}, at_limit + "\r\n" + at_limit + "\n" + at_limit + " \r\n" + at_limit + "\r");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "result=153\n\n"
              "result=153\n\n"
              "error=a line longer than 65536 bytes is not read\n\n"
              "result=153\n\n");
}

// An output that takes nothing: every write fails as on a full disk.
class FullDisk : public std::streambuf {
  protected:
    // No buffer is set, so single characters arrive here and blocks in xsputn. Returning eof, or a
    // count of 0 there, makes the stream record the failure; errno is set because the expected
    // message carries its text.
    int overflow(int) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
        errno = ENOSPC;
        return 0;
    }
};

TEST(Navcalc, ResultsThatCannotBeWrittenAreAnErrorWithStatus1) {
    // Status 1 sets a failed write apart from the 2 of usage errors. The batch has two lines to
    // answer, yet the message is expected once.
    const std::vector<std::vector<std::string>> cases = {
        {"nav_turn_radius", "120", "45"}, {"--list"}, {"--help"}, {"--batch"}};
    for (const auto& args : cases) {
        FullDisk full;
        std::ostream out(&full);
        const Outcome o = navcalc_to(out, args, "nav_turn_radius 120 45\nnav_turn_radius 1 2\n");
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.err, "navcalc: could not write the results to standard output: " +
                             std::string(std::strerror(ENOSPC)) + "\n")
            << args[0];
    }
}

// The real executable, as a shell script would run it; `redirect` comes
// after the merging of standard error into the captured output, and
// `input`, when given, is piped in.
Outcome run_executable(const std::string& args, const std::string& redirect = "",
                       const std::string& input = "") {
    // The input becomes printf's format inside single quotes, so it must hold no single quote or
    // stray percent sign. args goes in unquoted, which lets a caller add a redirection. With 2>&1
    // first, standard error joins the pipe before redirect sends standard output elsewhere, so the
    // capture then holds just the messages.
    const std::string command = (input.empty() ? "" : "printf '" + input + "' | ") +
                                std::string(NAVCALC_RUNNER) + " " + NAVCALC_PATH + " " + args +
                                " 2>&1" + redirect;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    // The shell reports the status of the last command in a pipeline, here navcalc and not printf.
    // If popen failed or the process ended by a signal, the status is -1, which matches no
    // expected value.
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ""};
}

TEST(NavcalcExecutable, ExitStatusAndOutput) {
    Outcome o = run_executable("nav_turn_radius 120 45");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("result=0.20974", 0), 0u) << o.out;
    o = run_executable("nav_turn_radius 120");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "navcalc: nav_turn_radius takes 2 arguments (speed bank), got 1\n");
    o = run_executable("--batch < /dev/null");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
}

TEST(NavcalcExecutable, AFullDiskIsAnError) {
    const std::string message = "navcalc: could not write the results to standard output: " +
                                std::string(std::strerror(ENOSPC)) + "\n";
    // /dev/full refuses writes with ENOSPC, the same error FullDisk imitates in-process.
    Outcome o = run_executable("nav_turn_radius 120 45", " > /dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, message);
    // The doubled backslash passes \n on as two characters, which the shell's printf turns into a
    // line end.
    o = run_executable("--batch", " > /dev/full", "nav_turn_radius 120 45\\nconv_bcd_to_int 1\\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, message);
}

}  // namespace
