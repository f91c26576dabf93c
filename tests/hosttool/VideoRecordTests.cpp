// A video's record written as it goes is the text of the same record
// written whole, in both forms, with the tracks held in a temporary file
// until the frames are closed; a record that fails on the way still ends as
// JSON. The frames of a source that is asked to stop end at a frame's
// boundary, read ahead on another thread, with their names kept until taken.
#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CountingSource.h"
#include "host/tools/ReadAheadSource.h"
#include "host/tools/RecordOutput.h"
#include "host/tools/StoppableSource.h"
#include "host/tools/VideoRecord.h"

using namespace VexluneHostTool;
using Json = nlohmann::ordered_json;

namespace {

// What the standard output received while write ran.
template <class Write>
std::string Written(Write write)
{
    testing::internal::CaptureStdout();
    write();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(VideoRecord, TheRecordWrittenAsItGoesIsTheRecordWrittenWhole)
{
    const Json header = {{"input", "v\xff.y4m"}, {"width", 4}, {"detector", "Detector1.bin"}};
    const Json frame = {{"frame", 0}, {"time", 0.0}, {"faces", Json::array({{{"box", {{"x", 1}}}, {"score", 0.5}}})}};
    const Json track = {{"id", 0}, {"faces", Json::array({{{"frame", 0}}, {{"frame", 1}}})}};
    const Json tail = {{"frameCount", 2}, {"sceneCuts", Json::array()}, {"interrupted", "SIGTERM"}};
    struct Case {
        const char* name;
        size_t frames, tracks;
    };
    const Case cases[] = {{"no frames or tracks", 0, 0}, {"one of each", 1, 1}, {"several of each", 3, 2}};
    for (const bool pretty : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pretty ? ", pretty" : ""));
            Json whole = header;
            whole["frames"] = Json::array();
            whole["tracks"] = Json::array();
            for (size_t i = 0; i < c.frames; ++i)
                whole["frames"].push_back(frame);
            for (size_t i = 0; i < c.tracks; ++i)
                whole["tracks"].push_back(track);
            whole.update(tail);
            RecordOutput output(pretty);
            const std::string expected = Written([&] { output.Write(whole); });
            const std::string streamed = Written([&] {
                VideoRecord record(output, header);
                record.Begin();
                // The tracks of a shot come between its frames and the next.
                for (size_t i = 0; i < std::max(c.frames, c.tracks); ++i) {
                    if (i < c.frames)
                        record.Frame(frame);
                    if (i < c.tracks)
                        record.Tracks({track});
                }
                record.Finish(tail);
            });
            EXPECT_EQ(streamed, expected);
        }
    }

    // A failure once frames are out: the frames closed, then the error.
    RecordOutput output(false);
    const std::string failed = Written([&] {
        VideoRecord record(output, header);
        record.Frame(frame);
        record.Tracks({track});
        record.Abandon("the face grouping failed");
    });
    const Json parsed = Json::parse(failed);
    EXPECT_EQ(parsed.at("frames").size(), 1u);
    EXPECT_EQ(parsed.at("error"), "the face grouping failed");
}

TEST(StoppableSource, AStopEndsTheFramesAtAFramesBoundaryAndTheirNamesWaitToBeTaken)
{
    std::atomic<int> stop{0};
    CountingSource inner(100, -1, false);
    StoppableSource source(inner, stop);
    ReadAheadSource ahead(source);
    std::vector<uint8_t> frame;
    int64_t frames = 0;
    for (; ahead.Next(frame); ++frames) {
        ASSERT_EQ(frame, std::vector<uint8_t>(64, static_cast<uint8_t>(frames)));
        EXPECT_EQ(source.TakeName(frames), "f" + std::to_string(frames));
        EXPECT_EQ(source.TakeName(frames), ""); // taken once
        EXPECT_LE(source.FramesRead() - (frames + 1), static_cast<int64_t>(ReadAheadSource::kDepth) + 1);
        if (frames == 10)
            stop.store(SIGTERM);
    }
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 100);
    EXPECT_EQ(frames, source.FramesRead());
    EXPECT_EQ(source.Stopped(), SIGTERM);
}
