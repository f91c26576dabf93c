// The plug-in class behind the face grouping feature: links the faces of a
// medium's face list into tracks within shots. The request reads the host's
// data (FaceGroupingInput.h), links the faces (FaceTrackLinking.h) and writes
// the paths (FacePathOutput.h).
#pragma once

#include <cstdint>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/FeaturePlugin.h"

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

} // namespace MORV
