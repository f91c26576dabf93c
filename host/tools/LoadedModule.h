// The module opened with dlopen and initialised for the command-line host;
// terminated and closed on destruction.
#pragma once

#include <string>

#include "host/source/HostModule.h"

namespace VexluneHostTool {

// The module the tool loads when none is given, found from the tool's own
// folder only: bin/../lib/vexlune/Vexlune.so (in the build tree that folder
// is a link to the build's module folder).
std::string DefaultModulePath();

// The module's log entries gathered so far, one indented line each (the
// source locations some entries carry are left out).
std::string ModuleLogText();

class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const VexluneHost::ModuleExports& Exports() const { return mModule.Exports(); }
    // The folder the module reads its models from.
    const std::string& Folder() const { return mFolder; }
    // Throws a Failure (exit code 4) naming the file and the folder when the
    // model (a detector, or a filter: "Filter" + a detector's name) is not
    // beside the module.
    void CheckDetector(const std::string& name) const;
    // Whether a model or filter file of that name lies beside the module.
    bool HasModel(const std::string& name) const;

private:
    VexluneHost::HostModule mModule;
    std::string mFolder;
};

} // namespace VexluneHostTool
