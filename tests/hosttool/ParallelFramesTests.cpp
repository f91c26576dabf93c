// Frames through several objects at once: with analyses that are slow,
// finish out of order or fail, every frame is committed once, in frame
// order, on the calling thread, the analysed frames never run further than
// the commit window ahead, and a failure reaches the caller.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CountingSource.h"
#include "host/tools/ParallelFrames.h"

using namespace VexluneHostTool;

namespace {

// Stand-ins for the plug-in objects: the fake analyses never use them, so
// they are only addresses, released unused when the test ends.
class FakeObjects {
public:
    explicit FakeObjects(size_t count) : mStorage(count)
    {
        for (Slot& slot : mStorage)
            objects.emplace_back(reinterpret_cast<FacesPlugin*>(&slot));
    }
    ~FakeObjects()
    {
        for (auto& object : objects)
            object.release();
    }
    std::vector<std::unique_ptr<FacesPlugin>> objects;

private:
    struct Slot {
        alignas(FacesPlugin) unsigned char bytes[sizeof(FacesPlugin)];
    };
    std::vector<Slot> mStorage;
};

} // namespace

TEST(ParallelFrames, EveryFrameIsCommittedOnceInOrderWithinTheWindow)
{
    constexpr size_t kObjects = 3;
    const int64_t window = kCommitWindow * static_cast<int64_t>(kObjects);
    const int64_t frames = 3 * window + 7;
    for (const int64_t runLength : {int64_t(1), int64_t(4)}) {
        SCOPED_TRACE("runs of " + std::to_string(runLength));
        FakeObjects fakes(kObjects);
        CountingSource source(static_cast<int32_t>(frames), -1, false);
        std::atomic<int64_t> started{0};
        int64_t startedAtFirstCommit = -1;
        std::vector<int64_t> committed;
        const std::thread::id caller = std::this_thread::get_id();
        const FrameAnalysis analyse = [&](FacesPlugin&, int64_t frame, const std::vector<uint8_t>& bgra) {
            started.fetch_add(1);
            // Frame 0 is slow, so that the later ones pile up against the
            // window; every fifth waits a little, so they finish out of order.
            if (frame == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            else if (frame % 5 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            FrameOutcome outcome;
            outcome.hasFaces = true;
            outcome.faces.assign(1, static_cast<uint8_t>(frame));
            outcome.histogram.assign(1, static_cast<float>(bgra.at(0)));
            return outcome;
        };
        const FrameCommit commit = [&](int64_t frame, FrameOutcome&& outcome) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            if (committed.empty())
                startedAtFirstCommit = started.load();
            EXPECT_EQ(frame, static_cast<int64_t>(committed.size()));
            ASSERT_EQ(outcome.histogram.size(), 1u);
            EXPECT_EQ(outcome.histogram[0], static_cast<float>(frame % 256));   // its own pixels
            EXPECT_EQ(outcome.faces, std::vector<uint8_t>(1, static_cast<uint8_t>(frame)));
            committed.push_back(frame);
        };
        EXPECT_EQ(RunFramesInParallel(source, fakes.objects, runLength, analyse, commit), frames);
        ASSERT_EQ(static_cast<int64_t>(committed.size()), frames);
        EXPECT_EQ(started.load(), frames);
        // While frame 0 was analysed, no frame beyond the window was begun.
        EXPECT_LE(startedAtFirstCommit, window);
    }
}

TEST(ParallelFrames, AFailedAnalysisIsRethrownAfterTheFramesBeforeIt)
{
    constexpr size_t kObjects = 2;
    const int64_t window = kCommitWindow * static_cast<int64_t>(kObjects);
    const int64_t failAt = window + 20;
    FakeObjects fakes(kObjects);
    CountingSource source(static_cast<int32_t>(3 * window), -1, false);
    std::vector<int64_t> committed;
    const FrameAnalysis analyse = [&](FacesPlugin&, int64_t frame, const std::vector<uint8_t>&) {
        if (frame % 7 == 3)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (frame == failAt)
            throw std::runtime_error("analysis failed");
        return FrameOutcome();
    };
    const FrameCommit commit = [&](int64_t frame, FrameOutcome&&) {
        EXPECT_EQ(frame, static_cast<int64_t>(committed.size()));
        committed.push_back(frame);
    };
    EXPECT_THROW(
        {
            try {
                RunFramesInParallel(source, fakes.objects, 1, analyse, commit);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "analysis failed");
                throw;
            }
        },
        std::runtime_error);
    // Only frames before the failed one go out, each once and in order.
    EXPECT_LE(static_cast<int64_t>(committed.size()), failAt);
}
