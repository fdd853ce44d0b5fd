/*
 * Decodes H.264 through entry points looked up by name in a module that all instances share. Open
 * loads the module and makes an instance, Decode hands it one frame, and a finished picture is
 * copied from the module's planes into the caller's buffer. The module may hold pictures back;
 * m_mayHold records that, and the drain calls and DropHeld do nothing while it is false. Module
 * failures are caught by a guard and turned into return values, and a failed drain or drop starts
 * the instance afresh.
 */
#include "f264_decoder.h"

#include <cstdint>

#include "debug_output.h"
#include "decoder_module.h"
#include "exception_guard.h"
#include "module_loader.h"
#include "planar_copy.h"

namespace {
// F264DecSetLog and F264DecFlush are optional: a module without the first
// logs as it likes; without the second, the pictures it holds back at a
// stream's end are not drained, and a reset drops them at a seek.
enum Slot : size_t { kInit, kOpen, kFrame, kClose, kRelease, kSetLog, kFlush, kSlotCount };
// Indexed by Slot, so names and enumerators must keep the same order.
const char* const kEntryNames[kSlotCount] = {"F264DecInit",    "F264DecOpen",   "F264DecFrame", "F264DecClose",
                                             "F264DecRelease", "F264DecSetLog", "F264DecFlush"};

void RunInit(void* entry) { reinterpret_cast<F264DecInitFn>(entry)(); }

// The decoder library's own complaints (damaged input) are diagnostics like
// ours: they go to the debug output, never straight to standard error.
void ForwardLogLine(const char* line) { OutputDebugText(line); }
}  // namespace

DecoderModule& F264Decoder::Module() {
    // Passing kSetLog as the required count makes slots 0 to 4 mandatory, so the two optional
    // entries must stay last in Slot.
    static DecoderModule module(g_csF264Load, kModuleFile, kEntryNames, kSlotCount, kInit, RunInit, kSetLog);
    return module;
}

void F264Decoder::ForgetModuleForTest() {
    Module().ForgetForTest();
    ModuleLoader::ForgetForTest();
}

F264Decoder::~F264Decoder() { Close(); }

int F264Decoder::Open() {
    DecoderModule& module = Module();
    module.Load();
    if (!module.HasAllEntries())
        return -1;
    // An instance that already exists is kept, so a repeated Open changes nothing.
    if (!hDecoder) {
        // The log hook goes in before the instance is made, so complaints during creation are
        // forwarded too; a failure here does not stop Open.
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
    // The handle and both flags stay as they were, so Reset stops here instead of opening a second
    // instance over the first.
    if (!ok)
        return -1;
    hDecoder = nullptr;
    m_mayHold = false;
    m_goesOn = false;
    return 0;
}

int F264Decoder::Reset() {
    int r = Close();
    if (r < 0)
        return r;
    return Open();
}

// Before any Open, a new size also loads the module and makes the instance, because Reset ends in
// Open.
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
    // Starting with all ones keeps the window from matching before four real bytes have been
    // shifted in.
    uint32_t window = 0xFFFFFFFFu;
    for (int i = 0; i < nLen - 4; ++i) {
        window = (window << 8) | pData[i];
        // The window equals 1 just after 00 00 00 01, with i on the 01 byte. If a later start code
        // fills bytes 30 to 33 and byte 34 is 0x61, the low four bits are 1 and the result is 33 -
        // 3 = 30, the first zero of that start code. The mask lets both type 1 and type 17
        // through, and the loop bound keeps i + 1 inside the data.
        if (window == 1 && (pData[i + 1] & 0x0F) == 1)
            return i - 3;
    }
    return 0;
}

bool F264Decoder::CopyPicture(DecodeOutput& out) {
    PlanarSource src{picture.nWidth, picture.nHeight, picture.nStrideY, picture.nStrideUV,
                     picture.pY,     picture.pU,      picture.pV};
    // The picture goes into the configured layout; before any size was
    // configured, into its own size when that fits the buffer.
    const int w = nWidth > 0 && nHeight > 0 ? nWidth : picture.nWidth;
    const int h = nWidth > 0 && nHeight > 0 ? nHeight : picture.nHeight;
    if (!CopyPlanar420(src, out.pBuf, static_cast<size_t>(out.nCapacity), w, h))
        return false;
    // I420 takes one and a half bytes per pixel: 352 x 288 gives 152064.
    out.nBytes = w * h * 3 / 2;
    return true;
}

DecodeStatus F264Decoder::Decode(const DecodeInput& in, DecodeOutput& out) {
    const BYTE* pData = in.pData;
    const int nLen = in.nLen;
    if (!hDecoder)
        return DecodeStatus::kFailed;
    if (!pData || nLen <= 0 || !out.pBuf || out.nCapacity <= 0)
        return DecodeStatus::kFailed;
    const int skip = SeiSkip(pData, nLen);
    auto frame = Module().EntryAs<F264DecFrameFn>(kFrame);
    DecodeStatus r = DecodeStatus::kFailed;
    bool ok = GuardedRun([&] {
        const int32_t got = frame(hDecoder, pData + skip, nLen - skip, &picture, F264_OUT_I420);
        // Held back is not a failure: the flag set here is what later lets a drain ask for the
        // picture.
        if (got == F264_DELAYED) {
            m_mayHold = true;
            out.bHeld = true;
            r = DecodeStatus::kNoOutput;
        } else if (got == F264_OK && CopyPicture(out)) {
            r = DecodeStatus::kOutput;
        }
    });
    if (!ok)
        OutputDebugText("Exception: h264_decode_frame unknown exception!\n");
    return r;
}

DecodeStatus F264Decoder::Drain(DecodeOutput& out) { return DrainMode(out, F264_OUT_I420); }

DecodeStatus F264Decoder::DrainSettled(DecodeOutput& out) { return DrainMode(out, F264_OUT_I420 | F264_FLUSH_PAUSE); }

// Gives at most one picture per call. After kOutput m_mayHold stays set, so the caller can call
// again until kNoOutput, when the module has run dry or goes on decoding.
DecodeStatus F264Decoder::DrainMode(DecodeOutput& out, int32_t nMode) {
    auto flush = Module().EntryAs<F264DecFlushFn>(kFlush);
    if (!hDecoder || !flush || !m_mayHold || !out.pBuf || out.nCapacity <= 0)
        return DecodeStatus::kNoOutput;
    DecodeStatus r = DecodeStatus::kNoOutput;
    bool ok = GuardedRun([&] {
        // A picture that does not fit is passed over: the next one may.
        int32_t got;
        while ((got = flush(hDecoder, &picture, nMode)) == F264_OK) {
            if (CopyPicture(out)) {
                r = DecodeStatus::kOutput;
                return;
            }
        }
        // A module that refuses the mode drained nothing.
        if (got == F264_ERROR)
            return;
        // When the instance goes on decoding it may still hold pictures, so m_mayHold stays set
        // for a later drain; otherwise later drains return at once.
        m_goesOn = got == F264_GOES_ON;
        m_mayHold = m_goesOn;
    });
    if (!ok) {
        OutputDebugText("Exception: h264_decode_frame unknown exception!\n");
        Reset();
    }
    return r;
}

void F264Decoder::DropHeld() {
    if (!hDecoder || !m_mayHold)
        return;
    auto flush = Module().EntryAs<F264DecFlushFn>(kFlush);
    // The null picture asks for no output. Without a flush entry, or when it fails, a new instance
    // is the way to lose the held pictures.
    if (!flush || !GuardedRun([&] { flush(hDecoder, nullptr, F264_OUT_I420); }))
        Reset();
    m_mayHold = false;
    m_goesOn = false;
}
