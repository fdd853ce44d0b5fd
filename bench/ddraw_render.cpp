// One picture drawn through the DirectDraw renderer into a headless window:
// conversion into the off-screen surface plus the stretching blit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ddraw_render.h"
#include "direct_draw.h"
#include "direct_draw_system.h"
#include "qlplayer_host.h"

namespace {

// Times repeated draws of one fixed pseudo-random picture; picture size, window size and the
// single FOURCC on offer come from the benchmark arguments. The FOURCC goes into the process-wide
// DirectDrawSystem before the renderer is initialised, and cleanup runs even when Init fails.
void BM_Draw(benchmark::State& state) {
    const int pw = int(state.range(0)), ph = int(state.range(1));
    const int ww = int(state.range(2)), wh = int(state.range(3));
    DirectDrawSystem::Instance().SetFourCCs({DWORD(state.range(4))});
    HWND w = QLW_CreateWindow(ww, wh, FALSE, FALSE);
    // Planar 4:2:0, a full-size plane then two quarter-size ones: 704x576 takes 405504 + 2 *
    // 101376 = 608256 bytes, with the later planes at offsets 405504 and 506880.
    std::vector<uint8_t> pic(size_t(pw) * ph * 3 / 2);
    uint32_t s = 1;
    for (auto& b : pic) {
        s = s * 1103515245u + 12345u;
        // The low bits of this generator repeat after short periods, so bits 16 to 23 are used.
        b = uint8_t(s >> 16);
    }
    {
        // The enclosing scope destroys the renderer before its window goes.
        DDrawRender r;
        if (r.Init(0, w, pw, ph, nullptr) != 0) {
            state.SkipWithError("no renderer");
        } else {
            const BYTE* y = pic.data();
            for (auto _ : state)
                benchmark::DoNotOptimize(r.Draw(y, y + pw * ph, y + pw * ph * 5 / 4, pw, ph, nullptr));
        }
    }
    QLW_DestroyWindow(w);
    DirectDrawSystem::Instance().Reset();
}

}  // namespace

// Each size pair runs with both FOURCCs: unscaled, enlarged, halved, and reduced to about two
// thirds (470 of 704).
BENCHMARK(BM_Draw)
    ->Name("ddraw_draw")
    ->Args({704, 576, 704, 576, FOURCC_UYVY})
    ->Args({704, 576, 704, 576, FOURCC_YV12})
    ->Args({704, 576, 1280, 720, FOURCC_UYVY})
    ->Args({704, 576, 1280, 720, FOURCC_YV12})
    ->Args({704, 576, 352, 288, FOURCC_UYVY})
    ->Args({704, 576, 352, 288, FOURCC_YV12})
    ->Args({704, 576, 470, 384, FOURCC_UYVY})
    ->Args({704, 576, 470, 384, FOURCC_YV12})
    ->Args({352, 288, 352, 288, FOURCC_UYVY})
    ->Args({352, 288, 352, 288, FOURCC_YV12})
    ->Unit(benchmark::kMicrosecond);
