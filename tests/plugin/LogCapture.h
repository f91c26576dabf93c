// The host stand-in's log processor installed as the module's log sink, for
// the tests that look at log entries.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostLog.h"

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        WPluginSetGetLogProcessorSuiteCallback_1(&VexluneHost::HostLog::Getter);
        VexluneHost::HostLog::Instance().Clear();
    }
    void TearDown() override { VexluneHost::HostLog::Instance().Clear(); }

    static std::vector<VexluneHost::HostLogEntry> Entries() { return VexluneHost::HostLog::Instance().Entries(); }
};
