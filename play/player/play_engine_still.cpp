// The still picture: its buffer, its frame and its processing.
#include "play_engine.h"
#include "play_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "auto_lock.h"
#include "still_processing.h"

namespace {
constexpr int kMaskSize = 32;  // bytes of one 16 x 16 mask
constexpr int kMaxMasks = static_cast<int>(kMaskBytes) / kMaskSize;

// Black in the picture layout: luma 16, chroma 128.
void FillBlack(BYTE* p, int size, int w, int h) {
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t total = static_cast<size_t>(size);
    std::memset(p, 0x80, total);
    std::memset(p, 0x10, luma < total ? luma : total);
}
}  // namespace

void PlayEngine::EnsureStillBuffer() {
    const int want = PictureBufferSize(nBufWidth, nBufHeight, nCodec);
    if (pStillBuf && nStillSize == want)
        return;
    PageBlock fresh(static_cast<size_t>(want));
    if (fresh)
        FillBlack(fresh.get(), want, nBufWidth, nBufHeight);
    // The old buffer may be the picture that snapshots and refreshes read.
    if (!bNoClock && pStillBuf) {
        AutoLock tick(clock.GetTickLock());
        FrameQueue& q = clock.GetVideoQueue();
        if (q.GetCurrentBuffer() == pStillBuf.get())
            q.SetCurrentBuffer(nullptr);
    }
    pStillBuf = std::move(fresh);
    nStillSize = pStillBuf ? want : 0;
    nStillLen = pStillBuf ? nBufWidth * nBufHeight * 3 / 2 : 0;
}

void PlayEngine::ReleaseStillWhenReplaced() {
    if (!pStillBuf || bNoClock || m_keepStill)
        return;
    AutoLock tick(clock.GetTickLock());
    const BYTE* shown = clock.GetVideoQueue().GetCurrentBuffer();
    if (!shown || shown == pStillBuf.get())
        return;
    pStillBuf.reset();
    nStillSize = 0;
    nStillLen = 0;
}

void PlayEngine::StillRoad(const FrameInfo* f) {
    // Once the target is in the still buffer nothing may overwrite it.
    if (f->nType != kFrameVideo || !bIFrameSeen || !bVideo || StillReached())
        return;
    EnsureStillBuffer();
    if (!IsVideoDecoder(pDecoder) || !pStillBuf)
        return;
    DecodeOutput out{pStillBuf.get(), nStillSize};
    const DecodeStatus r = pDecoder->Decode(FrameInput(f), out);
    if (r == DecodeStatus::kOutput) {
        // The picture and what follows it (an SVC base layer), for snapshots.
        nStillLen = std::clamp(std::max(nBufWidth * nBufHeight * 3 / 2, out.nBytes), 0, nStillSize);
        ++m_stillCount;
        EnterPictureTime();
        TakePictureTime();
    } else if (r == DecodeStatus::kNoOutput && out.bHeld) {
        NoteHeld(pDecoder);  // its picture comes with a later frame
        EnterPictureTime();
    } else {
        pDecoder->Reset();
        if (m_holder == pDecoder)
            m_holder = nullptr;
        ForgetPictureTimes();
        bIFrameSeen = 0;
        nWidth = 0;
        nHeight = 0;
    }
}

void PlayEngine::SetStillTarget(int nPictures) {
    // A port positioned once is positioned again: its still buffer stays,
    // so that the next seek's picture does not wait for fresh pages.
    m_keepStill = true;
    m_stillTarget = nPictures > 0 ? nPictures : 0;
    m_stillCount = 0;
}

BYTE* PlayEngine::GetStillPicture(int* pWidth, int* pHeight) {
    if (pWidth)
        *pWidth = nWidth;
    if (pHeight)
        *pHeight = nHeight;
    EnsureStillBuffer();
    // Worked on before it becomes the current buffer, which snapshots copy
    // under the tick lock from other threads.
    BYTE* shown = PostProcessStill(pStillBuf.get());
    if (!bNoClock) {
        AutoLock tick(clock.GetTickLock());
        clock.GetVideoQueue().SetCurrentBuffer(pStillBuf.get(), nStillLen, nBufWidth, nBufHeight);
        clock.SetNoRefresh(1);
    }
    // The still is the frame in hand.
    clock.ForgetPresented();
    return shown;
}

BYTE* PlayEngine::PostProcessStill(BYTE* pPic) {
    const int w = nWidth, h = nHeight;
    if (!pPic || w <= 0 || h <= 0)
        return pPic;
    BYTE* shown = stillFilter.Process(pPic, w, h, nPostMode);
    for (const OverlayMaskSet& set : maskSet) {
        if (!set.bEnable)
            continue;
        const int count = std::min(set.nCount, kMaxMasks);
        for (int i = 0; i < count; ++i)
            draw_mask_16x16(int64_t{set.nX} + 16 * i, set.nY, w, h, set.data + kMaskSize * i, shown);
    }
    const uint32_t colour = uint32_t{fillRect.byY} | uint32_t{fillRect.byU} << 8 | uint32_t{fillRect.byV} << 16;
    fill_rect_i420(shown, w, h, fillRect.nX, fillRect.nY, fillRect.nWidth, fillRect.nHeight, colour, fillRect.bEnable);
    return shown;
}
