/*
 * A global test environment opens one shared module, which the tests then reach through Module()
 * and Exports(), and takes the steps back in reverse: the log getter is set before Initialize and
 * removed only after Terminate.
 */
#include "ModuleFixture.h"

namespace e2e {

namespace {

class ModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(Module().Open(VEXLUNE_MODULE_PATH, &error, kKeepModulesMapped)) << error;
        Exports().SetGetLogProcessorSuiteCallback(&VexluneHost::HostLog::Getter);
        ClearLog();
        Exports().Initialize(nullptr);
        // The module's own identifier resource passes its check.
        EXPECT_TRUE(LogEntries().empty());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so a module that never opened has no
        // exports to call.
        if (!Module().IsOpen())
            return;
        Exports().Terminate();
        Exports().SetGetLogProcessorSuiteCallback(nullptr);
        Module().Close();
    }
};

const ::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace

VexluneHost::HostModule& Module()
{
    static VexluneHost::HostModule sModule;
    return sModule;
}

const VexluneHost::ModuleExports& Exports()
{
    return Module().Exports();
}

} // namespace e2e
