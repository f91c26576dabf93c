/*
 * Gives the tests a throwaway home folder and a way to read back what was logged. A static
 * initialiser creates the folder and points the environment at it, and the temporary folders are
 * made inside it. CapturedLog objects hold no state of their own: they work on one shared vector,
 * guarded by one mutex, which the callback fills while the getter is registered.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace FoundationTests {

namespace {

std::string MakeHome()
{
    const char* base = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp, so the path is absolute.
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/foundation-home-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const std::string home(buffer.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
    return home;
}

// Made during static initialisation, before any test logs, and removed with
// all it holds when the process ends (after the log, made later, is gone).
const std::string sHome = MakeHome();
// Declared after sHome and so destroyed before it, while the path is still valid.
struct HomeRemover {
    ~HomeRemover()
    {
        std::error_code ignored;
        std::filesystem::remove_all(sHome, ignored);
    }
} sHomeRemover;

std::mutex sCaptureLock;
// Null while nothing is captured. A second CapturedLog would discard the first one's entries, and
// the first destructor to run ends the capture for both.
std::vector<MORV::LogEntry>* sCaptured = nullptr;

int32_t CaptureEntry(LogProcessorSuite*, const MORV::LogEntry* entry)
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    if (sCaptured != nullptr)
        sCaptured->push_back(*entry);
    return 0;
}

LogProcessorSuite sCaptureSuite = {nullptr, &CaptureEntry};

LogProcessorSuite* CaptureGetter()
{
    return &sCaptureSuite;
}

} // namespace

const std::string& TestHome()
{
    return sHome;
}

std::string MakeTempFolder(const std::string& name)
{
    std::string pattern = sHome + "/" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return std::string(buffer.data());
}

std::string ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

CapturedLog::CapturedLog()
{
    {
        // The vector exists before the getter is registered, and the lock is released before that
        // call because the mutex is not recursive.
        std::lock_guard<std::mutex> lock(sCaptureLock);
        delete sCaptured;
        sCaptured = new std::vector<MORV::LogEntry>;
    }
    MORV::SetLogProcessorSuiteGetter(&CaptureGetter);
}

CapturedLog::~CapturedLog()
{
    MORV::SetLogProcessorSuiteGetter(nullptr);
    std::lock_guard<std::mutex> lock(sCaptureLock);
    delete sCaptured;
    sCaptured = nullptr;
}

std::vector<MORV::LogEntry> CapturedLog::Entries() const
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    return sCaptured != nullptr ? *sCaptured : std::vector<MORV::LogEntry>();
}

std::vector<std::string> CapturedLog::Messages() const
{
    std::vector<std::string> messages;
    for (const MORV::LogEntry& entry : Entries())
        messages.push_back(entry.mMessage);
    return messages;
}

int CapturedLog::Count(const std::string& text) const
{
    int count = 0;
    for (const std::string& message : Messages()) {
        // Counts messages, not occurrences: "a" in "banana" adds 1.
        if (message.find(text) != std::string::npos)
            ++count;
    }
    return count;
}

void CapturedLog::Clear()
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    if (sCaptured != nullptr)
        sCaptured->clear();
}

} // namespace FoundationTests
