/*
 * Forwards requests to the host through a table of function pointers, passing each property list
 * as the suite it wraps and handing the host's answer back unchanged.
 */
#include "MORVPlugin/api/source/PluginHost.h"

#include "MORVFoundation/public/PropertyList.h"

namespace MORV {

namespace {
const int32_t kHostCallMissing = 1;
}

PluginHost::PluginHost(PluginHostSuite* suite) : mSuite(suite) {}

PluginHost::~PluginHost() {}

int32_t PluginHost::GetFeatureResult(const char* featureId, PropertyList& params, PropertyList& result)
{
    // The table is tested before its slot, as either may be null; on this path both lists stay as
    // the caller passed them.
    if (mSuite == nullptr || mSuite->GetFeatureResult == nullptr)
        return kHostCallMissing;
    return mSuite->GetFeatureResult(mSuite->context, featureId, params.GetSuite(), result.GetSuite());
}

int32_t PluginHost::GetFeatureParameters(const char* featureId, PropertyList& params)
{
    if (mSuite == nullptr || mSuite->GetFeatureParameters == nullptr)
        return kHostCallMissing;
    return mSuite->GetFeatureParameters(mSuite->context, featureId, params.GetSuite());
}

HostProgressSuite* PluginHost::GetProgressStatusSuite(int32_t* status)
{
    HostProgressSuite* progress = nullptr;
    // Stands unless the host is really called, so a missing slot gives status 1 and a null record.
    int32_t answer = kHostCallMissing;
    if (mSuite != nullptr && mSuite->GetProgressStatusSuite != nullptr)
        answer = mSuite->GetProgressStatusSuite(mSuite->context, &progress);
    if (status != nullptr)
        *status = answer;
    return progress;
}

} // namespace MORV
