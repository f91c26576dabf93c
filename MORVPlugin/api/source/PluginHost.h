// The object face of the host's PluginHostSuite for one request.
#pragma once

#include <cstdint>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace MORV {

class PropertyList;

class PluginHost {
public:
    explicit PluginHost(PluginHostSuite* suite);
    virtual ~PluginHost();

    // The host fills both lists with the parameters and the stored result of
    // the feature; answers the host's answer (1 when the host offers no such
    // call).
    int32_t GetFeatureResult(const char* featureId, PropertyList& params, PropertyList& result);
    // 0: params now holds the parameters the feature ran with.
    int32_t GetFeatureParameters(const char* featureId, PropertyList& params);
    // The host's progress record or null; the host's status goes to *status
    // when status is given (1 when the host offers no such call).
    HostProgressSuite* GetProgressStatusSuite(int32_t* status);

private:
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    PluginHostSuite* mSuite;
};

} // namespace MORV
