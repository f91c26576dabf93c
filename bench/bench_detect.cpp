// A whole detect call of the shipped model on the test photos, on one thread
// and with the pool. Run after the models are built (they lie in the
// module's folder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"
#include "detection/image/ImageView.h"

namespace {

// The benchmark's photo argument indexes this list, so the ArgsProduct range below must change
// with it.
const char* const kPhotos[] = {"grace_hopper.jpg", "astronaut.png", "rocket.jpg", "solvay_1927.png"};

// Loads a photo on first use and keeps it for later runs. The list is sized once, so returned
// references stay valid. The index is not checked.
const VexluneBench::RgbImage& photo(int index)
{
    static std::vector<VexluneBench::RgbImage> photos;
    static std::vector<bool> loaded;
    if (photos.empty()) {
        photos.resize(std::size(kPhotos));
        loaded.assign(std::size(kPhotos), false);
    }
    if (!loaded[index]) {
        std::string error;
        if (!VexluneBench::loadRgbImage(std::string(VEXLUNE_TESTDATA_DIR) + "/" + kPhotos[index], photos[index], error))
            std::fprintf(stderr, "%s\n", error.c_str());
        // Set after a failure too: the message is printed once, and callers recognise the photo by
        // its empty pixels.
        loaded[index] = true;
    }
    return photos[index];
}

std::u16string modelPath()
{
    // Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
    const std::string p = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    return std::u16string(p.begin(), p.end());
}

// range(0): photo; range(1): pool threads (1 single-threaded, 0 every CPU).
void BM_Detect(benchmark::State& state)
{
    const VexluneBench::RgbImage& image = photo(static_cast<int>(state.range(0)));
    if (image.pixels.empty()) {
        state.SkipWithError("photo not readable");
        return;
    }
    MORVThreading::ThreadPoolManagement::SetThreadCount(static_cast<int32_t>(state.range(1)));
    // Paired with a RemoveFromPool on the failure exit and at the end; a new early return needs
    // one as well.
    MORVThreading::ThreadPoolManagement::AttachToPool(-1);
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    if (DetectorAPI::MakeFaceDetector(modelPath(), true, &detector) != 0) {
        MORVThreading::ThreadPoolManagement::RemoveFromPool();
        state.SkipWithError("model not loaded (build the models first)");
        return;
    }
    // The view borrows the cached pixels, with rows of width * 3 bytes and no padding.
    const DetectionUtils::AnyImageView view(boost::gil::rgb8c_view_t(boost::gil::interleaved_view(
        image.width, image.height, reinterpret_cast<const boost::gil::rgb8_pixel_t*>(image.pixels.data()),
        static_cast<std::ptrdiff_t>(image.width) * 3)));
    size_t faces = 0;
    for (auto _ : state) {
        // A fresh array per iteration, so filling and releasing the result are part of the
        // measured time.
        FaceRecordArray out;
        if (detector->detect(&view, &out) != 0) {
            state.SkipWithError("detect failed");
            break;
        }
        faces = out.size();
        out.destroy();
    }
    state.SetLabel(std::string(kPhotos[state.range(0)]) + " " + std::to_string(image.width) + "x" +
                   std::to_string(image.height));
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["threads"] = MORVThreading::ThreadPoolManagement::ThreadCount();
    // The library multiplies this by the iterations and divides by the time: a 1000 x 500 photo
    // counts 0.5, so 10 iterations in 2 s report 2.5.
    state.counters["megapixels_per_s"] = benchmark::Counter(image.width * double(image.height) / 1e6,
                                                            benchmark::Counter::kIsIterationInvariantRate);
    detector.reset();
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
    MORVThreading::ThreadPoolManagement::SetThreadCount(0);
}

// Four photos by two thread settings make eight runs. Wall time is used because the main thread's
// CPU time would leave out work done by pool threads.
BENCHMARK(BM_Detect)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"photo", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
