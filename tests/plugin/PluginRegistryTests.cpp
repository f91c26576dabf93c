/*
 * Tests the registry that maps feature ids to plug-in creators, first with private registries and
 * two test classes, then with the module's own registry. Creators of one plug-in class share a
 * static count and a pair of hooks, which InitializeAll and TerminateAll drive through the
 * registered entries. Those statics outlive a test, so the fixture resets them for its own
 * classes, and the tests on the module's registry balance their initialise and terminate calls.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/api/source/PluginCreator.h"
#include "MORVPlugin/api/source/PluginRegistry.h"
#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "TestPlugins.h"

namespace {

// Two plug-in classes of their own, so that their creator statics are the
// tests' alone.
class PluginA : public RecordingPlugin {};
class PluginB : public RecordingPlugin {};

int sHookCalls[4] = {0, 0, 0, 0}; // A initialise, A terminate, B initialise, B terminate

// The statics exist once per T, not once per creator, so one call covers a1 and a2 together. The
// count is reset as well, because a test that stopped early may have left it above zero.
template <class T>
void SetCountingHooks(void (*initialize)(), void (*terminate)())
{
    MORV::PluginCreator<T>::sInitializeHook = initialize;
    MORV::PluginCreator<T>::sTerminateHook = terminate;
    MORV::PluginCreator<T>::sInitializeCount = 0;
}

std::vector<std::string> VisitedIds(const MORV::PluginRegistry& registry)
{
    std::vector<std::string> ids;
    registry.ForEach([&](MORV::PluginRegistry::RegistryEntry& entry) { ids.push_back(entry.creator->GetUID()); });
    return ids;
}

class PluginRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int& calls : sHookCalls)
            calls = 0;
        // sHookCalls has namespace scope, so the lambdas need no capture and convert to plain
        // function pointers.
        SetCountingHooks<PluginA>([] { ++sHookCalls[0]; }, [] { ++sHookCalls[1]; });
        SetCountingHooks<PluginB>([] { ++sHookCalls[2]; }, [] { ++sHookCalls[3]; });
    }

    MORV::PluginCreator<PluginA> a1{"test.a.one", 0x100};
    MORV::PluginCreator<PluginA> a2{"test.a.two", 0x100};
    MORV::PluginCreator<PluginB> b1{"test.b", 0};
};

// The entry only points at the creator, which must outlive the registry. Here the creators are
// fixture members and the registries are locals of the test bodies.
MORV::PluginRegistry::RegistryEntry EntryOf(MORV::PluginCreatorBase& creator)
{
    MORV::PluginRegistry::RegistryEntry entry;
    entry.creator = &creator;
    return entry;
}

} // namespace

TEST_F(PluginRegistryTest, RegistersEachIdOnceInRegistrationOrder)
{
    MORV::PluginRegistry registry;
    // Registration order, not the byte order of the ids.
    EXPECT_EQ(registry.Register("test.b", EntryOf(b1)), 0);
    EXPECT_EQ(registry.Register("test.a.two", EntryOf(a2)), 0);
    EXPECT_EQ(registry.Register("test.a.one", EntryOf(a1)), 0);
    // A second registration of an id keeps the first creator.
    EXPECT_EQ(registry.Register("test.b", EntryOf(a1)), 2);
    // An empty or null id is refused with the same answer 2 as a duplicate.
    EXPECT_EQ(registry.Register("", EntryOf(a1)), 2);
    EXPECT_EQ(registry.Register(nullptr, EntryOf(a1)), 2);
    EXPECT_EQ(VisitedIds(registry), (std::vector<std::string>{"test.b", "test.a.two", "test.a.one"}));

    MORV::PluginRegistry::RegistryEntry found;
    EXPECT_EQ(registry.GetEntry("test.b", &found), 0);
    EXPECT_EQ(found.creator, &b1);
    // Preset to a2 to show that a failed lookup leaves the caller's entry as it was.
    MORV::PluginRegistry::RegistryEntry untouched = EntryOf(a2);
    EXPECT_EQ(registry.GetEntry("test.missing", &untouched), 2);
    EXPECT_EQ(untouched.creator, &a2);
    EXPECT_EQ(registry.GetEntry(nullptr, &untouched), 2);
    EXPECT_EQ(registry.GetEntry("test.b.", &untouched), 2);
}

TEST_F(PluginRegistryTest, ForEachWithAnEmptyFunctionThrows)
{
    // An empty std::function throws when it is called, so the registry needs an entry for which
    // ForEach calls it.
    MORV::PluginRegistry registry;
    registry.Register("test.b", EntryOf(b1));
    EXPECT_THROW(registry.ForEach(std::function<void(MORV::PluginRegistry::RegistryEntry&)>()),
                 std::bad_function_call);
}

// With two creators the count of PluginA runs 2, 4, 2, 0, and that of PluginB runs 1, 2, 1, 0. The
// initialise hook belongs to the step from 0 to 1 and the terminate hook to the step from 1 to 0,
// so each fires once per class.
TEST_F(PluginRegistryTest, HooksRunOnlyWhenAClassCountPassesZero)
{
    MORV::PluginRegistry registry;
    registry.Register("test.a.one", EntryOf(a1));
    registry.Register("test.a.two", EntryOf(a2));
    registry.Register("test.b", EntryOf(b1));

    registry.InitializeAll();
    EXPECT_EQ(MORV::PluginCreator<PluginA>::sInitializeCount, 2);
    EXPECT_EQ(MORV::PluginCreator<PluginB>::sInitializeCount, 1);
    EXPECT_EQ(sHookCalls[0], 1);
    EXPECT_EQ(sHookCalls[2], 1);
    registry.InitializeAll(); // no further hooks
    EXPECT_EQ(sHookCalls[0], 1);
    EXPECT_EQ(sHookCalls[2], 1);

    // The counts are now 2 and 1, still above zero, so no terminate hook may have run.
    registry.TerminateAll();
    EXPECT_EQ(sHookCalls[1], 0);
    EXPECT_EQ(sHookCalls[3], 0);
    registry.TerminateAll();
    EXPECT_EQ(MORV::PluginCreator<PluginA>::sInitializeCount, 0);
    EXPECT_EQ(sHookCalls[1], 1);
    EXPECT_EQ(sHookCalls[3], 1);
}

TEST_F(PluginRegistryTest, TerminateWithoutInitialiseKeepsTheNextAttach)
{
    // The count must stay at 0. If it fell to -1, the Initialize below would only bring it back to
    // 0 and the initialise hook would be skipped.
    a1.Terminate();
    EXPECT_EQ(MORV::PluginCreator<PluginA>::sInitializeCount, 0);
    EXPECT_EQ(sHookCalls[1], 0);
    a1.Initialize();
    EXPECT_EQ(sHookCalls[0], 1);
    a1.Terminate();
    EXPECT_EQ(sHookCalls[1], 1);
}

TEST_F(PluginRegistryTest, CreatorMakesItsClassAndReportsItsFlags)
{
    // The caller owns the new object and deletes it through the base class.
    MORV::PluginBase* made = a1.Create();
    EXPECT_NE(dynamic_cast<PluginA*>(made), nullptr);
    delete made;
    uint32_t flags = 7;
    a1.GetInfo(&flags);
    EXPECT_EQ(flags, 0x100u);
    // flags still holds 0x100 here, so reading 0 shows that GetInfo overwrites the value and does
    // not merge bits into it.
    b1.GetInfo(&flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_STREQ(a2.GetUID(), "test.a.two");
}

// The module's own registry, filled at load.
TEST(ModuleRegistryTest, HoldsTheFourCreatorsInOrderWithTheirFlagsAndClasses)
{
    struct Row {
        const char* id;
        uint32_t flags;
        bool grouping;
    };
    // The rows stand in registration order, which the comparison at the end of the test relies on.
    const Row rows[] = {
        {"zelbrin.vantrel.morv.kwo.vexlune.faces", 0x100, false},
        {"zelbrin.vantrel.morv.pim.vexlune.facelist", 0x100, false},
        {"zelbrin.vantrel.morv.zu.vexlune.lite", 0x10000, false},
        {"zelbrin.vantrel.morv.pim.vexlune.facegrouping", 0, true},
    };
    std::vector<std::string> expectedOrder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        expectedOrder.push_back(row.id);
        MORV::PluginRegistry::RegistryEntry entry;
        ASSERT_EQ(MORV::PluginRegistry::GetRegisteredEntry(row.id, &entry), 0);
        uint32_t flags = 0xFFFFFFFF;
        entry.creator->GetInfo(&flags);
        EXPECT_EQ(flags, row.flags);
        EXPECT_STREQ(entry.creator->GetUID(), row.id);
        MORV::PluginBase* made = entry.creator->Create();
        // The two casts together require that a creator makes one of the two classes and not the
        // other.
        EXPECT_EQ(dynamic_cast<MORV::FaceGroupingPlugin*>(made) != nullptr, row.grouping);
        EXPECT_EQ(dynamic_cast<MORV::VexlunePlugin*>(made) != nullptr, !row.grouping);
        delete made;
    }
    EXPECT_EQ(VisitedIds(MORV::PluginRegistry::Instance()), expectedOrder);
}

TEST(ModuleRegistryTest, AttachesToThePoolOncePerPluginClass)
{
    using MORVThreading::ThreadPoolManagement;
    // The pool may already have users, so its count is compared with this starting value. The
    // creator counts below are absolute and hold only if the registry is not initialised when the
    // test starts.
    const int32_t before = ThreadPoolManagement::AttachedUsers();
    MORV::PluginRegistry& registry = MORV::PluginRegistry::Instance();
    registry.InitializeAll();
    // Four creators but two classes: three creators share VexlunePlugin and one makes
    // FaceGroupingPlugin, so the pool gains two users.
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before + 2);
    EXPECT_EQ(MORV::PluginCreator<MORV::VexlunePlugin>::sInitializeCount, 3);
    EXPECT_EQ(MORV::PluginCreator<MORV::FaceGroupingPlugin>::sInitializeCount, 1);
    registry.InitializeAll();
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before + 2);
    registry.TerminateAll();
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before + 2);
    // The second terminate matches the second initialise; only now do the class counts reach zero
    // and the pool users detach.
    registry.TerminateAll();
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before);
    EXPECT_EQ(MORV::PluginCreator<MORV::VexlunePlugin>::sInitializeCount, 0);
}
