// The host's histogram cut detector on plain colour frames.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyPointer.h"
#include "host/source/HostSceneCutDetector.h"

using VexluneHost::HostSceneCutDetector;

namespace {

// Fills a frame with one opaque colour, stored as B, G, R, A bytes. Rows carry no padding, so the
// matching rowBytes is width * 4: 32 for a width of 8.
std::vector<uint8_t> Plain(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 255;
    }
    return pixels;
}

} // namespace

TEST(HostSceneCutDetector, CutsWhereTheColoursChange)
{
    const std::vector<uint8_t> red = Plain(8, 6, 0, 0, 200);
    const std::vector<uint8_t> blue = Plain(8, 6, 200, 0, 0);
    // Half red, half blue: half the mass moves against either plain frame.
    std::vector<uint8_t> half = red;
    // Overwrites the first 96 of 192 bytes, which is 24 of the 48 pixels, so the split falls on a
    // pixel boundary.
    std::copy(blue.begin(), blue.begin() + blue.size() / 2, half.begin());

    // The threshold has to lie above 0.5, the distance between the half frame and either plain
    // one. Red to blue then cuts, while the two steps through the half frame do not.
    HostSceneCutDetector detector(0.6);
    const std::vector<const std::vector<uint8_t>*> frames = {&red, &red, &blue, &blue, &half, &red};
    std::vector<bool> cuts;
    for (const std::vector<uint8_t>* frame : frames)
        cuts.push_back(detector.AddFrame(frame->data(), 8, 6, 32));
    // The first frame has no predecessor to differ from, so it is not a cut.
    EXPECT_EQ(cuts, (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(detector.Cuts(), std::vector<int32_t>{2});
    EXPECT_EQ(detector.FrameCount(), 6);
    // This is the last step, half to red, where 24 of 48 pixels change colour.
    EXPECT_DOUBLE_EQ(detector.LastDistance(), 0.5);

    float sum = 0.0f;
    for (float v : detector.LastHistogram())
        sum += v;
    EXPECT_FLOAT_EQ(sum, 1.0f);
}

TEST(HostSceneCutDetector, FramesWithoutPixelsHaveAnEmptyHistogram)
{
    const std::vector<uint8_t> grey = Plain(4, 4, 90, 90, 90);
    struct Case {
        const uint8_t* pixels;
        int32_t width, height, rowBytes;
    };
    // Each case breaks one precondition: null pixels, zero width, negative height, and a stride of
    // 12 where four pixels need 16 bytes.
    const Case cases[] = {{nullptr, 4, 4, 16}, {grey.data(), 0, 4, 16}, {grey.data(), 4, -1, 16}, {grey.data(), 4, 4, 12}};
    for (const Case& c : cases) {
        const std::vector<float> h = VexluneHost::FrameHistogram(c.pixels, c.width, c.height, c.rowBytes);
        // Even a rejected frame yields the full number of bins, so histograms stay comparable by
        // length.
        ASSERT_EQ(h.size(), static_cast<size_t>(HostSceneCutDetector::kBins));
        for (float v : h)
            EXPECT_EQ(v, 0.0f);
    }
    // An empty frame after a picture is a cut; a histogram of another length is as far as can be.
    HostSceneCutDetector detector;
    EXPECT_FALSE(detector.AddFrame(grey.data(), 4, 4, 16));
    EXPECT_TRUE(detector.AddFrame(nullptr, 4, 4, 16));
    EXPECT_EQ(VexluneHost::HistogramDistance({1.0f}, {0.5f, 0.5f}), 1.0);
}

TEST(HostSceneCutDetector, TheCutListHoldsOneFramePerCut)
{
    const MORV::PropertyList list = VexluneHost::SceneCutList({5, 17});
    // The outer list counts its single key, not the cuts; the two frames sit one level down, as
    // entries with their own "frame" key.
    ASSERT_EQ(list.GetCount(), 1);
    const MORV::PropertyPointer cuts = list[0];
    ASSERT_EQ(cuts.GetCount(), 2);
    EXPECT_EQ(cuts[0]["frame"].AsSInt32(), 5);
    EXPECT_EQ(cuts[1]["frame"].AsSInt32(), 17);
    EXPECT_TRUE(list.HasKey("sceneCuts"));
}
