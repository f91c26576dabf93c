/*
 * Checks the foundation layer against the real system: file streams, folders and special paths,
 * processor count and clock, modules, embedded resources and locks. Tests work in temporary
 * folders or the test home and compare with what the system itself reports. Many calls show
 * failure only through a return code, an emptied output or a log line, so outputs are preset to
 * stale values and the log is captured around the failing calls. One FileStream is reused through
 * many opens, so each step depends on the position and open state left by the one before.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "MORVFoundation/private/FileStream.h"
#include "MORVFoundation/private/Mutex.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/ResourceManager.h"
#include "MORVFoundation/private/ResourceUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "TestSupport.h"

using namespace MORV;
using FoundationTests::CapturedLog;

namespace {

// Follows symbolic links. A missing path and a plain file both give false; the mode is read only
// after stat has filled it in.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // A null value removes the variable for the scope. The old value is copied before the change,
    // because setenv may invalidate the pointer that getenv returned.
    ScopedEnvironment(const char* name, const char* value) : mName(name)
    {
        const char* old = std::getenv(name);
        mHad = old != nullptr;
        if (mHad)
            mOld = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (mHad)
            ::setenv(mName.c_str(), mOld.c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    // Tells a variable that was unset from one that was set but empty, so that each is restored as
    // it was.
    bool mHad;
};

} // namespace

TEST(FileStream, OpenModes)
{
    const std::string folder = FoundationTests::MakeTempFolder("stream");
    FileStream stream;
    // open() returns 0 even when the file is missing, so callers have to ask IsOpen() whether
    // there is a file to work with.
    EXPECT_EQ(stream.open(UTF8String((folder + "/missing").c_str()), FileStream::kRead), 0);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.open(UTF8String((folder + "/new").c_str()), FileStream::kWrite), 0);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.write("abcdef", 6), 0);
    EXPECT_EQ(stream.close(), 0);
    // Closing a closed stream is harmless and also returns 0.
    EXPECT_EQ(stream.close(), 0);

    // Writing truncates an existing file.
    EXPECT_EQ(stream.open(UTF8String((folder + "/new").c_str()), FileStream::kWrite), 0);
    stream.write("xy", 2);
    stream.close();
    EXPECT_EQ(FoundationTests::ReadWholeFile(folder + "/new"), "xy");

    // Read and write opens or creates; append moves to the end.
    EXPECT_EQ(stream.open(UTF8String((folder + "/rw").c_str()), FileStream::kRead | FileStream::kWrite), 0);
    EXPECT_TRUE(stream.IsOpen());
    stream.close();
    stream.open(UTF8String((folder + "/new").c_str()), FileStream::kRead | FileStream::kWrite | FileStream::kAppend);
    // The file holds "xy" at this point, so position 2 is its end.
    EXPECT_EQ(stream.tellg(), 2);
    stream.write("z", 1);
    stream.close();
    EXPECT_EQ(FoundationTests::ReadWholeFile(folder + "/new"), "xyz");

    // Opening again closes the stream first; neither bit opens nothing.
    stream.open(UTF8String((folder + "/new").c_str()), FileStream::kRead);
    EXPECT_EQ(stream.open(UTF8String((folder + "/new").c_str()), 0), 0);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.open(UTF8String(folder.c_str()), FileStream::kRead), 0); // a folder is no file
    EXPECT_FALSE(stream.IsOpen());
}

TEST(FileStream, ReadSeekSizeAndTruncate)
{
    const std::string folder = FoundationTests::MakeTempFolder("stream");
    const std::string path = folder + "/data";
    FoundationTests::WriteWholeFile(path, "0123456789abcdefghij");
    FileStream stream;
    stream.open(UTF8String(path.c_str()), FileStream::kRead | FileStream::kWrite);
    ASSERT_TRUE(stream.IsOpen());
    char buffer[32] = {0};
    int64_t got = -1;
    // A count this large is refused with code 2 before anything is read; the buffer has only 32
    // bytes. The output count keeps its -1.
    EXPECT_EQ(stream.read(buffer, 2000000001LL, &got), 2);
    EXPECT_EQ(got, -1);
    // Flags of 0 seek from the beginning, as kSeekBegin does.
    EXPECT_EQ(stream.seekg(10, 0), 0);
    EXPECT_EQ(stream.tellg(), 10);
    EXPECT_EQ(stream.read(buffer, 4, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // The read of four bytes from 10 ended at 14, so two back is 12.
    EXPECT_EQ(stream.seekg(-2, FileStream::kSeekCurrent), 0);
    EXPECT_EQ(stream.tellg(), 12);
    EXPECT_EQ(stream.seekg(0, FileStream::kSeekEnd), 0);
    EXPECT_EQ(stream.tellg(), 20);
    // Code 17 means that nothing was read because the stream is at its end. Here the count is set
    // to 0, unlike in the refused read above.
    EXPECT_EQ(stream.read(buffer, 4, &got), 17);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(stream.read(buffer, 0, nullptr), 17);
    stream.seekg(15, FileStream::kSeekBegin | FileStream::kSeekEnd); // begin wins
    // Only five of the ten bytes are left after position 15. A short read still returns 0, so
    // callers must look at the count.
    EXPECT_EQ(stream.read(buffer, 10, &got), 0);
    EXPECT_EQ(got, 5);
    int64_t size = 0;
    EXPECT_EQ(stream.size(&size), 0);
    EXPECT_EQ(size, 20);
    stream.seekg(5, 0);
    // Cuts the file at the current position, here 5, and not at a size passed in.
    EXPECT_EQ(stream.SetEndOfFile(), 0);
    stream.size(&size);
    EXPECT_EQ(size, 5);

    CapturedLog log;
    // The system rejects a position before the start with EINVAL, the 22 in the message. The
    // wording is compared exactly, so editing the log text breaks this test.
    EXPECT_EQ(stream.seekg(-100, 0), 1);
    EXPECT_EQ(log.Count("FileStream::seekg() failed in SetFilePointerEx, GetLastError reports: 22"), 1);
    stream.close();
    stream.open(UTF8String(path.c_str()), FileStream::kRead);
    // The stream was opened for reading only, so the write itself fails although the stream is
    // open.
    EXPECT_EQ(stream.write("q", 1), 1);
    EXPECT_EQ(log.Count("FileStream::write failed (1)"), 1);
    stream.close();
    EXPECT_EQ(stream.read(buffer, 1, nullptr), 1);
    EXPECT_EQ(log.Count("FileStream::read failed"), 1);
    // On a closed stream the size is set to 0 rather than left at the earlier 5, and the logged 9
    // is EBADF.
    EXPECT_EQ(stream.size(&size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(log.Count("Error Calling FileStream::size, GetLastError reports 9"), 1);
    EXPECT_EQ(stream.tellg(), -1);
    EXPECT_EQ(log.Count("FileStream::tellg failed"), 1);
}

TEST(Folders, CreateDirectoriesAndExistence)
{
    const std::string folder = FoundationTests::MakeTempFolder("dirs");
    const std::string deep = folder + "/a/b/c";
    EXPECT_FALSE(CreateDirectories(UTF8String(deep.c_str()), false)); // the parent is missing
    EXPECT_TRUE(CreateDirectories(UTF8String(deep.c_str()), true));
    EXPECT_TRUE(IsFolder(folder + "/a") && IsFolder(folder + "/a/b") && IsFolder(deep));
    EXPECT_TRUE(CreateDirectories(UTF8String((deep + "/").c_str()), true)); // already there
    EXPECT_TRUE(CreateDirectories(UTF8String("plain-name"), true));          // no separator: nothing made
    EXPECT_FALSE(FileExists(UTF8String("plain-name")));
    EXPECT_TRUE(FileExists(UTF8String(deep.c_str())));
    FoundationTests::WriteWholeFile(folder + "/file", "x");
    EXPECT_TRUE(FileExists(UTF8String((folder + "/file").c_str())));
    // A plain file stands where a parent folder is needed, so even the recursive form fails.
    EXPECT_FALSE(CreateDirectories(UTF8String((folder + "/file/sub").c_str()), true));
    // A true result therefore does not prove that the path is a folder.
    EXPECT_TRUE(CreateOneDirectory(UTF8String((folder + "/file").c_str()))); // exists, as the system says
}

TEST(Folders, SpecialPaths)
{
    const std::string home = FoundationTests::TestHome();
    // The preset text shows that a failed look-up empties the output instead of leaving it alone.
    UTF8String path("stale");
    EXPECT_FALSE(GetSpecialPath(17, path));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(GetSpecialPath(0, path));
    {
        ScopedEnvironment tmp("TMPDIR", nullptr);
        EXPECT_TRUE(GetSpecialPath(9, path));
        EXPECT_STREQ(path.c_str(), "/tmp/");
    }
    {
        // The two trailing slashes are reduced to one, so callers can append a file name directly.
        ScopedEnvironment tmp("TMPDIR", (home + "/tmp//").c_str());
        EXPECT_TRUE(GetSpecialPath(9, path));
        EXPECT_EQ(std::string(path.c_str()), home + "/tmp/");
    }
    EXPECT_TRUE(GetSpecialPath(7, path));
    EXPECT_EQ(std::string(path.c_str()), home + "/.config/Zelbrin/MORV/");
    // Numbers 8 and 12 give files inside the folder of number 7, so these paths have no trailing
    // slash.
    EXPECT_TRUE(GetSpecialPath(8, path));
    EXPECT_EQ(std::string(path.c_str()), home + "/.config/Zelbrin/MORV/morv-keep-temp-files.txt");
    EXPECT_TRUE(GetSpecialPath(12, path));
    EXPECT_EQ(std::string(path.c_str()), home + "/.config/Zelbrin/MORV/morv-threads.txt");
    EXPECT_TRUE(GetSpecialPath(1, path));
    EXPECT_EQ(std::string(path.c_str()), home + "/Desktop/");
    EXPECT_TRUE(IsFolder(home + "/Desktop")); // made by the create flag
    {
        // Without the variable, the path falls back to the default below the home folder.
        ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        EXPECT_TRUE(GetSpecialPath(5, path));
        EXPECT_EQ(std::string(path.c_str()), home + "/.local/share/");
    }
    {
        // The XDG rules accept absolute paths only, so a relative value counts as unset.
        ScopedEnvironment config("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_TRUE(GetSpecialPath(6, path));
        EXPECT_EQ(std::string(path.c_str()), home + "/.config/");
    }
    CapturedLog log;
    // The previous look-up left a valid path here, so the stale text is put back before the next
    // failure.
    path = UTF8String("stale");
    EXPECT_FALSE(GetSpecialFolder(0x99, path));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(log.Count("Could not retrieve special folder location"), 1);
}

namespace {
// Converted by a constructor that runs before every ordinary initialiser of the program, as the
// module's load constructor does.
int64_t sNanosecondsAtLoad = 0;
__attribute__((constructor(101))) void ConvertAtLoad()
{
    // Priorities up to 100 are reserved for the implementation, so 101 is the earliest a program
    // may use. The variable is initialised with a constant before any constructor runs, so no
    // later initialiser overwrites the value stored here.
    sNanosecondsAtLoad = TicksToNanoseconds(1500000000LL);
}
} // namespace

TEST(System, CPUCountAndClock)
{
    // This would differ if the conversion relied on a static that is initialised after the load
    // constructors.
    EXPECT_EQ(sNanosecondsAtLoad, 1500000000LL);
    const int32_t cpus = GetCPUCount();
    EXPECT_GE(cpus, 1);
    // The affinity set can make the count smaller than the number of configured processors, but
    // not larger.
    EXPECT_LE(cpus, static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_CONF)));
    // One tick is one nanosecond, so the conversions below return their input, negative values
    // included.
    EXPECT_EQ(GetPerformanceFrequency(), 1000000000u);
    const int64_t first = GetPerformanceCounter();
    // Two quick readings may be equal, so only going backwards counts as a failure.
    EXPECT_GE(GetPerformanceCounter(), first);
    EXPECT_EQ(TicksToNanoseconds(1500000000LL), 1500000000LL);
    EXPECT_EQ(NanosecondsToTicks(-7), -7);
    EXPECT_EQ(GetCurrentProcessID(), static_cast<uint32_t>(::getpid()));
}

TEST(SystemDeathTest, CPUCountFollowsTheAffinitySet)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The affinity change happens in the child process and so cannot slow or skew the other tests.
    // The exit code is 0 only if the pinning worked and the count is 1; where processor 0 is not
    // allowed to this process, the test fails.
    EXPECT_EXIT(
        {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            const bool pinned = ::sched_setaffinity(0, sizeof(set), &set) == 0;
            std::exit(pinned && GetCPUCount() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Modules, HandlesPathsAndFolders)
{
    // This library is linked into the test program: its module is the host.
    const ModuleHandle own = GetOwnModuleHandle();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, GetHostModuleHandle());
    char exe[PATH_MAX] = {0};
    // readlink does not write a terminator. The buffer is zeroed and one byte is held back, so the
    // path always ends properly.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    EXPECT_STREQ(GetModulePath(own).c_str(), exe);
    // A null handle stands for the host program.
    EXPECT_STREQ(GetModulePath(nullptr).c_str(), exe);
    UTF8String folder;
    GetModuleFolder(folder, own, 2);
    const std::string exePath(exe);
    // The folder keeps its trailing slash, hence the + 1.
    EXPECT_EQ(std::string(folder.c_str()), exePath.substr(0, exePath.rfind('/') + 1));

    CapturedLog log;
    // The value 3 is refused: the folder from the call above is emptied and one message is logged.
    GetModuleFolder(folder, own, 3);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(log.Messages().size(), 1u);

    // A shared object found by an address inside it.
    void* library = ::dlopen("libz.so.1", RTLD_NOW);
    ASSERT_NE(library, nullptr);
    void* symbol = ::dlsym(library, "zlibVersion");
    // Given an address, the function returns the module that contains it, not the caller's own.
    const ModuleHandle zlib = GetOwnModuleHandle(symbol);
    ASSERT_NE(zlib, nullptr);
    EXPECT_NE(zlib, own);
    const std::string zlibPath = GetModulePath(zlib).c_str();
    EXPECT_EQ(zlibPath.front(), '/');
    EXPECT_NE(zlibPath.find("libz.so"), std::string::npos);
    ::dlclose(library);
}

TEST(Resources, TableLookUps)
{
    static const char kIdentifier[] = "com.example.identifier";
    static const ModuleResource kTable[] = {
        {"MODULE_IDENTIFIER", "TXT", kIdentifier, sizeof(kIdentifier) - 1},
        {"EMPTY", "TXT", nullptr, 0},
        {"caf\xc3\xa9", "TXT", "x", 1},
    };
    // Only the address of this variable matters: it serves as a handle that no loaded module
    // shares.
    static const int kModuleToken = 0;
    const ModuleHandle module = &kModuleToken;
    RegisterModuleResources(module, kTable, 3);

    std::vector<char> out = {'k'};
    // Names and types are matched without regard to case.
    EXPECT_TRUE(LoadModuleResource(module, UTF8String("module_identifier"), UTF8String("txt"), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "com.example.identifier");
    out = {'k'};
    EXPECT_TRUE(LoadModuleResource(module, UTF8String("EMPTY"), UTF8String("TXT"), out));
    // A true result does not mean that the output was filled, so callers should pass an empty
    // vector.
    EXPECT_EQ(out.size(), 1u); // unchanged for an empty resource
    EXPECT_FALSE(LoadModuleResource(module, UTF8String("MISSING"), UTF8String("TXT"), out));
    EXPECT_FALSE(LoadModuleResource(nullptr, UTF8String("EMPTY"), UTF8String("TXT"), out));

    CapturedLog log;
    // The failed assertion is only logged; the look-up goes on and finds the entry.
    EXPECT_TRUE(LoadModuleResource(module, UTF8String("caf\xc3\xa9"), UTF8String("TXT"), out));
    EXPECT_EQ(log.Count("ASSERT FAILED: MORV::utf8is_ascii(inResourceName.c_str()) && "
                        "MORV::utf8is_ascii(inResourceType.c_str())"),
              1);

    // Drops the assertion message, so the zero count below covers the manager's calls alone.
    log.Clear();
    ResourceManager manager(module);
    EXPECT_TRUE(manager.Exists(UTF8String("MODULE_IDENTIFIER"), UTF8String("txt")));
    EXPECT_FALSE(manager.Exists(UTF8String("MODULE_IDENTIFIER"), UTF8String("bin")));
    std::vector<char> loaded;
    manager.Load(UTF8String("MODULE_IDENTIFIER"), UTF8String("txt"), &loaded);
    EXPECT_EQ(loaded.size(), sizeof(kIdentifier) - 1);
    // Neither a successful load nor an Exists() that answers false writes to the log.
    EXPECT_EQ(log.Messages().size(), 0u);
    manager.Load(UTF8String("NOPE"), UTF8String("txt"), &loaded);
    // A null destination is reported with the same message as a missing resource.
    manager.Load(UTF8String("MODULE_IDENTIFIER"), UTF8String("txt"), nullptr);
    EXPECT_EQ(log.Count("Failed to load resource with name =NOPE of type =txt"), 1);
    EXPECT_EQ(log.Count("Failed to load resource with name =MODULE_IDENTIFIER of type =txt"), 1);

    // Registering a null table removes the module's entries, so nothing from this test stays
    // visible to later ones.
    RegisterModuleResources(module, nullptr, 0);
    EXPECT_FALSE(manager.Exists(UTF8String("MODULE_IDENTIFIER"), UTF8String("txt")));
}

TEST(Locks, RecursiveAndNullGuards)
{
    Mutex mutex;
    {
        ScopedLock outer(mutex);
        // With a lock that is not recursive, this line would hang the test.
        ScopedLock inner(mutex); // the same thread may take it again
    }
    // The cast selects the pointer constructor. A guard on null holds no lock, and the test passes
    // if creating and destroying it does nothing harmful.
    ScopedLock none(static_cast<Mutex*>(nullptr));
}
