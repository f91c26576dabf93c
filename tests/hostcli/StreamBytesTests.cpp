// The bytes of a pipe whose writer stays open: a stop ends a wait for data
// that does not come, never the reading of data that has come.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "host/tools/StreamBytes.h"

using VexluneHostTool::StreamBytes;

TEST(StreamBytes, AStopEndsTheWaitOfAnIdlePipeAfterTheBytesThatCame)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* reading = ::fdopen(fds[0], "rb");
    ASSERT_NE(reading, nullptr);
    std::atomic<int> stop{0};
    StreamBytes bytes(reading, true, &stop);
    const std::string sent = "FRAME\nabcdef";
    ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // Asked before the reading: the bytes in the pipe are still read whole.
    stop = 15;
    std::string line;
    for (int c; (c = bytes.Get()) != '\n' && c != EOF;)
        line.push_back(static_cast<char>(c));
    EXPECT_EQ(line, "FRAME");
    uint8_t frame[10] = {};
    // Six bytes came of ten; the wait for the rest ends at the stop, the
    // writer still open.
    EXPECT_EQ(bytes.Read(frame, sizeof(frame)), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 6), "abcdef");
    EXPECT_TRUE(bytes.Stopped());
    EXPECT_FALSE(bytes.AtEnd());
    EXPECT_FALSE(bytes.Failed());
    EXPECT_EQ(bytes.Get(), EOF);
    EXPECT_EQ(bytes.Position(), -1); // a pipe has no offsets
    ::close(fds[1]);
}

TEST(StreamBytes, WithoutAStopAPipeIsReadToItsEndAndAFileKeepsItsOffsets)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* reading = ::fdopen(fds[0], "rb");
    ASSERT_NE(reading, nullptr);
    StreamBytes piped(reading, true, nullptr);
    ASSERT_EQ(::write(fds[1], "xyz", 3), 3);
    ::close(fds[1]);
    uint8_t got[8] = {};
    EXPECT_EQ(piped.Read(got, sizeof(got)), 3u);
    EXPECT_TRUE(piped.AtEnd());
    EXPECT_FALSE(piped.Stopped());

    // A regular file is never waited on, stop or not; its offsets count
    // from where the reading began.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite("0123456789", 1, 10, file), 10u);
    std::fflush(file);
    ASSERT_EQ(::lseek(::fileno(file), 4, SEEK_SET), 4);
    std::atomic<int> stop{2};
    StreamBytes bytes(file, true, &stop);
    EXPECT_EQ(bytes.Get(), '4');
    EXPECT_EQ(bytes.Position(), 5);
    EXPECT_EQ(bytes.Read(got, sizeof(got)), 5u);
    EXPECT_TRUE(bytes.AtEnd());
    EXPECT_FALSE(bytes.Stopped());
    EXPECT_EQ(bytes.Position(), 10);
}
