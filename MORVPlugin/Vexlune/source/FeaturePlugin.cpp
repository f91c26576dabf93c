/*
 * Supplies default answers for a feature plug-in that has no per-frame data, so that a derived
 * class overrides just what differs. The constructor stores the two templates and a placeholder
 * frame size. SelectFrameFormat replaces that size once a BGRA format is found, so the size
 * getters return the placeholder until then. GetFeatureSignature hands out the stored template
 * pointers without copying them.
 */
#include "MORVPlugin/Vexlune/source/FeaturePlugin.h"

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"

namespace MORV {

FeaturePlugin::FeaturePlugin(const PropertyList* parameterTemplate, const PropertyList& resultTemplate,
                             int32_t unsetFrameSize)
    : mFrameWidth(unsetFrameSize)
    , mFrameHeight(unsetFrameSize)
    , mParameterTemplate(parameterTemplate)
    , mResultTemplate(&resultTemplate)
{
}

int32_t FeaturePlugin::BeginFrameProcessing(const char** /*featureIds*/, int32_t /*count*/,
                                            PropertyList** /*params*/)
{
    return kMorvSuccess;
}

void FeaturePlugin::EndFrameProcessing() {}

int32_t FeaturePlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    if (count < 1 || formats == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        PropertyList* format = formats[i];
        if (format == nullptr || !format->HasKey(kBGRAFrameFormatKey))
            continue;
        // Size and index come from the same entry, and the first match ends the search. For a null
        // entry, a format without the key and then a BGRA format, the answer is 2.
        mFrameWidth = (*format)["width"].AsSInt32();
        mFrameHeight = (*format)["height"].AsSInt32();
        return i;
    }
    return -1;
}

void FeaturePlugin::GetExtraFeatureList(intptr_t* outWord, int32_t* outCount)
{
    *outWord = 0;
    *outCount = 0;
}

void FeaturePlugin::ProcessFrame(const RationalTime& /*frameTime*/, intptr_t /*word2*/,
                                 const void* const* /*frameData*/, const RationalTime& /*secondTime*/,
                                 intptr_t /*word5*/, intptr_t /*word6*/, void** outData, int32_t* outSizes)
{
    // Only element 0 is written, so both arrays need room for at least one element.
    outData[0] = nullptr;
    outSizes[0] = 0;
}

void FeaturePlugin::GetFeatureSignature(const char* /*featureId*/, int32_t* outParameterKind,
                                        const PropertyList** outParameterTemplate, int32_t* outResultKind,
                                        const PropertyList** outResultTemplate)
{
    // Without a parameter template *outParameterTemplate is not written and keeps the caller's
    // value, so the kind has to be read first.
    if (mParameterTemplate != nullptr) {
        *outParameterKind = kSignatureKindPropertyList;
        *outParameterTemplate = mParameterTemplate;
    } else {
        *outParameterKind = kSignatureKindNone;
    }
    *outResultKind = kSignatureKindPropertyList;
    *outResultTemplate = mResultTemplate;
}

} // namespace MORV
