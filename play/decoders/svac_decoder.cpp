#include "svac_decoder.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "decoder_module.h"
#include "planar_copy.h"
#include "auto_lock.h"
#include "exception_guard.h"
#include "svac/svac_api.h"

namespace {
constexpr int kModeAppendBase = 2;
constexpr int kModePasteBase = 1;

bool g_svacInitDone = false;  // under g_csSvacInit
std::atomic<SvacDecoder::KeyReleaseHook> g_keyHook{nullptr};

void Wipe(BYTE* p, size_t n) {
    explicit_bzero(p, n);
    if (auto hook = g_keyHook.load())
        hook(p, n);
}

// Each sample of a w x h plane becomes a 2 x 2 block of a plane of
// dstStride (at least 2w).
void DoublePlane(const BYTE* src, int w, int h, BYTE* dst, size_t dstStride) {
    for (int y = 0; y < h; ++y) {
        const BYTE* s = src + static_cast<size_t>(y) * w;
        BYTE* d0 = dst + static_cast<size_t>(2 * y) * dstStride;
        BYTE* d1 = d0 + dstStride;
        for (int x = 0; x < w; ++x) {
            d0[2 * x] = d0[2 * x + 1] = d1[2 * x] = d1[2 * x + 1] = s[x];
        }
    }
}

// A w x h plane (rows of w) into the top-left corner of a plane of stride.
void PastePlane(const BYTE* src, int w, int h, BYTE* dst, size_t stride) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * stride, src + static_cast<size_t>(y) * w, static_cast<size_t>(w));
}
}  // namespace

void SvacDecoder::SetKeyReleaseHookForTest(KeyReleaseHook fn) { g_keyHook.store(fn); }

SvacDecoder::SvacDecoder() = default;

SvacDecoder::~SvacDecoder() {
    pWork.reset();
    nWorkSize = 0;
    Close();
    std::lock_guard<std::mutex> lock(keyLock);
    Wipe(param, kKeyRecord);
}

int SvacDecoder::Open() {
    Close();
    nWidth = 0;
    nHeight = 0;
    nSvcMode = 0;
    bNewExtText = false;
    {
        AutoLock lock(g_csSvacInit);
        if (!g_svacInitDone) {
            SvacDecInit();
            g_svacInitDone = true;
        }
    }
    hDecoder = SvacDecCreate();
    nKeyState = 1;
    return 0;
}

int SvacDecoder::Close() {
    if (hDecoder) {
        SvacDecDestroy(hDecoder);
        hDecoder = nullptr;
    }
    return 0;
}

int SvacDecoder::Reset() {
    // A reset follows every switch back to codec 6 (after each sound frame):
    // the size of the last I-frame must survive it, or predicted frames
    // would meet a 0 x 0 configuration.
    const int mode = nSvcMode.load();
    const int w = nWidth, h = nHeight;
    Close();
    Open();
    nWidth = w;
    nHeight = h;
    nSvcMode = mode;
    return 0;
}

void SvacDecoder::SetPicSize(int w, int h) {
    nWidth = w;
    nHeight = h;
}

void SvacDecoder::SetParamBlock(const BYTE* pKey, size_t nLen) {
    std::lock_guard<std::mutex> lock(keyLock);
    Wipe(param, kKeyRecord);
    std::memset(param, 0, sizeof param);
    if (pKey)
        std::memcpy(param, pKey, std::min(nLen, kKeyRecord));
}

void SvacDecoder::SetSvcMode(int nMode) {
    nSvcMode = nMode;
}

const char* SvacDecoder::GetExtText() {
    if (!bNewExtText)
        return nullptr;
    bNewExtText = false;
    return szExtText;
}

bool SvacDecoder::EnsureWorkArea(size_t bytes) {
    // Grows only when a larger size was set, never per frame; a new area is
    // black, so nothing unset is ever shown.
    if (pWork && nWorkSize >= bytes)
        return true;
    pWork.reset();
    nWorkSize = 0;
    std::unique_ptr<BYTE[]> fresh(new (std::nothrow) BYTE[bytes]);
    if (!fresh)
        return false;
    const size_t luma = bytes * 2 / 3;
    std::memset(fresh.get(), 16, luma);
    std::memset(fresh.get() + luma, 128, bytes - luma);
    pWork = std::move(fresh);
    nWorkSize = bytes;
    return true;
}

void SvacDecoder::TakeExtension() {
    szExtText[0] = '\0';
    SvacSurveilExt ext{};
    if (SvacExtParse(hDecoder, &ext) != SVAC_OK || !ext.bTime)
        return;
    std::snprintf(szExtText, sizeof szExtText, "time:%04d%02d%02d-%02d%02d%02d", ext.nYear, ext.nMonth, ext.nDay,
                  ext.nHour, ext.nMinute, ext.nSecond);
    bNewExtText = true;
}

DecodeStatus SvacDecoder::Decode(const DecodeInput& input, DecodeOutput& output) {
    const BYTE* pData = input.pData;
    const int nLen = input.nLen;
    BYTE* pOut = output.pBuf;
    const int nOutSize = output.nCapacity;
    if (!hDecoder)
        return DecodeStatus::kFailed;
    const int W = nWidth, H = nHeight;
    // No size yet: nothing can be laid out, and the library is not asked.
    if (W <= 0 || H <= 0)
        return DecodeStatus::kNoOutput;
    const size_t picture = PlanarSize(W, H);
    if (!pData || nLen <= 0 || !pOut || nOutSize < 0 || picture > static_cast<size_t>(nOutSize))
        return DecodeStatus::kFailed;
    if (!EnsureWorkArea(picture))
        return DecodeStatus::kFailed;
    const size_t area = static_cast<size_t>(W) * H;
    BYTE* work = pWork.get();

    SvacDecOutput out{};
    out.nWidth = W;
    out.nHeight = H;
    out.nStrideY = W;
    out.nStrideUV = W / 2;
    out.pBaseY = pOut;
    out.pBaseU = pOut + area;
    out.pBaseV = pOut + area * 5 / 4;
    out.pEnhY = work;
    out.pEnhU = work + area;
    out.pEnhV = work + area * 5 / 4;
    SvacDecInput in{pData, nLen, 1, 1, SVAC_CSP_I420};

    // The key record is copied whole under the lock, so a frame never meets
    // a half-written key; the copy is wiped once the library has taken it.
    BYTE local[kParamSize];
    {
        std::lock_guard<std::mutex> lock(keyLock);
        std::memcpy(local, param, sizeof local);
    }
    local[SVAC_PARAM_DECODE_ENH] = 1;
    SvacDecSetParam(hDecoder, local);
    Wipe(local, kKeyRecord);

    const int r = GuardedCall<int>(-1, [&] { return SvacDecFrame(hDecoder, &in, &out); });
    if (r < 0)
        return DecodeStatus::kFailed;
    if (r == SVAC_KEY_FAILED) {
        const DecodeStatus result = nKeyState == 1 ? DecodeStatus::kKeyFirst : DecodeStatus::kKeyAgain;
        nKeyState = 2;
        return result;
    }
    if (out.bExtension)
        TakeExtension();
    if (!out.bPicture)
        return DecodeStatus::kNoOutput;

    const int W2 = W / 2, H2 = H / 2;
    const size_t quarter = static_cast<size_t>(W2) * H2;
    const bool enhanced = (out.nFlags & SVAC_OUT_ENHANCED) != 0;
    int mode = nSvcMode.load();
    // Mode 2 needs room for the base picture behind the full one.
    const size_t withBase = PlanarSize(W, H) * 5 / 4;
    if (mode == kModeAppendBase && withBase > static_cast<size_t>(nOutSize))
        mode = 0;
    if (!enhanced) {
        if (W != 2 * W2 || H != 2 * H2) {
            output.nBytes = static_cast<int>(picture);
            return r > 0 ? DecodeStatus::kOutput : DecodeStatus::kNoOutput;
        }
        // Only a base picture: shown doubled.
        DoublePlane(pOut, W2, H2, work, static_cast<size_t>(2 * W2));
        DoublePlane(pOut + area, W2 / 2, H2 / 2, work + area, static_cast<size_t>(W2));
        DoublePlane(pOut + area * 5 / 4, W2 / 2, H2 / 2, work + area * 5 / 4, static_cast<size_t>(W2));
    } else if (mode == kModePasteBase) {
        PastePlane(pOut, W2, H2, work, static_cast<size_t>(2 * W2));
        PastePlane(pOut + area, W2 / 2, H2 / 2, work + area, static_cast<size_t>(W2));
        PastePlane(pOut + area * 5 / 4, W2 / 2, H2 / 2, work + area * 5 / 4, static_cast<size_t>(W2));
    }
    if (mode == kModeAppendBase) {
        BYTE* behind = pOut + 6 * quarter;
        std::memmove(behind, pOut, quarter);
        std::memmove(behind + quarter, pOut + area, quarter / 4);
        std::memmove(behind + quarter * 5 / 4, pOut + area * 5 / 4, quarter / 4);
    }
    std::memcpy(pOut, work, 4 * quarter);
    std::memcpy(pOut + 4 * quarter, work + area, quarter);
    std::memcpy(pOut + 5 * quarter, work + area * 5 / 4, quarter);
    output.nBytes = static_cast<int>(mode == kModeAppendBase ? withBase : picture);
    return DecodeStatus::kOutput;
}
