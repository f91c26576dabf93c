// The host's PluginHostSuite for requests: other features' stored results
// and parameters from a media store, and the host's progress record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostMediaStore.h"

namespace VexluneHost {

class HostProgress;

class HostServices {
public:
    // progress may be null: the host then has no progress record.
    HostServices(const HostMediaStore& store, HostProgress* progress);
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    PluginHostSuite* Suite() { return &mSuite; }

    // The feature ids asked for, in order, for tests.
    const std::vector<std::string>& ResultRequests() const { return mResultRequests; }
    const std::vector<std::string>& ParameterRequests() const { return mParameterRequests; }

private:
    static HostServices* Self(void* context);
    static int32_t GetFeatureResult(void* context, const char* featureId, PropertyListSuite* params,
                                    PropertyListSuite* result);
    static int32_t GetFeatureParameters(void* context, const char* featureId, PropertyListSuite* params);
    static int32_t GetProgressStatusSuite(void* context, HostProgressSuite** out);

    PluginHostSuite mSuite;
    const HostMediaStore& mStore;
    HostProgress* mProgress;
    std::vector<std::string> mResultRequests;
    std::vector<std::string> mParameterRequests;
};

// Fills a list through its record's SetData (lists of fewer than 4 bytes are
// left as they are): 0, or the list's answer.
int32_t FillList(PropertyListSuite* list, const std::vector<uint8_t>& bytes);

} // namespace VexluneHost
