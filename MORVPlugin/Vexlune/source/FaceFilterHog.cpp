#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"

#include <array>
#include <cmath>
#include <cstring>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/RegularFile.h"
#include "MORVPlugin/api/source/Module.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "filter files are read in the host's byte order");

namespace MORV {

namespace {

constexpr int32_t kCellSize = 8;
constexpr int32_t kBlockSize = 16;
constexpr int32_t kBins = 9;
constexpr int32_t kValuesPerBlock = 4 * kBins;

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// N, the weights and the threshold from the head of a filter file of
// fileSize bytes, each checked against the file's size.
MorvError ReadFilterFile(const std::vector<uint8_t>& bytes, int64_t fileSize, std::vector<float>& weights,
                         double& threshold)
{
    if (fileSize < 4 || bytes.size() < 4)
        return kMorvEndOfFile;
    const uint32_t count = ReadU32(bytes.data());
    if (count == 0)
        return kMorvEndOfFile;
    if (count > FaceFilterHOG::kMaxWeightCount)
        return kMorvBadArgument;
    const size_t weightBytes = static_cast<size_t>(count) * 4;
    if (4 + static_cast<int64_t>(weightBytes) + 8 > fileSize || 4 + weightBytes + 8 > bytes.size())
        return kMorvEndOfFile;
    std::vector<float> values(count, 0.0f);
    std::memcpy(values.data(), bytes.data() + 4, weightBytes);
    std::memcpy(&threshold, bytes.data() + 4 + weightBytes, 8);
    weights.swap(values);
    return kMorvSuccess;
}

// sqrtf of every byte value.
const std::array<float, 256>& SquareRoots()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = std::sqrt(static_cast<float>(v));
        return t;
    }();
    return table;
}

// The bins of one pixel with weight x magnitude, in bin order.
struct PixelVotes {
    uint8_t count = 0;
    uint8_t bin[2] = {};
    float value[2] = {};
};

// The bilinear spread of one block offset over the two cells of an axis.
struct CellSpread {
    int32_t lower;  // first cell index (may be -1)
    float fraction; // share of the upper cell
};

CellSpread SpreadOf(int32_t offset)
{
    const float p = ((static_cast<float>(offset) + 0.5f) - 8.0f) * 0.125f + 0.5f;
    const float lower = std::floor(p);
    return CellSpread{static_cast<int32_t>(lower), p - lower};
}

} // namespace

FilterWindowSize FaceFilterHOG::GetWindowSize() const
{
    return FilterWindowSize(kWindowWidth, kWindowHeight);
}

std::vector<float> FaceFilterHOG::ComputeDescriptor(const View& view)
{
    const int32_t width = static_cast<int32_t>(view.width());
    const int32_t height = static_cast<int32_t>(view.height());
    const int32_t blocksX =
        static_cast<int32_t>((std::floor(static_cast<float>(width - 2) * 0.125f) - 2.0f) + 1.0f);
    const int32_t blocksY =
        static_cast<int32_t>((std::floor(static_cast<float>(height - 2) * 0.125f) - 2.0f) + 1.0f);
    if (blocksX <= 0 || blocksY <= 0)
        return std::vector<float>();
    const int32_t offX = static_cast<int32_t>(std::floor(
        (static_cast<float>(width) - static_cast<float>(blocksX - 1) * 8.0f - 16.0f) * 0.5f));
    const int32_t offY = static_cast<int32_t>(std::floor(
        (static_cast<float>(height) - static_cast<float>(blocksY - 1) * 8.0f - 16.0f) * 0.5f));

    // Per inner pixel, the bins its orientation votes for with
    // weight x magnitude. The weights fall on at most two bins (those within
    // 20 degrees, across the 0/180 seam); votes of the other bins are 0 and
    // change no value, so they are not cast.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<PixelVotes> votes(pixels);
    const std::array<float, 256>& root = SquareRoots();
    for (int32_t y = 1; y <= height - 2; ++y) {
        View::x_iterator above = view.row_begin(y - 1);
        View::x_iterator row = view.row_begin(y);
        View::x_iterator below = view.row_begin(y + 1);
        for (int32_t x = 1; x <= width - 2; ++x) {
            // The channel of the largest squared magnitude wins (the first
            // of equal ones); its orientation is the pixel's.
            float best = -1000000.0f;
            float bestGx = 0.0f;
            float bestGy = 0.0f;
            for (int c = 0; c < 3; ++c) {
                const float gx = root[row[x + 1][c]] - root[row[x - 1][c]];
                const float gy = root[below[x][c]] - root[above[x][c]];
                const float m2 = gy * gy + gx * gx;
                if (m2 > best) {
                    best = m2;
                    bestGx = gx;
                    bestGy = gy;
                }
            }
            const float theta =
                static_cast<float>(std::atan2(static_cast<double>(bestGy), static_cast<double>(bestGx)));
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
            const float magnitude = std::sqrt(best);
            float deg = static_cast<float>(static_cast<double>(theta) * 57.29577951308232 + 180.0);
            if (deg > 180.0f)
                deg = deg - 180.0f;
            const float a = std::floor(deg);
            for (int k = 0; k < kBins; ++k) {
                const float d = std::fabs(static_cast<float>(10 + 20 * k) - a);
                float near = 20.0f - d;
                if (near < 0.0f)
                    near = 0.0f;
                float across = 20.0f - (180.0f - d);
                if (across < 0.0f)
                    across = 0.0f;
                const float weighted = ((across + near) * 0.05f) * magnitude;
                if (weighted != 0.0f && votes[at].count < 2) {
                    votes[at].bin[votes[at].count] = static_cast<uint8_t>(k);
                    votes[at].value[votes[at].count] = weighted;
                    ++votes[at].count;
                }
            }
        }
    }

    // Per block offset: the Gaussian and the spread over the cells.
    float gauss[kBlockSize][kBlockSize];
    CellSpread spread[kBlockSize];
    for (int32_t i = 0; i < kBlockSize; ++i) {
        spread[i] = SpreadOf(i);
        for (int32_t j = 0; j < kBlockSize; ++j) {
            const float di = static_cast<float>(i) - 8.0f;
            const float dj = static_cast<float>(j) - 8.0f;
            gauss[i][j] = std::exp(-(di * di) * 0.03125f - (dj * dj) * 0.03125f);
        }
    }

    // Every value of a block receives its votes in order of i, then j, so
    // the blocks can be formed one after the other.
    std::vector<float> descriptor(static_cast<std::size_t>(kValuesPerBlock) * blocksX * blocksY, 0.0f);
    for (int32_t bx = 0; bx < blocksX; ++bx) {
        for (int32_t by = 0; by < blocksY; ++by) {
            float block[kValuesPerBlock] = {}; // index 9 * (2 cu + cv) + k
            for (int32_t i = 0; i < kBlockSize; ++i) {
                const int32_t pa = spread[i].lower;
                const int32_t pb = pa + 1;
                const float tp = spread[i].fraction;
                const int32_t x = offX + kCellSize * bx + i;
                for (int32_t j = 0; j < kBlockSize; ++j) {
                    const int32_t qa = spread[j].lower;
                    const int32_t qb = qa + 1;
                    const float tq = spread[j].fraction;
                    const int32_t y = offY + kCellSize * by + j;
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
                    const float g = gauss[i][j];
                    const PixelVotes& pv = votes[at];
                    for (int n = 0; n < pv.count; ++n) {
                        const int k = pv.bin[n];
                        const float vote = pv.value[n] * g;
                        if (pa >= 0 && qa >= 0)
                            block[kBins * (2 * pa + qa) + k] += ((1.0f - tp) * vote) * (1.0f - tq);
                        if (pa >= 0 && qb < 2)
                            block[kBins * (2 * pa + qb) + k] += ((1.0f - tp) * vote) * tq;
                        if (pb < 2 && qa >= 0)
                            block[kBins * (2 * pb + qa) + k] += (vote * tp) * (1.0f - tq);
                        if (pb < 2 && qb < 2)
                            block[kBins * (2 * pb + qb) + k] += (vote * tp) * tq;
                    }
                }
            }

            float sum = 0.0f;
            for (float v : block)
                sum += v * v;
            const float norm1 = std::sqrt(sum);
            for (float& v : block) {
                v = v / (norm1 + 36.0f);
                if (!(v < 0.2f))
                    v = 0.2f;
            }
            sum = 0.0f;
            for (float v : block)
                sum += v * v;
            const float norm2 = std::sqrt(sum);
            for (int32_t f = 0; f < kValuesPerBlock; ++f) {
                const std::size_t index = (static_cast<std::size_t>(f) * blocksX + bx) * blocksY + by;
                descriptor[index] = block[f] / (norm2 + 0.01f);
            }
        }
    }
    return descriptor;
}

bool FaceFilterHOG::Apply(const View& view, double confidence, double& score) const
{
    const std::vector<float> hog = ComputeDescriptor(view);
    const std::size_t count = mWeights.size();
    if (count == hog.size() + 2) {
        double s = (confidence * 2.0) * static_cast<double>(mWeights[0]) + static_cast<double>(mWeights[count - 1]);
        for (std::size_t i = 0; i < hog.size(); ++i)
            s = static_cast<double>(hog[i] * mWeights[i + 1]) + s;
        score = s;
        return s > mThreshold;
    }
    MORV_LOG_ERROR(kModuleLogName, "HOG Size should have been %i but was %i. - Not applying filter!",
                   static_cast<int>(count) - 2, static_cast<int>(hog.size()));
    score = confidence;
    return true;
}

MorvError FaceFilterHOG::Load(const UTF8String& path)
{
    if (!mPath.IsEmpty() && path == mPath)
        return kMorvSuccess;
    std::vector<float>().swap(mWeights);
    // Without weights no earlier file counts as loaded.
    mPath.Clear();

    // Only the bytes a filter of the largest accepted size can hold are
    // read, from a regular file only.
    std::vector<uint8_t> bytes;
    int64_t fileSize = 0;
    MorvError r = ReadRegularFile(path.c_str(), 4 + 4 * static_cast<int64_t>(kMaxWeightCount) + 8, bytes, fileSize);
    if (r != kMorvSuccess)
        return r;
    double threshold = mThreshold;
    r = ReadFilterFile(bytes, fileSize, mWeights, threshold);
    if (r != kMorvSuccess)
        return r;
    mThreshold = threshold;
    mPath = path;
    return kMorvSuccess;
}

} // namespace MORV
