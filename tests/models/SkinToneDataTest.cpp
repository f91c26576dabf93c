// The skin-tone data file of a shipped detector: written and read back to
// the same bits, refused when malformed (naming the line), and put into the
// named classifier only when model and window agree.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "detection/cascade/VqIntegralClassifier.h"
#include "models/compiler/ModelCompileError.h"
#include "tests/models/CompileErrorText.h"
#include "models/compiler/SkinToneData.h"

using namespace VexluneModels;
using DetectionUtils::CSkinToneSample;

namespace {

// The name given to the parser is the one its messages carry, as in "skin-Detector1.txt:1:", so
// the refusal cases can look for both file and line.
SkinToneData parse(const std::string& text)
{
    std::istringstream in(text);
    return parseSkinToneData(in, "skin-Detector1.txt");
}

std::string errorOf(const std::string& text)
{
    return compileErrorOf([&] { parse(text); });
}

// Numbers that a short decimal would not give back bit for bit.
SkinToneData awkwardData()
{
    // classifier keeps its default, which the round trip expects back as "main". One discarded
    // sample stays within the three added below; a count outside 0..samples is refused on reading.
    SkinToneData d;
    d.model = "Detector1";
    d.analyzer.window = DetectionUtils::IntPoint(20, 20);
    d.analyzer.numToDiscard = 1;
    d.analyzer.offset = -1.0 / 3.0;
    d.analyzer.weight = 0.1;
    for (int i = 0; i < 3; ++i) {
        CSkinToneSample s;
        s.p = DetectionUtils::IntPoint(19 - i, i);
        // The means differ in ways a short decimal would lose: 1e-17 for i = 0, the double just
        // above 0.1 for i = 1 (1e-17 is more than half the spacing of about 1.39e-17 there), and
        // plain 0.2 for i = 2.
        s.mean = DetectionUtils::DoublePoint(0.1 * i + 1e-17, 2.0 / 7.0);
        s.std = DetectionUtils::DoublePoint(0.03, 1e-300);
        s.step = 0.1f;
        // The table spans the edges of float: 3.4e38 lies just under the largest value, and -1e-45
        // becomes the smallest subnormal, which the reader must not turn into zero or refuse as
        // too small.
        s.logLikelihood = {-4.0f, 1.0f / 3.0f, 3.4e38f, -1e-45f};
        d.analyzer.samples.push_back(s);
    }
    return d;
}

// Compares the stored bytes, because == would take 0.0 and -0.0 for the same value and hide a sign
// lost in the text.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const char kHead[] = "classifier Detector1 main\nwindow 20 20\nnumToDiscard 0\noffset -2\nweight 0.02\n";

} // namespace

TEST(SkinToneData, ReadsBackWhatItWritesBitForBit)
{
    const SkinToneData d = awkwardData();
    std::ostringstream text;
    // Comments stand at both ends on purpose: the last one follows the samples, where a line such
    // as weight is refused.
    text << "# a comment first\n";
    writeSkinToneData(text, d);
    text << "# and one last\n";
    const SkinToneData r = parse(text.str());
    EXPECT_EQ(r.model, "Detector1");
    EXPECT_EQ(r.classifier, "main");
    EXPECT_EQ(r.analyzer.window.x, 20);
    EXPECT_EQ(r.analyzer.numToDiscard, 1);
    EXPECT_TRUE(sameBits(r.analyzer.offset, d.analyzer.offset));
    EXPECT_TRUE(sameBits(r.analyzer.weight, d.analyzer.weight));
    // A fatal check, since the loop below indexes both lists by the size of the first.
    ASSERT_EQ(r.analyzer.samples.size(), d.analyzer.samples.size());
    for (size_t i = 0; i < d.analyzer.samples.size(); ++i) {
        const CSkinToneSample& a = d.analyzer.samples[i];
        const CSkinToneSample& b = r.analyzer.samples[i];
        EXPECT_EQ(a.p.x, b.p.x);
        EXPECT_EQ(a.p.y, b.p.y);
        EXPECT_TRUE(sameBits(a.mean.x, b.mean.x) && sameBits(a.mean.y, b.mean.y));
        EXPECT_TRUE(sameBits(a.std.x, b.std.x) && sameBits(a.std.y, b.std.y));
        EXPECT_TRUE(sameBits(a.step, b.step));
        ASSERT_EQ(a.logLikelihood.size(), b.logLikelihood.size());
        for (size_t k = 0; k < a.logLikelihood.size(); ++k)
            EXPECT_TRUE(sameBits(a.logLikelihood[k], b.logLikelihood[k])) << i << " " << k;
    }
    // Writing the read data again must give the same text, which also covers what is not compared
    // above, such as window.y.
    std::ostringstream again;
    writeSkinToneData(again, r);
    std::ostringstream first;
    writeSkinToneData(first, d);
    EXPECT_EQ(again.str(), first.str());
}

// Each text breaks one rule of the format, and the expected part pins the line where the message
// names one. The limits are tried from outside: 1e999 is too large for a double, 1e39 for a float
// (about 3.4e38), and 0 and 5000 lie on either side of COUNT's 1 to 4096.
TEST(SkinToneData, RefusesMalformedFilesNamingTheLine)
{
    const std::string head = kHead;
    // After X Y come four numbers, then STEP 0.5, COUNT 2 and the two table values. With COUNT 3
    // the same values run out, and a third value after COUNT 2 is one too many.
    const std::string sample = "sample 3 4 0.3 0.3 0.02 0.02 0.5 2 -1 1\n";
    const struct {
        std::string text;
        const char* expected;  // part of the message
    } cases[] = {
        {"", "skin-Detector1.txt:1: expected classifier before the end"},
        {"window 20 20\n", ":1: expected classifier, not window"},
        {"classifier Detector1 third\n", "main or second, not third"},
        {"classifier Detector1\n", ":1: expected classifier MODEL CLASSIFIER"},
        {"classifier Detector1 main\nnumToDiscard 0\n", ":2: expected window, not numToDiscard"},
        {"classifier Detector1 main\nwindow 20\n", ":2: expected window W H"},
        {"classifier Detector1 main\nwindow 20 20\nnumToDiscard 0\noffset nan\n", ":4: expected the offset"},
        {"classifier Detector1 main\nwindow 20 20\nnumToDiscard 0\noffset 1e999\n", ":4: expected the offset"},
        {"classifier Detector1 main\nwindow 20 20\nnumToDiscard 0\noffset 0\nweight 1 2\n", ":5: expected weight X"},
        {head, "no samples"},
        {head + "# c\nsample 3 4 0.3 0.3 0.02 0.02 0.5 3 -1 1\n", ":7: expected a table value"},
        {head + "sample 3 4 0.3 0.3 0.02 0.02 0.5 2 -1 1 7\n", ":6: expected COUNT table values"},
        {head + "sample 3 4 0.3 0.3 0.02 0.02 0.5 0\n", ":6: expected COUNT, 1 to 4096"},
        {head + "sample 3 4 0.3 0.3 0.02 0.02 0.5 5000 1\n", ":6: expected COUNT, 1 to 4096"},
        {head + "sample 3 4 0.3 0.3 0.02 0.02 0.5 1 1e39\n", ":6: a table value is outside the float range"},
        {head + "sample 3 4 0.3 0.3 0.02 0.02 1e39 1 1\n", ":6: STEP is outside the float range"},
        {head + "sample 3 x 0.3 0.3 0.02 0.02 0.5 1 1\n", ":6: expected the sample's X Y"},
        {head + sample + "weight 1\n", ":7: expected sample, not weight"},
        {head + "sample 20 4 0.3 0.3 0.02 0.02 0.5 2 -1 1\n", "a sample outside the window"},
        {"classifier Detector1 main\nwindow 20 20\nnumToDiscard 2\noffset 0\nweight 1\n" + sample,
         "numToDiscard outside 0..samples"},
        {"classifier Detector1 main\nwindow 20 20\nnumToDiscard -1\noffset 0\nweight 1\n" + sample,
         "numToDiscard outside 0..samples"},
    };
    for (const auto& c : cases)
        EXPECT_NE(errorOf(c.text).find(c.expected), std::string::npos) << c.text << " -> " << errorOf(c.text);
    // The unaltered head and sample do parse, so the refusals above come from the changed part and
    // not from the shared text.
    EXPECT_EQ(parse(head + sample).analyzer.samples.size(), 1u);
}

TEST(SkinToneData, GoesIntoTheNamedClassifierOnlyWhenModelAndWindowAgree)
{
    const auto classifier = [](int w, int h) {
        DetectionUtils::QelPtr<DetectionUtils::VqIntegralClassifier> c(new DetectionUtils::VqIntegralClassifier());
        c->winSize = DetectionUtils::IntPoint(w, h);
        return c;
    };
    DetectionUtils::DetectorData detector;
    // Slot 0 is the classifier that "main" names. Slot 1 stays empty, which the last check needs
    // for its missing second classifier.
    detector.classifiers[0] = classifier(20, 20);
    SkinToneData d = awkwardData();
    applySkinToneData(detector, "Detector1", d, "skin-Detector1.txt");
    EXPECT_EQ(detector.classifiers[0]->skinToneAnalyzer.samples.size(), 3u);
    EXPECT_EQ(detector.classifiers[0]->skinToneAnalyzer.weight, 0.1);

    // d is captured by reference, so the change of d.classifier further down reaches the calls
    // made after it.
    const auto errorOfApply = [&](const std::string& model, DetectionUtils::DetectorData& into) {
        return compileErrorOf([&] { applySkinToneData(into, model, d, "skin-Detector1.txt"); });
    };
    EXPECT_NE(errorOfApply("Detector3", detector).find("the skin-tone model of Detector1, not of Detector3"),
              std::string::npos);
    DetectionUtils::DetectorData other;
    other.classifiers[0] = classifier(24, 24);
    EXPECT_NE(errorOfApply("Detector1", other).find("window 20 x 20, the classifier's is 24 x 24"), std::string::npos);
    // A refused call leaves the target as it was: the samples must not arrive before the window
    // has been compared.
    EXPECT_TRUE(other.classifiers[0]->skinToneAnalyzer.samples.empty());
    d.classifier = "second";
    EXPECT_NE(errorOfApply("Detector1", detector).find("Detector1 has no second classifier"), std::string::npos);
}
