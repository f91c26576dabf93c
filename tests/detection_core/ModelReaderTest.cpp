/*
 * Writes detector models built from a ModelSpec, reads them back, and checks that the values
 * survive or that a bad file is refused. The round-trip tests run once per encoding, XML and
 * portable binary, and compare classifiers field by field and compiled records byte by byte. Other
 * reader tests edit the written bytes, while the validation tests spoil the specification or the
 * built model before it is written. Refusals arrive as exceptions of several kinds, among them
 * plain C strings, which readError turns into text that can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include <boost/archive/archive_exception.hpp>

#include "detection/base/DegreeAngle.h"
#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/model/ModelReader.h"
#include "detection/model/ModelValidation.h"
#include "models/writers/ModelWriter.h"

#include "TestModels.h"

using namespace DetectionUtils;
using namespace DetectionTest;

namespace {

// The classifiers get different feature counts, 40 and 25, so that mixing them up would show. The
// third classifier has no entry here because it is the mirror of the second. An eye window with a
// size brings in the eye classifier; tests that do without it set the window to (0, 0).
ModelSpec richSpec()
{
    ModelSpec spec;
    spec.main.features = syntheticFeatures(40, spec.main.winSize, 5);
    spec.secondSpec.winSize = IntPoint(24, 24);
    spec.secondSpec.features = syntheticFeatures(25, spec.secondSpec.winSize, 6);
    spec.secondSpec.logisticFit = DoublePoint(-3.0, 4.0);
    spec.secondSpec.skinSamples = 3;
    spec.eyeWindow = IntPoint(10, 8);
    return spec;
}

// Compares whole records as bytes, scale by scale. The sizes are asserted first because the loops
// index both sides. A failed ASSERT leaves this helper but not the calling test, which goes on
// with its next line.
void expectSameFeatures(const VqIntegralClassifier& a, const VqIntegralClassifier& b)
{
    ASSERT_EQ(a.features->size(), b.features->size());
    for (size_t s = 0; s < a.features->size(); ++s) {
        ASSERT_EQ((*a.features)[s].size(), (*b.features)[s].size());
        for (size_t j = 0; j < (*a.features)[s].size(); ++j)
            EXPECT_EQ(std::memcmp(&(*a.features)[s][j], &(*b.features)[s][j], sizeof(VqIntegralFeature)), 0)
                << s << " " << j;
    }
    EXPECT_EQ(a.rejectT, b.rejectT);
}

// Uses exact equality for floating-point values too, so both encodings must carry them without
// loss. The feature descriptions are left out on purpose: a classifier read from stored records
// has none, and neither has a mirrored one, though their records still have to match.
void expectSameClassifier(const VqIntegralClassifier& a, const VqIntegralClassifier& b)
{
    EXPECT_EQ(a.winSize, b.winSize);
    EXPECT_EQ(a.minStdDevSqrd, b.minStdDevSqrd);
    EXPECT_EQ(a.acceptT, b.acceptT);
    EXPECT_EQ(a.objectT, b.objectT);
    EXPECT_EQ(a.logisticFit, b.logisticFit);
    EXPECT_EQ(a.samplingStepAdjustment, b.samplingStepAdjustment);
    EXPECT_EQ(a.outputZoom, b.outputZoom);
    EXPECT_EQ(a.outputTranslation, b.outputTranslation);
    const auto& sa = a.skinToneAnalyzer;
    const auto& sb = b.skinToneAnalyzer;
    EXPECT_EQ(sa.numToDiscard, sb.numToDiscard);
    EXPECT_EQ(sa.offset, sb.offset);
    EXPECT_EQ(sa.weight, sb.weight);
    EXPECT_EQ(sa.window, sb.window);
    ASSERT_EQ(sa.samples.size(), sb.samples.size());
    for (size_t i = 0; i < sa.samples.size(); ++i) {
        EXPECT_EQ(sa.samples[i].p, sb.samples[i].p);
        EXPECT_EQ(sa.samples[i].mean, sb.samples[i].mean);
        EXPECT_EQ(sa.samples[i].std, sb.samples[i].std);
        EXPECT_EQ(sa.samples[i].step, sb.samples[i].step);
        EXPECT_EQ(sa.samples[i].logLikelihood, sb.samples[i].logLikelihood);
    }
    expectSameFeatures(a, b);
}

// Changes the first match. If the text is not found, the calling test is marked as failed, so an
// expected read error cannot be credited to an edit that did not take place.
std::string replaceOnce(std::string s, const std::string& from, const std::string& to)
{
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// Reads and answers the exception's text, or "" when the model was read.
std::string readError(const std::string& bytes, bool xml)
{
    // The prefix tells the two kinds of exception apart, so tests can pin the kind along with the
    // text. Anything else that is thrown passes through and fails the test.
    try {
        readModel(bytes, xml);
    } catch (const std::exception& e) {
        return std::string("std: ") + e.what();
    } catch (const char* e) {
        return std::string("str: ") + e;
    }
    return "";
}

} // namespace

// The parameter is true for XML and false for portable binary.
class ModelRoundTrip : public testing::TestWithParam<bool> {};

TEST_P(ModelRoundTrip, EveryValueComesBack)
{
    const bool xml = GetParam();
    auto model = makeModel(richSpec());
    auto back = readModel(writeModel(*model, xml), xml);

    EXPECT_EQ(back->name, model->name);
    EXPECT_EQ(back->preferredImageSize, IntPoint(640, 480));
    EXPECT_TRUE(back->doScaleFocus);
    EXPECT_EQ(back->samplingFnType, 1);
    ASSERT_TRUE(back->samplingFn);
    EXPECT_EQ(back->samplingFn->type(), 1);
    EXPECT_EQ(back->samplingFn->window, IntPoint(24, 24));
    EXPECT_EQ(back->samplingFn->fixedStep(), DoublePoint(1.5, 2.5));
    EXPECT_EQ(back->samplingFn->domain->scales, model->samplingFn->domain->scales);
    EXPECT_EQ(back->samplingFn->domain->scaleStep, 1.25);
    EXPECT_EQ(back->samplingFn->distribution, model->samplingFn->distribution);

    const CHitAnalyzer& h = back->hitAnalyzer;
    EXPECT_EQ(h.rotContext, IntPoint(6, 7));
    // The file holds this angle in degrees and the model holds radians, so it is converted twice
    // and may be off by rounding; hence the tolerance.
    EXPECT_NEAR(h.rotAngle, 0.125, 1e-15);
    EXPECT_EQ(h.scaleStep, 0.05);
    EXPECT_EQ(h.numScaleSteps, 2);
    EXPECT_EQ(h.numRotSteps, 3);

    ASSERT_TRUE(back->expressionAnalyzer.eyesOpenClassifier);
    EXPECT_EQ(back->expressionAnalyzer.eyeClassifierWinSize, IntPoint(10, 8));
    expectSameClassifier(*back->expressionAnalyzer.eyesOpenClassifier, *model->expressionAnalyzer.eyesOpenClassifier);
    // The eye classifier has a domain of its own with the single scale 1. The three classifiers
    // below share the sampling function's domain object, which is why they are compared by
    // pointer.
    EXPECT_EQ(back->expressionAnalyzer.eyesOpenClassifier->domain->scales, std::vector<double>{1.0});

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(back->classifiers[i]) << i;
        expectSameClassifier(*back->classifiers[i], *model->classifiers[i]);
        EXPECT_EQ(back->classifiers[i]->domain.get(), back->samplingFn->domain.get());
    }
    // The second keeps its records as read; the third is its mirror.
    EXPECT_NE(back->classifiers[1]->features.get(), back->classifiers[2]->features.get());
    EXPECT_EQ(back->classifiers[0]->featureParams.size(), 40u);
    EXPECT_EQ(back->classifiers[1]->featureParams.size(), 25u);
    // The first two keep the descriptions their records were compiled from. The mirror has records
    // but no descriptions of its own.
    EXPECT_TRUE(back->classifiers[2]->featureParams.empty());
    // Sample 2 of the second classifier lies at x = 2, so its mirror image lies at 21.
    EXPECT_EQ(back->classifiers[2]->skinToneAnalyzer.samples[2].p.x, 24 - 2 - 1);
    EXPECT_EQ(back->classifiers[0]->featureParams[7].bounds, model->classifiers[0]->featureParams[7].bounds);
}

TEST_P(ModelRoundTrip, PrecomputedRecordsAreUsedAsStored)
{
    const bool xml = GetParam();
    auto model = makeModel(richSpec());
    // Records that compilation would not give: stored ones must be kept.
    (*model->classifiers[0]->features)[1][3].alpha = 123.0f;
    // The last argument writes the compiled records instead of the descriptions. With descriptions
    // the reader would compile the records anew and the 123 would be lost.
    auto back = readModel(writeModel(*model, xml, 5, true), xml);
    expectSameFeatures(*back->classifiers[0], *model->classifiers[0]);
    EXPECT_EQ((*back->classifiers[0]->features)[1][3].alpha, 123.0f);
    EXPECT_TRUE(back->classifiers[0]->featureParams.empty());
    // The mirror must match too, although it is derived from the second classifier's stored
    // records.
    expectSameFeatures(*back->classifiers[2], *model->classifiers[2]);
}

TEST_P(ModelRoundTrip, SamplingFunctionKinds)
{
    const bool xml = GetParam();
    for (int type : {0, 1, 2}) {
        ModelSpec spec = richSpec();
        spec.samplingFnType = type;
        auto model = makeModel(spec);
        const std::string file = writeModel(*model, xml);
        auto back = readModel(file, xml);
        EXPECT_EQ(back->samplingFn->type(), type);
        if (type == 2) {
            EXPECT_EQ(back->samplingFn->divisors(), IntPoint(40, 30));
        }
        if (xml) {
            // The tags show what each kind stores: type 1 a step, type 2 a depth, and type 0
            // neither of them.
            EXPECT_EQ(file.find("<normalizedStep") != std::string::npos, type == 1);
            EXPECT_EQ(file.find("<samplingDepth") != std::string::npos, type == 2);
        }
    }
}

TEST_P(ModelRoundTrip, NumberOfClassifiers)
{
    const bool xml = GetParam();
    auto model = makeModel(richSpec());
    // The stored number works as a switch and not as a loop count: 0 and 1 give the main
    // classifier alone, while 2, 3 and 7 all give the second one and its mirror.
    const struct { int64_t stored; bool second; } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {7, true}};
    for (const auto& c : cases) {
        auto back = readModel(writeModel(*model, xml, 5, false, c.stored), xml);
        EXPECT_EQ(bool(back->classifiers[1]), c.second) << c.stored;
        EXPECT_EQ(bool(back->classifiers[2]), c.second) << c.stored;
    }
}

TEST_P(ModelRoundTrip, OlderClassifierVersions)
{
    const bool xml = GetParam();
    // Versions 0 and 1 get their output zoom and translation from the window size. The same zoom
    // of 0.4 comes with a shift for 22 x 22 and without one for 20 x 20, so both dimensions and
    // both values need checking.
    const struct { IntPoint win; double zoom; DoublePoint translation; } defaults[] = {
        {{22, 22}, 0.4, {0.0, -0.3333333}},
        {{24, 32}, 0.5, {0.0, 0.0}},
        {{32, 32}, 0.3, {0.0, 0.0}},
        {{20, 20}, 0.4, {0.0, 0.0}},
    };
    for (const auto& d : defaults) {
        ModelSpec spec = richSpec();
        spec.eyeWindow = IntPoint(0, 0);
        // The model and both classifiers get the same window, and the features are made for that
        // window as well.
        spec.winSize = d.win;
        spec.main.winSize = d.win;
        spec.main.features = syntheticFeatures(8, d.win, 9);
        spec.secondSpec.winSize = d.win;
        spec.secondSpec.features = syntheticFeatures(8, d.win, 10);
        auto model = makeModel(spec);
        for (unsigned v : {0u, 1u}) {
            auto back = readModel(writeModel(*model, xml, v), xml);
            EXPECT_EQ(back->classifiers[0]->outputZoom, d.zoom) << v;
            EXPECT_EQ(back->classifiers[0]->outputTranslation, d.translation) << v;
            EXPECT_TRUE(back->classifiers[0]->skinToneAnalyzer.samples.empty());
            if (v == 0) {
                // The presets stand in for values version 0 does not store.
                EXPECT_EQ(back->classifiers[0]->logisticFit, DoublePoint(-155.5, 300.0));
                EXPECT_EQ(back->classifiers[1]->logisticFit, DoublePoint(-192.8, 375.32));
                EXPECT_EQ(back->classifiers[0]->samplingStepAdjustment, DoublePoint(1.0, 1.0));
            } else {
                // Version 1 does store the fit, so the value from the specification comes back in
                // place of the preset.
                EXPECT_EQ(back->classifiers[1]->logisticFit, DoublePoint(-3.0, 4.0));
            }
            expectSameFeatures(*back->classifiers[0], *model->classifiers[0]);
        }
    }
    auto model = makeModel(richSpec());
    auto v2 = readModel(writeModel(*model, xml, 2), xml);
    // From version 2 on the zoom and translation are stored, so the specified 0.45 returns and no
    // default for the window size is used. Skin samples are still absent; they come back from
    // version 3 on.
    EXPECT_EQ(v2->classifiers[0]->outputZoom, 0.45);
    EXPECT_EQ(v2->classifiers[0]->outputTranslation, DoublePoint(0.1, -0.2));
    EXPECT_TRUE(v2->classifiers[0]->skinToneAnalyzer.samples.empty());
    for (unsigned v : {3u, 4u}) {
        auto back = readModel(writeModel(*model, xml, v, true), xml);   // compiled whatever the flag
        EXPECT_EQ(back->classifiers[1]->skinToneAnalyzer.samples.size(), 3u);
        // The 40 descriptions show that the records were compiled from them; a classifier read
        // from stored records would have an empty list, as the version 6 case below does.
        EXPECT_EQ(back->classifiers[0]->featureParams.size(), 40u);
        expectSameClassifier(*back->classifiers[2], *model->classifiers[2]);
    }
    // A version above 5 reads like 5.
    auto v6 = readModel(writeModel(*model, xml, 6, true), xml);
    expectSameClassifier(*v6->classifiers[0], *model->classifiers[0]);
    EXPECT_TRUE(v6->classifiers[0]->featureParams.empty());
}

TEST_P(ModelRoundTrip, NoEyeClassifier)
{
    const bool xml = GetParam();
    ModelSpec spec = richSpec();
    spec.eyeWindow = IntPoint(0, 0);
    auto model = makeModel(spec);
    const std::string file = writeModel(*model, xml);
    auto back = readModel(file, xml);
    // Without an eye window the pointer stays null, and the XML has no element for the classifier
    // at all, not even an empty one.
    EXPECT_FALSE(back->expressionAnalyzer.eyesOpenClassifier);
    if (xml) {
        EXPECT_EQ(file.find("eyesOpenClassifier"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ModelRoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Xml" : "Binary"; });

// A round trip would still pass if writer and reader changed in the same way, and older files
// would then stop loading. Comparing fixed bytes catches that.
TEST(ModelReader, BinaryLayoutStartsWithRootPreamble)
{
    auto model = makeModel(richSpec());
    const std::string file = writeModel(*model, false);
    const unsigned char expected[] = {0x7F, 0x01, 0x0A, 0x00, 0x01, 0x01};
    // Checked first because memcmp reads all the expected bytes from the file's data.
    ASSERT_GT(file.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(file.data(), expected, sizeof expected), 0);
}

TEST(ModelReader, DegreeAngleFromXml)
{
    auto model = makeModel(richSpec());
    std::string file = writeModel(*model, true);
    const size_t at = file.find("<degangle>");
    const size_t end = file.find("</degangle>");
    ASSERT_NE(at, std::string::npos);
    // The opening tag is 10 characters long, so the text between the tags is what gets replaced.
    // 10 degrees are 10 * pi / 180 = 0.17453..., and the exact comparison pins the conversion to
    // the last bit.
    file.replace(at + 10, end - at - 10, "10");
    EXPECT_EQ(readModel(file, true)->hitAnalyzer.rotAngle, 0.17453292519943295);
}

// The choice rests on the exact lower-case ending of the whole path. "XML" in capitals does not
// count, nor does a directory that ends in ".xml", and of several dots the last one decides.
TEST(ModelReader, EncodingByExtension)
{
    EXPECT_EQ(modelEncodingForPath("/a/b/Detector1.xml"), ModelEncoding::kXml);
    EXPECT_EQ(modelEncodingForPath("Detector1.XML"), ModelEncoding::kPortableBinary);
    EXPECT_EQ(modelEncodingForPath("Detector1.bin"), ModelEncoding::kPortableBinary);
    EXPECT_EQ(modelEncodingForPath("/x.xml/Detector1"), ModelEncoding::kPortableBinary);
    EXPECT_EQ(modelEncodingForPath("a.b.xml"), ModelEncoding::kXml);
}

TEST(ModelReader, UnknownSamplingTypeMakesNoDetector)
{
    auto model = makeModel(richSpec());
    const std::string file = replaceOnce(writeModel(*model, true), "<samplingFnType>1</samplingFnType>",
                                         "<samplingFnType>3</samplingFnType>");
    // Types 0 to 2 are the kinds read elsewhere in these tests. Type 3 ends in an access through a
    // null pointer, which throws a plain C string; hence the "str: " prefix.
    EXPECT_EQ(readError(file, true), "str: Dereferencing NULL");
}

TEST(ModelReader, MalformedFilesEndInExceptions)
{
    ModelSpec spec = richSpec();
    spec.secondSpec.features.clear();   // the file then ends with an empty sequence
    auto model = makeModel(spec);
    const std::string binary = writeModel(*model, false);
    const std::string xml = writeModel(*model, true);

    EXPECT_EQ(readError("", false), "std: input stream error");
    EXPECT_NE(readError("", true), "");
    // One changed byte at the front is enough to be refused, with a message that differs from the
    // one for empty input.
    EXPECT_EQ(readError("\x7E" + binary.substr(1), false), "std: invalid signature");
    EXPECT_NE(readError(replaceOnce(xml, "serialization::archive", "serialization::other"), true), "");

    // Every truncation fails.
    for (size_t n = 0; n < binary.size(); ++n)
        EXPECT_NE(readError(binary.substr(0, n), false), "") << n;
    // The binary form is cut at each length short of the whole, the XML form at each 37th.
    for (size_t n = 0; n < xml.size(); n += 37)
        EXPECT_NE(readError(xml.substr(0, n), true), "") << n;
    // The closing tag of the archive is checked too, without terminating.
    const size_t close = xml.rfind("</boost_serialization>");
    ASSERT_NE(close, std::string::npos);
    // Both of these errors come after the last value, so the reader has to go on past the data to
    // notice them.
    EXPECT_NE(readError(xml.substr(0, close), true), "");
    EXPECT_NE(readError(xml.substr(0, close) + "</boost_serialisation>", true), "");
    EXPECT_EQ(readError(xml, true), "");

    // A hostile element count runs into the end of the input.
    ASSERT_EQ(binary.substr(binary.size() - 2), std::string(2, '\0'));
    // The length 6 is given because the last byte is zero, which would otherwise end the string
    // early.
    const std::string hugeCount = binary.substr(0, binary.size() - 2) + std::string("\x04\xFF\xFF\xFF\xFF\x00", 6);
    // The message shows that reading went on until the data ran out. Reserving memory for the
    // stored count up front could end in an allocation failure with a different text.
    EXPECT_EQ(readError(hugeCount, false), "std: input stream error");
    const size_t lastCount = xml.rfind("<count>0</count>");
    ASSERT_NE(lastCount, std::string::npos);
    std::string xmlHuge = xml;
    // 16 is the length of "<count>0</count>". The new count is the largest unsigned 32-bit value.
    xmlHuge.replace(lastCount, 16, "<count>4294967295</count>");
    EXPECT_NE(readError(xmlHuge, true), "");

    // Corrupted bytes: an exception or a valid model, never a crash.
    std::mt19937 rng(17);
    // Damaged models may print reports, which are captured and dropped.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 400; ++round) {
        std::string bad = binary;
        for (int k = 0; k < 3; ++k)
            bad[rng() % bad.size()] = static_cast<char>(rng());
        // The result is ignored because either outcome is allowed. An exception of a kind that
        // readError does not catch would still fail the test, and the fixed seed repeats the same
        // damage on each run.
        readError(bad, false);
    }
    testing::internal::GetCapturedStderr();
}

namespace {

// One way to spoil a model. The first function runs before the model is built and the second on
// the finished model, for states that building would not produce. The name is used in failure
// messages.
struct Rule {
    const char* name;
    std::function<void(ModelSpec&)> spec;
    std::function<void(DetectorData&)> mutate;
};

} // namespace

TEST(ModelValidation, RefusesUnsafeModels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Takes a record from the third scale and not the first in its list, so a check that looked
    // just at the start of the tables would not pass.
    auto record = [](DetectorData& d) -> VqIntegralFeature& { return (*d.classifiers[0]->features)[2][1]; };
    auto noSpec = [](ModelSpec&) {};
    auto noChange = [](DetectorData&) {};
    // Entries try to break one rule at a time. "numScales 1001" uses a step close to 1 so that the
    // windows stay small and the count is at fault. "window too large at a scale" clears the
    // features so that building has nothing to compile. "pattern of other width" puts pattern 4,
    // which is three columns wide, into a record with two columns, and pattern 0 into wider ones.
    const Rule rules[] = {
        {"window 0", [](ModelSpec& s) { s.winSize = IntPoint(0, 24); }, noChange},
        {"window 4097", [](ModelSpec& s) { s.winSize = IntPoint(24, 4097); }, noChange},
        {"classifier window 0", [](ModelSpec& s) { s.main.winSize = IntPoint(24, 0); s.main.features.clear(); }, noChange},
        {"numScales 0", [](ModelSpec& s) { s.numScales = 0; }, noChange},
        {"numScales 1001", [](ModelSpec& s) { s.numScales = 1001; s.scaleStep = 1.001; }, noChange},
        {"scaleStep NaN", [](ModelSpec& s) { s.scaleStep = std::nan(""); }, noChange},
        {"scaleStep 0", [](ModelSpec& s) { s.scaleStep = 0.0; }, noChange},
        {"scaleStep -1", [](ModelSpec& s) { s.scaleStep = -1.0; }, noChange},
        {"window too large at a scale", [](ModelSpec& s) { s.numScales = 1000; s.scaleStep = 2.0; s.main.features.clear(); s.secondSpec.features.clear(); }, noChange},
        {"rows 7", noSpec, [&](DetectorData& d) { record(d).rows = 7; }},
        {"cols 1", noSpec, [&](DetectorData& d) { record(d).cols = 1; }},
        {"pattern 22", noSpec, [&](DetectorData& d) { record(d).rowPattern[0] = 22; }},
        {"pattern -1", noSpec, [&](DetectorData& d) { record(d).rowPattern[1] = -1; }},
        {"pattern of other width", noSpec, [&](DetectorData& d) { VqIntegralFeature& f = record(d); f.rowPattern[0] = f.cols == 2 ? 4 : 0; }},
        {"x0 beyond window", noSpec, [&](DetectorData& d) { record(d).x0 = 1000; }},
        {"x0 negative", noSpec, [&](DetectorData& d) { record(d).x0 = -1; }},
        {"column beyond window", noSpec, [&](DetectorData& d) { record(d).colOffsets[0] = 100; }},
        {"row beyond window", noSpec, [&](DetectorData& d) { record(d).rowY[1] = 100; }},
        {"feature count differs", noSpec, [](DetectorData& d) { (*d.classifiers[0]->features)[1].pop_back(); }},
        {"skin table empty", noSpec, [](DetectorData& d) { d.classifiers[0]->skinToneAnalyzer.samples[0].logLikelihood.clear(); }},
        {"skin sample outside", noSpec, [](DetectorData& d) { d.classifiers[0]->skinToneAnalyzer.samples[1].p.x = 24; }},
        {"skin sample negative", noSpec, [](DetectorData& d) { d.classifiers[0]->skinToneAnalyzer.samples[1].p.y = -1; }},
        {"numToDiscard -1", noSpec, [](DetectorData& d) { d.classifiers[0]->skinToneAnalyzer.numToDiscard = -1; }},
        {"numToDiscard above count", noSpec, [](DetectorData& d) { d.classifiers[0]->skinToneAnalyzer.numToDiscard = 3; }},
        {"rotation steps 101", noSpec, [](DetectorData& d) { d.hitAnalyzer.numRotSteps = 101; }},
        {"scale steps 101", noSpec, [](DetectorData& d) { d.hitAnalyzer.numScaleSteps = 101; }},
        {"context 513", noSpec, [](DetectorData& d) { d.hitAnalyzer.rotContext = IntPoint(5, -513); }},
        {"refinement patch over 1 Mpx", noSpec, [](DetectorData& d) { d.hitAnalyzer.rotContext = IntPoint(510, 510); }},
        {"rotAngle NaN", noSpec, [&](DetectorData& d) { d.hitAnalyzer.rotAngle = nan; }},
        {"analyzer scale step inf", noSpec, [&](DetectorData& d) { d.hitAnalyzer.scaleStep = inf; }},
        {"fixed step NaN", noSpec, [&](DetectorData& d) { static_cast<CFixedSamplingFn&>(*d.samplingFn).fixedStepValue.x = nan; }},
        {"step adjustment NaN", noSpec, [&](DetectorData& d) { d.classifiers[1]->samplingStepAdjustment.y = nan; }},
        {"logistic fit inf", noSpec, [&](DetectorData& d) { d.classifiers[0]->logisticFit.x = inf; }},
        {"minStdDevSqrd NaN", noSpec, [&](DetectorData& d) { d.classifiers[0]->minStdDevSqrd = nan; }},
        {"eye classifier record", [](ModelSpec& s) { s.eyeWindow = IntPoint(10, 8); },
         [](DetectorData& d) { (*d.expressionAnalyzer.eyesOpenClassifier->features)[0][0].rows = 9; }},
    };
    for (const Rule& rule : rules) {
        ModelSpec spec = richSpec();
        // Has to come before the rule's own change, since the eye classifier rule turns the window
        // on again.
        spec.eyeWindow = IntPoint(0, 0);
        rule.spec(spec);
        // Building from bad values can report on stderr; that output is not what is tested here.
        testing::internal::CaptureStderr();
        auto model = makeModel(spec);
        testing::internal::GetCapturedStderr();
        rule.mutate(*model);
        for (bool xml : {false, true}) {
            // The handlers are tried in order, so the two expected kinds must stand before the
            // general std::exception, which would otherwise take them and fail the test.
            try {
                // The last argument stores the compiled records. If descriptions were written, the
                // reader would compile fresh records and the damage done by the rule would not
                // reach it.
                readModel(writeModel(*model, xml, 5, true), xml);
                ADD_FAILURE() << rule.name << " was accepted";
            } catch (const ModelValidationError&) {
            } catch (const boost::archive::archive_exception&) {
                // XML text holds no infinite or NaN numbers: such a file
                // fails in the archive already.
                EXPECT_TRUE(xml) << rule.name;
            } catch (const std::exception& e) {
                ADD_FAILURE() << rule.name << ": " << e.what();
            }
        }
    }
}

TEST(ModelValidation, TooManyFeatureDescriptionsAreRefusedBeforeCompiling)
{
    // One scale and no second classifier keep everything but the number of descriptions small. All
    // of them are the same box, which fits the window, so the number is what gets refused.
    ModelSpec spec;
    spec.numScales = 1;
    spec.second = false;
    spec.main.features.assign(100001, feature(1.0f, 0.0f, 1, IntRect{0, 0, 4, 2}, 0, 0.0f));
    auto model = makeModel(spec);
    model->classifiers[0]->features->assign(1, {});   // not needed for writing descriptions
    model->classifiers[0]->rejectT.clear();
    EXPECT_THROW(readModel(writeModel(*model, false), false), ModelValidationError);
}

TEST(ModelReader, OlderLibraryVersionsOfTheBinaryForm)
{
    auto model = makeModel(richSpec());
    // Varies the library version of the archive, not the version of the classifier as the tests
    // above do. The contents must read the same under each of them.
    for (unsigned L = 3; L <= 10; ++L) {
        ModelWriteOptions options;
        options.libraryVersion = L;
        options.precomputedFeatures = true;
        std::ostringstream out(std::ios::binary);
        writeDetectorModel(out, ModelEncoding::kPortableBinary, *model, options);
        auto back = readModel(out.str(), false);
        // The second classifier is a good probe, since it carries skin samples and a fit of its
        // own besides its records.
        expectSameClassifier(*back->classifiers[1], *model->classifiers[1]);
        EXPECT_EQ(back->hitAnalyzer.numRotSteps, 3) << L;
    }
}

TEST(ModelReader, BadRecordTextInXml)
{
    auto model = makeModel(richSpec());
    // Stored records are asked for because the test needs their "<feature>" text.
    const std::string xml = writeModel(*model, true, 5, true);
    const size_t at = xml.find("<feature>");
    const size_t end = xml.find("</feature>");
    ASSERT_NE(at, std::string::npos);
    // Just the first record's text is replaced, after the 9 characters of its opening tag. The
    // rest of the file stays as written, so the refusal has to come from this text, whether it has
    // the wrong characters or the wrong length.
    for (const char* text : {"!!!!", "", "AAAA", "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"}) {
        std::string bad = xml;
        bad.replace(at + 9, end - at - 9, text);
        testing::internal::CaptureStderr();
        EXPECT_NE(readError(bad, true), "") << text;
        testing::internal::GetCapturedStderr();
    }
}

TEST(ModelReader, LongClosingTagsInXmlAreRefusedBeforeTheArchiveComparesThem)
{
    // The archive compares a closing tag with the expected name by reading
    // the name at the tag's length: a tag longer than the name read past
    // it (an over-long one past any name). Both are now refusals.
    auto model = makeModel(richSpec());
    const std::string xml = writeModel(*model, true);
    // Shows that the unchanged file reads well, so each failure below is due to the closing tag
    // alone.
    ASSERT_EQ(readError(xml, true), "");
    const size_t at = xml.find("</x>");
    ASSERT_NE(at, std::string::npos);
    // The first name begins with the expected "x", so it agrees with it at the start. 63 and 64
    // are neighbouring lengths, and 5000 is far beyond both.
    for (const std::string& tag : {std::string("xMinimumOfTheWindowBox"), std::string(63, 'x'),
                                   std::string(64, 'x'), std::string(5000, 'q')}) {
        SCOPED_TRACE(tag.size());
        std::string bad = xml;
        // Replaces the 4 characters of "</x>", the first such tag in the file.
        bad.replace(at, 4, "</" + tag + ">");
        EXPECT_NE(readError(bad, true), "");
    }
}

TEST(ModelValidation, CompiledRecordsAreBoundedBeforeCompiling)
{
    // A few features over many scales would compile to millions of records
    // (10,000 over 1,000 scales from a 466 KB file: 3.6 GB): refused before
    // any is compiled.
    ModelSpec spec;
    spec.numScales = 1000;
    // A step this close to 1 keeps the window small over 1,000 scales, so the size limit does not
    // refuse the model first.
    spec.scaleStep = 1.0005;
    spec.second = false;
    spec.main.features.assign(1, feature(1.0f, 0.0f, 1, IntRect{0, 0, 4, 2}, 0, 0.0f));
    auto model = makeModel(spec);
    VqIntegralClassifier& c = *model->classifiers[0];
    // Picks the smallest number of descriptions that exceeds the limit at 1,000 scales. With a
    // limit of 2500 it would be 2500 / 1000 + 1 = 3, and 3 * 1000 = 3000 records are too many.
    c.featureParams.assign(static_cast<size_t>(kMaxCompiledRecords / 1000 + 1), c.featureParams[0]);
    // The writer stores descriptions here, so the records built with the model can be replaced by
    // empty lists, one per scale.
    c.features->assign(1000, {});
    c.rejectT.clear();
    try {
        readModel(writeModel(*model, false), false);
        ADD_FAILURE() << "accepted";
    } catch (const ModelValidationError& e) {
        // Other limits throw the same type, so the text is checked to make sure that the bound on
        // compiled records was the one that refused the model.
        EXPECT_NE(std::string(e.what()).find("compiled features"), std::string::npos) << e.what();
    }
}
