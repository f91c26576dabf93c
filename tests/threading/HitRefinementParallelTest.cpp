#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "MORVThreading/ThreadPoolManagement.h"
#include "tests/detection_refine/RefineTestSupport.h"

using namespace refine_test;

namespace {

// Several patterns apart from each other, and hits near each.
struct Scene {
    gil::gray8_image_t image = gil::gray8_image_t(160, 40);
    std::vector<Hit> hits;

    Scene()
    {
        auto v = gil::view(image);
        gil::fill_pixels(v, gil::gray8_pixel_t(100));
        for (int k = 0; k < 6; ++k) {
            const int px = 8 + 24 * k;
            for (int y = 16; y < 24; ++y)
                for (int x = px; x < px + 8; ++x)
                    v(x, y) = gil::gray8_pixel_t(x < px + 4 ? 200 : 0);
            // Odd ones are off by 2 (found with step 8), even ones by 3 (not found).
            hits.push_back(squareHit(px - (k % 2 ? 2 : 3), 16, 8, 0.5f, kNoStreamImage));
        }
    }
};

std::vector<Hit> refine(const Scene& scene)
{
    CObjectDetectorPtr d = makeDetector(edgeClassifier(0.95f), 8);
    const AnyImageView view(gil::const_view(scene.image));
    d->listSearch.imageSearch.prepareImage(view);
    for (const Hit& h : scene.hits)
        d->hitGroups.add(h);
    d->localizeHits(view);
    const HitList& list = d->hitGroups.find(-1);
    return std::vector<Hit>(list.begin(), list.end());
}

bool sameHits(const std::vector<Hit>& a, const std::vector<Hit>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 ||
            a[i].score != b[i].score || a[i].angle != b[i].angle || a[i].skinScore != b[i].skinScore)
            return false;
    }
    return true;
}

} // namespace

TEST(HitRefinementParallel, SameHitsInTheSameOrderAsOnOneThread)
{
    const Scene scene;
    MORVThreading::ThreadPoolManagement::SetThreadCount(1);
    const std::vector<Hit> serial = refine(scene);
    MORVThreading::ThreadPoolManagement::SetThreadCount(0);

    // The unrefined even hits stay first in their order, the refined odd ones
    // follow in hit order.
    ASSERT_EQ(serial.size(), 6u);
    const int expectedX0[] = {5, 53, 101, 32, 80, 128};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(serial[i].x0, expectedX0[i]) << i;

    for (int repeat = 0; repeat < 20; ++repeat)
        EXPECT_TRUE(sameHits(refine(scene), serial)) << repeat;
}

TEST(HitRefinementParallel, ExceptionInATaskLeavesTheGroupsUnchanged)
{
    const Scene scene;
    CObjectDetectorPtr d = makeDetector(edgeClassifier(0.95f), 8);
    const AnyImageView view(gil::const_view(scene.image));
    d->listSearch.imageSearch.prepareImage(view);
    for (const Hit& h : scene.hits)
        d->hitGroups.add(h);
    // A hit of a classifier the detector does not have fails its task.
    Hit foreign = squareHit(150, 0, 8, 0.5f, kNoStreamImage, 2);
    d->hitGroups.add(foreign);
    EXPECT_THROW(d->localizeHits(view), const char*);
    EXPECT_EQ(d->hitGroups.find(-1).size(), 7u);
    for (const Hit& h : d->hitGroups.find(-1))
        EXPECT_EQ(h.score, 0.5f);
}

// Detectors of one classifier refining at the same time on several threads,
// each also spreading its own hits over the pool.
TEST(HitRefinementParallel, DetectorsOnSeveralThreadsAtOnce)
{
    const Scene scene;
    const std::vector<Hit> expected = refine(scene);
    auto shared = edgeClassifier(0.95f);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&]() {
            CObjectDetectorPtr d = makeDetector(shared, 8);
            const AnyImageView view(gil::const_view(scene.image));
            d->listSearch.imageSearch.prepareImage(view);
            for (const Hit& h : scene.hits)
                d->hitGroups.add(h);
            d->localizeHits(view);
            const HitList& list = d->hitGroups.find(-1);
            if (sameHits(std::vector<Hit>(list.begin(), list.end()), expected))
                good.fetch_add(1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}
