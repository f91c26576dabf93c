// The false-positive filter of the lite feature: a histogram of oriented
// gradients over the thumbnail, scored by a linear model read from a filter
// file.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"

namespace MORV {

// Filter file (little endian, packed, no header):
//   u32 N; f32 w[N]; f64 threshold.
// w[0] weighs the detector's confidence (doubled), w[1] .. w[N - 2] the
// descriptor values in descriptor order, w[N - 1] is the constant term.
class FaceFilterHOG : public IFaceFilter<boost::gil::rgb8c_view_t> {
public:
    using View = boost::gil::rgb8c_view_t;

    static constexpr int32_t kWindowWidth = 66;
    static constexpr int32_t kWindowHeight = 98;
    // Filters of more weights are refused with 2 before anything is
    // allocated: 2^20 weights (4 MiB), far above the 2774 of the window, so
    // that a file (possibly sparse) cannot make every executor slot load
    // gigabytes.
    static constexpr uint32_t kMaxWeightCount = 1u << 20;

    FaceFilterHOG() = default;
    ~FaceFilterHOG() override = default;

    // The score is (2 confidence) w[0] + w[N - 1] + sum of descriptor[i] w[i + 1];
    // true when it lies strictly above the threshold. A model whose size does
    // not fit the descriptor logs an error, writes the confidence as the
    // score and lets the face pass.
    bool Apply(const View& view, double confidence, double& score) const override;
    // (66, 98).
    FilterWindowSize GetWindowSize() const override;
    // 0 loaded (or the same path loaded before); 3 the file did not open or
    // is not a regular file (a FIFO, a device or a folder is refused without
    // waiting); 17 the file ends before its last field (or N is 0); 2 N
    // above kMaxWeightCount; 1 a read failed; 13 no memory for the bytes.
    // Any failure leaves the filter without weights.
    MorvError Load(const UTF8String& path) override;

    // The HOG descriptor of a view: 36 values per block of 2 x 2 cells of
    // 8 x 8 pixels, 9 orientation bins per cell; 2772 values at 66 x 98.
    // Views narrower or lower than 18 pixels have no block.
    static std::vector<float> ComputeDescriptor(const View& view);

    const std::vector<float>& GetWeights() const { return mWeights; }
    double GetThreshold() const { return mThreshold; }
    const UTF8String& GetPath() const { return mPath; }

private:
    std::vector<float> mWeights; // the linear model; empty until loaded
    UTF8String mPath;            // the file last loaded with success
    double mThreshold = 0.0;
};

} // namespace MORV
