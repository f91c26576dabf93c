// The face-track linking of a medium with crowded frames: N faces spread
// over a few frames at random places, through both passes. Reports faces
// per second; the time should grow near-linearly with N.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"

namespace {

std::vector<MORV::FrameFace> CrowdedFaces(int64_t count, int frames)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> place(0, 20000);
    std::uniform_int_distribution<int32_t> side(20, 60);
    std::uniform_real_distribution<double> confidence(0.1, 1.0);
    std::vector<MORV::FrameFace> faces;
    faces.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int32_t frame = static_cast<int32_t>(i * frames / count) * 5;
        const int32_t x = place(rng);
        const int32_t y = place(rng);
        const int32_t s = side(rng);
        faces.emplace_back(frame * 0.04, frame, x, y, x + s, y + s, 0.0, confidence(rng), 0);
    }
    return faces;
}

void BM_LinkFaceTracks(benchmark::State& state)
{
    const std::vector<MORV::FrameFace> faces = CrowdedFaces(state.range(0), static_cast<int>(state.range(1)));
    MORV::CutMap cuts;
    cuts[1000000] = true;
    for (auto _ : state) {
        std::vector<MORV::FrameFace> work = faces;
        MORV::LinkNextFaces(work, cuts, 20, MORV::kDetectorIndex1);
        MORV::ExtendPaths(work, cuts, 20);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LinkFaceTracks)
    ->Args({32000, 1})
    ->Args({32000, 2})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
