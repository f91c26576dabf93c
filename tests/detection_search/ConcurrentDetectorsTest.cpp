// Detectors of one model made and run on several threads at once: the model
// cache, the live count and the shared compiled features under concurrency.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SearchTestSupport.h"
#include "detection/detector/FaceDetector.h"

using namespace SearchTest;

TEST(ConcurrentDetectors, OneModelOnSeveralThreads)
{
    TempDir dir;
    const std::string model = dir.path("Pattern.bin");
    writePatternModel(model, 0.5f, true, true);

    const RgbImage image = patternPhoto(240, 180, 110, 90, 60, 48);
    const AnyImageView view = image.view();

    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> found(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            for (int round = 0; round < kRounds; ++round) {
                boost::shared_ptr<DetectorAPI::FaceDetector> detector;
                if (DetectorAPI::MakeFaceDetector(toU16(model), round % 2 == 0, &detector) != 0) {
                    ++failures[t];
                    continue;
                }
                FaceRecordArray out;
                if (detector->detect(&view, &out) != 0)
                    ++failures[t];
                for (const FaceRecord& r : out)
                    found[t].emplace_back(r.x, r.y);
                out.destroy();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(found[t], found[0]);
    }
    ASSERT_FALSE(found[0].empty());
    EXPECT_EQ(found[0].front(), std::make_pair(90, 60));
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
}
