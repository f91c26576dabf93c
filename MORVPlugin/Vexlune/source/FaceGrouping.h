// The plug-in class behind the face grouping feature: links the faces of a
// medium's face list into tracks within shots.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FacePathList.h"
#include "MORVPlugin/Vexlune/source/FeaturePlugin.h"
#include "MORVPlugin/Vexlune/source/FrameFace.h"

namespace MORV {

class FaceGroupingPlugin : public FeaturePlugin {
public:
    FaceGroupingPlugin();
    ~FaceGroupingPlugin() override;

    // The grouping request, which needs the face list and the scene cuts.
    void GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    void GetRequiredFeatures(const char*** outFrameIds, int32_t* outFrameCount, const char*** outRequestIds,
                             int32_t* outRequestCount) override;
    // The BGRA format, and its "framerate" when the format tells one.
    int32_t SelectFrameFormat(PropertyList** formats, int32_t count) override;
    int32_t DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media, const void* parameterBytes,
                                      int32_t parameterSize, void** outResultBytes, int32_t* outResultSize,
                                      PluginHost* host) override;

    // The module-wide templates of the feature's signature.
    static const PropertyList& GetParameterTemplate();
    static const PropertyList& GetResultTemplate();

    double GetFrameRate() const { return mFrameRate; }

private:
    double mFrameRate;     // frames per second; -1.0 at first
    PropertyList mResult;  // the request's result; made as a copy of the result template
};

// 0 when list holds key, that entry holds at least one entry and its first
// entry holds "Nom" and "Denom", both SInt64 and above 0: out = Nom / Denom.
// Otherwise 2, out unchanged and error = "Cannot read: \"<key>\" from
// property list".
int32_t ReadRational(PropertyList& list, const char* key, RationalTime& out, UTF8String& error);

// Appends one path per chain head of faces (a face with a successor and no
// predecessor), in vector order: copies of the head and its successors up
// to the first face without one.
void BuildFacePaths(FacePathList& paths, const std::vector<FrameFace>& faces);

// Clears result and writes one "facePath" entry per path: a container
// "allRects" with one container "rects" per face holding "blx", "bly",
// "trx", "try", "angle", "confidence" and "timeCode".
void WriteFacePaths(PropertyList& result, const FacePathList& paths);

} // namespace MORV
