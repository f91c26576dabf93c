/*
 * The tests run ParallelReduce with a body that writes down the indices and pieces it gets, then
 * compare them with the plain sequence. Splitting makes empty bodies for right-hand parts, and
 * joining appends their records to the left body, so the caller's body ends up with everything in
 * index order. How the range is cut depends on whether the executor is threaded; the order of the
 * results does not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "MORVThreading/QueuedAsyncThreadedExecutor.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "detection/parallel/ParallelReduce.h"

using MORVThreading::ParallelReduce;
using MORVThreading::Range;
using MORVThreading::SimpleSegmenter;

namespace {

// Records every index it processes and every piece it was called on; the
// call counter is shared by all copies.
constexpr int kNever = -1000000;

struct RecordingBody {
    explicit RecordingBody(std::atomic<int>* calls, int throwAt = kNever) : calls(calls), throwAt(throwAt) {}
    // Starts with empty results and pieces: copying those of from would make them appear twice
    // after join. The shared counter and the throwing index are passed on.
    RecordingBody(RecordingBody& from, MORVThreading::Split) : calls(from.calls), throwAt(from.throwAt) {}

    void operator()(const Range& r)
    {
        // Counted before the loop, so a piece that throws is counted too. Only this counter is
        // shared between bodies; the vectors belong to one body and need no lock.
        calls->fetch_add(1);
        pieces.emplace_back(r.begin, r.end);
        for (int i = r.begin; i < r.end; ++i) {
            if (i == throwAt)
                throw std::runtime_error("body failed");
            results.push_back(i);
        }
    }
    // The right body must hold the indices that follow this one's: {0} joined with {1, 2} gives 0,
    // 1, 2. A join in the wrong order shows up as unsorted results.
    void join(RecordingBody& right)
    {
        results.insert(results.end(), right.results.begin(), right.results.end());
        pieces.insert(pieces.end(), right.pieces.begin(), right.pieces.end());
    }

    std::atomic<int>* calls;
    int throwAt;
    std::vector<int> results;
    std::vector<std::pair<int, int>> pieces;
};

std::vector<int> iota(int begin, int end)
{
    std::vector<int> v;
    for (int i = begin; i < end; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(ParallelReduce, EmptyRangeOrZeroGrainCallsNothing)
{
    // Two empty ranges, one with its end before its begin, and two full ranges with a grain of 0
    // and -1.
    const Range ranges[] = {{0, 0, 1}, {5, 5, 2}, {7, 3, 1}, {0, 10, 0}, {0, 10, -1}};
    for (const Range& r : ranges) {
        std::atomic<int> calls{0};
        RecordingBody body(&calls);
        ParallelReduce(r, body, SimpleSegmenter());
        EXPECT_EQ(calls.load(), 0) << r.begin << " " << r.end << " " << r.grain;
    }
}

TEST(ParallelReduce, PiecesAndOrder)
{
    struct Case {
        Range range;
        std::vector<std::pair<int, int>> pieces; // in index order
    };
    // A range longer than the grain is cut after half its length, rounded down: {0, 9} becomes {0,
    // 4} and {4, 9}, and the latter {4, 6}, {6, 7} and {7, 9}. The case from -3 shows that the
    // length is halved: {-3, 0} is cut at -3 + 1 = -2.
    const Case cases[] = {
        // A range of the grain's size is processed by the root alone.
        {{0, 2, 2}, {{0, 2}}},
        {{4, 5, 1}, {{4, 5}}},
        // The root keeps the smaller left half.
        {{0, 3, 2}, {{0, 1}, {1, 3}}},
        {{0, 8, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {{-3, 4, 2}, {{-3, -2}, {-2, 0}, {0, 2}, {2, 4}}},
        {{0, 9, 2}, {{0, 2}, {2, 4}, {4, 6}, {6, 7}, {7, 9}}},
    };
    // Repeated because the threads may take the pieces in a different order each time.
    for (int repeat = 0; repeat < 50; ++repeat) {
        for (const Case& c : cases) {
            std::atomic<int> calls{0};
            RecordingBody body(&calls);
            ParallelReduce(c.range, body, SimpleSegmenter());
            EXPECT_EQ(body.results, iota(c.range.begin, c.range.end));
            // An unthreaded executor gets the whole range as one piece, so the cuts are compared
            // only on a threaded one.
            if (MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded()) {
                EXPECT_EQ(body.pieces, c.pieces);
                EXPECT_EQ(calls.load(), static_cast<int>(c.pieces.size()));
            }
        }
    }
}

TEST(ParallelReduce, LargeRangeNoPieceAboveTheGrainOrEmpty)
{
    for (int grain : {1, 2, 7}) {
        std::atomic<int> calls{0};
        RecordingBody body(&calls);
        ParallelReduce(Range{0, 1000, grain}, body, SimpleSegmenter());
        EXPECT_EQ(body.results, iota(0, 1000));
        for (auto& p : body.pieces) {
            EXPECT_GT(p.second - p.first, 0);
            if (MORVThreading::ThreadPoolManagement::ThreadCount() > 1) {
                EXPECT_LE(p.second - p.first, grain);
            }
        }
    }
}

TEST(ParallelReduce, UnthreadedExecutorCallsTheBodyOnceWithTheWholeRange)
{
    MORVThreading::ThreadPoolManagement::SetThreadCount(1);
    std::atomic<int> calls{0};
    RecordingBody body(&calls);
    ParallelReduce(Range{0, 8, 1}, body, SimpleSegmenter());
    // Set back before the checks, since the setting is process-wide and would leave later tests
    // unthreaded.
    MORVThreading::ThreadPoolManagement::SetThreadCount(0);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(body.pieces, (std::vector<std::pair<int, int>>{{0, 8}}));
    EXPECT_EQ(body.results, iota(0, 8));
}

TEST(ParallelReduce, ExceptionOfABodyReachesTheCaller)
{
    // The first index, one in between and the last, so that the exception comes from different
    // parts of the range.
    for (int throwAt : {0, 5, 63}) {
        std::atomic<int> calls{0};
        RecordingBody body(&calls, throwAt);
        EXPECT_THROW(ParallelReduce(Range{0, 64, 1}, body, SimpleSegmenter()), std::runtime_error);
    }
}

// Outer tasks on every pool thread, each running its own reduce and waiting
// for it there: the waits must help with the work instead of blocking.
TEST(ParallelReduce, NestedInsidePoolTasksFinishesInOrder)
{
    const int outer = MORVThreading::ThreadPoolManagement::ThreadCount();
    auto ex = MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false);
    // Sized beforehand, so each task writes only its own element and the outer vector never
    // reallocates.
    std::vector<std::vector<int>> results(outer);
    std::atomic<int> calls{0};
    std::function<void()> root = [&]() {
        for (int t = 0; t < outer; ++t) {
            std::function<void()> fn = [&results, &calls, t]() {
                RecordingBody body(&calls);
                // The lengths differ by task, so a result stored under the wrong index would be
                // noticed.
                ParallelReduce(Range{0, 200 + t, 1}, body, SimpleSegmenter());
                results[t] = body.results;
            };
            ex->Post(fn);
        }
    };
    ex->RunAndWait(root);
    for (int t = 0; t < outer; ++t)
        EXPECT_EQ(results[t], iota(0, 200 + t)) << t;
}
