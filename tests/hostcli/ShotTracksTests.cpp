// The tracks of a video grouped shot by shot, each shot as it closes, are
// the tracks of the whole video stored and grouped at once, on faces made to
// tempt links across the cuts: people who stay in place over a cut, faces
// that come and go, a spurious face now and then, frames skipped, and both
// kinds of confidence gate.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MORVFoundation/public/RationalTime.h"
#include "host/source/HostMediaStore.h"
#include "host/tools/FacesPlugin.h"
#include "host/tools/FeatureIds.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/ShotTracks.h"

using namespace VexluneHostTool;
using Json = nlohmann::ordered_json;

namespace {

template <class T>
void Put(std::vector<uint8_t>& blob, T value)
{
    const size_t at = blob.size();
    blob.resize(at + sizeof(T));
    std::memcpy(&blob[at], &value, sizeof(T));
}

struct Box {
    int32_t x, y, size;
    double confidence;
    int32_t detector;
};

// The faces blob of a frame at 25 frames per second.
std::vector<uint8_t> Blob(int64_t frame, const std::vector<Box>& boxes)
{
    std::vector<uint8_t> blob;
    Put(blob, static_cast<double>(frame) / 25.0);
    Put(blob, static_cast<int32_t>(boxes.size()));
    for (const Box& b : boxes) {
        Put(blob, b.x);
        Put(blob, b.y);
        Put(blob, b.x + b.size);
        Put(blob, b.y + b.size);
        Put(blob, 0.01 * (b.x % 7));
        Put(blob, b.confidence);
        Put(blob, b.detector);
    }
    return blob;
}

} // namespace

TEST(ShotTracks, TheTracksOfEveryShotAsItClosesAreThoseOfTheWholeVideoGroupedAtOnce)
{
    const LoadedModule module(std::string(VEXLUNE_MODULE_DIR) + "/Vexlune.so");
    struct Case {
        const char* detector;
        int32_t skip;
    };
    for (const Case& c : {Case{"Detector1.bin", 0}, Case{"Detector2.bin", 0}, Case{"Detector1.bin", 2}}) {
        SCOPED_TRACE(std::string(c.detector) + " skip " + std::to_string(c.skip));
        std::mt19937 random(17);
        auto below = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
        const MORV::PropertyList options = FaceFrameOptions(c.skip, c.detector);
        const std::vector<uint8_t> optionBytes = VexluneHost::ListBytes(options.GetData(), options.GetDataUsed());
        ShotTracks whole(module, 25, 1, c.skip, c.detector, optionBytes);
        ShotTracks byShot(module, 25, 1, c.skip, c.detector, optionBytes);
        VexluneHost::HostMediaStore video; // every frame, as a host that keeps them all stores them
        const std::vector<float> histogram(128, 1.0f / 128);

        // Four people who drift, each seen in most frames; shots of 2 to 40
        // frames, and a shot of one frame.
        std::vector<Box> people = {{40, 40, 60, 0.9, 0}, {200, 60, 48, 0.5, 0}, {120, 200, 80, 0.2, 1}, {300, 250, 40, 0.14, 0}};
        const int64_t frames = 400;
        std::vector<int32_t> cuts;
        std::vector<Json> expected, got;
        for (int64_t frame = 0, nextCut = 7; frame < frames; ++frame) {
            if (frame == nextCut) {
                cuts.push_back(static_cast<int32_t>(frame));
                const std::vector<Json> tracks = byShot.Close(frame);
                got.insert(got.end(), tracks.begin(), tracks.end());
                nextCut = frame + (cuts.size() == 5 ? 1 : 2 + below(39));
            }
            std::vector<Box> seen;
            for (Box& p : people) {
                p.x = std::max(0, p.x + below(7) - 3);
                p.y = std::max(0, p.y + below(7) - 3);
                if (below(100) < 85)
                    seen.push_back({p.x + below(3), p.y + below(3), p.size + below(5) - 2, p.confidence, p.detector});
            }
            if (below(100) < 10)
                seen.push_back({below(400), below(400), 30 + below(60), 0.3, 2});
            const MORV::RationalTime time(frame, 25);
            if (frame % (c.skip + 1) == 0) {
                const std::vector<uint8_t> blob = Blob(frame, below(100) < 5 ? std::vector<Box>() : seen);
                video.AddItem(kFaces, time, blob.data(), blob.size());
                byShot.Add(frame, blob, histogram);
            }
            video.AddItem(kHistogram, time, histogram.data(), histogram.size() * sizeof(float));
            EXPECT_LE(byShot.Held(), static_cast<size_t>(frame - (cuts.empty() ? 0 : cuts.back()) + 1));
        }
        const std::vector<Json> last = byShot.Close(frames);
        got.insert(got.end(), last.begin(), last.end());
        EXPECT_EQ(byShot.Held(), 0u);
        VexluneHost::HostMediaStore uncutVideo = video;
        expected = whole.Group(video, cuts, frames);
        // The faces would link across the cuts if the cuts did not part them.
        ShotTracks uncut(module, 25, 1, c.skip, c.detector, optionBytes);
        const std::vector<Json> acrossCuts = uncut.Group(uncutVideo, {}, frames);
        EXPECT_LT(acrossCuts.size(), expected.size() / 2);

        ASSERT_GT(expected.size(), cuts.size()) << "too few tracks to tell";
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "track " << i;
    }
}
