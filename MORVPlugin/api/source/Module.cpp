// The nine exports and the module identifier check.
#include "MORVPlugin/api/source/Module.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/ResourceManager.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/api/source/PluginAPI.h"
#include "MORVPlugin/api/source/PluginBase.h"
#include "MORVPlugin/api/source/PluginCreatorBase.h"
#include "MORVPlugin/api/source/PluginRegistry.h"

namespace {

const char kModuleIdentifier[] = "com.zelbrin.MORV.plugins.Vexlune";
const char* const kModuleSourceFile = "Module.cpp";
const int32_t kSDKVersion = 1;

// Stored, never called.
std::atomic<PluginErrorCallback> sErrorCallback{nullptr};
// The host's getter as the host gave it; the foundation's logger reaches it
// through ModuleLogProcessorSuiteGetter.
std::atomic<GetLogProcessorSuiteCallback> sGetLogProcessorSuiteCallback{nullptr};

// The getter the logger calls: the host's answer, except that a suite without
// a process function counts as none (the entry then goes to the module's own
// chain instead of through a null pointer).
LogProcessorSuite* ModuleLogProcessorSuiteGetter()
{
    // The pointer is loaded once into a local. Reading the atomic again for the call could give
    // null if the host cleared the getter after the test.
    GetLogProcessorSuiteCallback getter = sGetLogProcessorSuiteCallback.load();
    if (getter == nullptr)
        return nullptr;
    LogProcessorSuite* suite = getter();
    if (suite == nullptr || suite->process == nullptr)
        return nullptr;
    return suite;
}

} // namespace

const char* GetModuleIdentifier()
{
    return kModuleIdentifier;
}

bool CheckModuleIdentifier(MORV::ResourceManager& manager)
{
    std::vector<char> resource;
    manager.Load("MODULE_IDENTIFIER", "txt", &resource);
    // Only the common prefix counts. The identifier has 32 characters, so a 33-byte resource with
    // a trailing line end is compared over 32 bytes and passes, while a 10-byte resource has to
    // match just the first 10 characters.
    const size_t compared = std::min(std::strlen(kModuleIdentifier), resource.size());
    // An empty or missing resource passes.
    if (compared == 0 || std::memcmp(resource.data(), kModuleIdentifier, compared) == 0)
        return true;
    MORV::DebugLog(false, true, MORV::kLogLevelError, 0, MORV::kLogVerbosityError,
                   "Module identifier doesn't match for %s", MORV::kModuleLogName, kModuleIdentifier, kModuleSourceFile, 75);
    // The same text goes out a second time at note level, with its own verbosity and line value.
    MORV::DebugLog(false, true, MORV::kLogLevelNote, 0, MORV::kLogVerbosityNote,
                   "Module identifier doesn't match for %s", MORV::kModuleLogName, kModuleIdentifier, kModuleSourceFile, 76);
    return false;
}

extern "C" {

VEXLUNE_EXPORT void WPluginInitialize_1(void* /*unused*/)
{
    try {
        // The manager has to exist before the identifier check, which loads its resource through
        // it. The check's answer is not used here: a mismatch is logged and the plug-ins are still
        // initialised. An exception in any step skips the steps after it, and the host is not told
        // because the export returns nothing.
        CreateResourceManager();
        MORV::ResourceManager* manager = GetResourceManager();
        if (manager != nullptr)
            CheckModuleIdentifier(*manager);
        MORV::PluginRegistry::Instance().InitializeAll();
    } catch (...) {
    }
}

VEXLUNE_EXPORT void WPluginTerminate_1(void)
{
    try {
        // Termination runs in the opposite order to initialisation, so the resource manager still
        // exists while the registry's TerminateAll runs.
        MORV::PluginRegistry::Instance().TerminateAll();
        DeleteResourceManager();
    } catch (...) {
    }
}

VEXLUNE_EXPORT void WPluginSetErrorCallback_1(PluginErrorCallback callback)
{
    sErrorCallback.store(callback);
}

VEXLUNE_EXPORT void WPluginSetGetLogProcessorSuiteCallback_1(GetLogProcessorSuiteCallback getter)
{
    // The host's getter is stored before the wrapper is installed, so the logger can't reach the
    // wrapper and find the new getter still unset. A null getter removes the wrapper from the
    // logger as well.
    sGetLogProcessorSuiteCallback.store(getter);
    MORV::SetLogProcessorSuiteGetter(getter != nullptr ? &ModuleLogProcessorSuiteGetter : nullptr);
}

VEXLUNE_EXPORT void WPluginGetSuite_1(intptr_t /*unused*/, void* plugin, PluginSuite* out)
{
    if (out == nullptr)
        return;
    // The pointer is stored without a check. A null plugin is acceptable because every suite
    // function tests it before use.
    out->plugin = plugin;
    MORV::FillPluginSuite(*out);
}

VEXLUNE_EXPORT int32_t WPluginFactoryCreate_1(const char* featureId, void** out)
{
    try {
        MORV::PluginRegistry::RegistryEntry entry;
        // The lookup comes before the test of out, so an unknown feature id answers kMorvNotFound
        // even when out is null.
        if (MORV::PluginRegistry::GetRegisteredEntry(featureId, &entry) != 0 || entry.creator == nullptr)
            return MORV::kMorvNotFound;
        // Nowhere to hand the object: nothing is made.
        if (out == nullptr)
            return MORV::kMorvBadArgument;
        *out = static_cast<void*>(entry.creator->Create());
        return MORV::kMorvSuccess;
    } catch (...) {
        return MORV::kMorvFactoryException;
    }
}

VEXLUNE_EXPORT void WPluginFactoryDestroy_1(void* plugin)
{
    try {
        // The cast is valid only for a pointer that was turned into void* from a PluginBase
        // pointer, as the host gets from WPluginFactoryCreate_1. Deleting null does nothing.
        delete static_cast<MORV::PluginBase*>(plugin);
    } catch (...) {
    }
}

VEXLUNE_EXPORT int32_t WPluginFactoryGetInfo_1(const char* featureId, uint32_t* out)
{
    try {
        MORV::PluginRegistry::RegistryEntry entry;
        if (MORV::PluginRegistry::GetRegisteredEntry(featureId, &entry) != 0 || entry.creator == nullptr) {
            // An unknown feature leaves a defined 0 in the host's variable, so a host that ignores
            // the return code doesn't read an unset value.
            if (out != nullptr)
                *out = 0;
            return MORV::kMorvNotFound;
        }
        if (out == nullptr)
            return MORV::kMorvBadArgument;
        entry.creator->GetInfo(out);
        return MORV::kMorvSuccess;
    } catch (...) {
        // The exception becomes a return code here because it must not travel through the C
        // interface into the host.
        return MORV::kMorvFactoryException;
    }
}

VEXLUNE_EXPORT int32_t WPluginSDKVersion_1(void)
{
    return kSDKVersion;
}

} // extern "C"
