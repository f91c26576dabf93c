/*
 * Steps through an image stream and scans each usable image. nextImage loads and prepares an
 * image, and runSearch searches it, calls endImage and advances until done is set. As runSearch
 * searches before it advances, nextImage must have been called once beforehand.
 */
#include "detection/search/CImageListSearch.h"

#include <new>

#include <boost/bind/bind.hpp>

#include "detection/base/ExceptionUtils.h"

namespace DetectionUtils {

void CImageListSearch::setModel(const VqIntegralClassifierPtr& classifier, const CSamplingFnPtr& samplingFn)
{
    imageSearch.setModel(classifier, samplingFn);
}

void CImageListSearch::setProgress(const boost::function<bool(double)>& fn, int32_t interval)
{
    if (fn.empty())
        return;
    progress = fn;
    // The bound function holds a plain pointer to this object.
    imageSearch.setProgress(boost::bind(&CImageListSearch::reportProgress, this, boost::placeholders::_1),
                            interval);
}

bool CImageListSearch::reportProgress(double fraction)
{
    if (imageTotal == 0)
        return false;
    // The second of 4 images at fraction 1 reports (1 + 0.95) / 4 = 0.4875; the full 1.0 is left
    // to endSearch.
    return progress((imageCounter + 0.95 * fraction) / imageTotal);
}

void CImageListSearch::nextImage()
{
    for (;;) {
        // Counting starts at -1, so the first image is 0. Empty images and those that throw are
        // counted too, keeping progress in step with the stream.
        ++imageCounter;
        if (!stream) {
            done = true;
            endSearch();
            return;
        }
        try {
            done = !stream->next();
            if (done) {
                endSearch();
                return;
            }
            const AnyImageView view = stream->current.first;
            if (viewIsEmpty(view))
                continue;
            imageSearch.prepareImage(view);
            return;
        } catch (...) {
            ExceptionUtils::handleException(currentImageIndex(), "next image loop", true);
        }
    }
}

void CImageListSearch::runSearch(const HitFunction& hitFunction)
{
    while (!done) {
        imageSearch.searchCurrentImage(hitFunction);
        if (!endImage.empty()) {
            try {
                endImage();
            } catch (...) {
                ExceptionUtils::handleException(currentImageIndex(), "endImage callback", true);
            }
        }
        nextImage();
    }
}

void CImageListSearch::endSearch()
{
    try {
        if (!progress.empty())
            progress(1.0);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
        ExceptionUtils::handleException(-1, "CImageListSearch::endSearch", false);
    }
}

AnyImageView CImageListSearch::currentImage() const
{
    return stream ? stream->current.first : AnyImageView();
}

int32_t CImageListSearch::currentImageIndex() const
{
    return stream ? stream->current.second : -1;
}

} // namespace DetectionUtils
