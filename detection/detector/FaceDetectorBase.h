// The detector handle's interface and the callbacks of a detect call.
#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "detection/detector/FaceRecordArray.h"
#include "detection/image/ImageView.h"

// Supplies the image of a detect call: (image index, preferred width,
// preferred height, view out, release function out). An answer of true hands
// over the view and a release function that the engine calls exactly once
// before detect returns; the view's pixels must stay valid until then. An
// answer of false skips the image; its release function is never called.
using FaceLoaderFunction = boost::function<bool(int imageIndex, unsigned preferredWidth, unsigned preferredHeight,
                                                DetectionUtils::AnyImageView& view,
                                                boost::function<void()>& release)>;

// Receives progress in [0, 1]; false asks the search of the current image to
// stop. It may be called from pool threads, and two calls may overlap.
using FaceProgressFunction = boost::function<bool(double progress)>;

namespace DetectorAPI {

// Answers of the detect operations.
enum DetectResult : int32_t {
    kDetectDone = 0,         // the search ran; its faces (possibly none) are in *out
    kDetectException = 1,    // an exception escaped the bookkeeping; *out unchanged
    kDetectEmptyInput = 2,   // empty loader, a 0 x 0 view or a null argument; *out unchanged
    kDetectOutOfMemory = 3,  // memory ran out anywhere in the call, the search included; *out unchanged
};

class FaceDetectorBase {
public:
    virtual ~FaceDetectorBase() = 0;

    // Searches the one image the loader supplies. progressInterval counts
    // evaluated windows between progress calls; 0 or less means no calls
    // before the final ones.
    virtual int32_t detect(int32_t imageIndex, const FaceLoaderFunction& loader,
                           const FaceProgressFunction& progress, int32_t progressInterval,
                           FaceRecordArray* out) = 0;
    // The same without progress.
    virtual int32_t detect(int32_t imageIndex, const FaceLoaderFunction& loader, FaceRecordArray* out) = 0;
    // Searches the view as image 0.
    virtual int32_t detect(const DetectionUtils::AnyImageView* view, FaceRecordArray* out) = 0;
};

inline FaceDetectorBase::~FaceDetectorBase() = default;

} // namespace DetectorAPI
