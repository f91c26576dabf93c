// Frames read ahead on the host tool's own thread: they arrive complete and
// in order whatever the consumer's pace, the inner source's failure reaches
// the consumer after the frames before it, and a consumer that stops early
// ends the thread.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CountingSource.h"
#include "host/tools/ReadAheadSource.h"
#include "host/tools/ToolFailure.h"

using namespace VexluneHostTool;

TEST(ReadAheadSource, FramesArriveCompleteAndInOrderAtAnyPace)
{
    for (const bool slowConsumer : {false, true}) {
        SCOPED_TRACE(slowConsumer ? "slow consumer" : "fast consumer");
        CountingSource inner(50, -1, true);
        ReadAheadSource ahead(inner);
        EXPECT_EQ(ahead.Width(), 4);
        EXPECT_EQ(ahead.RateNumerator(), 30);
        EXPECT_EQ(ahead.FrameCountHint(), 50);
        std::vector<uint8_t> frame;
        for (int32_t i = 0; i < 50; ++i) {
            ASSERT_TRUE(ahead.Next(frame));
            ASSERT_EQ(frame, std::vector<uint8_t>(64, static_cast<uint8_t>(i)));
            if (slowConsumer && i % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(ahead.Next(frame));
        EXPECT_FALSE(ahead.Next(frame));
        EXPECT_EQ(ahead.Truncation(), "frame cut off");
        EXPECT_EQ(ahead.FrameName(7), "f7");
    }
}

TEST(ReadAheadSource, AFailureComesAfterTheFramesBeforeIt)
{
    CountingSource inner(50, 5, false);
    ReadAheadSource ahead(inner);
    std::vector<uint8_t> frame;
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(ahead.Next(frame));
        EXPECT_EQ(frame[0], i);
    }
    try {
        ahead.Next(frame);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, kExitInput);
        EXPECT_EQ(f.message, "frame 5 is damaged");
    }
}

TEST(ReadAheadSource, AConsumerThatStopsEarlyEndsTheThread)
{
    // Destroyed with the queue full and the reader waiting for room.
    CountingSource inner(1000, -1, false);
    {
        ReadAheadSource ahead(inner);
        std::vector<uint8_t> frame;
        ASSERT_TRUE(ahead.Next(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SUCCEED();
}
