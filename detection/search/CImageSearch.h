// The sliding-window search of one image: the integral image of the current
// image is searched at every scale of the sampling function's domain, from
// the largest down, by every classifier, row by row.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "detection/base/Geometry.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/SearchContext.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/ImageView.h"
#include "detection/image/VqIntegralImage.h"
#include "detection/search/ScanPlan.h"

namespace DetectionUtils {

class CImageSearch {
public:
    using SearchContext = DetectionUtils::SearchContext;
    using ProgressFunction = boost::function<bool(double)>;

    // Thrown when the progress function answers false during a scan.
    using SearchInterruptedException = ScanPlan::Interrupted;

    // Makes the classifier the only one (DetectorID 0) with a new compiled
    // entry and keeps the sampling function. A missing classifier throws
    // "Dereferencing NULL".
    void setModel(const VqIntegralClassifierPtr& classifier, const CSamplingFnPtr& samplingFn);
    // Appends a classifier with a new compiled entry.
    void addClassifier(const VqIntegralClassifierPtr& classifier);
    void setProgress(const ProgressFunction& fn, int32_t interval);

    // A new integral image of the view, and the view's size for the sampling
    // function.
    void prepareImage(const AnyImageView& view);
    // Frees the current image's tables and the jobs that hold them.
    void releaseImage();

    // Searches all scales of the current image, the hits going out scale by
    // scale from the largest down, as if each scale were scanned after the
    // other (with threads, all scales are scanned together). Throws nothing
    // but a ExceptionUtils::PassThroughException: any other failure ends the
    // image after the hits of the scales before it.
    void searchCurrentImage(const HitFunction& hitFunction);

    // A context over the current integral image with the hit function.
    SearchContext makeContext(const HitFunction& hitFunction) const;

    // Scans one scale for every classifier, window positions from origin.
    void searchScale(SearchContext& context, const CScale& scale, const IntPoint& step, const IntPoint& origin);

    std::vector<VqIntegralClassifierPtr> classifiers;   // position = DetectorID
    // Per classifier, the compiled data of the scale searched last.
    std::vector<boost::shared_ptr<CompiledClassifierData>> compiled;
    VqIntegralImagePtr integralImage;
    CSamplingFnPtr samplingFn;
    ProgressFunction progress;
    // The interval 2147483647 (given for "no progress calls") is held as the
    // largest i64, which the 64-bit counter never reaches: however many
    // windows a long-lived detector counts, no call comes before the end.
    int64_t progressInterval = 0;
    // Windows counted since the last progress call; kept across scales and
    // images. 64 bits and reset at the interval, so it cannot overflow.
    int64_t windowCounter = 0;

private:
    // The compiled data of classifier i at a scale, kept per scale so that
    // images of the same width (the frames of a video) reuse it; made empty
    // on first use.
    const boost::shared_ptr<CompiledClassifierData>& compiledAt(size_t i, int32_t scaleIndex);

    // Compiles, spread over the pool, the data of every scale of the current
    // image that the scan will need and that is not compiled for its width.
    void compileScales();

    // Per classifier, per scale index.
    std::vector<std::vector<boost::shared_ptr<CompiledClassifierData>>> compiledByScale;

    // Adds to plan the job of every classifier at the scale, compiling its
    // data where needed; a compile failure is thrown after the jobs of the
    // classifiers before it.
    void planScale(const SearchContext& base, const CScale& scale, const IntPoint& step, const IntPoint& origin,
                   ScanPlan& plan);
    // Scans the plan, then throws failure (when there is one).
    void runPlan(ScanPlan& plan, const HitFunction& hitFunction, const std::exception_ptr& failure);

    // Kept from image to image, so that its lists keep their memory.
    ScanPlan mPlan;
};

} // namespace DetectionUtils
