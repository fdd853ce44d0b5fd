/*
 * Decodes MPEG-4 through a single module entry that takes an operation code for create, control,
 * decode, flush and destroy. Open makes the instance and keeps it in createParam together with the
 * size it was made for; that size, not the configured one, decides how large an output buffer must
 * be. Decode and Drain fill the same frameParam block before each call and write straight into the
 * caller's buffer. A size change goes through Reset, since the size is fixed at creation.
 */
#include "xvid_decoder.h"

#include <cstdint>

#include "auto_lock.h"
#include "debug_output.h"
#include "decoder_module.h"
#include "exception_guard.h"
#include "module_loader.h"
#include "planar_copy.h"
#include "window_api.h"

namespace {
// Slot numbers index kEntryNames, so both lists must keep the same order.
enum Slot : size_t { kInit, kDecore, kSlotCount };
const char* const kEntryNames[kSlotCount] = {"xvid_init_dll", "xvid_decore_dll"};

void RunInit(void* entry) {
    uint32_t zero = 0;
    reinterpret_cast<XvidInitFn>(entry)(nullptr, MPEG4_INIT, &zero, nullptr);
}

XvidDecoreFn Decore() { return XvidDecoder::Module().EntryAs<XvidDecoreFn>(kDecore); }
}  // namespace

DecoderModule& XvidDecoder::Module() {
    // With no required count given, the default is cut to the entry count, so both entries must be
    // found.
    static DecoderModule module(g_csMpeg4Load, kModuleFile, kEntryNames, kSlotCount, kInit, RunInit);
    return module;
}

void XvidDecoder::ForgetModuleForTest() {
    Module().ForgetForTest();
    ModuleLoader::ForgetForTest();
}

XvidDecoder::~XvidDecoder() { Close(); }

int XvidDecoder::Open(int port, HWND window) {
    DecoderModule& module = Module();
    // Held over creation as well as loading, so these decoders open one at a time. Load and
    // HasAllEntries take the same lock again, so it has to be re-entrant.
    AutoLock lock(module.LoadLock());
    nPort = port;
    // Reset passes the stored window back in, and a null one leaves it untouched.
    if (window)
        hWnd = window;
    module.Load();
    if (!module.HasAllEntries())
        return -1;
    XvidDecoreFn decore = Decore();
    if (!createParam.hInstance) {
        createParam = XvidDecCreateParam{nWidth, nHeight, nullptr};
        uint32_t zero = 0;
        const int r = GuardedCall<int>(-1, [&] { return decore(nullptr, MPEG4_DEC_CREATE, &createParam, &zero); });
        if (r != 0 || !createParam.hInstance) {
            // A failed create may have left a value in the handle; clearing it keeps the other
            // methods from using it.
            createParam.hInstance = nullptr;
            return -1;
        }
    }
    // Sent on every Open, also to an instance that already existed; the results do not affect
    // Open's own.
    Control(0, 0);
    Control(1, 0);
    return 0;
}

int XvidDecoder::Close() {
    void* instance = createParam.hInstance;
    if (!instance)
        return 0;
    // Cleared before the destroy call, so even a failed destroy leaves no handle behind and a
    // second Close returns 0.
    createParam.hInstance = nullptr;
    XvidDecoreFn decore = Decore();
    if (!decore)
        return -1;
    const int r = GuardedCall<int>(-1, [&] { return decore(instance, MPEG4_DEC_DESTROY, nullptr, nullptr); });
    return r != 0 ? -1 : 0;
}

int XvidDecoder::Reset() {
    int r = Close();
    if (r < 0)
        return r;
    return Open(nPort, hWnd);
}

void XvidDecoder::SetPicSize(int w, int h) {
    if (w != nWidth || h != nHeight) {
        nWidth = w;
        nHeight = h;
        Reset();
    }
}

int XvidDecoder::Control(int nMode, int) {
    if (nMode != MPEG4_CTL_DISCONTINUITY && nMode != MPEG4_CTL_BRIGHTNESS)
        return -1;
    XvidDecoreFn decore = Decore();
    if (!decore)
        return -1;
    XvidControlParam block{nMode, 0};
    return GuardedCall<int>(-1, [&] { return decore(createParam.hInstance, MPEG4_DEC_CONTROL, &block, nullptr); });
}

// Later tests override earlier ones. For a 352 x 288 picture with quality 0, an 800 x 600 window
// turns post-processing on, while an 800 x 288 window does not, as both sides must be strictly
// larger. A picture above both large limits gets none, whatever the quality or window.
int XvidDecoder::PostFlags(int nPicQuality, const RECT* pWindow, int w, int h) {
    int flags = nPicQuality ? MPEG4_PP_ON : 0;
    if (pWindow && pWindow->right - pWindow->left > w && pWindow->bottom - pWindow->top > h)
        flags = MPEG4_PP_ON;
    if (w > kLargeWidth && h > kLargeHeight)
        flags = 0;
    return flags;
}

void XvidDecoder::FillFrameParam(const BYTE* pData, int nLen, BYTE* pOut) {
    RECT window{};
    // Asked for every frame, so a resized window counts from the next one; without a window or its
    // rectangle, quality and picture size decide.
    const bool haveWindow = hWnd && GetWindowRect(hWnd, &window);
    frameParam = XvidDecFrameParam{};
    frameParam.pBitstream = pData;
    frameParam.nLength = nLen;
    frameParam.pOutput = pOut;
    frameParam.nColorSpace = MPEG4_CSP_I420;
    frameParam.nPostFlags = PostFlags(m_host ? m_host->PicQuality() : 0, haveWindow ? &window : nullptr, nWidth,
                                      nHeight);
}

DecodeStatus XvidDecoder::Decode(const DecodeInput& in, DecodeOutput& out) {
    const BYTE* pData = in.pData;
    const int nLen = in.nLen;
    BYTE* pOut = out.pBuf;
    const int nOutSize = out.nCapacity;
    if (!createParam.hInstance)
        return DecodeStatus::kFailed;
    // The module writes one picture in the size the instance was made with.
    const size_t picture = PlanarSize(createParam.nWidth, createParam.nHeight);
    if (!pData || nLen <= 0 || !pOut || nOutSize < 0 || picture > static_cast<size_t>(nOutSize))
        return DecodeStatus::kFailed;
    FillFrameParam(pData, nLen, pOut);
    XvidDecoreFn decore = Decore();
    const int r = GuardedCall<int>(
        -1, [&] { return decore(createParam.hInstance, MPEG4_DEC_DECODE, &frameParam, nullptr); });
    if (r == MPEG4_OK) {
        out.nBytes = static_cast<int>(picture);
        return DecodeStatus::kOutput;
    }
    // A frame without a picture is no reason to start the decoder afresh.
    if (r == MPEG4_NO_PICTURE || r == MPEG4_DELAYED) {
        // Only a delayed frame has a picture still to come; one without a picture leaves nothing
        // to wait for.
        out.bHeld = r == MPEG4_DELAYED;
        return DecodeStatus::kNoOutput;
    }
    return DecodeStatus::kFailed;
}

// Returns one held picture per call, so the caller repeats it until kNoOutput. Missing instance,
// small buffer and module failure all end in that same result.
DecodeStatus XvidDecoder::Drain(DecodeOutput& out) {
    const size_t picture = PlanarSize(createParam.nWidth, createParam.nHeight);
    if (!createParam.hInstance || !out.pBuf || out.nCapacity < 0 || picture > static_cast<size_t>(out.nCapacity))
        return DecodeStatus::kNoOutput;
    // A flush has no input, hence the null data and zero length; the output buffer and flags are
    // set as for a frame.
    FillFrameParam(nullptr, 0, out.pBuf);
    XvidDecoreFn decore = Decore();
    const int r = GuardedCall<int>(
        -1, [&] { return decore(createParam.hInstance, MPEG4_DEC_FLUSH, &frameParam, nullptr); });
    if (r != MPEG4_OK)
        return DecodeStatus::kNoOutput;
    out.nBytes = static_cast<int>(picture);
    return DecodeStatus::kOutput;
}

void XvidDecoder::DropHeld() {
    if (!createParam.hInstance)
        return;
    // A zeroed block carries no output buffer, so the flush has nowhere to write a picture; being
    // local, it leaves frameParam alone.
    XvidDecFrameParam drop{};
    XvidDecoreFn decore = Decore();
    GuardedCall<int>(-1, [&] { return decore(createParam.hInstance, MPEG4_DEC_FLUSH, &drop, nullptr); });
}
