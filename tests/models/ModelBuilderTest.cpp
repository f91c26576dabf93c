/*
 * Checks the compiler's last steps: how many scales a detector searches, and whether a built model
 * survives being written to a file and read again. The second test plans the main and second
 * cascades of a shipped detector, builds the detector data from both plans, writes it to a stream
 * and reads it back with the detection module's reader. What it reads is compared with the
 * settings and plans that went in, not with the built object, so a mistake in building shows up as
 * well as one in writing or reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/model/DetectorData.h"
#include "detection/model/ModelReader.h"
#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelBuilder.h"
#include "models/compiler/ModelSettings.h"
#include "models/writers/ModelWriter.h"

using namespace VexluneModels;
using namespace DetectionUtils;

namespace {

std::string cascadeFile(const std::string& name) { return std::string(VEXLUNE_HAARCASCADE_DIR) + "/" + name; }

} // namespace

TEST(ModelSettings, ScaleCountKeepsTheWindowWithinTheLimit)
{
    struct Case {
        int side;
        double step;
        int maxWindow, expected;
    };
    // The expected count is one more than the highest power of the step whose window still fits.
    // In the second case 24 * 1.1^47 = 2113.2 exceeds 2000, so powers 0 to 46 remain, which makes
    // 47.
    const Case cases[] = {
        {20, 1.1, 2000, 49},   // 20 * 1.1^48 = 1940.6, 1.1^49 = 2134.7
        {24, 1.1, 2000, 47},   // 24 * 1.1^46 = 1921.1
        {20, 1.25, 20, 1},     // the base window alone
        {20, 1.25, 10, 1},     // at least one scale
        {20, 1.25, 40, 4},     // 20, 25, 31.25 (32), 39.06 (40)
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaleCount(c.side, c.step, c.maxWindow), c.expected) << c.side << " " << c.step << " " << c.maxWindow;
}

// A model written by the archive writers reads back through the module's own
// reader with every number the compiler chose.
TEST(ModelBuilder, ShippedModelReadsBack)
{
    DetectorSettings s;
    // Keeps the last detector that has a second cascade, so that the second and third classifier
    // slots are filled and can be checked.
    for (const DetectorSettings& d : shippedDetectors())
        if (d.hasSecond)
            s = d;
    ASSERT_TRUE(s.hasSecond);
    s.maxWindow = 60;  // few scales: the test compiles them all
    const CascadePlan main = planCascade(readOpenCvCascade(cascadeFile(s.main.cascadeFile)));
    const CascadePlan second = planCascade(readOpenCvCascade(cascadeFile(s.second.cascadeFile)));
    auto data = buildDetectorData(s, main, &second);

    // Both encodings must give back the same numbers. The stream and the target are created anew
    // in each round, so nothing read from the binary form can hide a loss in the XML form.
    for (ModelEncoding encoding : {ModelEncoding::kPortableBinary, ModelEncoding::kXml}) {
        SCOPED_TRACE(encoding == ModelEncoding::kXml ? "xml" : "binary");
        std::stringstream file;
        writeDetectorModel(file, encoding, *data);
        DetectorData read;
        readDetectorModel(file, encoding, read);

        EXPECT_EQ(read.name, s.name);
        EXPECT_EQ(read.samplingFnType, 1);
        EXPECT_EQ(read.samplingFn->fixedStep().x, s.normalizedStep);
        // The 20 and 60 repeat the cascade's window side and the maxWindow set above; change them
        // together.
        EXPECT_EQ(read.samplingFn->domain->scales.size(), static_cast<size_t>(scaleCount(20, s.scaleStep, 60)));
        EXPECT_EQ(read.preferredImageSize.x, 640);
        EXPECT_EQ(read.doScaleFocus, s.doScaleFocus);
        EXPECT_NEAR(read.hitAnalyzer.rotAngle, s.rotAngleDegrees * M_PI / 180.0, 1e-12);
        EXPECT_EQ(read.hitAnalyzer.numRotSteps, s.numRotSteps);
        EXPECT_EQ(read.hitAnalyzer.numScaleSteps, s.numScaleSteps);
        EXPECT_EQ(read.hitAnalyzer.scaleStep, s.analyzerScaleStep);
        ASSERT_TRUE(read.classifiers[1]);
        ASSERT_TRUE(read.classifiers[2]);
        // Slot 0 holds the main cascade; slots 1 and 2 are both built from the second one, with
        // the same settings.
        const CascadePlan* plans[] = {&main, &second, &second};
        const ClassifierSettings* settings[] = {&s.main, &s.second, &s.second};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const VqIntegralClassifier& c = *read.classifiers[i];
            EXPECT_EQ(c.featureCount(), static_cast<int32_t>(plans[i]->features.size()));
            EXPECT_EQ(c.winSize.x, 20);
            EXPECT_EQ(c.minStdDevSqrd, 100.0);
            EXPECT_EQ(c.acceptT, plans[i]->largestRejectT);
            EXPECT_EQ(c.objectT, 0.5f);
            // Taken as offset and slope, the pair gives (score - level) / slopeDivisor. With level
            // 12 and divisor 4 it is -3 and 0.25, so a score of 12 maps to 0, where a logistic
            // curve has the value 0.5 expected for objectT.
            EXPECT_EQ(c.logisticFit.x, -settings[i]->level / settings[i]->slopeDivisor);
            EXPECT_EQ(c.logisticFit.y, 1.0 / settings[i]->slopeDivisor);
            EXPECT_EQ(c.outputZoom, 0.0);
            EXPECT_EQ(c.outputTranslation.x, 0.0);
            EXPECT_EQ(c.outputTranslation.y, 0.0);
            EXPECT_EQ(c.skinToneAnalyzer.weight, 0.0);
            EXPECT_TRUE(c.skinToneAnalyzer.samples.empty());
            // Compared exactly, since the plan's bounds are whole multiples of its quantum and a
            // rounded one could change which windows are rejected. The assertion stops at the
            // first difference.
            for (size_t j = 0; j < plans[i]->features.size(); ++j)
                ASSERT_EQ(c.rejectT[j], plans[i]->features[j].rejectT) << j;
        }
    }
}
