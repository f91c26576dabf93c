// What the module's two plug-in classes share: the frame size of the chosen
// BGRA format, the feature signature from the class's templates, no extra
// features, and the slots of a feature without per-frame data.
#pragma once

#include <cstdint>

#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginBase.h"

namespace MORV {

class FeaturePlugin : public PluginBase {
public:
    // Slot 3: nothing to set up; success.
    int32_t BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params) override;
    // Slot 4: nothing to end.
    void EndFrameProcessing() override;
    // Slot 5: the first offered format with the BGRA key; its "width" and
    // "height" become the frame size. -1 (size unchanged) when none has it.
    int32_t SelectFrameFormat(PropertyList** formats, int32_t count) override;
    // Slot 6: none.
    void GetExtraFeatureList(intptr_t* outWord, int32_t* outCount) override;
    // Slot 7: no data for the frame (a null address of size 0).
    void ProcessFrame(const RationalTime& frameTime, intptr_t word2, const void* const* frameData,
                      const RationalTime& secondTime, intptr_t word5, intptr_t word6, void** outData,
                      int32_t* outSizes) override;
    // Slot 8: the class's templates, the same for each of its features; a
    // class without a parameter template leaves that out (kind 0).
    void GetFeatureSignature(const char* featureId, int32_t* outParameterKind,
                             const PropertyList** outParameterTemplate, int32_t* outResultKind,
                             const PropertyList** outResultTemplate) override;

    int32_t GetFrameWidth() const { return mFrameWidth; }
    int32_t GetFrameHeight() const { return mFrameHeight; }

protected:
    // The templates must outlive the object (the classes keep them
    // module-wide); parameterTemplate may be null. The frame size starts as
    // unsetFrameSize by unsetFrameSize.
    FeaturePlugin(const PropertyList* parameterTemplate, const PropertyList& resultTemplate, int32_t unsetFrameSize);

    int32_t mFrameWidth;
    int32_t mFrameHeight;

private:
    const PropertyList* mParameterTemplate;
    const PropertyList* mResultTemplate;
};

} // namespace MORV
