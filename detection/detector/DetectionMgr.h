// The driver behind one detector handle: loads the model, collects the image
// sources of a detect call, feeds them to the object detector through an
// image stream, turns every reported hit into a FaceRecord and relays
// progress to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detection/base/Hit.h"
#include "detection/detector/FaceDetectorBase.h"
#include "detection/detector/FaceRecordArray.h"
#include "detection/detector/external_image_stream.h"
#include "detection/search/CObjectDetector.h"

namespace DetectionUtils {

class DetectionMgr {
public:
    DetectionMgr() = default;
    DetectionMgr(const DetectionMgr&) = delete;
    DetectionMgr& operator=(const DetectionMgr&) = delete;
    // Frees the results through their block's table.
    ~DetectionMgr();

    // Loads the model and installs onHit as the detector's result function.
    // A path of fewer than four characters, without "." as its fourth-last
    // character, or with an empty file stem throws std::ios_base::failure
    // ("I/O Error"); read failures pass through. The model file is read here
    // when the model cache cannot serve the request.
    void load(const std::u16string& modelPath, bool reuseLoadedModel, float responseModifier);

    // The same with the model file's bytes read by the caller beforehand
    // (readModelFile), or null when the caller has not read it: getDetector's
    // ModelBytesNeeded then tells it to read the file and ask again.
    void load(const std::u16string& modelPath, bool reuseLoadedModel, float responseModifier,
              const std::vector<uint8_t>* fileBytes);

    void addImageSource(int32_t imageIndex, const FaceLoaderFunction& loader);

    // Searches all sources into the results; nothing at all without sources.
    void run(const FaceProgressFunction& progress, int32_t progressInterval);
    void apply();

    void onHit(const Hit& hit);
    bool onProgress(double value);

    // Drops the sources (after a failed run).
    void clearSources() { mSources.clear(); }
    // Frees the integral tables of the last image (the next image builds
    // its own): for images of changing sizes, whose tables would otherwise
    // stay at the largest until the detector goes.
    void releaseImageTables();

    const FaceRecordArray& results() const { return mResults; }
    // Whether memory ran out anywhere in the last run.
    bool ranOutOfMemory() const { return mOutOfMemory || (mDetector && mDetector->ranOutOfMemory()); }
    const CObjectDetectorPtr& detector() const { return mDetector; }

private:
    ImageSourceList mSources;
    CObjectDetectorPtr mDetector;
    FaceProgressFunction mProgress;
    FaceRecordArray mResults;
    bool mOutOfMemory = false;
};

// The face box of a hit: the hit rectangle grown by the classifier's
// outputZoom on every side and shifted by its outputTranslation, both
// measured in the hit's size and rounded half away from zero.
FaceRecord faceRecordOfHit(const Hit& hit, double outputZoom, const DoublePoint& outputTranslation);

} // namespace DetectionUtils
