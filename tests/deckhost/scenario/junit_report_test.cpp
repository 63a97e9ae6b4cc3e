// The JUnit XML of a run of many: the counts a CI system shows, one
// testcase per scenario named from its path, and text that stays XML.
#include "deckhost/scenario/junit_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace deckhost;

// The defaults describe a run that was accepted and executed, so a caller passes flags just for a
// refused or skipped one. Failures and errors stay empty here, and a test adds them to the outcome
// afterwards.
RunOutcome outcome(const char* file, int status, bool refused = false, bool ran = true) {
    RunOutcome o;
    o.file = file;
    o.status = status;
    o.refused = refused;
    o.ran = ran;
    return o;
}

TEST(JunitReport, CountsEachKindOfEndOnce) {
    JunitRun run;
    // Five outcomes for five tests: two pass, b.json fails, c.json is refused and d.json did not
    // run. The last has status 0 like a pass, so the skipped count has to come from its ran flag.
    run.outcomes = {outcome("scenarios/a.json", 0), outcome("tests/gauges/b.json", 1),
                    outcome("c.json", 2, true), outcome("d.json", 0, false, false),
                    outcome("scenarios/e.json", 0)};
    Failure failure;
    failure.frame = 12;
    failure.text = "frame 12: L:x: expected 1, actual 0 (line 4, /timeline/3)";
    failure.phase = "Dump";
    failure.where = "/timeline/3";
    failure.line = 4;
    failure.checked = "L:x";
    failure.expected = "1";
    failure.actual = "0";
    // The indexes follow the order of the list above: 1 is the outcome with status 1 and 2 is the
    // refused one.
    run.outcomes[1].failures = {failure};
    run.outcomes[2].errors = {"c.json:1: /gauge: unknown key \"gauge\""};
    std::ostringstream out;
    write_junit(run, out);
    const std::string xml = out.str();
    EXPECT_NE(xml.find("<testsuite name=\"deckhost\" tests=\"5\" failures=\"1\" errors=\"1\" "
                       "skipped=\"1\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("classname=\"tests.gauges\" name=\"b\""), std::string::npos);
    // A file without a directory still gets a class name, a single dot.
    EXPECT_NE(xml.find("classname=\".\" name=\"c\""), std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"expectation\""), std::string::npos);
    EXPECT_NE(xml.find("frame: 12&#10;phase: Dump&#10;step: /timeline/3 (line 4)&#10;"
                       "expectation: L:x&#10;expected: 1&#10;seen: 0"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<error type=\"refused\" message=\"c.json:1: /gauge: unknown key "
                       "&quot;gauge&quot;\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped"), std::string::npos);
}

// Markup characters become entities. NUL and ESC, which XML 1.0 does not allow even as character
// references, and a byte that is not UTF-8 become visible \xNN text instead.
TEST(JunitReport, TextStaysXml) {
    struct Case {
        std::string text;
        std::string xml;
    };
    // The NUL row gives its length, 3 + 1 + 4 = 8, because a string built from the bare literal
    // would stop at the NUL.
    const Case cases[] = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"two\nlines", "two&#10;lines"},
        {"esc \x1B[31m", "esc \\x1B[31m"},
        {"bad \xFF byte", "bad \\xFF byte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_text(c.text), c.xml);
    }
}

// The directories are joined with dots and the extension is dropped. A leading "./", "/" or "../"
// must not leave an empty or dotted part in front.
TEST(JunitReport, CasesAreNamedFromTheirPaths) {
    EXPECT_EQ(junit_case_name("tests/gauges/fuel_dump.json"),
              std::make_pair(std::string("tests.gauges"), std::string("fuel_dump")));
    EXPECT_EQ(junit_case_name("./scenarios/sortie.json").first, "scenarios");
    EXPECT_EQ(junit_case_name("/home/pilot/mine/x.json").first, "home.pilot.mine");
    EXPECT_EQ(junit_case_name("../mine/x.json").first, "mine");
}

}  // namespace
