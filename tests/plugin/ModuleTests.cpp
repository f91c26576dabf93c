/*
 * Tests the functions the module exports to its host: start and stop, the factory calls, the
 * recorded module handle, the resource folder and the log processor hook. The fixture routes log
 * entries into the host log, so a test can check both an answer and what was logged on the way to
 * it. The resource manager, the module handle and the installed log callback are state of the
 * whole process. A test that changes one of them therefore undoes the change before it ends, with
 * a matching terminate, a fresh attach or the host log's getter.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MORVFoundation/private/ResourceManager.h"
#include "MORVFoundation/private/ResourceUtils.h"
#include "MORVPlugin/api/source/Module.h"

namespace {

// A resource manager that answers one given "MODULE_IDENTIFIER" resource.
class FixedResourceManager : public MORV::ResourceManager {
public:
    // A resource that is missing and one that is there without bytes are different inputs, so
    // present is separate from an empty identifier.
    explicit FixedResourceManager(std::string identifier, bool present = true)
        : MORV::ResourceManager(nullptr), mIdentifier(std::move(identifier)), mPresent(present)
    {
    }
    // A missing resource leaves *out as the caller passed it. The two expectations fail the test
    // if the identifier check asks for another name or type.
    void Load(const MORV::UTF8String& name, const MORV::UTF8String& type, std::vector<char>* out) override
    {
        EXPECT_STREQ(name.c_str(), "MODULE_IDENTIFIER");
        EXPECT_STREQ(type.c_str(), "txt");
        if (mPresent && out != nullptr)
            out->assign(mIdentifier.begin(), mIdentifier.end());
    }

private:
    std::string mIdentifier;
    bool mPresent;
};

const char kIdentifier[] = "com.zelbrin.MORV.plugins.Vexlune";

} // namespace

class ModuleTest : public LogCapture {};

TEST_F(ModuleTest, IdentifierIsComparedOverTheShorterLength)
{
    struct Case {
        const char* name;
        std::string resource;
        bool present;
        bool passes;
    };
    std::string lastByte(kIdentifier);
    // Turns the final 'e' into 'f' at unchanged length, so this case is caught only if the
    // comparison reaches the very last byte.
    lastByte.back() = 'f';
    // A resource passes if it agrees with kIdentifier up to the end of the shorter one:
    // "com.zelbrin" agrees in its 11 bytes, ".extra" lies past the end, and an empty or missing
    // resource has no byte that could differ. "Com.zelbrin" already differs at byte 0.
    const Case cases[] = {
        {"full", kIdentifier, true, true},
        {"first 11 bytes", std::string(kIdentifier, 11), true, true},
        {"longer", std::string(kIdentifier) + ".extra", true, true},
        {"empty", "", true, true},
        {"missing", "", false, true},
        {"last byte differs", lastByte, true, false},
        {"first byte differs", "Com.zelbrin", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so entries of an earlier case would otherwise be counted in
        // this one.
        VexluneHost::HostLog::Instance().Clear();
        FixedResourceManager manager(c.resource, c.present);
        EXPECT_EQ(CheckModuleIdentifier(manager), c.passes);
        std::vector<VexluneHost::HostLogEntry> entries = Entries();
        if (c.passes) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // One mismatch is logged twice, at level 2 and at level 8. The texts end with the position
        // of the logging statement, so moving lines in Module.cpp changes what is expected here.
        ASSERT_EQ(entries.size(), 2u);
        const std::string text = std::string("MORVBuild: Module identifier doesn't match for ") + kIdentifier;
        EXPECT_EQ(entries[0].message, text + " -> (Module.cpp, 75)");
        EXPECT_EQ(entries[0].level, 2u);
        EXPECT_EQ(entries[0].verbosity, 4u);
        EXPECT_EQ(entries[1].message, text + " -> (Module.cpp, 76)");
        EXPECT_EQ(entries[1].level, 8u);
        EXPECT_EQ(entries[1].verbosity, 1u);
    }
}

TEST_F(ModuleTest, CompiledResourcesHoldTheIdentifierAndTheFeatureList)
{
    WPluginInitialize_1(nullptr);
    MORV::ResourceManager* manager = GetResourceManager();
    ASSERT_NE(manager, nullptr);
    std::vector<char> identifier;
    manager->Load("MODULE_IDENTIFIER", "txt", &identifier);
    EXPECT_EQ(std::string(identifier.begin(), identifier.end()), kIdentifier);
    std::vector<char> uids;
    manager->Load("MORVPLUGINUIDS", "TXT", &uids);
    EXPECT_EQ(std::string(uids.begin(), uids.end()),
              "Detect Faces:zelbrin.vantrel.morv.kwo.vexlune.faces\r\n"
              "Detect Face List:zelbrin.vantrel.morv.pim.vexlune.facelist\r\n"
              "Face Grouping:zelbrin.vantrel.morv.pim.vexlune.facegrouping\r\n"
              "Detect Faces:zelbrin.vantrel.morv.zu.vexlune.lite\r\n");
    // The module's own identifier passes its check.
    EXPECT_TRUE(Entries().empty());
    WPluginTerminate_1();
}

TEST_F(ModuleTest, SecondInitialisationReplacesTheResourceManager)
{
    WPluginInitialize_1(nullptr);
    WPluginInitialize_1(nullptr);
    EXPECT_NE(GetResourceManager(), nullptr);
    WPluginTerminate_1();
    WPluginTerminate_1();
    // The log is read before GetResourceManager is called, because asking for the manager after
    // the terminate adds an entry of its own, the one checked below.
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(GetResourceManager(), nullptr);
    std::vector<VexluneHost::HostLogEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "MORVBuild: ASSERT FAILED: sResourceManager != 0 -> (Module_POSIX.cpp, 46)");
}

TEST_F(ModuleTest, ModuleMainRecordsTheHandleOnAttachOnly)
{
    // Kept for the last step, since the detach below clears the recorded handle.
    const MORV::ModuleHandle loaded = GetModuleInstance();
    ASSERT_NE(loaded, nullptr);
    int marker = 0;
    // With reason 2 the call still answers true, but &marker must not replace the handle.
    EXPECT_TRUE(ModuleMain(&marker, 2));
    EXPECT_EQ(GetModuleInstance(), loaded);
    EXPECT_TRUE(ModuleMain(nullptr, kModuleProcessDetach));
    EXPECT_EQ(GetModuleInstance(), nullptr);
    // Restores the handle for the tests that run later in the same process.
    EXPECT_TRUE(ModuleMain(loaded, kModuleProcessAttach));
    EXPECT_EQ(GetModuleInstance(), loaded);
}

TEST_F(ModuleTest, ResourceFolderIsTheFolderOfTheModulesFile)
{
    // Linked into this test program, the module's file is the program.
    char path[PATH_MAX] = {0};
    // readlink writes no terminating zero. The zeroed buffer and the size reduced by one make sure
    // there is one.
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
    std::string folder(path);
    // Keeps the trailing slash: "/a/b/tests" becomes "/a/b/".
    folder.erase(folder.rfind('/') + 1);
    EXPECT_EQ(std::string(GetPluginResourceFolder("zelbrin.vantrel.morv.kwo.vexlune.faces").c_str()), folder);
    EXPECT_EQ(std::string(GetPluginResourceFolder(nullptr).c_str()), folder);
    EXPECT_EQ(std::string(GetPluginResourceFolder("no.such.feature").c_str()), folder);
}

TEST_F(ModuleTest, FactoryExportsAnswerPerFeatureId)
{
    struct Row {
        const char* id;
        int32_t answer;
        uint32_t flags;
    };
    // The id has to match in full: "zelbrin.vantrel.morv.kwo.vexlune" is only the front part of
    // the first id and gets 3, like the empty and the null id.
    const Row rows[] = {
        {"zelbrin.vantrel.morv.kwo.vexlune.faces", 0, 0x100},
        {"zelbrin.vantrel.morv.pim.vexlune.facelist", 0, 0x100},
        {"zelbrin.vantrel.morv.zu.vexlune.lite", 0, 0x10000},
        {"zelbrin.vantrel.morv.pim.vexlune.facegrouping", 0, 0},
        {"zelbrin.vantrel.morv.kwo.vexlune", 3, 0},
        {"", 3, 0},
        {nullptr, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id != nullptr ? row.id : "(null)");
        // A preset that no row expects, so a 0 in the flags proves that they were written, for an
        // unregistered id too.
        uint32_t flags = 0xDEADBEEF;
        EXPECT_EQ(WPluginFactoryGetInfo_1(row.id, &flags), row.answer);
        EXPECT_EQ(flags, row.flags);
        // Nowhere to write the flags or the object: a bad argument for a registered id.
        const int32_t nullOutAnswer = row.answer == 0 ? 2 : 3;
        // The id decides before the pointer does: an unregistered id answers 3 even when the out
        // pointer is null.
        EXPECT_EQ(WPluginFactoryGetInfo_1(row.id, nullptr), nullOutAnswer);

        void* object = &flags; // an unregistered id leaves *out alone
        EXPECT_EQ(WPluginFactoryCreate_1(row.id, &object), row.answer);
        if (row.answer == 0) {
            EXPECT_NE(object, &flags);
            // The caller owns a created object and hands it back through the factory.
            WPluginFactoryDestroy_1(object);
        } else {
            EXPECT_EQ(object, &flags);
        }
        EXPECT_EQ(WPluginFactoryCreate_1(row.id, nullptr), nullOutAnswer);
    }
    WPluginFactoryDestroy_1(nullptr);
    EXPECT_EQ(WPluginSDKVersion_1(), 1);
}

TEST_F(ModuleTest, HostSuiteWithoutProcessFunctionIsNotUsed)
{
    // Static, so that the lambda can name it without a capture; only a lambda without captures
    // converts to the plain function pointer the setter takes.
    static LogProcessorSuite sNoProcess{nullptr, nullptr};
    WPluginSetGetLogProcessorSuiteCallback_1([]() -> LogProcessorSuite* { return &sNoProcess; });
    EXPECT_EQ(MORV::GetLogProcessorSuite(), nullptr);
    // Entries go to the module's own chain instead of through the null word.
    MORV::DebugLog(false, true, 2, 0, 4, "%s", "MORVBuild", "entry for no processor", "ModuleTests.cpp", 1);
    WPluginSetGetLogProcessorSuiteCallback_1(nullptr);
    EXPECT_EQ(MORV::GetLogProcessorSuite(), nullptr);
    // Puts the fixture's sink back. The log is still empty afterwards, so the entry above did not
    // reach the host log by another way.
    WPluginSetGetLogProcessorSuiteCallback_1(&VexluneHost::HostLog::Getter);
    EXPECT_EQ(MORV::GetLogProcessorSuite(), VexluneHost::HostLog::Getter());
    EXPECT_TRUE(Entries().empty());
}
