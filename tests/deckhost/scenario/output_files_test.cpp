// The files of a run: names compared as the file system compares them,
// folders checked before the run, and a file that could not be written
// whole removed instead of left truncated.
#include "deckhost/scenario/output_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "deckhost/platform/process.h"

namespace {

using namespace deckhost;
namespace fs = std::filesystem;

TEST(OutputFiles, NamesAreComparedAsTheFileSystemComparesThem) {
    // Nothing is created on disk here, so an identity must come out for paths that do not exist
    // yet: "." drops out, "other/.." cancels, and both sides come to traces/x.csv.
    EXPECT_EQ(file_identity("traces/x.csv"), file_identity("traces/./other/../x.csv"));
    EXPECT_EQ(file_identity("x.csv"), file_identity(fs::current_path() / "x.csv"));
    EXPECT_NE(file_identity("x.csv"), file_identity("x.frames.csv"));
#if defined(_WIN32)
    EXPECT_EQ(file_identity("Up.csv"), file_identity("up.CSV"));
    EXPECT_EQ(file_identity("a/b.csv"), file_identity("A\\B.csv"));
#else
    EXPECT_NE(file_identity("Up.csv"), file_identity("up.csv"));
#endif
}

// The plan remembers what each path was registered for. write() claims the path and answers
// nullopt, or returns the refusal text, so the order of the calls decides which file is named as
// the one overwritten.
TEST(OutputFiles, APlanRefusesAFileWrittenTwiceOrOverAScenario) {
    OutputPlan plan;
    plan.read("runs/x.json", "the scenario runs/x.json");
    EXPECT_EQ(plan.write("out/x.frames.csv", "the frame record of x.json"), std::nullopt);
    EXPECT_EQ(plan.write("out/x.csv", "the trace of x.json"), std::nullopt);
    // Two scenarios can meet in one file: the frame record of x.json and the trace of
    // x.frames.json are both x.frames.csv. The message quotes the path as given, "." included.
    EXPECT_EQ(plan.write("out/./x.frames.csv", "the trace of x.frames.json"),
              "the trace of x.frames.json would overwrite the frame record of x.json "
              "(out/./x.frames.csv)");
    EXPECT_EQ(plan.write("runs/x.json", "the plot"),
              "the plot would be written over the scenario runs/x.json (runs/x.json)");
}

TEST(OutputFiles, AFolderThatIsNotThereIsKnownBeforeTheRun) {
    const fs::path folder = make_private_directory("deckhost-outputs");
    const fs::path file = folder / "a.csv";
    // The temporary stream closes at the end of this statement, so a.csv is a regular file before
    // it is tried as a folder below.
    std::ofstream(file) << "x";
    EXPECT_EQ(output_place_fault(folder / "b.csv"), std::nullopt);
    EXPECT_EQ(output_place_fault("b.csv"), std::nullopt);  // the current folder
    EXPECT_EQ(output_place_fault(folder / "missing" / "b.csv"),
              "the folder " + (folder / "missing").string() + " does not exist");
    EXPECT_EQ(output_place_fault(file / "b.csv"), file.string() + " is not a folder");
    EXPECT_EQ(output_place_fault(folder), folder.string() + " is a folder");
    fs::remove_all(folder);
}

TEST(OutputFiles, AFileNotWrittenWholeIsRemoved) {
    const fs::path folder = make_private_directory("deckhost-outputs");
    const fs::path whole = folder / "whole.csv";
    write_whole_file(whole, "trace", [](std::ostream& out) { out << "a\nb\n"; });
    // Binary mode keeps Windows from turning CR LF into LF, which would hide a carriage return.
    std::ifstream in(whole, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\nb\n");  // LF everywhere

    // The disk fills half-way through.
    const fs::path cut = folder / "cut.csv";
    EXPECT_THROW(write_whole_file(cut, "frame record",
                                  [](std::ostream& out) {
                                      out << "frame,reference,value\n";
                                      // badbit is what a failed write leaves on a stream. The
                                      // header line has gone out by then, so the call must both
                                      // throw and delete the file.
                                      out.setstate(std::ios::badbit);
                                  }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(cut));
    fs::remove_all(folder);
}

}  // namespace
