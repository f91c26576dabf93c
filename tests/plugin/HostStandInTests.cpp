// The host stand-in's records, as the module's requests use them.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/private/DataCache.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "host/source/HostLog.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostProgress.h"

TEST(HostStandInTest, MediaTrackIsWalkedItemByItem)
{
    VexluneHost::HostMediaStore store;
    const uint8_t first[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t third[3] = {7, 8, 9};
    store.AddItem("faces", MORV::RationalTime(0, 25), first, sizeof(first));
    // An item without bytes still holds a place in the track: it must be visited and counted as a
    // read.
    store.AddItem("faces", MORV::RationalTime(1, 25), nullptr, 0);
    store.AddItem("faces", MORV::RationalTime(2, 25), third, sizeof(third));
    // 0.04 seconds matches the spacing of the items, 1/25.
    store.SetItemDuration("faces", 0.04);
    VexluneHost::HostMediaData media(store);
    MediaDataSuite* record = media.Suite();

    EXPECT_TRUE(MORV::MediaHasData(record, "faces"));
    EXPECT_FALSE(MORV::MediaHasData(record, "other"));
    int32_t handle = MORV::MediaOpenData(record, "faces");
    EXPECT_EQ(MORV::MediaGetItemDuration(record, &handle), 0.04);

    std::vector<std::vector<uint8_t>> read;
    std::vector<MORV::RationalTime> times;
    MORV::DataCache cache;
    // The walk goes from position to position: seek, read the item there, then ask for the one
    // after it, until kMediaNoPosition ends the loop.
    int64_t position = MORV::MediaGetFirstPosition(record, &handle);
    while (position != kMediaNoPosition) {
        // Fatal checks, because going on after a failed seek or read would record what the cache
        // held before.
        ASSERT_TRUE(MORV::MediaSeek(record, &position));
        ASSERT_TRUE(MORV::MediaReadItem(record, cache.GetSuite()));
        const uint8_t* data = static_cast<const uint8_t*>(cache.GetData());
        // The bytes are copied because the same cache takes the next item. For the empty item the
        // size is 0 and so is the range.
        read.emplace_back(data, data + cache.GetSize());
        times.push_back(cache.GetTime());
        EXPECT_STREQ(cache.GetSuite()->name, "faces");
        position = MORV::MediaGetNextPosition(record, &handle, &position);
    }
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], std::vector<uint8_t>(first, first + 12));
    EXPECT_TRUE(read[1].empty());
    EXPECT_EQ(read[2], std::vector<uint8_t>(third, third + 3));
    EXPECT_EQ(times[2], MORV::RationalTime(2, 25));
    EXPECT_EQ(media.ReadCount(), 3);

    const int64_t beyond = 3;
    EXPECT_FALSE(MORV::MediaSeek(record, &beyond));
    // A name without a track can still be opened. The absence shows only when the first position
    // is asked for.
    int32_t empty = MORV::MediaOpenData(record, "other");
    EXPECT_EQ(MORV::MediaGetFirstPosition(record, &empty), kMediaNoPosition);
    int32_t unknownHandle = 99;
    EXPECT_EQ(MORV::MediaGetFirstPosition(record, &unknownHandle), kMediaNoPosition);
    DataCacheSuite noSet{};
    EXPECT_FALSE(MORV::MediaReadItem(record, &noSet));
}

TEST(HostStandInTest, ProgressPollIsCountedAcrossThreads)
{
    VexluneHost::HostProgress progress;
    // Eight threads poll 1000 times each, 8000 in all. The first 5000 polls answer "go on" and the
    // other 3000 do not, whichever threads they fall to, so a lost count would change the totals.
    progress.StopAfterPolls(5000);
    std::atomic<int32_t> goOn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // Only the low byte of the answer is tested, and 0 there means go on.
                if ((MORV::ProgressPoll(progress.Suite()) & 0xFF) == 0)
                    goOn.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(progress.Polls(), 8000);
    EXPECT_EQ(goOn.load(), 5000);

    MORV::ProgressBegin(progress.Suite());
    MORV::ProgressEnd(progress.Suite());
    EXPECT_EQ(progress.Begins(), 1);
    EXPECT_EQ(progress.Ends(), 1);
    // Four begin arguments packed one to a byte, lowest first: 1, 0, 2, 0. Shifts bind before the
    // ors, so the value is 1 + 2 * 65536 = 131073.
    EXPECT_EQ(progress.LastBeginArguments(), 1 | 0 << 8 | 2 << 16 | 0 << 24);
}

TEST(HostStandInTest, MissingRecordsAnswerLikeAnEmptyMedium)
{
    MediaDataSuite empty{};
    // Both forms of a missing record are tried: a null pointer and a record whose functions are
    // all null. Each wrapper must return its neutral answer without calling through them.
    for (MediaDataSuite* media : {static_cast<MediaDataSuite*>(nullptr), &empty}) {
        int32_t handle = 1;
        const int64_t position = 0;
        EXPECT_FALSE(MORV::MediaHasData(media, "faces"));
        EXPECT_EQ(MORV::MediaOpenData(media, "faces"), 0);
        EXPECT_EQ(MORV::MediaGetFirstPosition(media, &handle), kMediaNoPosition);
        EXPECT_EQ(MORV::MediaGetNextPosition(media, &handle, &position), kMediaNoPosition);
        EXPECT_FALSE(MORV::MediaSeek(media, &position));
        EXPECT_FALSE(MORV::MediaReadItem(media, nullptr));
        EXPECT_EQ(MORV::MediaGetItemDuration(media, &handle), 0.0);
    }
    HostProgressSuite noProgress{};
    // 0 is the "go on" answer, so work without a progress record is not stopped.
    EXPECT_EQ(MORV::ProgressPoll(nullptr), 0);
    EXPECT_EQ(MORV::ProgressPoll(&noProgress), 0);
    // Begin and end have no answer to compare. The test passes if they simply return.
    MORV::ProgressBegin(&noProgress);
    MORV::ProgressEnd(nullptr);
}

TEST(HostStandInTest, LogCollectorTakesEntriesFromManyThreads)
{
    VexluneHost::HostLog& log = VexluneHost::HostLog::Instance();
    log.Clear();
    LogProcessorSuite* suite = VexluneHost::HostLog::Getter();
    ASSERT_NE(suite, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread fills its own entry, so the collector behind suite is all they share.
        threads.emplace_back([suite] {
            MORV::LogEntry entry;
            // A message without its NUL is read no further than its field.
            std::memset(entry.mMessage, 'x', sizeof(entry.mMessage));
            entry.mLevel = 2;
            entry.mVerbosity = 4;
            for (int i = 0; i < 100; ++i)
                suite->process(suite, &entry);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<VexluneHost::HostLogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 400u);
    // The whole message field is filled with 'x', so the text kept is exactly the field's 1024
    // bytes.
    EXPECT_EQ(entries[0].message.size(), 1024u);
    // Switching the log off makes Getter() answer null, which is how a caller learns that there is
    // no log.
    log.SetEnabled(false);
    EXPECT_EQ(VexluneHost::HostLog::Getter(), nullptr);
    // The collector is shared with the other tests, so it is left switched on and empty.
    log.SetEnabled(true);
    log.Clear();
}
