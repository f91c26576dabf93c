#include "detection/detector/FaceDetector.h"

#include <cmath>
#include <limits>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "detection/base/ExceptionUtils.h"
#include "detection/base/Utf16Path.h"
#include "detection/detector/DetectionMgr.h"
#include "detection/detector/DetectorCache.h"
#include "detection/detector/FaceDetectLoader.h"

namespace DetectorAPI {

namespace {

constexpr int32_t kNoProgressInterval = std::numeric_limits<int32_t>::max();

// The detector mutex and what it guards. Made on first use and never
// destroyed, so that a detector released by a host's static destructor, after
// this library's exit-time functions have run, still finds them.
struct DetectorProcessState {
    boost::mutex mutex;               // sFaceDetectorMutex
    int32_t liveCount = 0;            // sFaceDetectorCount
    float responseModifier = 1.0f;    // sResponseModifier
};

DetectorProcessState& processState()
{
    static DetectorProcessState* state = new DetectorProcessState();
    return *state;
}

// Lowers the live count, under the mutex. The response modifier belongs to
// the detectors made with it: when none is left, the next ones get the
// unmodified model.
void lowerLiveCount(DetectorProcessState& state)
{
    --state.liveCount;
    if (state.liveCount <= 0)
        state.responseModifier = 1.0f;
}

// Lowers the live count; the last detector releases the model cache.
void leaveDetector()
{
    DetectorProcessState& state = processState();
    boost::lock_guard<boost::mutex> lock(state.mutex);
    lowerLiveCount(state);
    if (state.liveCount <= 0)
        DetectionUtils::releaseDetectorCache();
}

// Releases the model cache at unload unless detectors are still alive; the
// last of those releases it then.
struct ReleaseCacheAtExit {
    ReleaseCacheAtExit() { processState(); }
    ~ReleaseCacheAtExit()
    {
        // A lock that fails at unload leaves the cache to the process's end.
        try {
            DetectorProcessState& state = processState();
            boost::lock_guard<boost::mutex> lock(state.mutex);
            if (state.liveCount <= 0)
                DetectionUtils::releaseDetectorCache();
        } catch (...) {
        }
    }
};

ReleaseCacheAtExit sReleaseCacheAtExit;

} // namespace

FaceDetector::FaceDetector(std::unique_ptr<DetectionUtils::DetectionMgr> manager) : mManager(std::move(manager)) {}

FaceDetector::~FaceDetector()
{
    // Nothing leaves a destructor: a lock that fails here leaves the count
    // of live detectors as it was (the cache then stays to the process's end).
    try {
        leaveDetector();
    } catch (...) {
    }
    mManager.reset();
}

int32_t FaceDetector::run(int32_t imageIndex, const FaceLoaderFunction& loader, const FaceProgressFunction& progress,
                          int32_t progressInterval, FaceRecordArray* out)
{
    int32_t answer = kDetectException;
    try {
        mManager->addImageSource(imageIndex, loader);
        mManager->run(progress, progressInterval);
        // A search that ran out of memory is no search without faces.
        if (mManager->ranOutOfMemory())
            return kDetectOutOfMemory;
        out->assign(FaceRecordArray::copy(mManager->results()));
        return kDetectDone;
    } catch (const std::bad_alloc&) {
        answer = kDetectOutOfMemory;
    } catch (...) {
    }
    try {
        mManager->clearSources();
    } catch (...) {
    }
    return answer;
}

int32_t FaceDetector::detect(int32_t imageIndex, const FaceLoaderFunction& loader, const FaceProgressFunction& progress,
                             int32_t progressInterval, FaceRecordArray* out)
{
    if (loader.empty() || !out)
        return kDetectEmptyInput;
    return run(imageIndex, loader, progress, progressInterval > 0 ? progressInterval : kNoProgressInterval, out);
}

int32_t FaceDetector::detect(int32_t imageIndex, const FaceLoaderFunction& loader, FaceRecordArray* out)
{
    if (loader.empty() || !out)
        return kDetectEmptyInput;
    return run(imageIndex, loader, FaceProgressFunction(), kNoProgressInterval, out);
}

void FaceDetector::releaseImageTables()
{
    mManager->releaseImageTables();
}

void FaceDetector::setReportLevel(std::optional<float> level)
{
    if (mManager->detector())
        mManager->detector()->setReportLevel(level);
}

int32_t FaceDetector::detect(const DetectionUtils::AnyImageView* view, FaceRecordArray* out)
{
    if (!view || !out || DetectionUtils::viewIsEmpty(*view))
        return kDetectEmptyInput;
    FaceDetectLoader viewLoader(view);
    FaceLoaderFunction loader;
    try {
        loader = boost::bind(&FaceDetectLoader::load, viewLoader, boost::placeholders::_1, boost::placeholders::_2,
                             boost::placeholders::_3, boost::placeholders::_4, boost::placeholders::_5);
    } catch (...) {
        return kDetectException;
    }
    return run(0, loader, FaceProgressFunction(), kNoProgressInterval, out);
}

int32_t MakeFaceDetector(const std::u16string& modelPath, bool reuseLoadedModel, boost::shared_ptr<FaceDetector>* out)
{
    if (!out)
        return 1;
    DetectorProcessState& state = processState();
    std::unique_ptr<DetectionUtils::DetectionMgr> manager;
    // The model file is read without the detector mutex (a slow file would
    // hold every request of the process); the model is made from its bytes
    // under it. The count is raised first, so the cache stays meanwhile.
    std::vector<uint8_t> fileBytes;
    bool haveBytes = false;
    {
        boost::lock_guard<boost::mutex> lock(state.mutex);
        ++state.liveCount;   // before the model is read
    }
    for (;;) {
        bool needBytes = false;
        {
            boost::lock_guard<boost::mutex> lock(state.mutex);
            try {
                manager.reset(new DetectionUtils::DetectionMgr());
                manager->load(modelPath, reuseLoadedModel, state.responseModifier, haveBytes ? &fileBytes : nullptr);
            } catch (const DetectionUtils::ModelBytesNeeded&) {
                manager.reset();
                needBytes = !haveBytes;
                if (!needBytes)
                    lowerLiveCount(state);
            } catch (...) {
                manager.reset();
                lowerLiveCount(state);
                return 1;
            }
            if (!manager && !needBytes)
                return 1;
        }
        if (manager)
            break;
        try {
            DetectionUtils::readModelFile(DetectionUtils::utf16PathToUtf8(modelPath), fileBytes);
            haveBytes = true;
        } catch (...) {
            boost::lock_guard<boost::mutex> lock(state.mutex);
            lowerLiveCount(state);
            return 1;
        }
    }
    // Wrapped after unlocking: a failure here releases the detector, which
    // takes the mutex.
    boost::shared_ptr<FaceDetector> detector;
    FaceDetector* raw = nullptr;
    try {
        raw = new FaceDetector(std::move(manager));
    } catch (...) {
        manager.reset();
        leaveDetector();
        return 1;
    }
    try {
        detector.reset(raw);   // deletes raw (and lowers the count) when it fails
    } catch (...) {
        return 1;
    }
    *out = detector;
    return 0;
}

int32_t SetResponseModifier(float value)
{
    DetectorProcessState& state = processState();
    boost::lock_guard<boost::mutex> lock(state.mutex);
    const bool same = value == state.responseModifier;   // a NaN is never the same
    if (state.liveCount <= 0) {
        if (!same)
            state.responseModifier = value;
        return 0;
    }
    return same ? 0 : 2;
}

int32_t LiveFaceDetectorCount()
{
    DetectorProcessState& state = processState();
    boost::lock_guard<boost::mutex> lock(state.mutex);
    return state.liveCount;
}

} // namespace DetectorAPI
