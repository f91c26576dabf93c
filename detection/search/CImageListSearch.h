// Walks the images of an image stream: loads and prepares each image, has the
// image search scan it over all scales, finishes it and moves on.
#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "detection/base/QelRefCounted.h"
#include "detection/image/CDataStream.h"
#include "detection/search/CImageSearch.h"

namespace DetectionUtils {

class CImageListSearch : public QelRefCounted {
public:
    CImageListSearch() = default;
    // The image search's progress function is bound to this object.
    CImageListSearch(const CImageListSearch&) = delete;
    CImageListSearch& operator=(const CImageListSearch&) = delete;
    ~CImageListSearch() override = default;

    // Passed on to the image search.
    void setModel(const VqIntegralClassifierPtr& classifier, const CSamplingFnPtr& samplingFn);
    // Nothing for an empty function; otherwise stores it and gives the image
    // search reportProgress with the interval.
    void setProgress(const boost::function<bool(double)>& fn, int32_t interval);

    // Moves to the next image that is not empty and prepares it; at the end of
    // the stream sets done and ends the search.
    void nextImage();
    // Searches, finishes and leaves every image until the stream is over.
    void runSearch(const HitFunction& hitFunction);
    // The final progress call 1.0.
    void endSearch();
    // (imageCounter + 0.95 * fraction) / imageTotal to the progress function.
    bool reportProgress(double fraction);

    // A copy of the stream's current view (the empty view without stream).
    AnyImageView currentImage() const;
    // The stream's current image index (-1 without stream).
    int32_t currentImageIndex() const;

    boost::function<bool(double)> progress;
    boost::function<void()> endImage;
    bool done = false;
    // Set when memory ran out in the final progress call.
    bool outOfMemory = false;
    int32_t imageTotal = 0;
    int32_t imageCounter = -1;
    CImageStreamPtr stream;
    CImageSearch imageSearch;
};

} // namespace DetectionUtils
