// The preparation of one BGRA image for one detection: scaled down, padded
// or rotated, presented upright, with the matrix that maps the detector's
// coordinates back into the (scaled) input image.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/function.hpp>
#include <boost/gil.hpp>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/RequestMemoryBudget.h"
#include "detection/detector/FaceDetectorBase.h"
#include "detection/image/AffineWarp.h"
#include "detection/image/ImageView.h"

namespace MORV {

// The destination-to-source mapping of the loader's resampling: a destination
// pixel (x, y) goes through the matrix, (a x + c y + e, b x + d y + f), then
// each coordinate v of a side of N pixels is folded into the source:
//  - mirror mode: a = |v|, k = trunc(a / N); a - k N for even k, else
//    (k + 1) N - (a + 1);
//  - clamp mode: 0 below 0, N - 1 at N and above, else v.
class MirrorClampMapping {
public:
    MirrorClampMapping(const boost::gil::point<std::ptrdiff_t>& sourceSize, const DetectionUtils::AffineMatrix& matrix,
                       bool mirror);

    boost::gil::point<double> operator()(double x, double y) const;

private:
    double Fold(double v, double size) const;

    double mWidth;
    double mHeight;
    DetectionUtils::AffineMatrix mMatrix;
    bool mMirror;
};

// The form in which the numeric extension's resampling calls a mapping.
template <typename T>
boost::gil::point<double> transform(const MirrorClampMapping& mapping, const boost::gil::point<T>& p)
{
    return mapping(static_cast<double>(p.x), static_cast<double>(p.y));
}

class ImageLoader {
public:
    // The bound of a rotated image: at most kMaxRotatedGrowth times the
    // pixels of the image it is turned from, plus kRotatedPixelAllowance.
    // A square turned by 45 degrees needs twice its pixels; a thin strip
    // turned steeply needs many times more (4 x 40000 pixels turned by 45
    // degrees: 800 million) and is refused with 13, which the request
    // takes as that angle left out (IsOverRotatedBound).
    static constexpr double kMaxRotatedGrowth = 4.0;
    static constexpr double kRotatedPixelAllowance = 4194304.0;

    // Whether a w x h picture turned by angle (radians) stays within the
    // bound above.
    static bool TurnsWithinBound(int32_t w, int32_t h, double angle);

    // The source must outlive the loader; it is only read.
    ImageLoader(const ImageBGRA32* source, bool scaleImage, bool padImage, int32_t preferredWidth,
                int32_t preferredHeight, bool keepImage);
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // The engine's loader: prepares the source for the given angle (radians)
    // and hands out an rgb8 view (holding the source's blue, green, red bytes
    // in that order) with the function that frees it. The image index is not
    // used; the preferred size is the model's. Answers true; the owners test
    // GetError afterwards (1 after an exception, 2 for a source without
    // pixels or an angle that is not finite, 13 when memory ran out or the
    // rotated image would exceed its bound, each with an empty view).
    bool Load(int32_t imageIndex, uint32_t preferredWidth, uint32_t preferredHeight, double angle,
              DetectionUtils::AnyImageView& out, boost::function<void()>& release);

    // Load bound to this loader and the angle, for detect.
    FaceLoaderFunction LoaderFunction(double angle);

    void SetDebugOutput(bool on) { mDebugOutput = on; }
    // The request's budget, which the stages, the integral tables of the
    // canvas and the kept copy are charged on (none: nothing is charged).
    // An angle whose charge is refused fails with 13 and IsOverBudget.
    void SetBudget(RequestMemoryBudget* budget) { mBudget = budget; }
    bool IsOverBudget() const { return mOverBudget; }
    // Frees the kept copy (the filter has read it).
    void DropImage();

    // The upright BGRA copy of what the detector saw (with keepImage).
    const ImageBGRA32& GetImage() const { return mImage; }
    // True only when the last Load really scaled.
    bool IsScaling() const { return mScaleImage; }
    // Input size over scaled size; 1 until scaled.
    float GetScale() const { return mScale; }
    int32_t GetError() const { return mError; }
    // Whether the last Load refused its angle because the turned image would
    // exceed the bound (its error is then 13); the pixels it would have
    // needed and the bound.
    bool IsOverRotatedBound() const { return mRotatedPixelsNeeded > 0.0; }
    double GetRotatedPixelsNeeded() const { return mRotatedPixelsNeeded; }
    double GetRotatedPixelBound() const { return mRotatedPixelBound; }
    // Detector coordinates to the scaled input image, rows counted from the
    // top of the picture.
    const DetectionUtils::AffineMatrix& GetMatrix() const { return mMatrix; }

private:
    const ImageBGRA32* mSource;
    ImageBGRA32 mImage;
    bool mScaleImage;
    bool mPadImage;
    int32_t mPreferredWidth;
    int32_t mPreferredHeight;
    float mScale;
    int32_t mError;
    double mRotatedPixelsNeeded = 0.0; // above 0 when the last angle was over the bound
    double mRotatedPixelBound = 0.0;
    DetectionUtils::AffineMatrix mMatrix;
    bool mKeepImage;
    bool mDebugOutput;
    RequestMemoryBudget* mBudget = nullptr;
    bool mOverBudget = false;
    std::shared_ptr<BudgetCharge> mKeptCharge;
};

} // namespace MORV
