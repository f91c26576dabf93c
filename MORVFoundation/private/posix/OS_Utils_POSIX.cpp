/*
 * Answers the framework's questions to a POSIX system: time, thread and process ids, CPU count,
 * standard folders and loaded modules. Folder look-ups run in layers: a path kind maps to a folder
 * value, that to an environment variable or a default under the home directory, and file kinds
 * call back into the folder kinds and append to the result. Module look-ups walk the loader's
 * object list with a callback that compares load addresses, then turn the match into a file path.
 * An empty string is the internal sign for "not available", which the public functions turn into
 * false, a fallback or an empty path. Nothing is cached, so a changed environment shows in the
 * next call.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/PathUtils.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

// Unset, empty and relative values all come back as the empty string, so callers need only one
// test before they fall back.
std::string EnvironmentFolder(const char* name)
{
    const char* value = std::getenv(name);
    // Relative values are to be ignored.
    if (value == nullptr || value[0] != '/')
        return std::string();
    return std::string(value);
}

std::string HomeFolder()
{
    std::string home = EnvironmentFolder("HOME");
    if (!home.empty())
        return home;
    // Without a usable HOME the user database decides; its directory must be absolute too, so the
    // result is either empty or starts with "/".
    const struct passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::string(entry->pw_dir);
    return std::string();
}

// An XDG folder, or HOME followed by the fallback.
std::string XDGFolder(const char* variable, const char* homeRelative)
{
    std::string folder = EnvironmentFolder(variable);
    if (!folder.empty())
        return folder;
    const std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    // The fallback brings its own leading "/": "/home/u" and "/.config" give "/home/u/.config".
    return home + homeRelative;
}

void StripTrailingSeparators(std::string& path)
{
    // The size test keeps the root: "/tmp//" becomes "/tmp", while "/" stays as it is and an empty
    // path is left alone.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// Load address of a loaded object: its bias plus its lowest loaded segment.
ModuleHandle ObjectBase(const struct dl_phdr_info* info)
{
    // All ones stands for "no loadable segment seen"; any real segment address is lower and
    // replaces it.
    ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    }
    if (lowest == ~static_cast<ElfW(Addr)>(0))
        lowest = 0;
    // The page size is a power of two, so the mask rounds down to a page start: with 4096-byte
    // pages a lowest address of 0x1234 gives 0x1000. The sum has to equal the base that dladdr
    // reports, because handles from GetOwnModuleHandle are compared with it.
    const ElfW(Addr) page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
    // A module's handle is the address its lowest page is loaded at.
    return reinterpret_cast<ModuleHandle>(info->dlpi_addr + (lowest & ~(page - 1))); // NOLINT(performance-no-int-to-ptr)
}

struct ObjectSearch {
    ModuleHandle wanted;
    bool first;       // the first object listed is the host executable
    bool found;
    bool isHost;
    std::string name;
};

// Callback of dl_iterate_phdr: 0 moves on to the next object, 1 ends the walk. With a null wanted
// handle the first object matches at once and its base is stored as the answer.
int FindObject(struct dl_phdr_info* info, size_t, void* data)
{
    ObjectSearch* search = static_cast<ObjectSearch*>(data);
    const bool isHost = search->first;
    // Cleared before the early return, so that a skipped first object does not leave the next one
    // marked as the host.
    search->first = false;
    if (search->wanted != nullptr && ObjectBase(info) != search->wanted)
        return 0;
    search->found = true;
    search->isHost = isHost;
    search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (search->wanted == nullptr)
        search->wanted = ObjectBase(info);
    return 1;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(32768);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no terminating NUL, so the string is built from the returned length.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace

// The clock and the process.

int64_t GetPerformanceCounter()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before the multiplication, which would overflow 32 bits from
    // 3 seconds on.
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + static_cast<int64_t>(now.tv_nsec);
}

uint32_t GetPerformanceFrequency()
{
    return kPerformanceFrequency;
}

uint32_t GetCurrentThreadID()
{
    return static_cast<uint32_t>(::gettid());
}

uint32_t GetCurrentProcessID()
{
    return static_cast<uint32_t>(::getpid());
}

int32_t GetCPUCount()
{
    int32_t count = 0;
    // The kernel refuses a mask smaller than its own with EINVAL, so the set doubles from 1024 up
    // to 65536 CPUs until the call succeeds. Any other error ends the loop and leaves the count at
    // 0 for the fallback below.
    for (int cpus = 1024; cpus <= 65536 && count == 0; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int result = ::sched_getaffinity(0, bytes, set);
        // Saved at once, since CPU_FREE may change errno before it is tested.
        const int error = errno;
        if (result == 0)
            count = CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
        if (result != 0 && error != EINVAL)
            break;
    }
    if (count == 0) {
        const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
        count = configured > 0 ? static_cast<int32_t>(configured) : 0;
    }
    if (count == 0)
        MORV_LOG_ERROR(kModule, "CPU count returned incorrect value");
    return count;
}

// Folders and files.

bool CreateOneDirectory(const UTF8String& path)
{
    // EEXIST also covers a plain file of that name, so true does not prove that a folder is there.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    return false;
}

bool CreateDirectories(const UTF8String& path, bool recursive)
{
    if (!recursive)
        return CreateOneDirectory(path);
    const std::string text(path.c_str());
    if (text.find('/') == std::string::npos)
        return true;
    // Components between separators (empty ones dropped); an absolute path
    // is rebuilt from the root "/".
    std::vector<std::string> components;
    // "/a//b/" yields "a" and "b". After a trailing separator start equals the size, which find
    // and substr still accept, giving one last empty component that is dropped.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        const std::string component = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!component.empty())
            components.push_back(component);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const bool absolute = text[0] == '/';
    std::string current;
    bool result = true;
    for (const std::string& component : components) {
        // Only the first component of a relative path goes in without a separator: "a/b" makes
        // "a", then "a/b"; "/a/b" makes "/a", then "/a/b".
        if (current.empty() && !absolute)
            current = component;
        else
            current += "/" + component;
        result = CreateOneDirectory(UTF8String(current));
        if (!result)
            break;
    }
    return result;
}

bool FileExists(const UTF8String& path)
{
    struct stat info;
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &info) == 0;
}

bool GetSpecialFolder(int32_t folderValue, UTF8String& out)
{
    out.Clear();
    std::string folder;
    // The create flag is masked off for the choice of folder and tested separately below.
    switch (folderValue & ~kSpecialFolderCreate) {
    case kSpecialFolderDesktop:
        folder = XDGFolder("XDG_DESKTOP_DIR", "/Desktop");
        break;
    case kSpecialFolderCommonFiles:
        folder = "/usr/local/share";
        break;
    case kSpecialFolderAppData:
        folder = XDGFolder("XDG_CONFIG_HOME", "/.config");
        break;
    case kSpecialFolderLocalAppData:
        folder = XDGFolder("XDG_DATA_HOME", "/.local/share");
        break;
    default:
        break;
    }
    StripTrailingSeparators(folder);
    bool ok = !folder.empty();
    if (ok && (folderValue & kSpecialFolderCreate) != 0) {
        CreateDirectories(UTF8String(folder), true);
        struct stat info;
        // This check decides, not the result of CreateDirectories, which also accepts an existing
        // plain file.
        ok = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (!ok) {
        MORV_LOG_ERROR(kModule, "Could not retrieve special folder location");
        return false;
    }
    out = UTF8String(folder);
    return true;
}

bool GetSpecialPath(int32_t kind, UTF8String& out)
{
    out.Clear();
    if (kind < 1 || kind > kSpecialPathLast)
        return false;
    bool result = false;
    switch (kind) {
    case kSpecialPathDesktop:
        result = GetSpecialFolder(kSpecialFolderDesktop | kSpecialFolderCreate, out);
        break;
    case kSpecialPathCommonFiles:
    case kSpecialPathCommonFiles2:
        result = GetSpecialFolder(kSpecialFolderCommonFiles | kSpecialFolderCreate, out);
        break;
    case kSpecialPathAppData:
        result = GetSpecialFolder(kSpecialFolderAppData | kSpecialFolderCreate, out);
        break;
    case kSpecialPathLocalAppData:
        result = GetSpecialFolder(kSpecialFolderLocalAppData | kSpecialFolderCreate, out);
        break;
    case kSpecialPathAppDataNoCreate:
        result = GetSpecialFolder(kSpecialFolderAppData, out);
        break;
    case kSpecialPathFramework:
        // The base arrives with a trailing "/", removed here so that "/home/u/.config/" becomes
        // "/home/u/.config/Zelbrin/MORV/". Only the base folder is created, not the two below it.
        result = GetSpecialPath(kSpecialPathAppData, out);
        if (out.ByteLength() > 0 && out.c_str()[out.ByteLength() - 1] == '/')
            out = out.SubString(0, out.Length() - 1);
        out += UTF8String("/Zelbrin");
        out += UTF8String("/MORV");
        out += UTF8String("/");
        break;
    case kSpecialPathKeepTempFiles:
    case kSpecialPathFacesXML:
    case kSpecialPathFacePathsXML:
    case kSpecialPathThreads: {
        // Indexed by kind minus 8. The null entry is the slot of kind 9, the temp folder, which
        // has its own case and never gets here.
        static const char* const kNames[] = {"morv-keep-temp-files.txt", nullptr, "morv-faces.xml",
                                             "morv-face-paths.xml", "morv-threads.txt"};
        result = GetSpecialPath(kSpecialPathFramework, out);
        out += UTF8String(kNames[kind - kSpecialPathKeepTempFiles]);
        // Returns directly, because the code after the switch would add a "/" to the file name.
        return result;
    }
    case kSpecialPathTemp: {
        std::string folder = EnvironmentFolder("TMPDIR");
        if (folder.empty())
            folder = "/tmp";
        StripTrailingSeparators(folder);
        out = UTF8String(folder);
        result = true;
        break;
    }
    default: {
        // Folders of another product under the common files folder.
        static const char* const kFolders[] = {"/Zelbrin", "/Zelbrin/Legacy1", "/Zelbrin/Legacy2",
                                               "/Zelbrin/Legacy3"};
        // Only kinds 13 to 16 get here, thanks to the range check at the top, so the index runs
        // from 0 to 3.
        result = GetSpecialPath(kSpecialPathCommonFiles2, out);
        if (out.ByteLength() > 0 && out.c_str()[out.ByteLength() - 1] == '/')
            out = out.SubString(0, out.Length() - 1);
        out += UTF8String(kFolders[kind - kSpecialPathLegacyBase]);
        break;
    }
    }
    // The emptiness test must come first, as the index of the last byte would otherwise wrap below
    // zero.
    if (result && !out.IsEmpty() && out.c_str()[out.ByteLength() - 1] != '/')
        out += UTF8String("/");
    return result;
}

// Modules.

ModuleHandle GetOwnModuleHandle(const void* addressInside)
{
    // The address of this very function lies in the module the library is linked into, which makes
    // that module the default.
    if (addressInside == nullptr)
        addressInside = reinterpret_cast<const void*>(&GetOwnModuleHandle);
    Dl_info info;
    const bool result = ::dladdr(addressInside, &info) != 0;
    const ModuleHandle module = result ? info.dli_fbase : nullptr;
    if (!(result && module)) {
        MORV_ASSERT_IN(kModule, result && module);
        return nullptr;
    }
    return module;
}

ModuleHandle GetHostModuleHandle()
{
    ObjectSearch search{nullptr, true, false, false, std::string()};
    ::dl_iterate_phdr(&FindObject, &search);
    return search.found ? search.wanted : nullptr;
}

UTF8String GetModulePath(ModuleHandle module)
{
    // A null handle means the host executable.
    if (module == nullptr)
        return UTF8String(ExecutablePath());
    ObjectSearch search{module, true, false, false, std::string()};
    ::dl_iterate_phdr(&FindObject, &search);
    if (!search.found)
        return UTF8String();
    // The loader may list the executable under an empty name, so its path is read from
    // /proc/self/exe instead.
    if (search.isHost || search.name.empty())
        return UTF8String(ExecutablePath());
    // realpath allocates the result, which must be freed once copied; when it fails, the name the
    // loader recorded is used as it stands.
    char* resolved = ::realpath(search.name.c_str(), nullptr);
    if (resolved == nullptr)
        return UTF8String(search.name);
    UTF8String path(resolved);
    std::free(resolved);
    return path;
}

void GetModuleFolder(UTF8String& out, ModuleHandle module, int32_t kind)
{
    if (kind != 1 && kind != 2) {
        MORV_LOG_ERROR(kModule, "");
        out = UTF8String();
        return;
    }
    out = GetParentFolder(GetModulePath(module));
    EnsureTrailingSeparator(out);
}

} // namespace MORV
