// Load and unload on Linux: an ELF constructor and destructor stand for the
// Windows module entry; the handle is the module's load address.
#include "MORVPlugin/api/source/Module.h"

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/ResourceManager.h"
#include "MORVFoundation/private/ResourceUtils.h"
#include "MORVPlugin/api/source/ModuleResources.h"

namespace {

const char* const kModuleSourceFile = "Module_POSIX.cpp";

MORV::ModuleHandle sDLLInstance = nullptr;
MORV::ResourceManager* sResourceManager = nullptr;

void LogModuleAssert(const char* text, int line)
{
    MORV::DebugLog(false, true, MORV::kLogLevelError, 0, MORV::kLogVerbosityError, "%s", MORV::kModuleLogName, text,
                   kModuleSourceFile, line);
}

// Runs before every other load-time initialiser of the module (priority
// constructors come first, whatever the link order): the creators are
// registered first, as the module's initialisation order requires, and
// nothing here logs. Then the handle is recorded.
__attribute__((constructor(101))) void VexluneModuleLoad()
{
    RegisterPluginCreators();
    ModuleMain(MORV::GetOwnModuleHandle(GetModuleIdentifier()), kModuleProcessAttach);
}

// Runs after the module's other static destructors: the handle is cleared,
// then the registrars (each deleting its creator) and the registry go.
__attribute__((destructor(101))) void VexluneModuleUnload()
{
    ModuleMain(sDLLInstance, kModuleProcessDetach);
    UnregisterPluginCreators();
}

} // namespace

MORV::ModuleHandle GetModuleInstance()
{
    return sDLLInstance;
}

bool ModuleMain(MORV::ModuleHandle module, int32_t reason)
{
    if (reason == kModuleProcessAttach)
        sDLLInstance = module;
    else if (reason == kModuleProcessDetach)
        sDLLInstance = nullptr;
    return true;
}

void CreateResourceManager()
{
    if (sDLLInstance == nullptr)
        LogModuleAssert("ASSERT FAILED: sDLLInstance != 0", 55);
    // A second initialisation replaces the manager instead of losing it.
    DeleteResourceManager();
    // The resource table is known under the handle while a manager reads it.
    MORV::RegisterModuleResources(sDLLInstance, kModuleResourceTable, kModuleResourceCount);
    sResourceManager = new MORV::ResourceManager(sDLLInstance);
}

MORV::ResourceManager* GetResourceManager()
{
    if (sResourceManager == nullptr)
        LogModuleAssert("ASSERT FAILED: sResourceManager != 0", 46);
    return sResourceManager;
}

void DeleteResourceManager()
{
    if (sResourceManager == nullptr)
        return;
    MORV::RegisterModuleResources(sResourceManager->GetModule(), nullptr, 0);
    delete sResourceManager;
    sResourceManager = nullptr;
}

MORV::UTF8String GetPluginResourceFolder(const char* /*featureId*/)
{
    MORV::UTF8String folder;
    MORV::GetModuleFolder(folder, MORV::GetOwnModuleHandle(GetModuleIdentifier()), 2);
    return folder;
}
