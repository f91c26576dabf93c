// The plug-in class behind the faces, facelist and lite features. Its roads
// have a file each: the class and its features (Vexlune.cpp), the faces of
// each frame (VexluneFrameFaces.cpp), the face list (VexluneFaceList.cpp)
// and the single-image request (VexluneSingleImage.cpp).
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"
#include "MORVPlugin/Vexlune/source/FeaturePlugin.h"
#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"

namespace DetectorAPI {
class FaceDetector;
}

namespace MORV {

class DataCache;

// Frames left out after each analysed one when the faces feature's options
// say nothing.
inline constexpr int32_t kDefaultFacesSkipFrames = 20;

class VexlunePlugin : public FeaturePlugin {
public:
    VexlunePlugin();
    ~VexlunePlugin() override;

    // The faces feature per frame; the facelist and lite requests.
    void GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    // None.
    void GetRequiredFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    // The options of the faces feature and its detector.
    int32_t BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params) override;
    void EndFrameProcessing() override;
    // The faces of every analysed frame as a blob for the host.
    void ProcessFrame(const RationalTime& frameTime, intptr_t word2, const void* const* frameData,
                      const RationalTime& secondTime, intptr_t word5, intptr_t word6, void** outData,
                      int32_t* outSizes) override;
    // The face list or the single-image request.
    int32_t DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media, const void* parameterBytes,
                                      int32_t parameterSize, void** outResultBytes, int32_t* outResultSize,
                                      PluginHost* host) override;

    // The module-wide result template of every feature of the class.
    static const PropertyList& GetResultTemplate();

    // The detector the per-frame road works with; null outside per-frame
    // processing.
    const boost::shared_ptr<DetectorAPI::FaceDetector>& GetFrameDetector() const { return mFrameDetector; }
    int32_t GetSkipFrames() const { return mSkipFrames; }
    const UTF8String& GetDetectorType() const { return mDetectorType; }

private:
    // The single-image request.
    int32_t DetectInImage(const void* parameterBytes, int32_t parameterSize, void** outResultBytes,
                          int32_t* outResultSize, PluginHost* host);

    // The face list of the per-frame blobs the host stored for the medium,
    // into mResult.
    void BuildFaceList(MediaDataSuite* media);
    // One stored item of the faces feature: a "frame" entry of mResult when
    // the item is a whole blob with at least one face.
    void AppendFrameOfItem(const DataCache& item, PerFrameFaces& frame);
    // The faces of an analysed frame through mFrameDetector; false for a
    // failed detection (no detector, no pixels, an engine or loader error).
    bool DetectFrameFaces(const void* const* frameData, PerFrameFaces& frame);

    FaceDetectorProvider mProvider;
    boost::shared_ptr<DetectorAPI::FaceDetector> mFrameDetector; // null outside per-frame processing
    ByteBuffer mFrameBlob;       // the per-frame face blob handed to the host
    PropertyList mResult;        // the output list of the facelist and lite requests
    int32_t mFrameCounter;       // frames since the last analysed one; -1 before the first
    int32_t mSkipFrames;
    UTF8String mDetectorType;
    // "SingleThreaded": each frame searched on the thread that hands it over,
    // for hosts that drive several objects side by side.
    bool mFrameSingleThreaded = false;
};

} // namespace MORV
