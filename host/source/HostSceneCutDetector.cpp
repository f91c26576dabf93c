/*
 * Turns each BGRA frame into a histogram of pixel shares, measures its distance from the previous
 * frame's and records the frame's index as a cut when the distance passes the threshold. Frames
 * must be added in order, since just the last histogram is kept for comparison. The recorded
 * indexes can then be written out as a property list.
 */
#include "host/source/HostSceneCutDetector.h"

#include <algorithm>
#include <cmath>

namespace VexluneHost {

namespace {

// The bin of one pixel: hue in 8 sectors of 45 degrees, saturation and
// value in 4 steps each.
int32_t PixelBin(int32_t b, int32_t g, int32_t r)
{
    const int32_t maxC = std::max(r, std::max(g, b));
    const int32_t minC = std::min(r, std::min(g, b));
    const int32_t chroma = maxC - minC;
    int32_t hue = 0;
    double h = 0.0;  // degrees
    // A grey pixel has no hue and would divide by zero below, so it stays in sector 0.
    if (chroma > 0) {
        if (maxC == r)
            h = 60.0 * static_cast<double>(g - b) / chroma;
        else if (maxC == g)
            h = 60.0 * (2.0 + static_cast<double>(b - r) / chroma);
        else
            h = 60.0 * (4.0 + static_cast<double>(r - g) / chroma);
        // With red largest and blue above green the angle is negative: r 200, g 0, b 100 gives
        // -30, raised to 330, which is sector 7.
        if (h < 0.0)
            h += 360.0;
        hue = std::min(HostSceneCutDetector::kHueBins - 1,
                       static_cast<int32_t>(h / (360.0 / HostSceneCutDetector::kHueBins)));
    }
    // Dividing by maxC + 1 keeps full saturation inside the last step: 255 * 4 / 256 is 3, not 4.
    // Black has no saturation to divide out.
    const int32_t saturation =
        maxC > 0 ? std::min(HostSceneCutDetector::kSaturationBins - 1,
                            chroma * HostSceneCutDetector::kSaturationBins / (maxC + 1))
                 : 0;
    const int32_t value = maxC * HostSceneCutDetector::kValueBins / 256;
    // The pixel r 200, g 0, b 100 has hue 7, saturation 3 and value 3, so its bin is (7 * 4 + 3) *
    // 4 + 3 = 127, the last of the 128.
    return (hue * HostSceneCutDetector::kSaturationBins + saturation) * HostSceneCutDetector::kValueBins + value;
}

} // namespace

std::vector<float> FrameHistogram(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes)
{
    std::vector<float> histogram(HostSceneCutDetector::kBins, 0.0f);
    if (pixels == nullptr || width <= 0 || height <= 0 || static_cast<int64_t>(rowBytes) < int64_t(width) * 4)
        return histogram;
    // Whole counts stay exact; a float counter would stop growing at 16777216.
    std::vector<int64_t> counts(HostSceneCutDetector::kBins, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        for (int32_t x = 0; x < width; ++x)
            ++counts[PixelBin(row[4 * x], row[4 * x + 1], row[4 * x + 2])];
    }
    const double total = static_cast<double>(width) * height;
    for (int32_t i = 0; i < HostSceneCutDetector::kBins; ++i)
        histogram[i] = static_cast<float>(counts[i] / total);
    return histogram;
}

double HistogramDistance(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(static_cast<double>(a[i]) - b[i]);
    // A share that moves between bins is counted in both, hence the half. Against an empty
    // histogram a normal one gives 0.5, which is a cut at the default threshold of 0.35.
    return 0.5 * sum;
}

HostSceneCutDetector::HostSceneCutDetector(double threshold)
    : mThreshold(threshold), mFrames(0), mLastDistance(0.0), mLast(kBins, 0.0f)
{
}

bool HostSceneCutDetector::AddFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes)
{
    return AddHistogram(FrameHistogram(pixels, width, height, rowBytes));
}

bool HostSceneCutDetector::AddHistogram(std::vector<float> histogram)
{
    mLastDistance = mFrames > 0 ? HistogramDistance(mLast, histogram) : 0.0;
    const bool cut = mFrames > 0 && mLastDistance > mThreshold;
    if (cut)
        mCuts.push_back(mFrames);
    // The swap must follow the comparison, and the count must grow after the cut is stored, so
    // that indexes start at 0.
    mLast.swap(histogram);
    ++mFrames;
    return cut;
}

MORV::PropertyList SceneCutList(const std::vector<int32_t>& cuts)
{
    MORV::PropertyList list;
    list.BeginNode("sceneCuts");
    for (int32_t frame : cuts) {
        list.BeginNode("cut");
        list.AddSInt32("frame", frame);
        list.EndNode();
    }
    list.EndNode();
    return list;
}

} // namespace VexluneHost
