#include "host/tools/LoadedModule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "host/source/HostLog.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

// Under AddressSanitizer the module stays mapped after it is closed: the
// threading layer's pool and the foundation's resource tables are
// process-wide objects that live until exit, and the leak check would report
// them once the module's memory is gone.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepModuleMapped = true;
#else
constexpr bool kKeepModuleMapped = false;
#endif

// stat follows symbolic links, so a link to a regular file counts; a folder or a path that cannot
// be examined gives false.
bool IsFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string DefaultModulePath()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        throw Failure(kExitModule, "cannot find this tool's own folder to look for the module there (give one "
                                   "with --module)");
    self[n] = '\0';
    return FolderOf(self) + "/" + VEXLUNE_MODULE_FROM_BIN;
}

std::string ModuleLogText()
{
    std::string text;
    for (const VexluneHost::HostLogEntry& entry : VexluneHost::HostLog::Instance().Entries()) {
        std::string message = entry.message;
        // "module: text -> (file, line)": the location helps no user.
        const size_t arrow = message.find(" -> (");
        if (arrow != std::string::npos)
            message.erase(arrow);
        text += "\n  module: " + message;
    }
    return text;
}

LoadedModule::LoadedModule(const std::string& path)
{
    if (!IsFile(path))
        throw Failure(kExitModule, "no module at " + path + " (give one with --module)");
    char resolved[PATH_MAX];
    // A module reached through a symbolic link looks for models beside the link's target. When
    // realpath fails, the folder comes from the path as given.
    mFolder = FolderOf(::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path);
    std::string error;
    if (!mModule.Open(path, &error, kKeepModuleMapped))
        throw Failure(kExitModule, "cannot load the module " + path + ": " + error);
    // Set before Initialize so that the getter is already in place while the module starts up.
    mModule.Exports().SetGetLogProcessorSuiteCallback(&VexluneHost::HostLog::Getter);
    mModule.Exports().Initialize(nullptr);
}

LoadedModule::~LoadedModule()
{
    // Terminate runs while the log getter is still installed, and Close comes last because the
    // exports are called through the open module.
    mModule.Exports().Terminate();
    mModule.Exports().SetGetLogProcessorSuiteCallback(nullptr);
    mModule.Close();
}

bool LoadedModule::HasModel(const std::string& name) const
{
    return IsFile(mFolder + "/" + name);
}

void LoadedModule::CheckDetector(const std::string& name) const
{
    // The prefix only picks the word for the message: "FilterDetector1.bin" is reported as a
    // filter, "Detector1.bin" as a detector.
    if (!HasModel(name))
        throw Failure(kExitModule, "the " + std::string(name.compare(0, 6, "Filter") == 0 ? "filter" : "detector") +
                                       " model " + name + " is not in " + mFolder +
                                       ", the module's folder (--detector takes a file name there: "
                                       "Detector1.bin, Detector2.bin or Detector3.bin)");
}

} // namespace VexluneHostTool
