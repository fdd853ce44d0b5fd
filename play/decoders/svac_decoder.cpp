#include "svac_decoder.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "auto_lock.h"
#include "decoder_module.h"
#include "exception_guard.h"
#include "planar_copy.h"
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

// Applies plane (DoublePlane, PastePlane) to the Y, U and V planes of a
// half-size picture, whose planes begin where those of the W x H I420
// picture at src begin, writing the matching planes of the one at dst.
template <typename Plane>
void EachHalfPlane(Plane plane, const BYTE* src, BYTE* dst, int W, int H) {
    const size_t area = static_cast<size_t>(W) * H;
    const int W2 = W / 2, H2 = H / 2;
    plane(src, W2, H2, dst, 2 * static_cast<size_t>(W2));
    plane(src + area, W2 / 2, H2 / 2, dst + area, static_cast<size_t>(W2));
    plane(src + area * 5 / 4, W2 / 2, H2 / 2, dst + area * 5 / 4, static_cast<size_t>(W2));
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

void SvacDecoder::SetSvcMode(int nMode) { nSvcMode = nMode; }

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

// The library writes the base layer into the output and the enhancement
// layer into the work area, both laid out as a W x H I420 picture.
SvacDecOutput SvacDecoder::Layers(BYTE* pOut, int W, int H) const {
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
    return out;
}

// The key record is copied whole under the lock, so a frame never meets a
// half-written key; the copy is wiped once the library has taken it.
void SvacDecoder::GiveKey() {
    BYTE local[kParamSize];
    {
        std::lock_guard<std::mutex> lock(keyLock);
        std::memcpy(local, param, sizeof local);
    }
    local[SVAC_PARAM_DECODE_ENH] = 1;
    SvacDecSetParam(hDecoder, local);
    Wipe(local, kKeyRecord);
}

DecodeStatus SvacDecoder::KeyFailed() {
    const DecodeStatus result = nKeyState == 1 ? DecodeStatus::kKeyFirst : DecodeStatus::kKeyAgain;
    nKeyState = 2;
    return result;
}

DecodeStatus SvacDecoder::Decode(const DecodeInput& input, DecodeOutput& output) {
    BYTE* pOut = output.pBuf;
    const int nOutSize = output.nCapacity;
    if (!hDecoder)
        return DecodeStatus::kFailed;
    const int W = nWidth, H = nHeight;
    // No size yet: nothing can be laid out, and the library is not asked.
    if (W <= 0 || H <= 0)
        return DecodeStatus::kNoOutput;
    const size_t picture = PlanarSize(W, H);
    if (!input.pData || input.nLen <= 0 || !pOut || nOutSize < 0 || picture > static_cast<size_t>(nOutSize))
        return DecodeStatus::kFailed;
    if (!EnsureWorkArea(picture))
        return DecodeStatus::kFailed;

    SvacDecOutput out = Layers(pOut, W, H);
    SvacDecInput in{input.pData, input.nLen, 1, 1, SVAC_CSP_I420};
    GiveKey();
    const int r = GuardedCall<int>(-1, [&] { return SvacDecFrame(hDecoder, &in, &out); });
    if (r < 0)
        return DecodeStatus::kFailed;
    if (r == SVAC_KEY_FAILED)
        return KeyFailed();
    if (out.bExtension)
        TakeExtension();
    if (!out.bPicture)
        return DecodeStatus::kNoOutput;
    return Compose(out, r, W, H, output);
}

DecodeStatus SvacDecoder::Compose(const SvacDecOutput& out, int r, int W, int H, DecodeOutput& output) {
    BYTE* pOut = output.pBuf;
    BYTE* work = pWork.get();
    const size_t area = static_cast<size_t>(W) * H;
    const size_t picture = PlanarSize(W, H);
    const int W2 = W / 2, H2 = H / 2;
    const size_t quarter = static_cast<size_t>(W2) * H2;
    const bool enhanced = (out.nFlags & SVAC_OUT_ENHANCED) != 0;
    int mode = nSvcMode.load();
    // Mode 2 needs room for the base picture behind the full one.
    const size_t withBase = picture * 5 / 4;
    if (mode == kModeAppendBase && withBase > static_cast<size_t>(output.nCapacity))
        mode = 0;
    if (!enhanced) {
        if (W != 2 * W2 || H != 2 * H2) {
            output.nBytes = static_cast<int>(picture);
            return r > 0 ? DecodeStatus::kOutput : DecodeStatus::kNoOutput;
        }
        // Only a base picture: shown doubled.
        EachHalfPlane(DoublePlane, pOut, work, W, H);
    } else if (mode == kModePasteBase) {
        EachHalfPlane(PastePlane, pOut, work, W, H);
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
