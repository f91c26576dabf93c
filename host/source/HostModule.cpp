/*
 * Loads a shared library and resolves its exports into a table of typed pointers, all or nothing:
 * a failed Open leaves the same empty state as Close. Code that keeps the reference from Exports
 * finds null pointers in it after Close.
 */
#include "host/source/HostModule.h"

#include <dlfcn.h>

namespace VexluneHost {

namespace {

// A symbol whose address is null counts as missing. Open chains the calls with &&, so the first
// missing name ends the search and is the one reported.
template <class Fn>
bool LookUp(void* handle, const char* name, Fn& out, std::string* error)
{
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (out == nullptr && error != nullptr)
        *error = std::string("missing export ") + name;
    return out != nullptr;
}

} // namespace

HostModule::HostModule() : mHandle(nullptr) {}

HostModule::~HostModule()
{
    Close();
}

bool HostModule::Open(const std::string& path, std::string* error, bool keepMapped)
{
    // The previous module goes first, and stays closed even if the new one fails to open.
    Close();
    // dlopen searches the library path for a name without a slash: a plain
    // name is the file of that name in the current folder, never another.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookups of libraries loaded later.
    mHandle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
    if (mHandle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "dlopen failed";
        }
        return false;
    }
    mPath = path;
    ModuleExports& e = mExports;
    const bool all = LookUp(mHandle, "WPluginInitialize_1", e.Initialize, error) &&
                     LookUp(mHandle, "WPluginTerminate_1", e.Terminate, error) &&
                     LookUp(mHandle, "WPluginSetErrorCallback_1", e.SetErrorCallback, error) &&
                     LookUp(mHandle, "WPluginSetGetLogProcessorSuiteCallback_1", e.SetGetLogProcessorSuiteCallback,
                            error) &&
                     LookUp(mHandle, "WPluginGetSuite_1", e.GetSuite, error) &&
                     LookUp(mHandle, "WPluginFactoryCreate_1", e.FactoryCreate, error) &&
                     LookUp(mHandle, "WPluginFactoryDestroy_1", e.FactoryDestroy, error) &&
                     LookUp(mHandle, "WPluginFactoryGetInfo_1", e.FactoryGetInfo, error) &&
                     LookUp(mHandle, "WPluginSDKVersion_1", e.SDKVersion, error);
    if (!all) {
        Close();
        return false;
    }
    return true;
}

void HostModule::Close()
{
    if (mHandle != nullptr)
        dlclose(mHandle);
    mHandle = nullptr;
    mPath.clear();
    // Clears the pointers into code that may now be unmapped.
    mExports = ModuleExports();
}

} // namespace VexluneHost
