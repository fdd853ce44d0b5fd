// Picture converters at the sizes pictures are shown at: one conversion per
// iteration, bytes counted as the picture's planar size. The RGB rows are
// timed beside libswscale doing the same conversion in the same run: the
// counter "vs_swscale" is our time over its time (below 1: ahead).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "peer_timing.h"
#include "picture_converters.h"
#include "yv12_to_rgb24.h"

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

// The same picture through libswscale (its default bicubic flag does not
// matter at 1:1; full-chroma interpolation off, as ours).
struct Swscale {
    Swscale(const Picture& pic, AVPixelFormat fmt, bool bottomUp) : pic(pic), bottomUp(bottomUp) {
        ctx = sws_getContext(pic.width, pic.height, AV_PIX_FMT_YUV420P, pic.width, pic.height, fmt, SWS_POINT, nullptr,
                             nullptr, nullptr);
        bpp = fmt == AV_PIX_FMT_BGR24 || fmt == AV_PIX_FMT_RGB24 ? 3 : 4;
        out.resize(size_t(pic.width) * bpp * pic.height + 64);
    }
    ~Swscale() { sws_freeContext(ctx); }
    void Run() {
        const uint8_t* src[3] = {pic.Y(), pic.U(), pic.V()};
        int srcStride[3] = {pic.width, pic.width / 2, pic.width / 2};
        const int stride = pic.width * bpp;
        uint8_t* dst[1] = {bottomUp ? out.data() + size_t(stride) * (pic.height - 1) : out.data()};
        int dstStride[1] = {bottomUp ? -stride : stride};
        sws_scale(ctx, src, srcStride, 0, pic.height, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    const Picture& pic;
    bool bottomUp;
    SwsContext* ctx = nullptr;
    int bpp = 3;
    std::vector<uint8_t> out;
};

template <typename Ours>
void TimeBeside(benchmark::State& state, const Picture& pic, Swscale& peer, Ours&& ours) {
    if (!peer.ctx) {
        state.SkipWithError("libswscale has no such conversion");
        return;
    }
    const auto rounds = bench::AlternateRounds(
        state,
        [&] {
            ours();
            benchmark::ClobberMemory();
        },
        [&] { peer.Run(); });
    state.counters["ours_us"] = rounds.Seconds(0) * 1e6;
    state.counters["swscale_us"] = rounds.Seconds(1) * 1e6;
    state.counters["vs_swscale"] = rounds.Ratio(0, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.bytes.size()));
}

// 24-bit rows, top-down (range 2 = 0) or bottom-up (1).
void BM_Rgb24(benchmark::State& state) {
    Picture pic(int(state.range(0)), int(state.range(1)));
    const bool bottomUp = state.range(2) != 0;
    std::vector<uint8_t> rgb(size_t(pic.width) * 3 * pic.height);
    Swscale peer(pic, AV_PIX_FMT_BGR24, bottomUp);
    TimeBeside(state, pic, peer, [&] {
        yv12_to_rgb24_mmx(pic.Y(), pic.width, pic.U(), pic.V(), pic.width / 2, rgb.data(), pic.width,
                          bottomUp ? -pic.height : pic.height, pic.width * 3);
        benchmark::DoNotOptimize(rgb.data());
    });
}

// 32-bit window pixels (0x00RRGGBB, bytes B, G, R, 0), a row at a time as
// the window conversion calls it.
void BM_Xrgb32(benchmark::State& state) {
    Picture pic(int(state.range(0)), int(state.range(1)));
    std::vector<uint32_t> px(size_t(pic.width) * pic.height);
    Swscale peer(pic, AV_PIX_FMT_BGR0, false);
    TimeBeside(state, pic, peer, [&] {
        for (int r = 0; r < pic.height; ++r)
            yuv_row_to_xrgb32(pic.Y() + size_t(r) * pic.width, pic.U() + size_t(r / 2) * (pic.width / 2),
                              pic.V() + size_t(r / 2) * (pic.width / 2), pic.width / 2,
                              px.data() + size_t(r) * pic.width, pic.width);
        benchmark::DoNotOptimize(px.data());
    });
}

// The snapshot writers' conversion (its own tables' arithmetic): RGB rows
// top-down for the JPEG writer, a whole picture at once.
void BM_SnapshotRgb24(benchmark::State& state) {
    Picture pic(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> rgb(size_t(pic.width) * 3 * pic.height);
    Swscale peer(pic, AV_PIX_FMT_RGB24, false);
    TimeBeside(state, pic, peer, [&] {
        yv12_to_rgb24_rows(RowPath::kAvx2, Rgb24Order::kRgb, rgb.data(), ptrdiff_t(pic.width) * 3, pic.Y(), pic.U(),
                           pic.V(), pic.width, pic.width / 2, pic.width, pic.height);
        benchmark::DoNotOptimize(rgb.data());
    });
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({352, 288})->Args({704, 576})->Args({1920, 1080}); }

}  // namespace

BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_uyvy_mmx, 2)->Name("uyvy")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_yuy2_mmx, 2)->Name("yuy2")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Surface, yuv420_to_yv12, 1)->Name("yv12")->Apply(Sizes);
BENCHMARK(BM_Rgb24)
    ->Name("rgb24")
    ->ArgsProduct({{352}, {288}, {0, 1}})
    ->ArgsProduct({{704}, {576}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->UseManualTime();
BENCHMARK(BM_Xrgb32)->Name("xrgb32")->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_SnapshotRgb24)->Name("snapshot_rgb24")->Apply(Sizes)->UseManualTime();
