/*
 * Checks how rectangle features become corner records, and that the sums taken from those records
 * agree on the different paths that evaluate them. The first tests compile single features at
 * scale one and compare the records with values worked out by hand. Later ones compile whole
 * classifiers, flatten them for an image, and set the per-type kernels against plain reference
 * functions on seeded random data. Tests that expect a debug report put StartReports before the
 * work and Reports after it; the two share the log and the stderr capture, so they must come in
 * pairs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/CornerPatterns.h"
#include "detection/cascade/FeatureKernels.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/cascade/VqIntegralFeature.h"
#include "detection/image/VqIntegralImage.h"

#include "MORVFoundation/private/Debug.h"
#include "TestModels.h"
#include "host/source/HostLog.h"

using namespace DetectionUtils;

namespace {

// The domain is static, so it outlives each returned scale whether or not the scale refers to it.
CScale scaleOne()
{
    static const CScaleDomain d(1.0, 1);
    return CScale(d, 0);
}

// Rectangles are left, top, right, bottom with the far edges exclusive: {0, 0, 4, 2} is 4 wide and
// 2 high. The threshold passed in is per unit of area; the record holds it multiplied by the area.
VqIntegralFeature compiled(IntRect bounds, int shape, int parity = 1, float threshold = 0.5f)
{
    VqIntegralFeature f;
    f.compile(1.5f, threshold, bounds, shape, parity, scaleOne(), IntPoint(24, 24));
    return f;
}

} // namespace

// Left and right halves of a 4 x 2 box need columns 0, 2 and 4 on rows 0 and 2. The edge at 2
// belongs to both halves, so it is stored as one column.
TEST(FeatureCompile, TwoHalvesSharingAnEdge)
{
    const VqIntegralFeature f = compiled(IntRect{0, 0, 4, 2}, 0, 1, 0.5f);
    EXPECT_EQ(f.rows, 2);
    EXPECT_EQ(f.cols, 3);
    EXPECT_EQ(f.x0, 0);
    // Offsets count from x0 and leave out the first column, whose offset would be 0, so three
    // columns give two entries.
    EXPECT_EQ(f.colOffsets[0], 2);
    EXPECT_EQ(f.colOffsets[1], 4);
    EXPECT_EQ(f.rowY[0], 0);
    EXPECT_EQ(f.rowY[1], 2);
    EXPECT_EQ(f.rowPattern[0], 5);
    EXPECT_EQ(f.rowPattern[1], 4);
    EXPECT_EQ(f.typeId(), 6);
    EXPECT_EQ(f.alpha, 1.5f);
    // All 8 pixels have a weight of size 1, so 0.5 becomes 0.5 * 8 = 4. Parity -1 turns the sign
    // and gives -4.
    EXPECT_EQ(f.threshold, 0.5f * 8.0f);
    EXPECT_EQ(compiled(IntRect{0, 0, 4, 2}, 0, -1, 0.5f).threshold, -4.0f);
}

// Five columns do not split evenly: each half takes 5 / 2 = 2 and the odd column lies between
// them. The corners are then 0, 2, 3 and 5, the inner edges no longer merge, and the rows need
// four-column patterns.
TEST(FeatureCompile, HalvesWithAGap)
{
    const VqIntegralFeature f = compiled(IntRect{0, 0, 5, 2}, 0);
    EXPECT_EQ(f.cols, 4);
    EXPECT_EQ(f.rows, 2);
    EXPECT_EQ(f.rowPattern[0], 6);
    EXPECT_EQ(f.rowPattern[1], 7);
    EXPECT_EQ(f.typeId(), 15);
    EXPECT_EQ(f.colOffsets[0], 2);
    EXPECT_EQ(f.colOffsets[1], 3);
    EXPECT_EQ(f.colOffsets[2], 5);
}

TEST(FeatureCompile, ShapesAndAreaFactors)
{
    // With a threshold of 1 the record's threshold is the area factor itself, the sum of the
    // weights' sizes over the box. A middle third weighs -2, so the 9 x 4 box gives 12 + 2 * 12 +
    // 12 = 48, while the 4 x 4 quadrants give 16.
    const struct { IntRect b; int shape; int type; float area; } cases[] = {
        {{2, 3, 8, 7}, 1, 3, 2 * 6 * 2},     // stacked halves: rows 1, 2, 1
        {{0, 0, 9, 4}, 2, 9, 4 * 3 * 4},     // three side by side: rows 1, -3, 3, -1
        {{0, 0, 4, 4}, 3, 7, 4 * 2 * 2},     // quadrants: 3 x 3 grid, centre row -2, 4, -2
        {{1, 1, 5, 10}, 4, 2, 4 * 4 * 3},    // three stacked: rows 1, -3, 3, -1
    };
    for (const auto& c : cases) {
        const VqIntegralFeature f = compiled(c.b, c.shape, 1, 1.0f);
        EXPECT_EQ(f.typeId(), c.type) << c.shape;
        EXPECT_EQ(f.threshold, c.area) << c.shape;
    }
}

// Mirroring maps a corner column x to 24 - x, so the old right edge becomes the new x0: 24 - 4 =
// 20.
TEST(FeatureCompile, MirrorInWindow)
{
    VqIntegralFeature f = compiled(IntRect{0, 0, 4, 2}, 0);
    f.mirror(24);
    EXPECT_EQ(f.x0, 20);
    EXPECT_EQ(f.colOffsets[0], 2);
    EXPECT_EQ(f.colOffsets[1], 4);
    // Swapping the halves turns the sign of each corner row, so patterns 5 and 4 trade places and
    // the type id changes from 6 to 8.
    EXPECT_EQ(f.rowPattern[0], 4);
    EXPECT_EQ(f.rowPattern[1], 5);
    EXPECT_EQ(f.typeId(), 8);

    // Unequal gaps are reversed; mirroring twice gives the record back.
    VqIntegralFeature g = compiled(IntRect{1, 0, 6, 2}, 0);   // columns 1, 3, 4, 6
    const VqIntegralFeature original = g;
    g.mirror(24);
    // Columns 6, 4, 3, 1 become 18, 20, 21, 23. The gaps 2, 1, 2 read the same both ways, so the
    // offsets stay 2, 3, 5.
    EXPECT_EQ(g.x0, 18);
    EXPECT_EQ(g.colOffsets[0], 2);
    EXPECT_EQ(g.colOffsets[1], 3);
    EXPECT_EQ(g.colOffsets[2], 5);
    g.mirror(24);
    EXPECT_EQ(std::memcmp(&g, &original, sizeof g), 0);
}

namespace {

// The debug stop's reports go to the module's log, never to the standard
// error stream: the log's entries since StartReports, one line each, after
// checking that nothing reached the stream.
void StartReports()
{
    // The log is cleared so that entries of earlier work do not count. GoogleTest allows one
    // stderr capture at a time, so Reports must run before StartReports is called again.
    MORV::SetLogProcessorSuiteGetter(&VexluneHost::HostLog::Getter);
    VexluneHost::HostLog::Instance().Clear();
    testing::internal::CaptureStderr();
}

// Closes the capture and takes the log getter away again, so call it once for each StartReports.
std::string Reports()
{
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string text;
    for (const VexluneHost::HostLogEntry& e : VexluneHost::HostLog::Instance().Entries()) {
        // Keeps the bare message: the part from the last " -> (" on is cut here, and the next line
        // drops everything up to the first ": ".
        const std::string message = e.message.substr(0, e.message.rfind(" -> ("));
        text += message.substr(message.find(": ") + 2) + "\n";
    }
    MORV::SetLogProcessorSuiteGetter(nullptr);
    return text;
}

} // namespace

TEST(FeatureCompile, ConsistencyFailuresReportAndGoOn)
{
    StartReports();
    // The right edge 28 lies past 24, yet the record is still built in full, which the type id
    // below shows.
    const VqIntegralFeature outside = compiled(IntRect{20, 0, 28, 2}, 0);   // beyond the 24 window
    const std::string err = Reports();
    EXPECT_EQ(err, "Error! Press space to continue...\n");
    EXPECT_EQ(outside.typeId(), 6);

    StartReports();
    // Shapes 0 to 4 are the ones used above. Shape 7 leaves the record without rows, and asking
    // for its type then throws a plain C string, not a std::exception.
    const VqIntegralFeature badShape = compiled(IntRect{0, 0, 4, 4}, 7);
    EXPECT_EQ(Reports(), "Error! Press space to continue...\n");
    EXPECT_EQ(badShape.rows, 0);
    try {
        badShape.typeId();
        FAIL();
    } catch (const char* e) {
        EXPECT_STREQ(e, "unrecognized feature id");
    }

    // Too thin to cover anything: no corners at all.
    StartReports();
    const VqIntegralFeature empty = compiled(IntRect{0, 0, 1, 2}, 0);
    EXPECT_NE(Reports().find("Error!"), std::string::npos);
    EXPECT_EQ(empty.rows, 0);

    // A feature index beyond the count writes nothing.
    VqIntegralClassifier c;
    c.domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    c.winSize = IntPoint(24, 24);
    c.features->assign(1, {});
    c.resizeFeatures(1);
    StartReports();
    // The count is 1, so index 1 is one past the last. The sizes checked below show that neither
    // table grew.
    c.compileFeature(1, 1.0f, 1.0f, IntRect{0, 0, 4, 2}, 0, 1, 0.5f);
    EXPECT_EQ(Reports(), "Error! Press space to continue...\n");
    EXPECT_EQ(c.rejectT.size(), 1u);
    EXPECT_EQ((*c.features)[0].size(), 1u);

    VqIntegralClassifier noDomain;
    try {
        noDomain.compileFeature(0, 1.0f, 1.0f, IntRect{0, 0, 4, 2}, 0, 1, 0.5f);
        FAIL();
    } catch (const char* e) {
        EXPECT_STREQ(e, "Dereferencing NULL");
    }
}

TEST(FeatureCompile, CompiledSumsMatchTheRecords)
{
    // Compile many features at several scales; the flat offsets and the
    // per-type kernels must give the record's own corner sums.
    VqIntegralClassifier c;
    c.domain = CScaleDomainPtr(new CScaleDomain(1.3, 4));
    c.winSize = IntPoint(24, 24);
    const auto params = DetectionTest::syntheticFeatures(300, c.winSize, 7);
    // The outer table has one list per scale, so its size must match the four scales of the
    // domain.
    c.features->assign(4, {});
    c.resizeFeatures(300);
    for (size_t j = 0; j < params.size(); ++j)
        c.compileFeature(int(j), params[j].alpha, params[j].threshold, params[j].bounds, params[j].type,
                         params[j].parity, params[j].rejectT);

    std::mt19937 rng(3);
    boost::gil::gray8_image_t img(80, 70);
    for (auto& px : boost::gil::view(img))
        px = static_cast<uint8_t>(rng() % 256);
    const VqIntegralImage ii(boost::gil::const_view(img));
    const int32_t stride = ii.stride();

    for (int32_t s = 0; s < 4; ++s) {
        CompiledClassifierData data;
        c.compileForImage(s, stride, 1, data);
        EXPECT_EQ(data.stride, stride);
        EXPECT_EQ(data.scaleIndex, s);
        EXPECT_EQ(data.classifierIndex, 1);
        // Puts the window's top left corner at column 5, row 3. Offsets are relative to P, with a
        // row counting as one stride.
        const int32_t* P = ii.sums.data() + 3 * stride + 5;
        size_t pos = 0;
        for (int j = 0; j < 300; ++j) {
            const VqIntegralFeature& f = (*c.features)[s][j];
            const int32_t type = data.types[j];
            ASSERT_EQ(type, f.typeId());
            const int32_t expected = f.sum(P, stride);
            // Unsigned addition wraps by definition, while signed overflow would be undefined. The
            // cast back keeps the same 32 bits.
            uint32_t byRows = 0;   // the record's rows through the row kernel table
            for (int32_t r = 0; r < f.rows; ++r)
                byRows += static_cast<uint32_t>(featureKernelTable[f.rowPattern[r]](
                    P + f.x0 + static_cast<std::ptrdiff_t>(f.rowY[r]) * stride, f.colOffsets));
            EXPECT_EQ(static_cast<int32_t>(byRows), expected);
            EXPECT_EQ(plainFeatureSum(type, P, &data.offsets[pos]), expected);
            EXPECT_EQ(kFeatureSumKernels[type](P, &data.offsets[pos]), expected);
            // The offsets of all features lie end to end with no separator; the type gives the
            // length. Type 6, with 2 rows and 3 columns, takes 6 entries.
            pos += static_cast<size_t>(kFeatureTypeTable[type].rows * kFeatureTypeTable[type].cols);
        }
    }
}

TEST(FeatureCompile, FeatureStepsAgreeWithThePlainForm)
{
    // Random tables (wrapping values included), random offsets, sigmas and
    // scores for every type id over live windows with gaps; a threshold that
    // lets some weak classifiers fire and others not, and rejection bounds
    // on, off (0 and below) and NaN; windows 7, 2 or 3 elements apart.
    std::mt19937 rng(11);
    std::vector<int32_t> table(4000);
    for (auto& v : table)
        v = static_cast<int32_t>(rng());
    const int32_t count = 40;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t type = 0; type < kFeatureTypeCount; ++type) {
        for (const auto& [thr, step] : {std::pair<float, int32_t>{0.5f, 7}, {0.0f, 7}, {-1.0f, 7}, {nan, 7},
                                        {0.5f, 2}, {-1.0f, 2}, {0.5f, 3}, {nan, 3}, {0.0f, 3}}) {
            int32_t offsets[36];
            // The largest offset, 2999, plus the farthest window start, 39 * 7 = 273, is 3272 and
            // stays inside the 4000 entries.
            for (auto& o : offsets)
                o = static_cast<int32_t>(rng() % 3000);
            int32_t live[count];
            int32_t liveCount = 0;
            // Leaves 26 of the 40 windows live, so a kernel has to follow the list and cannot
            // assume neighbours. Window 4, whose sigma is set to NaN below, stays among them.
            for (int32_t i = 0; i < count; ++i)
                if (i % 3 != 0)
                    live[liveCount++] = i;
            WindowScore windows[count];
            for (int32_t i = 0; i < count; ++i) {
                windows[i].sigma = static_cast<float>(rng() % 1000) / 10.0f + 0.5f;
                windows[i].score = static_cast<float>(rng() % 100) / 100.0f;   // below and above the bound
            }
            windows[4].sigma = std::numeric_limits<float>::quiet_NaN();

            FeatureStep feature;
            const int32_t* at[count];
            for (int32_t i = 0; i < count; ++i)
                at[i] = table.data() + i * step;
            feature.at = at;
            feature.offsets = offsets;
            feature.alpha = 0.37f;
            // The corner sums of the random table are spread over the whole
            // 32-bit range, so about half of them fire.
            feature.threshold = 1.0f;
            feature.rejectBound = thr;

            // Without and with the marks of windows that neither fire nor
            // clearly fail (the NaN sigma of window 4 is one).
            for (bool marks : {false, true}) {
                // A step changes the live list, the scores and the marks, so each form gets its
                // own copies of the same start.
                int32_t fastLive[count], plainLive[count];
                WindowScore fastWindows[count], plainWindows[count];
                uint8_t fastTies[count] = {}, plainTies[count] = {};
                std::copy(live, live + count, fastLive);
                std::copy(live, live + count, plainLive);
                std::copy(windows, windows + count, fastWindows);
                std::copy(windows, windows + count, plainWindows);
                FeatureStep fastFeature = feature, plainFeature = feature;
                fastFeature.ties = marks ? fastTies : nullptr;
                plainFeature.ties = marks ? plainTies : nullptr;
                const int32_t fast = kFeatureStepKernels[type](fastFeature, fastLive, liveCount, fastWindows);
                const int32_t plain = plainFeatureStep(type, plainFeature, plainLive, liveCount, plainWindows);
                ASSERT_EQ(fast, plain) << type << " " << thr << " step " << step;
                // The return value is the number of surviving windows, which are moved to the
                // front of the list; entries after them are not compared.
                for (int32_t k = 0; k < plain; ++k)
                    EXPECT_EQ(fastLive[k], plainLive[k]) << type << " " << k;
                for (int32_t i = 0; i < count; ++i) {
                    // Compares bits, so two equal NaNs match and 0 differs from -0.
                    EXPECT_EQ(std::memcmp(&fastWindows[i].score, &plainWindows[i].score, sizeof(float)), 0)
                        << type << " " << i;
                    EXPECT_EQ(fastTies[i], plainTies[i]) << type << " " << i << " step " << step;
                }
                EXPECT_EQ(plainTies[4], marks ? 1 : 0) << type;
                // The comparison is false for a NaN bound too, which therefore takes the branch
                // where no window is rejected.
                if (thr > 0.0f)
                    EXPECT_LT(plain, liveCount) << type;   // the rejection path is exercised
                else
                    EXPECT_EQ(plain, liveCount) << type;
            }
        }
    }
}

TEST(Classifier, CopySharesFeaturesAndDropsDescriptions)
{
    DetectionTest::ModelSpec spec;
    spec.main.features = DetectionTest::syntheticFeatures(10, spec.main.winSize, 1);
    auto model = DetectionTest::makeModel(spec);
    VqIntegralClassifier& source = *model->classifiers[0];
    // Set to a value other than 0 so that the 0 expected in the copy proves the factor is not
    // carried over.
    source.factor = 0.8f;
    auto copy = VqIntegralClassifier::copy(source);
    EXPECT_TRUE(copy->featureParams.empty());
    EXPECT_EQ(copy->features.get(), source.features.get());
    EXPECT_EQ(copy->domain.get(), source.domain.get());
    EXPECT_EQ(copy->rejectT, source.rejectT);
    EXPECT_EQ(copy->factor, 0.0f);
    EXPECT_EQ(copy->skinToneAnalyzer.samples.size(), source.skinToneAnalyzer.samples.size());
    EXPECT_EQ(copy->winSize, source.winSize);
}

TEST(Classifier, MirrorFlipsSkinSamples)
{
    DetectionTest::ModelSpec spec;
    spec.secondSpec.features = DetectionTest::syntheticFeatures(5, spec.secondSpec.winSize, 2);
    spec.secondSpec.skinSamples = 3;
    auto model = DetectionTest::makeModel(spec);
    const auto& second = model->classifiers[1]->skinToneAnalyzer.samples;
    const auto& mirrored = model->classifiers[2]->skinToneAnalyzer.samples;
    ASSERT_EQ(mirrored.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Samples sit on pixels 0 to 23, not on corner columns 0 to 24, hence the extra 1: pixel 2
        // goes to 21, while a corner at 2 would go to 22.
        EXPECT_EQ(mirrored[i].p.x, 24 - second[i].p.x - 1);
        EXPECT_EQ(mirrored[i].p.y, second[i].p.y);
    }
    // The mirrored classifier needs its own records; sharing them would flip the second classifier
    // as well.
    EXPECT_NE(model->classifiers[2]->features.get(), model->classifiers[1]->features.get());
}

TEST(FeatureCompile, HugeRectanglesAndRecordsNeitherOverflowNorCompile)
{
    // Rectangles of a hostile model far beyond any window: their corners
    // would overflow the integer arithmetic. They report and stay without
    // corners (which the model's checks refuse).
    StartReports();
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int. The
    // width of that rectangle does not fit 32 bits either.
    for (const IntRect& r : {IntRect{0, 0, 2147483647, 2147483647}, IntRect{-2147483647 - 1, 0, 2147483647, 4},
                             IntRect{0, 0, 70000, 2}, IntRect{0, 0, 65536, 2}}) {
        const VqIntegralFeature f = compiled(r, 2);
        EXPECT_LT(f.rows, 2) << r.x0 << " " << r.x1;
    }
    EXPECT_NE(Reports().find("Error! Press space to continue..."), std::string::npos);

    // Stored records are mirrored in 64 bits: a record whose mirror leaves
    // the 32-bit range stays as it is instead of wrapping.
    VqIntegralFeature g = compiled(IntRect{1, 0, 6, 2}, 0);   // columns 1, 3, 4, 6
    // The mirror would start at 24 - (-2147483648 + 5) = 2147483667, which is 20 above the largest
    // int.
    g.x0 = -2147483647 - 1;
    const VqIntegralFeature before = g;
    StartReports();
    g.mirror(24);
    EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
    EXPECT_EQ(Reports(), "Error! Press space to continue...\n");
    g.x0 = 2147483647;
    StartReports();
    g.mirror(24);
    // Here 24 - 2147483652 = -2147483628 fits, so the record is mirrored although the result is
    // reported.
    EXPECT_EQ(g.x0, static_cast<int32_t>(int64_t(24) - (int64_t(2147483647) + 5)));
    EXPECT_EQ(Reports(), "Error! Press space to continue...\n");   // outside the window
}
