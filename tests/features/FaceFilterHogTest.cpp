/*
 * Checks a gradient-histogram face filter from three sides: the descriptor computed for an image,
 * the score and verdict of Apply, and the filter files that Load takes or refuses. The descriptor
 * tests build synthetic images and compare the result with LiteralDescriptor, a plain second
 * computation of the same numbers, down to the last bit. The scoring tests write a filter file
 * into a scratch folder, load it and then call Apply, so a model has to be loaded before a score
 * means anything. Refusals are read from the code that Load returns, mismatched models from the
 * captured log.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/gil.hpp>

#include "FeatureTestSupport.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "tests/plugin/LogCapture.h"
#include "tests/support/FifoWatchdog.h"

using boost::gil::rgb8_image_t;
using MORV::FaceFilterHOG;

namespace {

constexpr int kW = FaceFilterHOG::kWindowWidth;
constexpr int kH = FaceFilterHOG::kWindowHeight;
// A 66 x 98 view has floor(64 / 8) - 1 = 7 blocks across and floor(96 / 8) - 1 = 11 down. With 4
// cells of 9 bins in a block that makes 36 * 7 * 11 = 2772 values, so this number depends on the
// window size.
constexpr std::size_t kDescriptorLength = 2772;
constexpr char kSizeMessage[] = "HOG Size should have been";

// Calls pixel row by row from the top, left to right. The callbacks that draw from a random
// generator rely on this fixed order to give the same image for the same seed.
rgb8_image_t MakeView(int w, int h, const std::function<boost::gil::rgb8_pixel_t(int x, int y)>& pixel)
{
    rgb8_image_t image(w, h);
    auto v = boost::gil::view(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = pixel(x, y);
    return image;
}

rgb8_image_t Uniform(uint8_t r, uint8_t g, uint8_t b)
{
    return MakeView(kW, kH, [&](int, int) { return boost::gil::rgb8_pixel_t(r, g, b); });
}

rgb8_image_t Noise(unsigned seed)
{
    std::mt19937 rng(seed);
    return MakeView(kW, kH, [&](int, int) {
        return boost::gil::rgb8_pixel_t(rng() & 255, rng() & 255, rng() & 255);
    });
}

// The descriptor formed in the order the votes are defined in: for each
// block offset (i across, then j down), each bin, each block column and row;
// then each block normalised over its 36 values.
std::vector<float> LiteralDescriptor(const FaceFilterHOG::View& v)
{
    const int W = static_cast<int>(v.width());
    const int H = static_cast<int>(v.height());
    // Blocks are 16 pixels wide and start 8 apart, and the outermost pixels have no gradient,
    // hence W - 2. A width of 41 gives floor(39 / 8) - 2 + 1 = 3 blocks. The callers pass sides of
    // at least 18, which give one block or more.
    const int bX = static_cast<int>((std::floor(static_cast<float>(W - 2) * 0.125f) - 2.0f) + 1.0f);
    const int bY = static_cast<int>((std::floor(static_cast<float>(H - 2) * 0.125f) - 2.0f) + 1.0f);
    // Centres the grid: 7 blocks cover 6 * 8 + 16 = 64 of 66 columns, which leaves an offset of 1.
    // With 41 columns and 3 blocks the spare 9 give 4.5, rounded down to 4.
    const int offX = static_cast<int>(std::floor((static_cast<float>(W) - static_cast<float>(bX - 1) * 8.0f - 16.0f) * 0.5f));
    const int offY = static_cast<int>(std::floor((static_cast<float>(H) - static_cast<float>(bY - 1) * 8.0f - 16.0f) * 0.5f));
    std::vector<float> mag(W * H, 0.0f);
    // One H x W plane per bin, bin k starting at row k * H. Border pixels keep weight and
    // magnitude 0, as the loops below leave them out.
    std::vector<float> weight(9 * W * H, 0.0f);
    for (int y = 1; y <= H - 2; ++y) {
        for (int x = 1; x <= W - 2; ++x) {
            // Starts below any squared length, so the first channel is taken even where its
            // gradient is 0. The strict comparison below keeps the earlier channel on a tie, which
            // settles the angle.
            float best = -1000000.0f, theta = 0.0f;
            for (int c = 0; c < 3; ++c) {
                const float gx = std::sqrt(static_cast<float>(v(x + 1, y)[c])) - std::sqrt(static_cast<float>(v(x - 1, y)[c]));
                const float gy = std::sqrt(static_cast<float>(v(x, y + 1)[c])) - std::sqrt(static_cast<float>(v(x, y - 1)[c]));
                const float m2 = gy * gy + gx * gx;
                if (m2 > best) {
                    best = m2;
                    theta = static_cast<float>(std::atan2(static_cast<double>(gy), static_cast<double>(gx)));
                }
            }
            mag[y * W + x] = std::sqrt(best);
            // Opposite directions share a bin: the angle is shifted to 0..360 and folded at 180.
            // Exactly 180 stays as it is, so a gradient along +x (theta 0) ends as 180, and one
            // along -x as 360 - 180 = 180 too.
            float deg = static_cast<float>(static_cast<double>(theta) * 57.29577951308232 + 180.0);
            if (deg > 180.0f)
                deg -= 180.0f;
            const float a = std::floor(deg);
            for (int k = 0; k < 9; ++k) {
                // Bin centres lie at 10, 30, ... 170, and a share falls to nothing at a distance
                // of 20 degrees. For a = 35, bin 1 gets (20 - 5) * 0.05 = 0.75 and bin 2 gets (20
                // - 15) * 0.05 = 0.25.
                const float d = std::fabs(static_cast<float>(10 + 20 * k) - a);
                const float near = std::max(20.0f - d, 0.0f);
                // Joins the two ends of the half circle. For a = 175, bin 0 is 165 away directly
                // but 15 across the end, so it gets 0.25 while bin 8 gets 0.75.
                const float across = std::max(20.0f - (180.0f - d), 0.0f);
                weight[(k * H + y) * W + x] = (across + near) * 0.05f;
            }
        }
    }
    std::vector<float> desc(36 * bX * bY, 0.0f);
    // The 36 features are the outer dimension, then the block column, then the block row. With 7 x
    // 11 blocks, cell (0, 0), bin 1 of block (0, 0) sits at index 77.
    auto at = [&](int bx, int by, int cu, int cv, int k) -> float& {
        return desc[((9 * (2 * cu + cv) + k) * bX + bx) * bY + by];
    };
    // The pixel offset is the outer loop because float sums depend on the order of addition.
    // Another nesting could change the last bit and break the exact comparison with the filter.
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            // Gaussian weight around offset 8: it is 1 at (8, 8) and exp(-4), about 0.018, at (0,
            // 0).
            const float g = std::exp(-(static_cast<float>(i) - 8.0f) * (static_cast<float>(i) - 8.0f) * 0.03125f -
                                     (static_cast<float>(j) - 8.0f) * (static_cast<float>(j) - 8.0f) * 0.03125f);
            // Position in cell units, with the two cell centres at 0 and 1. Offset 0 gives
            // -0.4375, so pa is -1 and cell 0 alone gets a share, of 0.5625. Offset 4 gives
            // 0.0625, which splits into 0.9375 for cell 0 and 0.0625 for cell 1.
            const float p = ((static_cast<float>(i) + 0.5f) - 8.0f) * 0.125f + 0.5f;
            const float q = ((static_cast<float>(j) + 0.5f) - 8.0f) * 0.125f + 0.5f;
            const int pa = static_cast<int>(std::floor(p)), pb = pa + 1;
            const int qa = static_cast<int>(std::floor(q)), qb = qa + 1;
            const float tp = p - std::floor(p), tq = q - std::floor(q);
            for (int k = 0; k < 9; ++k) {
                for (int bx = 0; bx < bX; ++bx) {
                    for (int by = 0; by < bY; ++by) {
                        const int x = offX + 8 * bx + i, y = offY + 8 * by + j;
                        const float vote = (weight[(k * H + y) * W + x] * mag[y * W + x]) * g;
                        // A share for a cell outside the block is dropped, not moved to a
                        // neighbour. The brackets in the products matter as well, since each float
                        // multiplication rounds.
                        if (pa >= 0 && qa >= 0)
                            at(bx, by, pa, qa, k) += ((1 - tp) * vote) * (1 - tq);
                        if (pa >= 0 && qb < 2)
                            at(bx, by, pa, qb, k) += ((1 - tp) * vote) * tq;
                        if (pb < 2 && qa >= 0)
                            at(bx, by, pb, qa, k) += (vote * tp) * (1 - tq);
                        if (pb < 2 && qb < 2)
                            at(bx, by, pb, qb, k) += (vote * tp) * tq;
                    }
                }
            }
        }
    }
    for (int bx = 0; bx < bX; ++bx) {
        for (int by = 0; by < bY; ++by) {
            // f is 9 * cell + k, so counting f up walks through one block, whose values lie bX *
            // bY apart in memory.
            auto value = [&](int f) -> float& { return desc[(f * bX + bx) * bY + by]; };
            float s = 0.0f;
            for (int f = 0; f < 36; ++f)
                s += value(f) * value(f);
            const float n1 = std::sqrt(s);
            for (int f = 0; f < 36; ++f) {
                value(f) = value(f) / (n1 + 36.0f);
                // The negated comparison also turns a NaN into 0.2, which a test for greater than
                // 0.2 would leave alone.
                if (!(value(f) < 0.2f))
                    value(f) = 0.2f;
            }
            s = 0.0f;
            for (int f = 0; f < 36; ++f)
                s += value(f) * value(f);
            // The second division follows the cap, so final values may exceed 0.2 again: a lone
            // 0.2 becomes 0.2 / 0.21, about 0.95. The 0.01 avoids 0 / 0 in an empty block.
            const float n2 = std::sqrt(s);
            for (int f = 0; f < 36; ++f)
                value(f) = value(f) / (n2 + 0.01f);
        }
    }
    return desc;
}

// The weights of a 66 x 98 model: w[0] for the confidence, then one per
// descriptor value, then the constant.
std::vector<float> ModelWeights(float confidenceWeight, float perValue, float constant)
{
    std::vector<float> w(kDescriptorLength + 2, perValue);
    w.front() = confidenceWeight;
    w.back() = constant;
    return w;
}

// Fixture for the tests that load files or read the log. GoogleTest makes a new instance per test,
// so mFolder starts out empty and goes away with the test.
class FaceFilterHogTest : public LogCapture {
protected:
    int CountSizeMessages() const { return static_cast<int>(VexluneHost::HostLog::Instance().Matching(kSizeMessage).size()); }

    FeatureTests::ScratchFolder mFolder;
};

} // namespace

TEST(FaceFilterHogDescriptor, WindowAndBlockGrid)
{
    FaceFilterHOG filter;
    EXPECT_EQ(filter.GetWindowSize().x, 66);
    EXPECT_EQ(filter.GetWindowSize().y, 98);
    rgb8_image_t image = Noise(1);
    EXPECT_EQ(FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(image)).size(), kDescriptorLength);
    // Below 18 pixels a side there is no block.
    rgb8_image_t small = MakeView(17, 40, [](int, int) { return boost::gil::rgb8_pixel_t(9, 9, 9); });
    // 17 columns give floor(15 / 8) - 1 = 0 blocks across, so the 40 rows do not help.
    EXPECT_TRUE(FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(small)).empty());
    // By the block formula both counts are -1 here, and their product is positive. The empty
    // result shows that each side is judged by itself.
    rgb8_image_t tiny = MakeView(3, 2, [](int, int) { return boost::gil::rgb8_pixel_t(9, 9, 9); });
    EXPECT_TRUE(FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(tiny)).empty());
}

TEST(FaceFilterHogDescriptor, UniformColourGivesZeros)
{
    // Equal neighbours give gradients of 0, and the constants added to the divisors keep the
    // result at 0 instead of NaN.
    rgb8_image_t image = Uniform(200, 30, 77);
    const std::vector<float> d = FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(image));
    ASSERT_EQ(d.size(), kDescriptorLength);
    for (float v : d)
        ASSERT_EQ(v, 0.0f);
}

TEST(FaceFilterHogDescriptor, EqualsTheVoteOrderBitForBit)
{
    for (unsigned seed : {2u, 3u}) {
        rgb8_image_t image = Noise(seed);
        const std::vector<float> d = FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(image));
        const std::vector<float> expected = LiteralDescriptor(boost::gil::const_view(image));
        ASSERT_EQ(d.size(), expected.size());
        // No tolerance: a change in the filter that merely rounds differently shows up here.
        for (std::size_t i = 0; i < d.size(); ++i)
            ASSERT_EQ(d[i], expected[i]) << "seed " << seed << " index " << i;
    }
    // Another size with other offsets and block counts.
    std::mt19937 rng(4);
    // 41 x 29 gives 3 x 2 blocks at offsets 4 and 2, so 216 values.
    rgb8_image_t odd = MakeView(41, 29, [&](int, int) { return boost::gil::rgb8_pixel_t(rng() & 255, rng() & 255, rng() & 255); });
    EXPECT_EQ(FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(odd)), LiteralDescriptor(boost::gil::const_view(odd)));
}

// Which bins k (descriptor runs f = 9 * cell + k) hold non-zero values.
std::vector<int> BinsWithVotes(const std::vector<float>& d, std::vector<std::vector<float>>* perBin)
{
    // A run holds one feature for all blocks, 77 values in the 66 x 98 window. perBin gathers 4 *
    // 77 = 308 values per bin in the same cell and block order, so two bins can be compared
    // directly.
    const std::size_t run = d.size() / 36;
    std::vector<int> bins;
    perBin->assign(9, std::vector<float>());
    for (int k = 0; k < 9; ++k) {
        bool any = false;
        for (int cell = 0; cell < 4; ++cell)
            for (std::size_t b = 0; b < run; ++b) {
                const float v = d[(9 * cell + k) * run + b];
                (*perBin)[k].push_back(v);
                any = any || v != 0.0f;
            }
        if (any)
            bins.push_back(k);
    }
    return bins;
}

TEST(FaceFilterHogDescriptor, StepsVoteForTheirOrientation)
{
    std::vector<std::vector<float>> perBin;
    // A step from 0 to 255 along x: theta 0, a = 180, half to bin 0, half to bin 8.
    rgb8_image_t stepX = MakeView(kW, kH, [](int x, int) {
        // Columns 32 and 33 see the step, as a gradient compares the left and right neighbours.
        // Elsewhere the magnitude is 0 and no vote is cast.
        const uint8_t v = x < 33 ? 0 : 255;
        return boost::gil::rgb8_pixel_t(v, v, v);
    });
    const std::vector<float> dx = FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(stepX));
    EXPECT_EQ(BinsWithVotes(dx, &perBin), (std::vector<int>{0, 8}));
    // Both bins get the same weight of 10 * 0.05, so they match without tolerance.
    EXPECT_EQ(perBin[0], perBin[8]);

    // A step along y: a = 90, bin 4 alone.
    rgb8_image_t stepY = MakeView(kW, kH, [](int, int y) {
        // The angle is 90 + 180 = 270, folded to 90, the centre of bin 4. Bins 3 and 5 are exactly
        // 20 degrees away, where the share reaches 0.
        const uint8_t v = y < 50 ? 0 : 255;
        return boost::gil::rgb8_pixel_t(v, v, v);
    });
    const std::vector<float> dy = FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(stepY));
    EXPECT_EQ(BinsWithVotes(dy, &perBin), (std::vector<int>{4}));
}

TEST_F(FaceFilterHogTest, WithoutWeightsTheFacePassesWithItsConfidence)
{
    FaceFilterHOG filter;
    rgb8_image_t image = Noise(5);
    // Starts at a value other than the confidence, so the check below shows that Apply wrote the
    // score.
    double score = -1.0;
    EXPECT_TRUE(filter.Apply(boost::gil::const_view(image), 0.75, score));
    EXPECT_EQ(score, 0.75);
    const auto entries = VexluneHost::HostLog::Instance().Matching(kSizeMessage);
    ASSERT_EQ(entries.size(), 1u);
    // The length asked for is the weight count less the two extra entries, so no weights at all
    // give 0 - 2 = -2.
    EXPECT_NE(entries[0].message.find("HOG Size should have been -2 but was 2772. - Not applying filter!"),
              std::string::npos)
        << entries[0].message;
    EXPECT_NE(entries[0].message.find("MORVBuild"), std::string::npos);
    EXPECT_EQ(entries[0].level, 2u);
    EXPECT_EQ(entries[0].verbosity, 4u);
}

TEST_F(FaceFilterHogTest, ScoresAgainstTheThreshold)
{
    // Uniform view: every descriptor value is 0, so the score is
    // (2 confidence) w[0] + w[N - 1] = 2 * 0.5 + 0.25 = 1.25.
    rgb8_image_t uniform = Uniform(10, 20, 30);
    struct Case {
        double threshold;
        bool passes;
    };
    // The score and the three thresholds are exact in binary, so 1.25 against 1.25 tests the
    // boundary: a score equal to the threshold does not pass.
    for (const Case& c : {Case{1.0, true}, Case{1.25, false}, Case{2.0, false}}) {
        const std::string path = mFolder.File("Filter" + std::to_string(c.threshold));
        FeatureTests::WriteBytes(path, FeatureTests::FilterFileBytes(ModelWeights(0.5f, 3.0f, 0.25f), c.threshold));
        FaceFilterHOG filter;
        ASSERT_EQ(filter.Load(path.c_str()), 0);
        EXPECT_EQ(filter.GetWeights().size(), kDescriptorLength + 2);
        EXPECT_EQ(filter.GetThreshold(), c.threshold);
        double score = 0.0;
        EXPECT_EQ(filter.Apply(boost::gil::const_view(uniform), 1.0, score), c.passes) << c.threshold;
        EXPECT_EQ(score, 1.25);
    }

    // A textured view: the sum runs in descriptor order, each product in
    // single precision.
    rgb8_image_t noise = Noise(6);
    const std::vector<float> d = FaceFilterHOG::ComputeDescriptor(boost::gil::const_view(noise));
    std::vector<float> w = ModelWeights(-0.5f, 0.0f, 0.125f);
    // Weights run from -0.003 to 0.013 and repeat every 17 places, out of step with the 36
    // features, so that a wrong index tends to change the sum. The shift by one leaves room for
    // the confidence weight.
    for (std::size_t i = 0; i < d.size(); ++i)
        w[i + 1] = 0.001f * static_cast<float>(i % 17) - 0.003f;
    // The confidence and constant terms come first and the products are added to them. Another
    // order could round differently, and the score is compared exactly.
    double expected = (0.6 * 2.0) * static_cast<double>(w[0]) + static_cast<double>(w.back());
    for (std::size_t i = 0; i < d.size(); ++i)
        expected = static_cast<double>(d[i] * w[i + 1]) + expected;
    const std::string path = mFolder.File("FilterNoise");
    // The expected score is also the threshold, so the verdict below has to be a refusal.
    FeatureTests::WriteBytes(path, FeatureTests::FilterFileBytes(w, expected));
    FaceFilterHOG filter;
    ASSERT_EQ(filter.Load(path.c_str()), 0);
    double score = 0.0;
    EXPECT_FALSE(filter.Apply(boost::gil::const_view(noise), 0.6, score));
    EXPECT_EQ(score, expected);
    EXPECT_EQ(CountSizeMessages(), 0);
}

TEST_F(FaceFilterHogTest, AModelForAnotherWindowLoadsAndPassesEveryFace)
{
    const std::string path = mFolder.File("FilterSmall");
    // Three weights make a well-formed file for a descriptor of 3 - 2 = 1 value. The threshold of
    // 100 lies far above 0.3, so the pass below shows that it was not applied.
    FeatureTests::WriteBytes(path, FeatureTests::FilterFileBytes({1.0f, 2.0f, 3.0f}, 100.0));
    FaceFilterHOG filter;
    ASSERT_EQ(filter.Load(path.c_str()), 0);
    rgb8_image_t image = Noise(7);
    double score = 0.0;
    EXPECT_TRUE(filter.Apply(boost::gil::const_view(image), 0.3, score));
    EXPECT_EQ(score, 0.3);
    const auto entries = VexluneHost::HostLog::Instance().Matching(kSizeMessage);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("should have been 1 but was 2772"), std::string::npos);
}

TEST_F(FaceFilterHogTest, RefusedFilesLeaveNoWeights)
{
    std::vector<uint8_t> good = FeatureTests::FilterFileBytes(ModelWeights(1.0f, 1.0f, 1.0f), 0.5);
    std::vector<uint8_t> countOnly;
    FeatureTests::AppendU32(countOnly, 2774);
    std::vector<uint8_t> zeroCount;
    FeatureTests::AppendU32(zeroCount, 0);
    FeatureTests::AppendF64(zeroCount, 0.5);
    // This file is too short as well as over the limit, yet 2 is expected and not 17: the limit
    // comes before the length.
    std::vector<uint8_t> huge;
    FeatureTests::AppendU32(huge, FaceFilterHOG::kMaxWeightCount + 1);
    FeatureTests::AppendF64(huge, 0.5);
    std::vector<uint8_t> claimsMore;
    FeatureTests::AppendU32(claimsMore, 1000000);  // a million weights, file of 12 bytes
    FeatureTests::AppendF64(claimsMore, 0.5);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // Here 17 stands for content that is too short or holds no weights, and 2 for a count over the
    // limit. D6 0A are the two low bytes of 2774, so the count itself is incomplete. Cutting 3
    // bytes off the end leaves 5 of the 8 threshold bytes.
    const std::vector<Case> cases = {
        {"empty", {}, 17},
        {"partial count", {0xD6, 0x0A}, 17},
        {"count only", countOnly, 17},
        {"zero count", zeroCount, 17},
        {"count over the weight limit", huge, 2},
        {"count beyond the file", claimsMore, 17},
        {"weights cut short", std::vector<uint8_t>(good.begin(), good.begin() + 4 + 4 * 100), 17},
        {"threshold cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), 17},
    };
    for (const Case& c : cases) {
        const std::string path = mFolder.File(std::string("Filter_") + c.name);
        FeatureTests::WriteBytes(path, c.bytes);
        // A new filter for each case, so the zero threshold below is its initial value. A filter
        // that was loaded before keeps its old threshold when a load fails.
        FaceFilterHOG filter;
        EXPECT_EQ(filter.Load(path.c_str()), c.code) << c.name;
        EXPECT_TRUE(filter.GetWeights().empty()) << c.name;
        EXPECT_EQ(filter.GetThreshold(), 0.0) << c.name;
        EXPECT_TRUE(filter.GetPath().IsEmpty()) << c.name;
    }
    FaceFilterHOG filter;
    EXPECT_EQ(filter.Load(mFolder.File("missing").c_str()), 3);
    EXPECT_TRUE(filter.GetWeights().empty());
    // Bytes after the threshold are not read.
    good.push_back(0x55);
    const std::string path = mFolder.File("FilterTrailing");
    FeatureTests::WriteBytes(path, good);
    EXPECT_EQ(filter.Load(path.c_str()), 0);
    EXPECT_EQ(filter.GetThreshold(), 0.5);
}

TEST_F(FaceFilterHogTest, OnlyRegularFilesAreRead)
{
    // A FIFO would block the open (and the request) until a writer comes;
    // a folder is no file either.
    const std::string fifo = mFolder.File("FilterFifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool blocked = false;
    // Both results count: a load that waited on the FIFO and then returned 3 would still fail the
    // check on blocked.
    EXPECT_EQ(TestSupport::RunWithFifoWatchdog(fifo, [&] { return FaceFilterHOG().Load(fifo.c_str()); }, blocked), 3);
    EXPECT_FALSE(blocked);
    const std::string folder = mFolder.File("FilterFolder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    FaceFilterHOG filter;
    EXPECT_EQ(filter.Load(folder.c_str()), 3);
    ::rmdir(folder.c_str());
    // This device opens at once and reads without end, so the refusal has to come from the file
    // type.
    EXPECT_EQ(filter.Load("/dev/zero"), 3);
}

TEST_F(FaceFilterHogTest, AHugeSparseFilterIsRefusedBeforeItIsRead)
{
    // 2 GiB of holes whose count matches the size: refused by the count,
    // nothing allocated.
    const std::string path = mFolder.File("FilterSparse");
    std::vector<uint8_t> head;
    FeatureTests::AppendU32(head, 500000000u);
    FeatureTests::WriteBytes(path, head);
    // Extends the file to 4 + 2000000000 + 8 bytes. The length agrees with the count, so a check
    // of the length alone would let it through.
    ASSERT_EQ(::truncate(path.c_str(), 4 + 4 * int64_t(500000000) + 8), 0);
    FaceFilterHOG filter;
    EXPECT_EQ(filter.Load(path.c_str()), 2);
    EXPECT_TRUE(filter.GetWeights().empty());
}

TEST_F(FaceFilterHogTest, SamePathIsNotReadAgain)
{
    const std::string first = mFolder.File("FilterA");
    const std::string second = mFolder.File("FilterB");
    FeatureTests::WriteBytes(first, FeatureTests::FilterFileBytes(ModelWeights(1.0f, 1.0f, 1.0f), 0.5));
    FaceFilterHOG filter;
    ASSERT_EQ(filter.Load(first.c_str()), 0);
    // Gone from the disk, but loaded already.
    ASSERT_EQ(std::remove(first.c_str()), 0);
    // The file is gone, so 0 can come just from the remembered path.
    EXPECT_EQ(filter.Load(first.c_str()), 0);
    EXPECT_EQ(filter.GetWeights().size(), kDescriptorLength + 2);

    // A failed load of another file leaves no weights, and the first path
    // then counts as not loaded: it is read again (and is missing now).
    FeatureTests::WriteBytes(second, {1, 0});
    // Two bytes are too few for a count. The failed load drops the weights but leaves the first
    // file's threshold of 0.5, so a threshold is no sign that weights are loaded.
    EXPECT_EQ(filter.Load(second.c_str()), 17);
    EXPECT_TRUE(filter.GetWeights().empty());
    EXPECT_EQ(filter.GetThreshold(), 0.5);
    EXPECT_EQ(filter.Load(first.c_str()), 3);
}
