// The image stream of a detect call and the manager's face boxes.
#include <gtest/gtest.h>

#include <vector>

#include "SearchTestSupport.h"
#include "detection/detector/DetectionMgr.h"
#include "detection/detector/external_image_stream.h"
#include "tests/support/HitBuilders.h"

using namespace SearchTest;

namespace {

// A loader over an image that answers as told and counts its releases.
struct TestLoader {
    // Borrowed, like the counter and the list below: the view handed out points into this image,
    // so it must outlive the stream that holds the view.
    const GrayImage* image;
    bool answer;
    int* releases;
    std::vector<std::pair<unsigned, unsigned>>* preferred;
    bool operator()(int, unsigned w, unsigned h, AnyImageView& view, boost::function<void()>& release) const
    {
        if (preferred)
            preferred->emplace_back(w, h);
        // Filled even when the answer is false, so that a stream which kept the view of a refusing
        // loader would be noticed.
        view = image->view();
        // The release function captures a copy of this pointer. Naming the member in the lambda
        // would capture this instead, and the loader object may be gone by the time the release
        // runs.
        int* counter = releases;
        release = [counter]() { ++*counter; };
        return answer;
    }
};

} // namespace

// A refused image still takes its step in the stream: next() answers true with an empty view, and
// only the call after it reports the end.
TEST(ImageStream, LoaderAnsweringFalseGivesTheEmptyViewOnce)
{
    const GrayImage image(5, 4, 9);
    int releases = 0;
    ImageSourceList sources;
    sources.emplace_back(TestLoader{&image, false, &releases, nullptr}, 3);
    {
        external_image_stream stream(640, 480, &sources);
        stream.reset();
        ASSERT_TRUE(stream.next());
        EXPECT_TRUE(viewIsEmpty(stream.current.first));   // what the loader put there is dropped
        EXPECT_FALSE(stream.next());
    }
    EXPECT_EQ(releases, 0);   // never called for a false answer
}

TEST(ImageStream, ReleaseRunsOnceWhenTheStreamMovesOnOrGoes)
{
    const GrayImage image(5, 4, 9);
    int releases = 0;
    std::vector<std::pair<unsigned, unsigned>> preferred;
    ImageSourceList sources;
    sources.emplace_back(TestLoader{&image, true, &releases, &preferred}, 7);
    sources.emplace_back(TestLoader{&image, true, &releases, &preferred}, 8);
    {
        external_image_stream stream(640, 480, &sources);
        EXPECT_EQ(stream.count(), 2);
        EXPECT_TRUE(preferred.empty());   // count calls no loader
        stream.reset();
        ASSERT_TRUE(stream.next());
        EXPECT_EQ(stream.current.second, 7);
        EXPECT_EQ(viewWidth(stream.current.first), 5);
        EXPECT_EQ(releases, 0);
        // Moving to image 8 runs the release of image 7; the one of image 8 stays pending until
        // the stream is destroyed.
        ASSERT_TRUE(stream.next());
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(stream.current.second, 8);
    }
    EXPECT_EQ(releases, 2);   // the pending one, by the destructor
    EXPECT_EQ(preferred, (std::vector<std::pair<unsigned, unsigned>>{{640, 480}, {640, 480}}));
}

TEST(ImageStream, FalseAfterTrueDoesNotKeepTheReleasedView)
{
    // The first image is released when the stream moves on; a second loader
    // answering false must not leave the released view current.
    const GrayImage image(5, 4, 9);
    int releases = 0;
    ImageSourceList sources;
    sources.emplace_back(TestLoader{&image, true, &releases, nullptr}, 0);
    sources.emplace_back(TestLoader{&image, false, &releases, nullptr}, 1);
    external_image_stream stream(0, 0, &sources);
    stream.reset();
    ASSERT_TRUE(stream.next());
    ASSERT_TRUE(stream.next());
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(viewIsEmpty(stream.current.first));
    EXPECT_EQ(stream.current.second, 1);
}

TEST(ImageStream, ThrowingLoaderLeavesNoView)
{
    ImageSourceList sources;
    sources.emplace_back([](int, unsigned, unsigned, AnyImageView&, boost::function<void()>&) -> bool {
        throw "loader failed";
    }, 0);
    external_image_stream stream(0, 0, &sources);
    stream.reset();
    EXPECT_ANY_THROW(stream.next());
    EXPECT_TRUE(viewIsEmpty(stream.current.first));
    // The source that threw counts as used up: it is not asked again, and the stream ends.
    EXPECT_FALSE(stream.next());
}

// zoom widens the box on each side and shift moves it, both as fractions of the hit's side rounded
// to whole pixels, halves away from zero. First case: 24 * 0.4 gives 10 and 24 * -0.3333333 gives
// -8, so x = 100 - 10 = 90, y = 50 - 10 - 8 = 32 and width = 24 + 2 * 10 = 44. The second case
// comes to x = 0 - 8 - 8 = -16: the box may start at negative coordinates.
TEST(DetectionMgr, FaceBoxOfAHit)
{
    struct Case {
        IntRect hit;
        double zoom;
        DoublePoint shift;
        int32_t x, y, width;
    };
    const Case cases[] = {
        // 24 x 24, zoom 0.4 (9.6 -> 10), shift (0, -0.3333333) (-7.9999992 -> -8)
        {{100, 50, 124, 74}, 0.4, {0.0, -0.3333333}, 90, 32, 44},
        // -7.5 rounds to -8 and 7.5 to 8
        {{0, 0, 10, 10}, 0.75, {-0.75, 0.75}, -16, 0, 26},
        {{10, 20, 34, 44}, 0.0, {0.0, 0.0}, 10, 20, 24},
    };
    for (const Case& c : cases) {
        Hit hit = TestSupport::hitBox(c.hit.x0, c.hit.y0, c.hit.x1, c.hit.y1, 0.8f, 4,
                                      DetectorAPI::kMirroredSecondDetector);
        hit.angle = 0.25;
        const FaceRecord r = faceRecordOfHit(hit, c.zoom, c.shift);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.width);
        EXPECT_EQ(r.imageIndex, 4);
        EXPECT_EQ(r.angle, 0.25);
        // The float score is widened, so the expected value goes through 0.8f; the double 0.8
        // would differ.
        EXPECT_EQ(r.confidence, static_cast<double>(0.8f));
        EXPECT_EQ(r.detectorID, 2);
    }
    // A model's zoom cannot overflow the box arithmetic (the sanitizer
    // builds run this).
    const Hit big = TestSupport::hitBox(0, 0, 1000, 1000, 0.0f);
    // 1000 * 1e12 is far beyond 32 bits, so no exact box is expected, only that the sides stay
    // equal.
    const FaceRecord r = faceRecordOfHit(big, 1e12, DoublePoint(-1e12, 1e12));
    EXPECT_EQ(r.height, r.width);
}

TEST(DetectionMgr, RunWithoutSourcesDoesNothing)
{
    DetectionMgr manager;
    int calls = 0;
    manager.run([&](double) { ++calls; return true; }, 1);   // no detector needed: nothing is touched
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(manager.results().isNull());
}

TEST(DetectionMgr, MalformedPathsThrowIoError)
{
    for (const char* path : {"a.b", "", "model.bins", "model_bin"}) {
        DetectionMgr manager;
        try {
            manager.load(toU16(path), true, 1.0f);
            ADD_FAILURE() << path;
        } catch (const std::ios_base::failure& e) {
            // The standard library may add its own text to what(), so only a part of the message
            // is looked for.
            EXPECT_NE(std::string(e.what()).find("I/O Error"), std::string::npos) << path;
        }
    }
}
