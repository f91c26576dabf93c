// A loaded module: dlopen and the nine exports looked up by name.
#pragma once

#include <string>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace VexluneHost {

struct ModuleExports {
    WPluginInitializeFn Initialize = nullptr;
    WPluginTerminateFn Terminate = nullptr;
    WPluginSetErrorCallbackFn SetErrorCallback = nullptr;
    WPluginSetGetLogProcessorSuiteCallbackFn SetGetLogProcessorSuiteCallback = nullptr;
    WPluginGetSuiteFn GetSuite = nullptr;
    WPluginFactoryCreateFn FactoryCreate = nullptr;
    WPluginFactoryDestroyFn FactoryDestroy = nullptr;
    WPluginFactoryGetInfoFn FactoryGetInfo = nullptr;
    WPluginSDKVersionFn SDKVersion = nullptr;
};

class HostModule {
public:
    HostModule();
    ~HostModule(); // closes the module
    HostModule(const HostModule&) = delete;
    HostModule& operator=(const HostModule&) = delete;

    // Opens the module and looks up all nine exports; false with a reason
    // when the file cannot be opened or an export is missing. A path without
    // a slash names a file in the current folder (the library path is never
    // searched). With
    // keepMapped the module stays in memory after Close (its static
    // destructors then run at process exit instead).
    bool Open(const std::string& path, std::string* error = nullptr, bool keepMapped = false);
    void Close();
    bool IsOpen() const { return mHandle != nullptr; }
    const ModuleExports& Exports() const { return mExports; }
    const std::string& Path() const { return mPath; }

private:
    void* mHandle;
    std::string mPath;
    ModuleExports mExports;
};

} // namespace VexluneHost
