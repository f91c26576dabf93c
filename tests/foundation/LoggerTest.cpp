/*
 * Tests a log entry's way from DebugLog, which builds the text, through the shared Logger to
 * whatever takes the entries. CapturedLog or a hand-made suite stands in for the host, so tests
 * can read back what arrived or hold calls inside the processor. The logger, its history and the
 * suite getter are process-wide: tests put back a getter they set, or make such changes in a
 * death-test child that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/LogProcessor.h"
#include "MORVFoundation/private/LogProcessorFileSystem.h"
#include "MORVFoundation/private/Logger.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/PathUtils.h"
#include "TestSupport.h"

using namespace MORV;
using FoundationTests::CapturedLog;

TEST(LogEntry, FillRules)
{
    LogEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    // Passing 0xFFFFFFFF for both thread halves makes Fill record the calling thread's id, as the
    // expectation below shows.
    EXPECT_TRUE(LogEntry::Fill(entry, "text", 2, 7, 4, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_STREQ(entry.mMessage, "text");
    EXPECT_EQ(entry.mLevel, 2u);
    EXPECT_EQ(entry.mReserved, 7u);
    EXPECT_EQ(entry.mVerbosity, 4u);
    uint64_t thread = entry.mThreadID; // packed fields are read by value
    const uint64_t stamp = entry.mStamp;
    EXPECT_EQ(thread, static_cast<uint64_t>(GetCurrentThreadID()));
    EXPECT_NE(stamp, 0u);
    // A null text still succeeds and leaves mMessage alone, while the other fields are filled
    // again. The explicit halves are low word first: 5 and 1 give (1 << 32) | 5.
    EXPECT_TRUE(LogEntry::Fill(entry, nullptr, 8, 0, 1, 5, 1)); // text untouched
    EXPECT_STREQ(entry.mMessage, "text");
    thread = entry.mThreadID;
    EXPECT_EQ(thread, (1ull << 32) | 5u);
    // The longest accepted text has 1022 characters; one more makes Fill return false.
    const std::string longest(1022, 'a');
    EXPECT_TRUE(LogEntry::Fill(entry, longest.c_str(), 2, 0, 4, 0, 0));
    const std::string tooLong(1023, 'a');
    EXPECT_FALSE(LogEntry::Fill(entry, tooLong.c_str(), 2, 0, 4, 0, 0));
}

TEST(DebugLog, MessageFormAndRouting)
{
    CapturedLog log;
    // The arguments after the format are the module name, the format's own values and, because the
    // second flag is true, the file and line. The next call passes false there and so has no
    // location to supply.
    DebugLog(false, true, 2, 0, 4, "value %d of %s", "MORVFoundation", 12, "x", "file.cpp", 34);
    DebugLog(false, false, 8, 0, 1, "plain", "MORVBuild");
    const std::vector<LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].mMessage, "MORVFoundation: value 12 of x -> (file.cpp, 34)");
    EXPECT_EQ(entries[0].mLevel, 2u);
    EXPECT_EQ(entries[0].mVerbosity, 4u);
    EXPECT_EQ(entries[0].mReserved, 0u);
    const uint64_t thread = entries[0].mThreadID;
    EXPECT_EQ(thread, static_cast<uint64_t>(GetCurrentThreadID()));
    EXPECT_STREQ(entries[1].mMessage, "MORVBuild: plain");
    EXPECT_EQ(entries[1].mLevel, 8u);

    // Assertions and run-time text keep their percent signs.
    log.Clear();
    // The asserted expression contains "% 7", which would be read as a conversion if the text were
    // used as a format. The prefix check below proves it arrives literally.
    MORV_ASSERT_IN("MORVFoundation", 100 % 7 == 0);
    MORV_LOG_ERROR("MORVFoundation", "%s", "50% done");
    ASSERT_EQ(log.Messages().size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // line number that follows is left open, since it moves with every edit of the test.
    EXPECT_EQ(log.Messages()[0].rfind("MORVFoundation: ASSERT FAILED: 100 % 7 == 0 -> (LoggerTest.cpp, ", 0), 0u);
    EXPECT_EQ(log.Messages()[1].rfind("MORVFoundation: 50% done -> (LoggerTest.cpp, ", 0), 0u);
}

TEST(DebugLog, FormatAndMessageLimits)
{
    // The bound applies to the format before its values are put in: "%s: " is 4 characters and "
    // -> (%s, %d)" is 12.
    CapturedLog log;
    // With location: 4 + 495 + 12 = 511 characters decorated pass, 512 do not.
    const std::string accepted(495, 'f');
    const std::string refused(496, 'f');
    DebugLog(false, true, 2, 0, 4, accepted.c_str(), "M", "f", 1);
    DebugLog(false, true, 2, 0, 4, refused.c_str(), "M", "f", 1);
    ASSERT_EQ(log.Messages().size(), 1u);
    // The finished text is shorter than the decorated format: "M: " is 3 characters and " -> (f,
    // 1)" is 10, giving 508.
    EXPECT_EQ(log.Messages()[0].size(), 3u + 495u + 10u);

    // Formatted messages of 1022 characters pass, 1023 and more do not.
    log.Clear();
    for (size_t length : {1022u, 1023u, 5000u}) {
        const std::string text(length - 3, 'm'); // "M: " in front
        DebugLog(false, false, 2, 0, 4, "%s", "M", text.c_str());
    }
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].size(), 1022u);
}

TEST(Logger, HistoryKeepsTheLastTenErrors)
{
    CapturedLog log;
    Logger* logger = Logger::GetInstance();
    ASSERT_NE(logger, nullptr);
    // The history outlives single tests, so a known entry is put at its end first. That gives the
    // later check of back() something definite to find.
    DebugLog(false, false, 2, 0, 4, "%s", "M", "seed");
    const std::vector<UTF8String> before = logger->GetHistory();
    // Level 8 with verbosity 1 is not kept: the size stays the same and the seed remains last. The
    // same level with verbosity 3 is kept further down.
    DebugLog(false, false, 8, 0, 1, "%s", "M", "note");
    EXPECT_EQ(logger->GetHistory().size(), before.size());
    EXPECT_TRUE(logger->GetHistory().back() == UTF8String("M: seed"));
    // Eleven entries here plus the two below make thirteen. With room for ten, "kept 0" to "kept
    // 2" fall out and "kept 3" becomes the oldest.
    for (int i = 0; i < 11; ++i)
        DebugLog(false, false, 2, 0, 4, "kept %d", "M", i);
    DebugLog(false, false, 1, 0, 0, "%s", "M", "level one");
    DebugLog(false, false, 8, 0, 3, "%s", "M", "verbose");
    const std::vector<UTF8String> history = logger->GetHistory();
    ASSERT_EQ(history.size(), 10u);
    EXPECT_STREQ(history[0].c_str(), "M: kept 3");
    EXPECT_STREQ(history[7].c_str(), "M: kept 10");
    EXPECT_STREQ(history[8].c_str(), "M: level one");
    EXPECT_STREQ(history[9].c_str(), "M: verbose");
}

namespace {

// A host processor that holds every caller until released.
std::mutex sGateLock;
std::condition_variable sGateChanged;
// sWaiting and sOpen are read and written only under sGateLock.
int sWaiting = 0;
bool sOpen = false;
// Atomic because the test reads it without taking the gate lock.
std::atomic<int> sDelivered{0};

// Counts the caller in, wakes the test and sleeps until sOpen is set. The wait gives up sGateLock,
// which lets the other callers in to be counted; the predicate covers spurious wake-ups and
// callers that come after the gate has opened.
int32_t BlockingProcess(LogProcessorSuite*, const LogEntry*)
{
    std::unique_lock<std::mutex> lock(sGateLock);
    ++sWaiting;
    ++sDelivered;
    sGateChanged.notify_all();
    sGateChanged.wait(lock, [] { return sOpen; });
    --sWaiting;
    return 0;
}

LogProcessorSuite sBlockingSuite = {nullptr, &BlockingProcess};
LogProcessorSuite* BlockingGetter()
{
    return &sBlockingSuite;
}

} // namespace

// Nine threads are parked inside the host processor, so the in-flight count is known exactly when
// the tenth call is made. This also needs the logger to let processors run side by side: if calls
// were serialized, sWaiting would never reach 9 and the test would hang.
TEST(Logger, TenthConcurrentCallIsDropped)
{
    Logger* logger = Logger::GetInstance();
    ASSERT_EQ(logger->GetInFlight(), 0);
    SetLogProcessorSuiteGetter(&BlockingGetter);
    std::vector<std::thread> threads;
    for (int i = 0; i < 9; ++i)
        threads.emplace_back([] { DebugLog(false, false, 8, 0, 1, "%s", "M", "held"); });
    {
        std::unique_lock<std::mutex> lock(sGateLock);
        sGateChanged.wait(lock, [] { return sWaiting == 9; });
    }
    // From here to the joins, checks must not return early: destroying a joinable std::thread ends
    // the process.
    EXPECT_EQ(logger->GetInFlight(), 9);
    // This call runs on the thread that later opens the gate. If it were delivered it would block
    // in BlockingProcess and nobody could release it.
    DebugLog(false, false, 8, 0, 1, "%s", "M", "tenth"); // returns at once: dropped
    EXPECT_EQ(sDelivered.load(), 9);
    EXPECT_EQ(logger->GetInFlight(), 9);
    {
        // Changing the flag under the lock keeps a thread from testing the predicate, missing the
        // notification and then sleeping for good.
        std::lock_guard<std::mutex> lock(sGateLock);
        sOpen = true;
    }
    sGateChanged.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    // The getter is reset only after the joins, when no call of the worker threads can still be
    // using it.
    SetLogProcessorSuiteGetter(nullptr);
    EXPECT_EQ(logger->GetInFlight(), 0);
    EXPECT_EQ(sDelivered.load(), 9);
}

TEST(Logger, ConcurrentCallsAllArrive)
{
    CapturedLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                DebugLog(false, false, 8, 0, 1, "thread %d line %d", "M", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four threads never reach the in-flight bound.
    EXPECT_EQ(log.Messages().size(), 800u);
}

namespace {

std::string FrameworkFolder()
{
    return FoundationTests::TestHome() + "/.config/Zelbrin/MORV/";
}

std::string LogFilePath()
{
    UTF8String name;
    GetLogFileName(name);
    return FrameworkFolder() + name.c_str();
}

} // namespace

// Runs in a child process: the default chain and the logger's end are
// process-wide.
TEST(LoggerDeathTest, DefaultChainWritesFormattedLinesWithSwitchFile)
{
    // The threadsafe style starts the test program anew for the child, so what earlier tests did
    // to the logger or the chain does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code reaches the parent, so the child folds its checks into one bool. The old
    // chain is deleted before the empty log.txt is written, so the entry meets a chain made
    // afterwards. The file must begin with sixty '=' characters, and the entry's line must have a
    // '[' 14 characters before the "]" that precedes the message and end in "]\r\n".
    EXPECT_EXIT(
        {
            SetLogProcessorSuiteGetter([]() -> LogProcessorSuite* { return nullptr; }); // answers none
            DeleteDefaultLogProcessorChain();
            CreateDirectories(UTF8String(FrameworkFolder().c_str()), true);
            FoundationTests::WriteWholeFile(FrameworkFolder() + "log.txt", "");
            DebugLog(false, true, 2, 0, 4, "%s", "MORVFoundation", "to the file", "Source.cpp", 12);
            const std::string text = FoundationTests::ReadWholeFile(LogFilePath());
            const size_t line = text.find("] MORVFoundation: to the file -> (Source.cpp, 12) [0x");
            const bool ok = text.rfind(std::string(60, '='), 0) == 0 && line != std::string::npos &&
                            text[line - 14] == '[' && text.find("]\r\n", line + 40) != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The same log.txt switch is in place as in the default chain test, but a host suite answers. The
// entry must arrive there exactly once and the log file must not exist afterwards.
TEST(LoggerDeathTest, HostGetterWithASuiteTakesEverythingAndNoFileIsWritten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DeleteDefaultLogProcessorChain();
            CreateDirectories(UTF8String(FrameworkFolder().c_str()), true);
            FoundationTests::WriteWholeFile(FrameworkFolder() + "log.txt", "");
            bool ok;
            {
                CapturedLog log;
                DebugLog(false, true, 2, 0, 4, "%s", "M", "for the host", "f", 1);
                ok = log.Count("for the host") == 1;
            }
            ok = ok && !FileExists(UTF8String(LogFilePath().c_str()));
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Shutdown leaves IsCreated true and IsAlive false, and a later DebugLog must still deliver to the
// host exactly once.
TEST(LoggerDeathTest, AfterTheLoggerIsGoneEntriesStillReachTheHost)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CapturedLog log;
            DebugLog(false, false, 2, 0, 4, "%s", "M", "before");
            Logger::Shutdown();
            DebugLog(false, false, 2, 0, 4, "%s", "M", "after");
            const bool ok = Logger::IsCreated() && !Logger::IsAlive() && log.Count("M: before") == 1 &&
                            log.Count("M: after") == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
