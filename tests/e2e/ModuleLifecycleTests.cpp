// Loading, initialising, terminating and unloading whole modules.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModuleFixture.h"
#include "host/source/HostModule.h"
#include "host/source/HostPlugin.h"

namespace {

// The messages up to their line number; the test appends "75)" or "76)" to get the two full texts.
const std::string kMismatch =
    "MORVBuild: Module identifier doesn't match for com.zelbrin.MORV.plugins.Vexlune -> (Module.cpp, ";

} // namespace

TEST(ModuleLifecycle, IdentifierResourceIsComparedOverTheShorterLength)
{
    struct Case {
        const char* path;
        bool mismatch;
    };
    const Case cases[] = {{VEXLUNE_SHORT_ID_MODULE_PATH, false}, {VEXLUNE_MISMATCHED_ID_MODULE_PATH, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VexluneHost::HostModule module;
        std::string error;
        ASSERT_TRUE(module.Open(c.path, &error, e2e::kKeepModulesMapped)) << error;
        module.Exports().SetGetLogProcessorSuiteCallback(&VexluneHost::HostLog::Getter);
        // Entries left by earlier tests would upset the exact counts below, so the log is emptied
        // right before Initialize.
        e2e::ClearLog();
        module.Exports().Initialize(nullptr);
        std::vector<VexluneHost::HostLogEntry> entries = e2e::LogEntries();
        if (c.mismatch) {
            // A fatal check, because the lines below index entries 0 and 1.
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].message, kMismatch + "75)");
            EXPECT_EQ(entries[0].level, 2u);
            EXPECT_EQ(entries[0].verbosity, 4u);
            EXPECT_EQ(entries[1].message, kMismatch + "76)");
            EXPECT_EQ(entries[1].level, 8u);
            EXPECT_EQ(entries[1].verbosity, 1u);
        } else {
            EXPECT_TRUE(entries.empty());
        }
        // Start-up goes on either way: the features are there.
        {
            // The inner scope destroys the plugin before Terminate and Close, while the exports it
            // was built from are still loaded.
            VexluneHost::HostPlugin plugin(module.Exports(), "zelbrin.vantrel.morv.pim.vexlune.facegrouping");
            EXPECT_TRUE(plugin.IsValid());
        }
        module.Exports().Terminate();
        module.Exports().SetGetLogProcessorSuiteCallback(nullptr);
        module.Close();
        e2e::ClearLog();
    }
}

// The environment has already initialised this module, so the calls here form a nested Initialize
// and Terminate pair. FactoryGetInfo must still answer 0 afterwards, which shows that the inner
// Terminate did not shut down the module for the tests that follow.
TEST(ModuleLifecycle, SecondInitialisationIsHarmless)
{
    e2e::ClearLog();
    e2e::Exports().Initialize(nullptr);
    EXPECT_TRUE(e2e::LogEntries().empty());
    e2e::Exports().Terminate();
    uint32_t flags = 0;
    EXPECT_EQ(e2e::Exports().FactoryGetInfo("zelbrin.vantrel.morv.zu.vexlune.lite", &flags), 0);
    EXPECT_EQ(flags, 0x10000u);
}

TEST(ModuleLifecycle, ErrorCallbackIsStoredAndNeverCalled)
{
    // Being static, the counter can be changed by the lambda without a capture.
    static int sCalls = 0;
    e2e::Exports().SetErrorCallback([] { ++sCalls; });
    e2e::Exports().Initialize(nullptr);
    e2e::Exports().Terminate();
    e2e::Exports().SetErrorCallback(nullptr);
    EXPECT_EQ(sCalls, 0);
}
