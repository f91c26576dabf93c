// The module under load, through its exports as a host drives it: objects
// of every feature made, run and destroyed on many threads at once, some
// requests stopped by the host while they work, and a long synthetic video
// through the per-frame road while the process's memory is watched.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "ModuleFixture.h"
#include "PhotoSupport.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"

namespace {

const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";
const char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
const char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Noise frames of the given size, BGRA, seeded.
std::vector<uint8_t> NoiseFrame(int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(rng() & 0xFF);
    return pixels;
}

// One per-frame blob with one face.
std::vector<uint8_t> FaceBlob(double seconds, int32_t x)
{
    std::vector<uint8_t> blob(12 + 36);
    const int32_t count = 1;
    std::memcpy(&blob[0], &seconds, 8);
    std::memcpy(&blob[8], &count, 4);
    const int32_t box[4] = {x, 40, x + 50, 90};
    const double angle = 0.0;
    const double confidence = 0.9;
    const int32_t id = 0;
    std::memcpy(&blob[12], box, 16);
    std::memcpy(&blob[28], &angle, 8);
    std::memcpy(&blob[36], &confidence, 8);
    std::memcpy(&blob[44], &id, 4);
    return blob;
}

// The options of the faces feature.
MORV::PropertyList FacesOptions(int32_t skipFrames)
{
    MORV::PropertyList list;
    list.AddSInt32("SkipFrames", skipFrames);
    list.AddKey("DetectorType");
    list.AddString("Detector1.bin");
    return list;
}

// A few frames through a faces object: 0 when every step answered 0.
int32_t RunFaces(const std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t frames)
{
    VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
    if (!faces.IsValid())
        return -1;
    MORV::PropertyList format("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, width, height);
    if (faces.SelectFrameFormat({&format}) != 0)
        return -2;
    MORV::PropertyList options = FacesOptions(0);
    if (faces.BeginFrameProcessing({kFaces}, {&options}) != 0)
        return -3;
    for (int32_t i = 0; i < frames; ++i) {
        const VexluneHost::FrameResult r = faces.ProcessFrame(MORV::RationalTime(i, 25), frame.data());
        if (r.data == nullptr || r.size < 12)
            return -4;
    }
    faces.EndFrameProcessing();
    return 0;
}

// One single-image request on raw pixels; stopAfterPolls >= 0 makes the
// host ask for a stop after that many polls. The answer of the request.
int32_t RunLite(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t stopAfterPolls,
                bool rotations)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    progress.StopAfterPolls(stopAfterPolls);
    VexluneHost::HostServices services(store, &progress);
    VexluneHost::HostPlugin plugin(e2e::Exports(), kLite);
    if (!plugin.IsValid())
        return -1;
    MORV::PropertyList params;
    params.AddKey("DetectorType");
    params.AddString("Detector1.bin");
    params.AddSInt32("Width", width);
    params.AddSInt32("Height", height);
    if (rotations) {
        params.AddFloat64("RotationStepAngleDeg", 30.0);
        params.AddSInt32("RotationStepMaxCount", 5);
        params.AddSInt32("RotationThreads", 3);
    }
    std::vector<uint8_t> bytes = VexluneHost::ListBytes(params.GetData(), params.GetDataUsed());
    VexluneHost::AppendBinaryEntry(bytes, "ImageData", pixels.data(), pixels.size());
    const MORV::PropertyList view(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    return plugin.Request(kLite, nullptr, &view, services.Suite()).answer;
}

// The face list of a few stored blobs, then the grouping of that list.
int32_t RunListAndGrouping()
{
    VexluneHost::HostMediaStore store;
    const uint8_t histogram[12] = {};
    for (int32_t i = 0; i < 20; ++i) {
        const MORV::RationalTime time = MORV::RationalTime::FromSeconds(i * 0.04);
        const std::vector<uint8_t> blob = FaceBlob(time.ToSeconds(), 10 + i);
        store.AddItem(kFaces, time, blob.data(), blob.size());
        store.AddItem(kHistogram, time, histogram, sizeof(histogram));
    }
    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    {
        VexluneHost::HostPlugin list(e2e::Exports(), kFaceList);
        const VexluneHost::RequestResult listed = list.Request(kFaceList, media.Suite(), nullptr, services.Suite());
        if (listed.answer != 0)
            return listed.answer;
        store.SetResult(kFaceList, {}, VexluneHost::ListBytes(listed.bytes, listed.size));
    }
    MORV::PropertyList cuts;
    cuts.BeginNode("cuts");
    cuts.EndNode();
    store.SetResult(kSceneCuts, {}, VexluneHost::ListBytes(cuts.GetData(), cuts.GetDataUsed()));
    VexluneHost::HostPlugin grouping(e2e::Exports(), kGrouping);
    const VexluneHost::RequestResult grouped = grouping.Request(kGrouping, media.Suite(), nullptr, services.Suite());
    if (grouped.answer != 0)
        return grouped.answer;
    return grouped.size > 0 ? 0 : -5;
}

// The resident memory of the process in bytes.
int64_t ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    long size = 0;
    long resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return n == 2 ? static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

TEST(Load, ObjectsOfEveryFeatureOnManyThreadsAtOnce)
{
    const int32_t threads = 8;
    const int32_t rounds = kSanitized ? 2 : 6;
    const std::vector<uint8_t> small = NoiseFrame(64, 48, 1);
    const std::vector<uint8_t> large = NoiseFrame(240, 180, 2);
    std::atomic<int32_t> failures{0};
    std::atomic<int32_t> stopped{0};
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int32_t round = 0; round < rounds; ++round) {
                const int32_t kind = (t + round) % 4;
                int32_t answer = 0;
                if (kind == 0) {
                    answer = RunFaces(small, 64, 48, 3);
                } else if (kind == 1) {
                    answer = RunLite(small, 64, 48, -1, round % 2 == 0);
                } else if (kind == 2) {
                    // Stopped by the host while it works: 12, or 0 when the
                    // search ended before the first poll.
                    answer = RunLite(large, 240, 180, 0, true);
                    if (answer == 12)
                        ++stopped;
                } else {
                    answer = RunListAndGrouping();
                }
                if (answer != 0 && answer != 12) {
                    ++failures;
                    ADD_FAILURE() << "thread " << t << " round " << round << " kind " << kind << ": " << answer;
                }
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(stopped.load(), 0);
}

TEST(Load, ALongVideoKeepsItsMemoryFlat)
{
    // 10,000 small frames through one faces object; every second frame is
    // searched (every fifth under the sanitizers, to keep the run short).
    const int32_t width = 48;
    const int32_t height = 36;
    const int32_t frames = 10000;
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t k = 0; k < 4; ++k)
        pictures.push_back(NoiseFrame(width, height, 10 + k));

    VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
    ASSERT_TRUE(faces.IsValid());
    MORV::PropertyList format("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, width, height);
    ASSERT_EQ(faces.SelectFrameFormat({&format}), 0);
    MORV::PropertyList options = FacesOptions(kSanitized ? 4 : 1);
    ASSERT_EQ(faces.BeginFrameProcessing({kFaces}, {&options}), 0);
    int64_t afterWarmUp = 0;
    int64_t peak = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const VexluneHost::FrameResult r = faces.ProcessFrame(MORV::RationalTime(i, 25), pictures[i % 4].data());
        ASSERT_NE(r.data, nullptr) << i;
        if (i == 1000)
            afterWarmUp = ResidentBytes();
        if (i > 1000 && i % 500 == 0)
            peak = std::max(peak, ResidentBytes());
    }
    faces.EndFrameProcessing();
    ASSERT_GT(afterWarmUp, 0);
    // Generous: the allocator's caches may grow a little (under the
    // sanitizers also their quarantine of freed blocks, whose leak check at
    // exit catches what is never freed); keeping a frame's copy per frame
    // would not pass.
    const int64_t allowed = (kSanitized ? 320 : 32) * int64_t(1) << 20;
    EXPECT_LT(peak - afterWarmUp, allowed) << "resident " << afterWarmUp << " -> " << peak;
}
