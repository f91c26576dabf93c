/*
 * Checks the C++ wrapper through which a plug-in calls its host. The first two tests put it over a
 * real host record backed by a media store, so bytes stored there must come back unchanged through
 * the wrapper. The last one gives it no record, or a record of null functions, and expects failure
 * answers instead of a call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "TestPlugins.h"

namespace {

std::vector<uint8_t> Bytes(const MORV::PropertyList& list)
{
    return VexluneHost::ListBytes(list.GetData(), list.GetDataUsed());
}

} // namespace

TEST(PluginHostTest, ForwardsToTheHostRecord)
{
    VexluneHost::HostMediaStore store;
    MORV::PropertyList storedParams = IntList("SkipFrames", 5);
    MORV::PropertyList storedResult("faces%a%[%]");
    store.SetResult("feature.a", Bytes(storedParams), Bytes(storedResult));
    store.SetParameters("feature.b", Bytes(storedParams));
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    MORV::PluginHost host(services.Suite());

    MORV::PropertyList params;
    MORV::PropertyList result;
    EXPECT_EQ(host.GetFeatureResult("feature.a", params, result), 0);
    EXPECT_EQ(Bytes(params), Bytes(storedParams));
    EXPECT_EQ(Bytes(result), Bytes(storedResult));

    MORV::PropertyList ranWith;
    EXPECT_EQ(host.GetFeatureParameters("feature.b", ranWith), 0);
    EXPECT_EQ(Bytes(ranWith), Bytes(storedParams));
    MORV::PropertyList none;
    // A failed lookup leaves the list empty, yet the request has reached the host: its id shows up
    // in ParameterRequests below.
    EXPECT_NE(host.GetFeatureParameters("feature.missing", none), 0);
    EXPECT_EQ(none.GetDataUsed(), 0);
    EXPECT_EQ(services.ResultRequests(), std::vector<std::string>{"feature.a"});
    EXPECT_EQ(services.ParameterRequests(), (std::vector<std::string>{"feature.b", "feature.missing"}));

    int32_t status = -1;
    EXPECT_EQ(host.GetProgressStatusSuite(&status), progress.Suite());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.GetProgressStatusSuite(nullptr), progress.Suite());
}

TEST(PluginHostTest, HostWithoutProgressRecordAnswersNull)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostServices services(store, nullptr);
    MORV::PluginHost host(services.Suite());
    // Starts at -1 so that the expected 0 must have been written. A null suite with status 0 means
    // the host answered and has no progress record.
    int32_t status = -1;
    EXPECT_EQ(host.GetProgressStatusSuite(&status), nullptr);
    EXPECT_EQ(status, 0);
}

TEST(PluginHostTest, MissingRecordOrWordsFailInsteadOfCalling)
{
    // Value-initialised, so its function words are null.
    PluginHostSuite empty{};
    MORV::PluginHost* hosts[] = {new MORV::PluginHost(nullptr), new MORV::PluginHost(&empty)};
    for (MORV::PluginHost* host : hosts) {
        MORV::PropertyList params;
        MORV::PropertyList result;
        EXPECT_EQ(host->GetFeatureResult("x", params, result), 1);
        EXPECT_EQ(host->GetFeatureParameters("x", params), 1);
        int32_t status = 0;
        EXPECT_EQ(host->GetProgressStatusSuite(&status), nullptr);
        // Status 1 tells a host that could not be asked from one that answered with null.
        EXPECT_EQ(status, 1);
        delete host;
    }
}
