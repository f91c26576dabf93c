// The hit observer a tool installs: it sees every raw hit of a detection with
// the image it belongs to, changes no result, and the scopes put back the
// observer before them (none at the end, when nothing is called).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "SearchTestSupport.h"
#include "detection/detector/FaceDetector.h"
#include "detection/search/HitObserver.h"

using namespace SearchTest;

namespace {

struct Recorder : DetectionUtils::HitObserver {
    std::vector<std::tuple<int32_t, IntRect, float, bool>> hits;   // image, box, confidence, focus
    void workItem(int32_t, float) override {}
    void rawHit(int32_t imageIndex, const VqRestrictedBounds& bounds, float confidence, DetectorAPI::DetectorID,
                bool focus) override
    {
        hits.emplace_back(imageIndex, bounds.rect(), confidence, focus);
    }
    void face(int32_t, const DetectionUtils::ObservedFace&) override {}
};

// The faces of one detection of a pattern at (60, 40) as image 7.
std::vector<std::tuple<int32_t, int32_t, int32_t, double>> detectPattern(DetectorAPI::FaceDetector& detector)
{
    const RgbImage image = patternPhoto(200, 160, 120, 60, 40, 48);
    const AnyImageView view = image.view();
    FaceLoaderFunction loader = [&view](int, unsigned, unsigned, AnyImageView& out, boost::function<void()>&) {
        out = view;
        return true;
    };
    FaceRecordArray found;
    EXPECT_EQ(detector.detect(7, loader, &found), 0);
    std::vector<std::tuple<int32_t, int32_t, int32_t, double>> faces;
    for (const FaceRecord& f : found)
        faces.emplace_back(f.x, f.y, f.width, f.confidence);
    found.destroy();
    return faces;
}

} // namespace

TEST(HitObserver, SeesEveryRawHitOfItsScopeAndChangesNoResult)
{
    TempDir dir;
    writePatternModel(dir.path("pattern.bin"));
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    ASSERT_EQ(DetectorAPI::MakeFaceDetector(toU16(dir.path("pattern.bin")), true, &detector), 0);
    const auto unwatched = detectPattern(*detector);
    ASSERT_EQ(unwatched.size(), 1u);

    Recorder outer, inner;
    EXPECT_EQ(DetectionUtils::CurrentHitObserver(), nullptr);
    {
        const DetectionUtils::ScopedHitObserver watching(outer);
        {
            const DetectionUtils::ScopedHitObserver nested(inner);
            EXPECT_EQ(detectPattern(*detector), unwatched);
        }
        EXPECT_EQ(DetectionUtils::CurrentHitObserver(), &outer);
        EXPECT_TRUE(outer.hits.empty());
        EXPECT_EQ(detectPattern(*detector), unwatched);
    }
    EXPECT_EQ(DetectionUtils::CurrentHitObserver(), nullptr);
    detectPattern(*detector);

    // Both saw the same hits, each of image 7, the reported face among
    // them: the window on the pattern (the model's box is the hit's).
    ASSERT_FALSE(inner.hits.empty());
    EXPECT_EQ(inner.hits, outer.hits);
    bool onPattern = false;
    for (const auto& [image, box, confidence, focus] : inner.hits) {
        EXPECT_EQ(image, 7);
        EXPECT_FALSE(focus);   // the model has no scale focus
        onPattern = onPattern || (box == IntRect{60, 40, 108, 88} && confidence > 0.5f);
    }
    EXPECT_TRUE(onPattern);
    EXPECT_EQ(std::get<0>(unwatched[0]), 60);
}
