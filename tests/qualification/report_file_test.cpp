// The harness shares its document with other writers: it may replace only its own sections.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "report_file.h"
#include "temp_folder.h"

namespace ostrel::qualify {
namespace {

// Order matters: sections the document lacks are appended in this order. The bodies hold no blank
// lines of their own, so the blank lines around them in the expected texts come from the merge.
const std::vector<std::pair<std::string, std::string>> kOurs = {{"## Soak", "new soak\n"},
                                                                {"## Faults", "new faults\n"}};

struct MergeCase {
    const char* name;
    std::string before;
    std::string after;
};

class MergeSectionsTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeSectionsTest, ReplacesOnlyItsOwnSections) {
    EXPECT_EQ(mergeSections(GetParam().before, kOurs), GetParam().after);
}

// A section runs from its "## " heading to the next one, so "### detail" goes with the old body.
// In the second case the text ends without a newline, and the merge still puts one blank line
// before the first appended heading.
INSTANTIATE_TEST_SUITE_P(
    Documents, MergeSectionsTest,
    ::testing::Values(
        MergeCase{
            "BodiesReplacedOthersKeptInPlace",
            "# Q\n\n## Soak\n\nold soak\nmore\n\n## Floods from a misbehaving panel\n\ntheirs\n\n## Faults\n\nold\n",
            "# Q\n\n## Soak\n\nnew soak\n\n## Floods from a misbehaving panel\n\ntheirs\n\n## Faults\n\nnew faults\n"},
        MergeCase{
            "MissingSectionsAppended", "# Q\n\n## Thread sanitizer and fuzzing\n\ntheirs",
            "# Q\n\n## Thread sanitizer and fuzzing\n\ntheirs\n\n## Soak\n\nnew soak\n\n## Faults\n\nnew faults\n"},
        MergeCase{"OnlyWholeHeadingLinesMatch", "## Soak tests\n\ntheirs\n",
                  "## Soak tests\n\ntheirs\n\n## Soak\n\nnew soak\n\n## Faults\n\nnew faults\n"},
        MergeCase{"SubheadingsBelongToTheSection", "## Soak\n\n### detail\n\nold\n\n## Other\n\nx\n",
                  "## Soak\n\nnew soak\n\n## Other\n\nx\n\n## Faults\n\nnew faults\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that can't be opened gives an empty string, so a missing document shows up as a failed
// comparison.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(UpdateReportTest, CreatesAMissingDocument) {
    test::TempFolder folder;
    const auto file = folder.path() / "qualification.md";
    std::string error;
    ASSERT_TRUE(updateReport(file, kOurs, &error)) << error;
    EXPECT_EQ(readAll(file), "# Qualification\n\n## Soak\n\nnew soak\n\n## Faults\n\nnew faults\n");
}

TEST(UpdateReportTest, TellsAFailedWriteAndKeepsTheDocument) {
    test::TempFolder folder;
    // A plain file stands where the path needs a folder, so the report can't be opened for
    // writing.
    const auto blocker = folder.path() / "not-a-folder";
    // The temporary stream closes at the end of this statement, which puts the text on disk before
    // the update runs.
    std::ofstream(blocker) << "kept\n";
    std::string error;
    EXPECT_FALSE(updateReport(blocker / "qualification.md", kOurs, &error));
    EXPECT_NE(error.find("could not write"), std::string::npos);
    EXPECT_EQ(readAll(blocker), "kept\n");
}

}  // namespace
}  // namespace ostrel::qualify
