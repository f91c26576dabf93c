// The plug-in class behind the faces, facelist and lite features.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"
#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"
#include "MORVPlugin/api/source/PluginBase.h"

namespace DetectorAPI {
class FaceDetector;
}

namespace MORV {

class DataCache;
class ImageBGRA32;

// The angles (radians) of a single-image request's work items: rotate,
// then -step, +step, -2 step, +2 step, ... while the count allows, leaving
// out angles of 1e-6 and less after the first and ending after the first
// angle whose successor exceeds a half turn.
std::vector<double> RotationAngles(double rotate, double step, int32_t maxCount);

// The encoded image of a single-image request ("ImageData"): 2 without a
// binary entry, 21 for data of no known format, else the decoder's answer.
MorvError ReadEncodedImage(const PropertyList& params, ImageBGRA32& image);
// The raw BGRA pixels of a single-image request: the address in
// "ImageDataPtr" (a binary of pointer size), or the bytes of "ImageData"
// when they are exactly "Width" x "Height" x 4; both sizes at least 1.
// Otherwise pixels null, size -1, width and height 0 and the answer 2.
MorvError ReadRawImage(const PropertyList& params, const void*& pixels, int32_t& size, int32_t& width,
                       int32_t& height);
// Appends key with a container of "blx", "bly", "trx", "try" (Float64).
void WriteNormRect(const char* key, PropertyList& list, const double rect[4]);
// "NormRect", "Rotation", "Score" of one face of a single-image result.
PropertyList BuildLiteFace(const double rect[4], double rotation, double score);
// Appends "AllFaces" with the lists under "Face_0", "Face_1", ...
void BuildAllFaces(PropertyList& out, const std::vector<PropertyList>& faces);

class VexlunePlugin : public PluginBase {
public:
    VexlunePlugin();
    ~VexlunePlugin() override;

    void GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    void GetRequiredFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    int32_t BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params) override;
    void EndFrameProcessing() override;
    int32_t SelectFrameFormat(PropertyList** formats, int32_t count) override;
    void GetExtraFeatureList(intptr_t* outWord, int32_t* outCount) override;
    void ProcessFrame(const RationalTime& frameTime, intptr_t word2, const void* const* frameData,
                      const RationalTime& secondTime, intptr_t word5, intptr_t word6, void** outData,
                      int32_t* outSizes) override;
    void GetFeatureSignature(const char* featureId, int32_t* outParameterKind,
                             const PropertyList** outParameterTemplate, int32_t* outResultKind,
                             const PropertyList** outResultTemplate) override;
    int32_t DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media, const void* parameterBytes,
                                      int32_t parameterSize, void** outResultBytes, int32_t* outResultSize,
                                      PluginHost* host) override;

    // The module-wide result template of every feature of the class.
    static const PropertyList& GetResultTemplate();

    int32_t GetFrameWidth() const { return mFrameWidth; }
    int32_t GetFrameHeight() const { return mFrameHeight; }

    // The detector the per-frame road works with; null outside per-frame
    // processing.
    const boost::shared_ptr<DetectorAPI::FaceDetector>& GetFrameDetector() const { return mFrameDetector; }
    int32_t GetSkipFrames() const { return mSkipFrames; }
    const UTF8String& GetDetectorType() const { return mDetectorType; }

private:
    // Slot 5: the first offered format with the BGRA key; keeps its size.
    int32_t SelectVideoFormat(PropertyList** formats, int32_t count);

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
    int32_t mFrameWidth;
    int32_t mFrameHeight;
    ByteBuffer mFrameBlob;       // the per-frame face blob handed to the host
    PropertyList mResult;        // the output list of the facelist and lite requests
    int32_t mFrameCounter;       // frames since the last analysed one; -1 before the first
    int32_t mSkipFrames;
    UTF8String mDetectorType;
};

} // namespace MORV
