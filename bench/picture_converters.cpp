// Picture converters at the sizes pictures are shown at: one conversion per
// iteration, bytes counted as the picture's planar size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "picture_converters.h"

namespace {

struct Picture {
    Picture(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 3 / 2) {
        uint32_t s = 1;
        for (auto& b : bytes) {
            s = s * 1103515245u + 12345u;
            b = uint8_t(s >> 16);
        }
    }
    const BYTE* Y() const { return bytes.data(); }
    const BYTE* U() const { return bytes.data() + size_t(width) * height; }
    const BYTE* V() const { return bytes.data() + size_t(width) * height * 5 / 4; }
    int width, height;
    std::vector<uint8_t> bytes;
};

template <void (*Convert)(const BYTE*, const BYTE*, const BYTE*, BYTE*, int, int, int), int PitchPerPixel>
void BM_Surface(benchmark::State& state) {
    Picture pic(int(state.range(0)), int(state.range(1)));
    int pitch = (pic.width * PitchPerPixel + 15) & ~15;
    std::vector<uint8_t> surf(size_t(pitch) * pic.height * 2);
    for (auto _ : state) {
        Convert(pic.Y(), pic.U(), pic.V(), surf.data(), pitch, pic.width, pic.height);
        benchmark::DoNotOptimize(surf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.bytes.size()));
}

void BM_Rgb24(benchmark::State& state) {
    Picture pic(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> rgb(size_t(pic.width) * 3 * pic.height);
    for (auto _ : state) {
        yv12_to_rgb24_mmx(pic.Y(), pic.width, pic.U(), pic.V(), pic.width / 2, rgb.data(), pic.width, -pic.height,
                          pic.width * 3);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.bytes.size()));
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({352, 288})->Args({704, 576})->Args({1920, 1080}); }

}  // namespace

BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_uyvy_mmx, 2)->Name("uyvy")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_yuy2_mmx, 2)->Name("yuy2")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_yv12, 1)->Name("yv12")->Apply(Sizes);
BENCHMARK(BM_Rgb24)->Name("rgb24")->Apply(Sizes);
