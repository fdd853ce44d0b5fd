/*
 * The entries keep their counts in one process-wide state, which a test reads and sets through
 * FakeF264_State. Decoding and flushing share one path that fills three global planes and points
 * the caller's record at them. Where an entry can throw, it counts the call first, so a throwing
 * call still shows.
 */
#include "fake_f264/fake_f264.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "f264/f264_api.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
FakeF264State g_state = {};
// Only its address matters: it is the handle that later calls must pass back.
int g_instance = 0;
std::vector<uint8_t> g_y, g_u, g_v;

void MaybeThrow(int where) {
    if (g_state.throwIn == where)
        throw std::runtime_error("fake module fault");
}

void FillPlane(std::vector<uint8_t>& plane, int w, int h, int stride, uint8_t (*value)(int, int)) {
    // The extra byte keeps the plane non-empty, so data() stays valid even for a height of 0.
    plane.assign(static_cast<size_t>(stride) * (h > 0 ? h : 0) + 1, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[static_cast<size_t>(y) * stride + x] = value(x, y);
}
}  // namespace

FAKE_API FakeF264State* FakeF264_State() { return &g_state; }

FAKE_API int32_t F264DecInit(void) {
    ++g_state.initCalls;
    return 0;
}

FAKE_API void* F264DecOpen(void) {
    ++g_state.openCalls;
    MaybeThrow(1);
    return g_state.openReturnsNull ? nullptr : &g_instance;
}

namespace {
int32_t GivePicture(F264Picture* pic) {
    const int w = g_state.picWidth, h = g_state.picHeight;
    const int sy = g_state.strideY ? g_state.strideY : w + 16;
    // A width of 352 gives strides of 368 and 184 by default.
    const int suv = g_state.strideUV ? g_state.strideUV : w / 2 + 8;
    FillPlane(g_y, w, h, sy, FakeY);
    FillPlane(g_u, w / 2, h / 2, suv, FakeU);
    FillPlane(g_v, w / 2, h / 2, suv, FakeV);
    *pic = F264Picture{};
    pic->nWidth = w;
    pic->nHeight = h;
    pic->nStrideY = sy;
    pic->nStrideUV = suv;
    // The planes stay owned here, and the next picture overwrites them.
    pic->pY = g_y.data();
    pic->pU = g_u.data();
    pic->pV = g_v.data();
    return 0;
}
}  // namespace

FAKE_API int32_t F264DecFrame(void* hDec, const uint8_t* pData, int32_t nLen, F264Picture* pic, int32_t nMode) {
    ++g_state.frameCalls;
    g_state.lastData = pData;
    g_state.lastLen = nLen;
    g_state.lastMode = nMode;
    // Clearing first leaves zeros after a short frame: 6 bytes given, 58 zeros.
    std::memset(g_state.lastBytes, 0, sizeof g_state.lastBytes);
    std::memcpy(g_state.lastBytes, pData, nLen < 64 ? static_cast<size_t>(nLen) : 64);
    MaybeThrow(2);
    // A set frameResult wins even over a wrong handle; pic is then left untouched.
    if (hDec != &g_instance || g_state.frameResult != 0)
        return g_state.frameResult ? g_state.frameResult : -1;
    return GivePicture(pic);
}

FAKE_API int32_t F264DecFlush(void* hDec, F264Picture* pic, int32_t) {
    if (hDec != &g_instance)
        return -1;
    if (!pic) {
        ++g_state.dropCalls;
        g_state.heldPictures = 0;
        return 1;
    }
    ++g_state.drainCalls;
    // With heldPictures at 2, two calls give pictures and the third returns 1, though all three
    // count as drains.
    if (g_state.heldPictures <= 0)
        return 1;
    --g_state.heldPictures;
    return GivePicture(pic);
}

FAKE_API int32_t F264DecClose(void* hDec) {
    ++g_state.closeCalls;
    MaybeThrow(3);
    return hDec == &g_instance ? 0 : -1;
}

#ifndef FAKE_F264_WITHOUT_RELEASE
FAKE_API int32_t F264DecRelease(void) {
    ++g_state.releaseCalls;
    MaybeThrow(4);
    return 0;
}
#endif
