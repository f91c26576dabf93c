// A detector released by a static destructor after the engine's own
// exit-time function has run: the detector mutex, the live count and the
// model cache are still there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SearchTestSupport.h"
#include "detection/detector/DetectorCache.h"
#include "detection/detector/FaceDetector.h"

namespace {

// Made before the engine's statics (this file comes first in the link), so
// destroyed after them.
struct LateHolder {
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    ~LateHolder()
    {
        if (!detector)
            return;
        detector.reset();
        // The last detector released the cache.
        if (DetectionUtils::detectorCacheExists())
            std::_Exit(3);
    }
};

LateHolder gLateHolder;

} // namespace

TEST(LateRelease, DetectorReleasedByAStaticDestructorAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SearchTest::TempDir dir;
            const std::string model = dir.path("Late.bin");
            SearchTest::writePatternModel(model);
            if (DetectorAPI::MakeFaceDetector(SearchTest::toU16(model), true, &gLateHolder.detector) != 0)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
