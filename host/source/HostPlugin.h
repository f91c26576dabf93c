// One plug-in object of a loaded module, as the host drives it: made by
// feature id, reached through its suite, destroyed with the wrapper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostModule.h"

namespace VexluneHost {

struct FeatureLists {
    std::vector<std::string> frameIds;
    std::vector<std::string> requestIds;
};

struct FeatureSignature {
    int32_t parameterKind = -1;
    const void* parameterTemplate = nullptr; // the module's own list; never freed by the host
    int32_t resultKind = -1;
    const void* resultTemplate = nullptr;
};

// What ProcessFrame handed back for the object's first per-frame feature.
struct FrameResult {
    void* data = nullptr; // valid until the object's next call that writes it
    int32_t size = 0;
};

struct RequestResult {
    int32_t answer = -1;
    const void* bytes = nullptr; // valid until the object's next request or its destruction
    int32_t size = 0;
};

class HostPlugin {
public:
    HostPlugin(const ModuleExports& exports, const char* featureId);
    ~HostPlugin(); // destroys the object
    HostPlugin(const HostPlugin&) = delete;
    HostPlugin& operator=(const HostPlugin&) = delete;

    // The answer of WPluginFactoryCreate_1; the object exists when it is 0.
    int32_t CreateAnswer() const { return mCreateAnswer; }
    bool IsValid() const { return mObject != nullptr; }
    void* Object() const { return mObject; }
    const PluginSuite& Suite() const { return mSuite; }

    FeatureLists ProvidedFeatures();
    FeatureLists RequiredFeatures();
    FeatureSignature Signature(const char* featureId);
    int32_t BeginFrameProcessing(const std::vector<const char*>& ids, const std::vector<MORV::PropertyList*>& params);
    void EndFrameProcessing();
    int32_t SelectFrameFormat(const std::vector<MORV::PropertyList*>& formats);
    // One frame: pixels is the frame's data word 0 (BGRA rows for the faces
    // feature); the result slots start as preset.
    FrameResult ProcessFrame(const MORV::RationalTime& time, const void* pixels, FrameResult preset = FrameResult());
    RequestResult Request(const char* featureId, MediaDataSuite* media, const MORV::PropertyList* parameters,
                          PluginHostSuite* host);

private:
    const ModuleExports& mExports;
    void* mObject;
    int32_t mCreateAnswer;
    PluginSuite mSuite;
};

// The bytes of a template that GetFeatureSignature handed out. The template
// is the module's property list object; the host reads it through the
// foundation's class, whose layout it shares.
std::vector<uint8_t> TemplateBytes(const void* templateList);

} // namespace VexluneHost
