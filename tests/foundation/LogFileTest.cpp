/*
 * Checks logging from the formatted line down to the file on disk: elapsed times, thread ids,
 * header lines, file names, the size limit and writing from several threads. The format tests work
 * on entries in memory. The file tests create a LogFolder first, because it points XDG_CONFIG_HOME
 * at a temporary folder and the log's location follows from that variable. Where a test creates a
 * LogProcessorFileSystem, it does so in an inner block, so the processor is gone before the file
 * is read back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/DebugLogFormat.h"
#include "MORVFoundation/private/LogProcessorFileSystem.h"
#include "MORVFoundation/private/LogProcessorFormatter.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "TestSupport.h"

using namespace MORV;
using FoundationTests::CapturedLog;

TEST(LogFormat, ElapsedTime)
{
    // 3725.5 seconds are 1 hour, 2 minutes, 5 seconds and 500 milliseconds. Hours have at least
    // three digits and grow beyond them instead of wrapping, and a negative time is shown as zero.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {3725.5, "[001:02:05:500]"}, {360000.0, "[100:00:00:000]"}, {1.25, "[000:00:01:250]"},
        {0.0, "[000:00:00:000]"},     {-2.5, "[000:00:00:000]"},    {3600000.999, "[1000:00:00:999]"},
    };
    for (const auto& c : cases) {
        // Ticks are nanoseconds.
        const int64_t ticks = static_cast<int64_t>(c.seconds * 1e9);
        EXPECT_STREQ(FormatElapsedTime(ticks).c_str(), c.text) << c.seconds;
    }
}

TEST(LogFormat, EntryLinesCarryTimeAndThread)
{
    LogEntry in;
    std::memset(&in, 0, sizeof(in));
    std::strcpy(in.mMessage, "MORVFoundation: message text -> (file, 12)");
    in.mThreadID = 0x1a2c;
    // The stamp is 1.25 seconds after the start time handed to Format, which is where
    // [000:00:01:250] comes from.
    in.mStamp = 5000000000ull + 1250000000ull;
    LogEntry out;
    ASSERT_TRUE(DebugLogFormat::Format(5000000000ull, out, in));
    EXPECT_STREQ(out.mMessage, "[000:00:01:250] MORVFoundation: message text -> (file, 12) [0x00000000001a2c]");
    const uint64_t outThread = out.mThreadID; // packed fields are read by value
    EXPECT_EQ(outThread, uint64_t{0x1a2c});

    // A stamp before the start counts by its distance.
    in.mStamp = 4000000000ull;
    // The stamp lies one second before the start and still reads as one second, whereas
    // FormatElapsedTime turns a negative time into zero.
    DebugLogFormat::Format(5000000000ull, out, in);
    EXPECT_EQ(std::string(out.mMessage).rfind("[000:00:01:000] ", 0), 0u);

    // A message that leaves no room is cut; time and thread id stay.
    std::memset(in.mMessage, 'x', 1022);
    // 1022 characters nearly fill the message, so the time in front and the thread id behind only
    // fit if the text itself is shortened.
    in.mMessage[1022] = '\0';
    DebugLogFormat::Format(5000000000ull, out, in);
    const std::string line(out.mMessage);
    EXPECT_EQ(line.size(), 1023u);
    // The suffix is 19 characters: a space, two brackets, "0x" and 14 hex digits.
    EXPECT_EQ(line.substr(line.size() - 19), " [0x00000000001a2c]");

    // The capture has to exist before the calls below, since it counts the assertion that the
    // first of them raises.
    CapturedLog log;
    char text[LogEntry::kMaxLogMessageLength] = "untouched";
    const std::string longFormat(512, 'f');
    // A format that is no literal, on purpose: its length is what is checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_FALSE(FormatLogText(text, longFormat.c_str()));
#pragma GCC diagnostic pop
    // A refused format leaves the caller's buffer as it was.
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(FormatLogText(text, "%s", longFormat.c_str())); // long arguments are fine
    // Only the format's own length is limited, so the second call, with the same 512 characters as
    // an argument, adds no further assertion.
    EXPECT_EQ(log.Count("ASSERT FAILED: strlen(format) < LogEntry::kMaxLogMessageLength - kMaxFormatLogMessageLength"), 1);
}

TEST(LogFormat, HeaderLines)
{
    const std::string pid = FormatLogHeaderLine(UTF8String("ProcessID"), UTF8String("4242"), true).c_str();
    // The label and number take 21 characters, the padding 34 and the closing bar 5, which makes
    // 60; the line end brings the size to 62.
    EXPECT_EQ(pid, "===== ProcessID: 4242" + std::string(34, ' ') + "=====\r\n");
    EXPECT_EQ(pid.size(), 62u);

    // "===== Bundle Name: " takes 19 characters. With 35 more and the 6 of " =====" the line is
    // exactly 60 wide; with 36 the closing bar no longer fits and is left out.
    const std::string path35(35, 'p');
    const std::string path36(36, 'p');
    EXPECT_EQ(std::string(FormatLogHeaderLine(UTF8String("Bundle Name"), UTF8String(path35.c_str()), false).c_str()),
              "===== Bundle Name: " + path35 + " =====\r\n");
    EXPECT_EQ(std::string(FormatLogHeaderLine(UTF8String("Bundle Name"), UTF8String(path36.c_str()), false).c_str()),
              "===== Bundle Name: " + path36 + "\r\n");
    // Characters, not bytes, are counted.
    EXPECT_EQ(FormatLogHeaderLine(UTF8String("L"), UTF8String("\xc3\xa9"), false).Length(), 60 + 2);
    // Numbers are always padded; no spaces once label and digits reach 47.
    const std::string digits(40, '9');
    // 15 characters up to the value, 40 digits and the bar of 5 already make 60, so no padding
    // remains.
    EXPECT_EQ(std::string(FormatLogHeaderLine(UTF8String("Numbers"), UTF8String(digits.c_str()), true).c_str()),
              "===== Numbers: " + digits + "=====\r\n");
}

namespace {

// Points the roaming application data at a fresh folder for one test.
class LogFolder {
public:
    LogFolder()
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        mOld = old != nullptr ? old : "";
        mConfig = FoundationTests::MakeTempFolder("config");
        ::setenv("XDG_CONFIG_HOME", mConfig.c_str(), 1);
        mFolder = mConfig + "/Zelbrin/MORV/";
        UTF8String name;
        // The file name is asked from the code under test, so LogPath and FallbackPath follow the
        // name of the running executable.
        GetLogFileName(name);
        mName = name.c_str();
    }
    ~LogFolder() { ::setenv("XDG_CONFIG_HOME", mOld.c_str(), 1); }
    void MakeFolder() const { CreateDirectories(UTF8String(mFolder.c_str()), true); }
    void SwitchOn() const
    {
        MakeFolder();
        // An empty log.txt in the log folder is the switch that turns file logging on.
        FoundationTests::WriteWholeFile(mFolder + "log.txt", "");
    }
    std::string LogPath() const { return mFolder + mName; }
    std::string FallbackPath(int number) const
    {
        // Takes off the four characters of ".log" and puts the number before the extension, as in
        // foundation_tests_2.log.
        const std::string stem = mName.substr(0, mName.size() - 4);
        return mFolder + stem + "_" + std::to_string(number) + ".log";
    }

private:
    std::string mOld;
    std::string mConfig;
    std::string mFolder;
    std::string mName;
};

// True for folders as well as files, since only the success of stat counts.
bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

LogEntry EntryWithText(const char* text)
{
    LogEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    LogEntry::Fill(entry, text, 8, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return entry;
}

} // namespace

TEST(LogFile, NameFollowsTheHostExecutable)
{
    UTF8String name;
    EXPECT_TRUE(GetLogFileName(name));
    // The expected name is that of the test executable, so renaming that target means changing
    // this line.
    EXPECT_STREQ(name.c_str(), "foundation_tests.log"); // no extension: the whole name
    LogFolder folder;
    UTF8String logFolder;
    EXPECT_TRUE(GetLogFolder(logFolder));
    // The folder comes back with its closing slash, so the name can be appended directly.
    EXPECT_EQ(std::string(logFolder.c_str()) + name.c_str(), folder.LogPath());
}

TEST(LogFile, NothingWithoutTheSwitchFile)
{
    LogFolder folder;
    // The folder is there and only log.txt is missing, so the switch file alone explains why
    // nothing is opened.
    folder.MakeFolder();
    {
        LogProcessorFileSystem processor(true);
        EXPECT_FALSE(processor.IsOpen());
        // Processing an entry while no file is open is allowed and must not create one.
        processor.process(EntryWithText("dropped"));
    }
    EXPECT_FALSE(Exists(folder.LogPath()));
}

TEST(LogFile, HeaderBlocksAndLines)
{
    LogFolder folder;
    folder.SwitchOn();
    {
        LogProcessorFileSystem processor(true);
        ASSERT_TRUE(processor.IsOpen());
        processor.process(EntryWithText("first line"));
    }
    const std::string first = FoundationTests::ReadWholeFile(folder.LogPath());
    const std::string rule = std::string(60, '=') + "\r\n";
    ASSERT_EQ(first.rfind(rule, 0), 0u); // no leading blank lines
    std::vector<std::string> lines;
    // Cuts the file at each CRLF; at skips the two characters of the line end.
    for (size_t at = 0; at < first.size();) {
        const size_t end = first.find("\r\n", at);
        lines.push_back(first.substr(at, end - at));
        at = end + 2;
    }
    // A rule, four header lines, a closing rule and the message make seven.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].rfind("===== Timestamp: ", 0), 0u);
    EXPECT_EQ(lines[1].size(), 60u);
    EXPECT_EQ(lines[2].rfind("===== Bundle Name: /", 0), 0u);
    // The helper's line ends in CRLF, which the split above removed, so only its first 60
    // characters are compared.
    EXPECT_EQ(lines[3], std::string(FormatLogHeaderLine(UTF8String("ProcessID"),
                                                        IntToUTF8String(static_cast<int32_t>(getpid())), true)
                                        .c_str())
                            .substr(0, 60));
    EXPECT_EQ(lines[4].rfind("===== CPU Count: ", 0), 0u);
    EXPECT_EQ(lines[5], std::string(60, '='));
    // The entry's text is written as it is: the processor adds the line end but no time or thread
    // id.
    EXPECT_EQ(lines[6], "first line");

    // A second opening appends three blank lines and a new header block.
    {
        LogProcessorFileSystem processor(true);
        processor.process(EntryWithText("second line"));
    }
    const std::string both = FoundationTests::ReadWholeFile(folder.LogPath());
    // Reopening must leave everything already in the file untouched.
    EXPECT_EQ(both.substr(0, first.size()), first);
    // Three blank lines are six characters, hence the 6 before the length of the rule.
    EXPECT_EQ(both.substr(first.size(), 6 + rule.size()), "\r\n\r\n\r\n" + rule);
    EXPECT_EQ(both.substr(both.size() - 13), "second line\r\n");
}

TEST(LogFile, LargeFilesAreEmptied)
{
    // The limit is 16 MiB: a file of exactly 16777216 bytes is kept, and one byte more empties it.
    for (int64_t size : {int64_t{16777216}, int64_t{16777217}}) {
        LogFolder folder;
        folder.SwitchOn();
        FoundationTests::WriteWholeFile(folder.LogPath(), "");
        // truncate also lengthens a file, which gives the wanted size without writing 16 MiB; the
        // file must exist first.
        ASSERT_EQ(::truncate(folder.LogPath().c_str(), size), 0);
        {
            LogProcessorFileSystem processor(true);
            processor.process(EntryWithText("after"));
        }
        struct stat info;
        ASSERT_EQ(::stat(folder.LogPath().c_str(), &info), 0);
        if (size == 16777216) {
            EXPECT_GT(info.st_size, size); // appended to
        } else {
            EXPECT_LT(info.st_size, 4096); // emptied, then the header and one line
            // An emptied file counts as new, so it begins with the rule and not with blank lines.
            EXPECT_EQ(FoundationTests::ReadWholeFile(folder.LogPath()).rfind(std::string(60, '='), 0), 0u);
        }
    }
}

TEST(LogFile, FallbackNamesWhenTheFileCannotBeOpened)
{
    LogFolder folder;
    folder.SwitchOn();
    // A folder in the log file's place cannot be opened as a file.
    ASSERT_EQ(::mkdir(folder.LogPath().c_str(), 0700), 0);
    {
        LogProcessorFileSystem processor(true);
        ASSERT_TRUE(processor.IsOpen());
        // Fallback numbers start at 2.
        EXPECT_EQ(std::string(processor.GetPath().c_str()), folder.FallbackPath(2));
    }
    ::unlink(folder.FallbackPath(2).c_str());
    // The processor above created a file under this name; it has to be removed first, or mkdir
    // would fail.
    ASSERT_EQ(::mkdir(folder.FallbackPath(2).c_str(), 0700), 0);
    {
        LogProcessorFileSystem processor(true);
        ASSERT_TRUE(processor.IsOpen());
        EXPECT_EQ(std::string(processor.GetPath().c_str()), folder.FallbackPath(3));
        processor.process(EntryWithText("to the third"));
    }
    const std::string text = FoundationTests::ReadWholeFile(folder.FallbackPath(3));
    EXPECT_EQ(text.substr(text.size() - 14), "to the third\r\n");
}

TEST(LogFile, LinesOfManyThreadsStayWhole)
{
    LogFolder folder;
    folder.SwitchOn();
    {
        LogProcessorFileSystem processor(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&processor, t] {
                // Each thread has its own letter and length: thread 2 writes lines of 102 times
                // 'c'. A torn or mixed line therefore shows a wrong length or a second letter.
                const std::string text(100 + t, static_cast<char>('a' + t));
                for (int i = 0; i < 300; ++i)
                    processor.process(EntryWithText(text.c_str()));
            });
        }
        // All threads must be finished before the block ends, as they use the processor by
        // reference.
        for (std::thread& thread : threads)
            thread.join();
    }
    const std::string text = FoundationTests::ReadWholeFile(folder.LogPath());
    // The last rule in the file closes the header; its 60 characters and the line end make 62, so
    // reading starts at the first message.
    size_t at = text.rfind(std::string(60, '=') + "\r\n") + 62;
    int lines = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        ASSERT_FALSE(line.empty());
        // The first letter tells which thread wrote the line and so how long it must be.
        EXPECT_EQ(line.size(), 100u + static_cast<size_t>(line[0] - 'a'));
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        at = end + 2;
        ++lines;
    }
    // The checks above would not notice a missing line, so the total of 1800 is compared as well.
    EXPECT_EQ(lines, 6 * 300);
}

TEST(LogFile, BypassWritesOneLineWithoutTimeOrThread)
{
    LogFolder folder;
    folder.SwitchOn();
    DebugLog(true, false, 2, 0, 4, "%s", "MORVFoundation", "straight to the file");
    const std::string text = FoundationTests::ReadWholeFile(folder.LogPath());
    // The line is 14 + 2 + 20 + 2 = 38 characters long. It is read right after DebugLog returns,
    // so the bypass must have written it by then, and ending in the bare text shows that no thread
    // id follows.
    EXPECT_EQ(text.substr(text.size() - 38), "MORVFoundation: straight to the file\r\n");
}
