// The levels file of the shipped classifiers without tail weights: read,
// refused when malformed, and applied to exactly those classifiers.
#include <gtest/gtest.h>

#include <sstream>

#include "models/compiler/ModelCompileError.h"
#include "tests/models/CompileErrorText.h"
#include "models/compiler/ReportLevels.h"

using namespace VexluneModels;

namespace {

// The source name given here is the prefix of the messages the tests look for, as in
// "levels.txt:1:", so changing it breaks those expectations.
std::vector<ReportLevel> parse(const std::string& text)
{
    std::istringstream in(text);
    return parseReportLevels(in, "levels.txt");
}

// Text that parses without error gives "", in which no expected fragment is found, so a wrongly
// accepted line fails the test. Only ModelCompileError is caught.
std::string errorOf(const std::string& text)
{
    return compileErrorOf([&] { parse(text); });
}

} // namespace

TEST(ReportLevels, ReadsLinesBetweenComments)
{
    // The comment, the blank line and the indented comment yield no entries, which leaves two from
    // five lines, in file order.
    const std::vector<ReportLevel> l = parse("# chosen on photos\n\nDetector2 second 1748.3\n  # indented\nDetector3 main -2.5e1\n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].model, "Detector2");
    EXPECT_EQ(l[0].classifier, "second");
    // Exact comparison works because the text and the literal round to the same double; -2.5e1
    // below is exactly -25.
    EXPECT_EQ(l[0].level, 1748.3);
    EXPECT_EQ(l[1].classifier, "main");
    EXPECT_EQ(l[1].level, -25.0);
}

TEST(ReportLevels, RefusesMalformedLinesNamingTheLine)
{
    const struct {
        const char* text;
        // Line numbers count comment lines too: after "# c" the faulty line is reported as 2. The
        // value 1e999 is beyond the range of a double and is refused like a word.
        const char* expected;  // part of the message
    } cases[] = {
        {"Detector3 main\n", "levels.txt:1: expected MODEL CLASSIFIER LEVEL"},
        {"# c\nDetector3 main 4718 extra\n", "levels.txt:2: expected"},
        {"Detector3 main level\n", "levels.txt:1: expected"},
        {"Detector3 third 4718\n", "main or second, not third"},
        {"Detector1 report 0.2\n", "main or second, not report"},
        {"Detector3 main nan\n", "levels.txt:1: expected"},
        {"Detector3 main 1e999\n", "levels.txt:1: expected"},
        {"Detector3 main 1\nDetector3 main 2\n", "levels.txt:2: Detector3 main is named twice"},
    };
    for (const auto& c : cases)
        EXPECT_NE(errorOf(c.text).find(c.expected), std::string::npos) << c.text << " -> " << errorOf(c.text);
}

TEST(ReportLevels, AppliesToTheClassifiersWithoutTailWeightsOnly)
{
    std::vector<DetectorSettings> models = shippedDetectors();
    const std::vector<ReportLevel> levels = parse("Detector2 second 1748.3\nDetector3 main 4723.8\n");
    applyReportLevels(models, levels, "levels.txt");
    for (const DetectorSettings& m : models) {
        if (m.name == "Detector2") {
            EXPECT_EQ(m.second.level, 1748.3);
        }
        if (m.name == "Detector3") {
            EXPECT_EQ(m.main.level, 4723.8);
        }
        // Applying levels must leave this threshold at 0.5 in every model, including those the
        // levels do not name.
        EXPECT_EQ(m.main.objectT, 0.5f) << m.name;
    }

    // After the first case, each text starts with valid lines for both required classifiers, so
    // the error can only come from its third line.
    const struct {
        const char* text;
        const char* expected;
    } faults[] = {
        {"Detector2 second 1\n", "no level for Detector3 main"},
        {"Detector2 second 1\nDetector3 main 2\nDetector1 main 3\n", "Detector1 main takes its level from alt-neighbours.txt"},
        {"Detector2 second 1\nDetector3 main 2\nDetector3 second 3\n", "Detector3 second is not a shipped classifier"},
        {"Detector2 second 1\nDetector3 main 2\nDetector9 main 3\n", "Detector9 main is not a shipped classifier"},
    };
    for (const auto& f : faults) {
        // A new list for each case keeps levels set by one call out of the next.
        std::vector<DetectorSettings> m = shippedDetectors();
        std::string message;
        try {
            applyReportLevels(m, parse(f.text), "levels.txt");
        } catch (const ModelCompileError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(f.expected), std::string::npos) << f.text << " -> " << message;
    }
}
