// The host's own scene-cut detector: a colour histogram per frame (hue,
// saturation and value of every pixel, 8 x 4 x 4 bins, normalised), and a
// cut wherever the histogram of a frame differs from the one before by more
// than a threshold. The histograms and the cuts are what the host stores as
// the results of the scene-detection features.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"

namespace VexluneHost {

class HostSceneCutDetector {
public:
    static constexpr int32_t kHueBins = 8;
    static constexpr int32_t kSaturationBins = 4;
    static constexpr int32_t kValueBins = 4;
    static constexpr int32_t kBins = kHueBins * kSaturationBins * kValueBins;

    // threshold: half the summed absolute bin differences, in [0, 1], above
    // which two frames lie in different shots.
    explicit HostSceneCutDetector(double threshold = 0.35);

    // The next frame of the medium (BGRA rows of rowBytes each). Answers
    // true when a new shot begins with it. A frame without pixels (null,
    // a size of 0 or less, rows shorter than the width) counts as a frame
    // with an empty histogram.
    bool AddFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes);
    // The same with the frame's FrameHistogram made beforehand (on another
    // thread, say).
    bool AddHistogram(std::vector<float> histogram);

    // The histogram of the frame added last (kBins values summing to 1, or
    // all 0 for an empty frame).
    const std::vector<float>& LastHistogram() const { return mLast; }
    // The distance of the last frame to the one before (0 for the first).
    double LastDistance() const { return mLastDistance; }
    int32_t FrameCount() const { return mFrames; }
    // The frames at which a new shot begins, ascending (frame 0 is never one).
    const std::vector<int32_t>& Cuts() const { return mCuts; }

private:
    double mThreshold;
    int32_t mFrames;
    double mLastDistance;
    std::vector<float> mLast;
    std::vector<int32_t> mCuts;
};

// The histogram of one frame, as HostSceneCutDetector keeps it.
std::vector<float> FrameHistogram(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes);

// Half the summed absolute differences of two histograms of equal length.
double HistogramDistance(const std::vector<float>& a, const std::vector<float>& b);

// The scene-cut result as the host stores it: one container "sceneCuts"
// of entries "cut", each holding the "frame" a new shot begins at.
MORV::PropertyList SceneCutList(const std::vector<int32_t>& cuts);

} // namespace VexluneHost
