// The object detector over a stream of images: grouping, refinement, scale
// focus, the report stage and the progress mapping of the image-list search.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "SearchTestSupport.h"
#include "detection/model/DetectorData.h"
#include "detection/search/CObjectDetector.h"
#include "tests/support/HitBuilders.h"

using namespace SearchTest;

namespace {

struct Reported {
    std::vector<Hit> hits;
    CObjectDetector::ResultFunction function()
    {
        // The function holds the address of this object, so a Reported must stay in place for as
        // long as the detector may report.
        return [this](const Hit& h) { hits.push_back(h); };
    }
};

CObjectDetectorPtr patternDetector(const CSamplingFnPtr& fn, bool scaleFocus = false)
{
    return CObjectDetectorPtr(new CObjectDetector(makeModel(fn, patternClassifier(), nullptr, scaleFocus)));
}

GrayImage patternImage()
{
    GrayImage image = noiseImage(320, 240, 11);
    // Squeezes the noise into 96 to 159 (255 / 4 = 63). This comes before the pattern is drawn,
    // which so keeps its full contrast.
    for (uint8_t& p : image.pixels)
        p = static_cast<uint8_t>(96 + p / 4);   // low-contrast background
    drawPattern(image, 200, 150, 48);
    return image;
}

void attach(CObjectDetector& detector, std::vector<AnyImageView> views)
{
    // The stream takes over the views but not their pixels: the images must outlive the search.
    detector.setStream(CImageStreamPtr(new ViewStream(std::move(views))));
}

} // namespace

TEST(ObjectDetector, FindsThePatternAtItsPlace)
{
    const GrayImage image = patternImage();
    // Scales 1, 2 and 4 give windows of 24, 48 and 96 pixels; the pattern is 48 wide and so
    // matches the middle scale exactly.
    CObjectDetectorPtr detector = patternDetector(makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3));
    Reported reported;
    detector->resultFunction = reported.function();
    attach(*detector, {image.view()});
    detector->apply();
    ASSERT_EQ(reported.hits.size(), 1u);
    const Hit& h = reported.hits[0];
    EXPECT_EQ(h.imageIndex, 0);
    EXPECT_EQ(IntRect({h.x0, h.y0, h.x1, h.y1}), IntRect({200, 150, 248, 198}));
    EXPECT_EQ(h.detectorID, DetectorAPI::kMainDetector);
    EXPECT_EQ(h.skinScore, 0.0f);   // gray images get no skin-tone score
    EXPECT_GT(h.score, 0.5f);
    // Detaching empties the groups.
    detector->setStream(CImageStreamPtr());
    EXPECT_TRUE(detector->hitGroups.find(0).empty());
    EXPECT_EQ(detector->listSearch.imageTotal, 0);
}

TEST(ObjectDetector, HitsAtOrBelowTheObjectThresholdAreNotReported)
{
    const GrayImage image = patternImage();
    ClassifierSpec spec = patternClassifier();
    spec.objectT = 0.999f;   // above every confidence of this cascade
    CObjectDetectorPtr detector(
        new CObjectDetector(makeModel(makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3), spec)));
    Reported reported;
    detector->resultFunction = reported.function();
    attach(*detector, {image.view()});
    detector->apply();
    EXPECT_TRUE(reported.hits.empty());
    EXPECT_FALSE(detector->hitGroups.find(0).empty());   // grouped all the same
}

// The answer is the scale nearest to width / 24 and the one above it, if there is one. Width 35
// gives 35 / 24 = 1.46, nearer to 1 than to 2, so indices 0 and 1; width 200 gives 8.3, so the
// last index alone. A hit has to score above the object threshold to count, so 0.5 gives none.
TEST(ObjectDetector, ScaleFocusIndices)
{
    // Scales 1, 2, 4 of a 24-pixel window.
    CObjectDetectorPtr detector = patternDetector(makeSampling(CSamplingFn::kFixed, IntPoint(24, 24), 2.0, 3,
                                                               DoublePoint(4, 4)), true);
    const GrayImage image(8, 8);
    attach(*detector, {image.view()});
    detector->listSearch.stream->next();   // image 0 is current
    struct Case {
        int32_t width;
        float score;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {36, 0.9f, {1, 2}},   // r = 1.5 halfway between 1 and 2: the upper one and the one above
        {35, 0.9f, {0, 1}},   // nearer to 1
        {96, 0.9f, {2}},      // the largest scale only
        {200, 0.9f, {2}},     // beyond the largest
        {48, 0.5f, {}},       // at the object threshold
    };
    for (const Case& c : cases) {
        // Hits of the case before would add their own scales to the answer.
        detector->hitGroups.reset();
        detector->hitGroups.add(TestSupport::hitBox(0, 0, c.width, c.width, c.score));
        EXPECT_EQ(detector->scaleFocusIndices(), c.expected) << "width " << c.width;
    }
    EXPECT_EQ(nearestScaleIndex({1.0}, 0.2), 0);
}

// The search is driven step by step here instead of by apply(), so that the window counter can be
// read between the first scan and finishImage: it moves only if the scale focus evaluated windows.
// A scan with step one has visited every position already, while a step of 4 leaves positions in
// between.
TEST(ObjectDetector, ScaleFocusSearchesBetweenTheFirstScanWindowsUnlessTheStepIsOne)
{
    const GrayImage image = patternImage();
    struct Case {
        CSamplingFnPtr fn;
        bool searches;
    };
    const Case cases[] = {
        {makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3), false},
        {makeSampling(CSamplingFn::kFixed, IntPoint(24, 24), 2.0, 3, DoublePoint(4, 4)), true},
    };
    for (const Case& c : cases) {
        CObjectDetectorPtr detector = patternDetector(c.fn, true);
        attach(*detector, {image.view()});
        detector->listSearch.setProgress([](double) { return true; }, 2147483647);
        detector->listSearch.stream->reset();
        detector->listSearch.imageCounter = -1;
        detector->listSearch.nextImage();
        // processHit fills the hit groups, from which the scales to focus on are taken afterwards.
        detector->listSearch.imageSearch.searchCurrentImage(
            [&](float conf, const VqRestrictedBounds& b, DetectorAPI::DetectorID id) { detector->processHit(conf, b, id); });
        const int64_t before = detector->listSearch.imageSearch.windowCounter;
        detector->finishImage();
        EXPECT_EQ(detector->listSearch.imageSearch.windowCounter != before, c.searches);
    }
}

TEST(ObjectDetector, InterruptionInTheFirstScanReportsInTheScaleFocusDropsTheImage)
{
    const GrayImage image = patternImage();
    // First scan: the pattern is found at scale 2; the progress function
    // stops the search during the smallest scale (0.95 of the image).
    {
        CObjectDetectorPtr detector = patternDetector(makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3));
        Reported reported;
        detector->resultFunction = reported.function();
        attach(*detector, {image.view()});
        std::atomic<int> refused{0};
        detector->listSearch.setProgress([&](double v) {
            // The bound below 1.0 lets closing calls with 1.0 through, so only calls of the
            // smallest scale are refused.
            if (v >= 0.95 && v < 1.0) {
                ++refused;
                return false;
            }
            return true;
        }, 1000);
        detector->apply();
        EXPECT_GE(refused, 1);   // row tasks may cross the interval together
        // Scales run from the largest down, so the scale with the pattern was complete before the
        // stop; its hits are kept, grouped and reported.
        ASSERT_EQ(reported.hits.size(), 1u);
        EXPECT_EQ(reported.hits[0].x0, 200);
    }
    // Scale focus: a false answer there leaves the image unreported.
    {
        CObjectDetectorPtr detector =
            patternDetector(makeSampling(CSamplingFn::kFixed, IntPoint(24, 24), 2.0, 3, DoublePoint(1, 1)), true);
        Reported reported;
        detector->resultFunction = reported.function();
        attach(*detector, {image.view()});
        bool answer = true;
        detector->listSearch.setProgress([&](double) { return answer; }, 1);
        detector->listSearch.stream->reset();
        detector->listSearch.imageCounter = -1;
        detector->listSearch.nextImage();
        detector->listSearch.imageSearch.searchCurrentImage(
            [&](float conf, const VqRestrictedBounds& b, DetectorAPI::DetectorID id) { detector->processHit(conf, b, id); });
        // Without scales to focus on, finishImage would have no further windows to evaluate and no
        // reason to ask the progress function, so the throw expected below depends on this.
        ASSERT_FALSE(detector->scaleFocusIndices().empty());
        // Turned only now, so the first scan above ran to its end and the groups are filled.
        answer = false;
        // Unlike searchCurrentImage, which ends quietly on a refusal, finishImage passes the
        // exception on, before anything is reported.
        EXPECT_THROW(detector->finishImage(), CImageSearch::SearchInterruptedException);
        EXPECT_TRUE(reported.hits.empty());
    }
}

TEST(ObjectDetector, ProgressOverTwoImagesCountsASkippedImage)
{
    const GrayImage image = patternImage();
    CObjectDetectorPtr detector = patternDetector(makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3));
    Reported reported;
    detector->resultFunction = reported.function();
    // The first image is empty and skipped; it still counts.
    attach(*detector, {AnyImageView(), image.view()});
    EXPECT_EQ(detector->listSearch.imageTotal, 2);
    std::vector<double> values;
    std::mutex mutex;   // calls from row tasks may overlap
    detector->listSearch.setProgress([&](double v) {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(v);
        return true;
    }, 5000);
    detector->apply();
    // At least two calls during the search and the two closing ones, so that the loop compares a
    // pair and size() - 3 is a valid index.
    ASSERT_GE(values.size(), 4u);
    // During the second image: (1 + 0.95 p) / 2 with p growing to 1.
    for (size_t i = 0; i + 2 < values.size(); ++i) {
        // The skipped image counts as 1 of 2 done, so even the first value lies above 0.5; the
        // last scale has p = 1 and gives (1 + 0.95) / 2 = 0.975.
        EXPECT_GT(values[i], 0.5);
        EXPECT_LE(values[i], 0.975);
        if (i > 0) {
            // Equal neighbours are allowed: calls within one scale carry the same value.
            EXPECT_GE(values[i], values[i - 1]);
        }
    }
    EXPECT_DOUBLE_EQ(values[values.size() - 3], 0.975);
    // 1.0 when the stream runs out and once more at the end of the search.
    EXPECT_EQ(values[values.size() - 2], 1.0);
    EXPECT_EQ(values.back(), 1.0);
    ASSERT_EQ(reported.hits.size(), 1u);
    // Skipping does not renumber: the second image keeps index 1.
    EXPECT_EQ(reported.hits[0].imageIndex, 1);
}

// The box starts at the window's position, and its sides are the window times the scale, rounded.
// It reaches x = 28 and y = 29 although the image is only 8 x 8: processHit does not cut it at the
// border.
TEST(ObjectDetector, ProcessHitBuildsTheWindowRectangle)
{
    CObjectDetectorPtr detector = patternDetector(makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 1.26, 2));
    const GrayImage image(8, 8);
    attach(*detector, {image.view(), image.view()});
    detector->listSearch.stream->next();
    detector->listSearch.stream->next();   // image 1 is current
    const CScale scale(*detector->classifier(0).domain, 1);
    detector->processHit(0.75f, VqRestrictedBounds(IntPoint(20, 20), scale, IntPoint(3, 4)),
                         DetectorAPI::kSecondDetector);
    // processHit is not told the image; the hit goes to the group of the one current in the
    // stream.
    const HitList& hits = detector->hitGroups.find(1);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& h = hits.front();
    // 20 * 1.26 = 25.2 rounds to 25.
    EXPECT_EQ(IntRect({h.x0, h.y0, h.x1, h.y1}), IntRect({3, 4, 28, 29}));
    EXPECT_EQ(h.score, 0.75f);
    EXPECT_EQ(h.angle, 0.0);
    EXPECT_EQ(h.detectorID, DetectorAPI::kSecondDetector);
}
