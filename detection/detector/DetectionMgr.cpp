/*
 * Runs a loaded detector over a queue of images and collects its hits as face records. load
 * fetches the detector and binds onHit to it, addImageSource fills the queue, and run hands the
 * queue to the detector through a stream; each reported hit comes back through onHit and is stored
 * as a record. load must have succeeded before a run with queued images, and every such run
 * empties the queue.
 */
#include "detection/detector/DetectionMgr.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <new>

#include <boost/bind/bind.hpp>

#include "detection/base/EngineMath.h"
#include "detection/base/ExceptionUtils.h"
#include "detection/base/Utf16Path.h"
#include "detection/detector/DetectorCache.h"
#include "detection/image/PixelSamplers.h"

namespace DetectionUtils {

FaceRecord faceRecordOfHit(const Hit& hit, double outputZoom, const DoublePoint& outputTranslation)
{
    const int32_t w = hit.x1 - hit.x0;
    const int32_t h = hit.y1 - hit.y0;
    // The zoom is added on each side and the shift then moves the box, both in proportion to the
    // hit's size. A hit at (50, 60) of 100 by 100 with zoom 0.1 and translation (0, 0.2) gives x =
    // 40, y = 70 and width 120.
    const int32_t zx = roundHalfAway(w * outputZoom);
    const int32_t zy = roundHalfAway(h * outputZoom);
    const int32_t tx = roundHalfAway(w * outputTranslation.x);
    const int32_t ty = roundHalfAway(h * outputTranslation.y);
    // In 64 bits and saturated: a model's zoom or shift cannot overflow the box.
    const auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
    };
    FaceRecord record;
    record.imageIndex = hit.imageIndex;
    record.x = clamp(static_cast<int64_t>(hit.x0) - zx + tx);
    record.y = clamp(static_cast<int64_t>(hit.y0) - zy + ty);
    record.width = clamp(static_cast<int64_t>(w) + 2 * static_cast<int64_t>(zx));
    // The record is square even when the hit is not; its height follows the width.
    record.height = record.width;
    record.angle = hit.angle;
    record.confidence = static_cast<double>(hit.score);
    record.detectorID = hit.detectorID;
    return record;
}

DetectionMgr::~DetectionMgr()
{
    mResults.destroy();
}

void DetectionMgr::load(const std::u16string& modelPath, bool reuseLoadedModel, float responseModifier)
{
    try {
        load(modelPath, reuseLoadedModel, responseModifier, nullptr);
    } catch (const ModelBytesNeeded&) {
        // The file is read only when the first attempt reports that it needs the bytes, so a
        // detector obtainable without them costs no read.
        std::vector<uint8_t> bytes;
        readModelFile(utf16PathToUtf8(modelPath), bytes);
        load(modelPath, reuseLoadedModel, responseModifier, &bytes);
    }
}

void DetectionMgr::load(const std::u16string& modelPath, bool reuseLoadedModel, float responseModifier,
                        const std::vector<uint8_t>* fileBytes)
{
    // The bicubic weight table is built here, under the detector mutex,
    // before any search samples through it.
    bicubicWeight(0.0);

    // The path must end in a dot and exactly three characters: "a.bin" passes, "a.json" does not.
    if (modelPath.size() < 4 || modelPath[modelPath.size() - 4] != u'.')
        throw std::ios_base::failure("I/O Error");
    CObjectDetectorPtr detector = getDetector(modelPath, reuseLoadedModel, responseModifier, fileBytes);
    if (!detector)
        throw std::ios_base::failure("I/O Error");
    // Assigned only after the fetch has succeeded, so a failed load leaves the previous detector
    // in place.
    mDetector = detector;
    // The binding holds a bare this pointer, so the detector must not report hits once this
    // manager is gone.
    mDetector->resultFunction = boost::bind(&DetectionMgr::onHit, this, boost::placeholders::_1);
}

void DetectionMgr::addImageSource(int32_t imageIndex, const FaceLoaderFunction& loader)
{
    mSources.push_back(ImageSourceList::value_type(loader, imageIndex));
}

void DetectionMgr::run(const FaceProgressFunction& progress, int32_t progressInterval)
{
    // With nothing queued the results of the previous run stay, as the clear comes after this
    // return.
    if (mSources.empty())
        return;
    mResults.clear();
    mProgress = progress;
    mDetector->listSearch.setProgress(boost::bind(&DetectionMgr::onProgress, this, boost::placeholders::_1),
                                      progressInterval);
    apply();
}

void DetectionMgr::apply()
{
    mOutOfMemory = false;
    CImageStreamPtr stream;
    try {
        stream = CImageStreamPtr(new external_image_stream(
            static_cast<uint32_t>(mDetector->preferredImageSize.x),
            static_cast<uint32_t>(mDetector->preferredImageSize.y), &mSources));
        mDetector->setStream(stream);
        mDetector->apply();
    } catch (const std::bad_alloc&) {
        mOutOfMemory = true;
    } catch (...) {
        ExceptionUtils::handleException(-1, "DetectionMgr::apply", false);
    }
    // The stream was given a pointer to mSources, so the detector lets go of it and the local
    // reference is dropped before the list is cleared. This also happens after an exception that
    // handleException does not pass on.
    if (mDetector)
        mDetector->setStream(CImageStreamPtr());
    stream.reset();   // calls a release function that is still pending
    mSources.clear();
}

void DetectionMgr::releaseImageTables()
{
    if (mDetector)
        mDetector->listSearch.imageSearch.releaseImage();
}

void DetectionMgr::onHit(const Hit& hit)
{
    const VqIntegralClassifier& classifier = mDetector->classifier(hit.detectorID);
    mResults.push_back(faceRecordOfHit(hit, classifier.outputZoom, classifier.outputTranslation));
}

bool DetectionMgr::onProgress(double value)
{
    if (mProgress.empty())
        return true;
    return mProgress(value);
}

} // namespace DetectionUtils
