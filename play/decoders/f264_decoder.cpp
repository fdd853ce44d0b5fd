#include "f264_decoder.h"

#include <cstdint>

#include "decoder_module.h"
#include "planar_copy.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "module_loader.h"

namespace {
// F264DecSetLog is optional: a module without it logs as it likes.
enum Slot : size_t { kInit, kOpen, kFrame, kClose, kRelease, kSetLog, kSlotCount };
const char* const kEntryNames[kSlotCount] = {"F264DecInit",  "F264DecOpen",   "F264DecFrame",
                                             "F264DecClose", "F264DecRelease", "F264DecSetLog"};

void RunInit(void* entry) {
    reinterpret_cast<F264DecInitFn>(entry)();
}

// The decoder library's own complaints (damaged input) are diagnostics like
// ours: they go to the debug output, never straight to standard error.
void ForwardLogLine(const char* line) { OutputDebugText(line); }
}  // namespace

DecoderModule& F264Decoder::Module() {
    static DecoderModule module(g_csF264Load, kModuleFile, kEntryNames, kSlotCount, kInit, RunInit, kSetLog);
    return module;
}

void F264Decoder::ForgetModuleForTest() {
    Module().ForgetForTest();
    ModuleLoader::ForgetForTest();
}

F264Decoder::~F264Decoder() {
    Close();
}

int F264Decoder::Open() {
    DecoderModule& module = Module();
    module.Load();
    if (!module.HasAllEntries())
        return -1;
    if (!hDecoder) {
        if (auto setLog = module.EntryAs<F264DecSetLogFn>(kSetLog))
            GuardedRun([&] { setLog(&ForwardLogLine); });
        auto open = module.EntryAs<F264DecOpenFn>(kOpen);
        hDecoder = GuardedCall<void*>(nullptr, [&] { return open(); });
        if (!hDecoder)
            return -1;
    }
    return 0;
}

int F264Decoder::Close() {
    if (!hDecoder)
        return 0;
    DecoderModule& module = Module();
    auto close = module.EntryAs<F264DecCloseFn>(kClose);
    auto release = module.EntryAs<F264DecReleaseFn>(kRelease);
    bool ok = GuardedRun([&] {
        close(hDecoder);
        release();
    });
    if (!ok)
        return -1;
    hDecoder = nullptr;
    return 0;
}

int F264Decoder::Reset() {
    int r = Close();
    if (r < 0)
        return r;
    return Open();
}

void F264Decoder::SetPicSize(int w, int h) {
    if (w != nWidth || h != nHeight) {
        nWidth = w;
        nHeight = h;
        Reset();
    }
}

int F264Decoder::SeiSkip(const BYTE* pData, int nLen) {
    if (!pData || nLen < 5 || pData[0] != 0 || pData[1] != 0 || pData[2] != 0 || pData[3] != 1 || pData[4] != 6)
        return 0;
    uint32_t window = 0xFFFFFFFFu;
    for (int i = 0; i < nLen - 4; ++i) {
        window = (window << 8) | pData[i];
        if (window == 1 && (pData[i + 1] & 0x0F) == 1)
            return i - 3;
    }
    return 0;
}

DecodeStatus F264Decoder::Decode(const DecodeInput& in, DecodeOutput& out) {
    const BYTE* pData = in.pData;
    const int nLen = in.nLen;
    BYTE* pOut = out.pBuf;
    const int nOutSize = out.nCapacity;
    if (!hDecoder)
        return DecodeStatus::kFailed;
    if (!pData || nLen <= 0 || !pOut || nOutSize <= 0)
        return DecodeStatus::kFailed;
    const int skip = SeiSkip(pData, nLen);
    auto frame = Module().EntryAs<F264DecFrameFn>(kFrame);
    DecodeStatus r = DecodeStatus::kFailed;
    bool ok = GuardedRun([&] {
        if (frame(hDecoder, pData + skip, nLen - skip, &picture, F264_OUT_I420) != 0)
            return;
        PlanarSource src{picture.nWidth, picture.nHeight, picture.nStrideY, picture.nStrideUV,
                         picture.pY,     picture.pU,      picture.pV};
        // The picture goes into the configured layout; before any size was
        // configured, into its own size when that fits the buffer.
        const int w = nWidth > 0 && nHeight > 0 ? nWidth : picture.nWidth;
        const int h = nWidth > 0 && nHeight > 0 ? nHeight : picture.nHeight;
        if (CopyPlanar420(src, pOut, static_cast<size_t>(nOutSize), w, h)) {
            out.nBytes = w * h * 3 / 2;
            r = DecodeStatus::kOutput;
        }
    });
    if (!ok)
        OutputDebugText("Exception: h264_decode_frame unknown exception!\n");
    return r;
}
