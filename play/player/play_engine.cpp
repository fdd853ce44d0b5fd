#include "play_engine.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "frame_info.h"
#include "format_list.h"
#include "stream_demuxer.h"
#include "stream_type.h"
#include "auto_lock.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "worker_thread.h"
#include "still_processing.h"

namespace {
// The fluency level of a port whose settings say nothing.
constexpr int kDefaultFluency = 4;
constexpr int kPort99 = 99;
constexpr int kPort100 = 100;
constexpr unsigned kWaitStepMs = 10;
constexpr unsigned kPictureRestMs = 5;
constexpr int kRestRateLimit = 30;
constexpr int kAudioBacklogBlocks = 2;
constexpr int kAudioBacklogRoundsMax = 30;
constexpr int kAudioWriteRetries = 5;
constexpr size_t kMaskBytes = sizeof(OverlayMaskSet::data);
constexpr int kMaskSize = 32;  // bytes of one 16 x 16 mask
constexpr int kMaxMasks = static_cast<int>(kMaskBytes) / kMaskSize;

DecodeInput FrameInput(const FrameInfo* f) {
    return {f->pData, static_cast<int>(f->nDataLen), static_cast<int>(f->nEncodeType)};
}

bool ValidSide(uint32_t v) { return v >= 1 && v <= PlayEngine::kMaxSide; }

// The payload must lie inside the frame before anything reads it.
bool PayloadInsideFrame(const FrameInfo* f) {
    if (f->nDataLen == 0)
        return true;
    if (!f->pData || !f->pFrame || f->pData < f->pFrame)
        return false;
    const size_t offset = static_cast<size_t>(f->pData - f->pFrame);
    return offset <= f->nFrameLen && f->nDataLen <= f->nFrameLen - offset;
}

// Black in the picture layout: luma 16, chroma 128.
void FillBlack(BYTE* p, int size, int w, int h) {
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t total = static_cast<size_t>(size);
    std::memset(p, 0x80, total);
    std::memset(p, 0x10, luma < total ? luma : total);
}
}  // namespace

PlayEngine::PlayEngine() : PlayEngine(PlayEngineDecoders{MakeMpeg4VideoDecoder(), MakeSvacVideoDecoder()}) {}

PlayEngine::PlayEngine(PlayEngineDecoders decoders)
    : pF264(std::move(decoders.pH264)),
      pXvid(std::move(decoders.pMpeg4)),
      pAudioDec(std::move(decoders.pAudio)),
      pSvac(std::move(decoders.pSvac)),
      pDecoder(pF264.get()),
      pDemuxer(new StreamDemuxer(ContainerFormats(), STREAM_NONE, 0)) {}

PlayEngine::~PlayEngine() {
    if (pXvid)
        pXvid->Control(0, 0);
    pXvid.reset();
    pAudioDec.reset();
    pF264.reset();
    pSvac.reset();
    pDemuxer.reset();
    pStillBuf.reset();
    // The clock, declared first, goes last: it ends its threads and frees
    // both queues.
}

int PlayEngine::PictureBufferSize(int w, int h, uint32_t codec) {
    const uint32_t picture = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 3u / 2u;
    const bool twoLayers = codec == kCodecSvac || codec == kCodecSvacReset;
    return static_cast<int>(twoLayers ? picture * 5u / 4u : picture);
}

int PlayEngine::FluencyAllowance(int nLevel) {
    static constexpr int kAllowance[8] = {10, 0, 3, 6, 10, 13, 16, 20};
    return nLevel >= 1 && nLevel <= 7 ? kAllowance[nLevel] : kAllowance[0];
}

int PlayEngine::Open(const PlayEngineOpenParams* p) {
    if (!p)
        return -1;
    bStopped = false;
    bSkipGop = 0;
    nFrameRate = 25;
    nSpeed = kSpeedNormal;
    nFixedRate = 0;
    nPostMode = 0;
    nDecodeHint = 0;
    tFirst = 0;
    tCurrent = 0;
    nFramesSinceI = 0;
    m_timed = false;
    m_firstMs = 0;
    m_stamp = 0;
    ForgetPictureTimes();
    clock.ForgetPresented();
    m_keepStill = false;
    nAudioBacklogRounds = 0;
    // A conversion started before is finished, not abandoned.
    m_conversion.Reset();
    nVideoCodec = 0;

    bOutput = 1;
    bIFrameSeen = 0;
    bAnyIFrame = 0;
    bVideo = 1;
    bAudio = 0;
    bRunning = 1;
    bPaused = 0;
    bStep = 0;
    bFirstShown = false;

    pFrameSink = p->pFrameSink;
    nPort = p->nPort >= 0 && p->nPort < QL_PORT_COUNT ? p->nPort : 0;
    m_host = p->pHost;
    bNoClock = (p->bNoClock & 0xFF) ? 1 : 0;
    nWidth = nBufWidth = kOpenWidth;
    nHeight = nBufHeight = kOpenHeight;
    if (!bNoClock)
        clock.Init(p->nBufferCount, PictureBufferSize(kOpenWidth, kOpenHeight, nCodec), pFrameSink);
    nStreamMode = p->nStreamMode;

    if (pF264)
        pF264->Open();
    if (pXvid) {
        pXvid->UsePort(m_host);
        pXvid->Open(nPort, p->hWnd);
    }
    if (pSvac) {
        pSvac->Open();
        // The port's key of this moment; a key given meanwhile from another
        // thread comes after it, never before it.
        std::lock_guard<std::mutex> lock(m_keyLock);
        BYTE key[PortHost::kDecodeKeyBytes] = {};
        if (m_host)
            m_host->CopyDecodeKey(key);
        pSvac->SetParamBlock(key, sizeof key);
        explicit_bzero(key, sizeof key);
    }
    nCodec = kCodecH264;
    pDecoder = DecoderFor(nCodec);

    pDemuxer->Reset(0, nPort == kPort100 ? STREAM_FD : STREAM_NONE);
    nDemuxType = pDemuxer->GetType();

    {
        std::lock_guard<std::mutex> lock(m_lastIFrameLock);
        lastIFrame = LastIFrameInfo{};
    }
    maskSet[0] = OverlayMaskSet{};
    maskSet[1] = OverlayMaskSet{};
    fillRect = OverlayRect{};
    return 0;
}

int PlayEngine::Play() {
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        if (bStopped)
            return -1;
        if (!bNoClock) {
            clock.SetHold(0);
            clock.GetVideoQueue().SetRunning(1);
        }
        bPaused = 0;
        bRunning = 1;
    }
    // Outside the lock: a clock stopped meanwhile refuses to start.
    if (!bNoClock)
        clock.Start();
    return 0;
}

int PlayEngine::Pause() {
    std::lock_guard<std::mutex> lock(m_runLock);
    if (bStopped)
        return -1;
    if (!bNoClock)
        clock.SetHold(1);
    bPaused = 1;
    return 0;
}

void PlayEngine::CloseRecording() {
    m_conversion.CloseAvi();
    m_conversion.Close3gp();
}

void PlayEngine::Rest(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_restLock);
    m_restWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return bRunning == 0; });
}

void PlayEngine::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        bStopped = true;
        bPaused = 0;
        bStep = 0;
    }
    RequestAviStop();
    Request3gpStop();
    ResetBuffers(FlushMode::kStop);
    if (!bNoClock) {
        clock.SetHold(1);
        clock.Stop();
    }
}

bool PlayEngine::RunUnlessStopped(bool bFrameLoop) {
    std::lock_guard<std::mutex> lock(m_runLock);
    if (bStopped)
        return false;
    if (!bNoClock)
        clock.GetVideoQueue().SetRunning(1);
    if (bFrameLoop)
        bRunning = 1;
    return true;
}

// The play thread's short waits; a test may take their place to see where
// the thread waits and hold it there.
void PlayEngine::WaitStep() {
    if (m_waitForTest)
        m_waitForTest(kWaitStepMs);
    else
        Rest(kWaitStepMs);
}

void PlayEngine::WaitForBlock(FrameQueue& q) {
    if (m_waitForTest)
        m_waitForTest(kWaitStepMs);
    else
        q.WaitWhileRunning(kWaitStepMs);
}

void PlayEngine::InputData(const BYTE* pBuf, int nLen) {
    GuardedRun([&] { pDemuxer->InputData(pBuf, nLen); });
    nDemuxType = pDemuxer->GetType();
    while (bRunning) {
        FrameInfo* f = pDemuxer->GetNextFrame();
        if (!f)
            break;
        HandleFrame(f);
    }
}

void PlayEngine::HandleFrame(FrameInfo* f) {
    if (!f)
        return;
    if (f->nType == kFrameData && f->nFrameLen == 0)
        return;  // a piece the parser passed over
    // A payload outside its frame counts as a frame delivered invalid.
    const bool inside = PayloadInsideFrame(f) || pDemuxer->ParserOwns(f->pData, f->nDataLen);
    if (inside && f->nType == kFrameData && f->nSubType == kDataText) {
        FireWaterMark(f, 0);
        return;
    }
    if (f->nDataLen == 0 || !inside) {
        WaitForKeyFrame();
        return;
    }
    if (f->nType == kFrameVideo)
        nVideoCodec = f->nEncodeType;
    if (f->nEncodeType != nCodec)
        SwitchCodec(f->nEncodeType);
    if (nCodec == kCodecUndecoded) {
        FireWaterMark(f, 1);
        return;
    }
    if (f->nType == kFrameVideo && f->nSubType == kVideoI) {
        IFrameBookkeeping(f);
        TakeFrameTime(f);
    } else if (f->nType == kFrameVideo && (f->nSubType == kVideoP || f->nSubType == kVideoB) && bAnyIFrame) {
        // A frame a recorder types as a B-frame is a frame of its own (it
        // takes a sequence number) and a picture's time like any other.
        ++nFramesSinceI;
        TakeFrameTime(f);
    }
    DecodeFrame(f);
}

Decoder* PlayEngine::DecoderFor(uint32_t codec) const {
    switch (codec) {
    case kCodecMpeg4:
        return pXvid.get();
    case kCodecH264:
        return pF264.get();
    case kCodecSvac:
    case kCodecSvacReset:
        return pSvac.get();
    default:
        return codec >= kCodecAudioFirst ? pAudioDec.get() : nullptr;
    }
}

void PlayEngine::SwitchCodec(uint32_t codec) {
    // Codec 4 (and 0) leave the decoder in hand.
    if (codec == kCodecMpeg4 || codec == kCodecH264 || codec == kCodecUndecoded || codec == kCodecSvac ||
        codec == kCodecSvacReset || codec >= kCodecAudioFirst)
        pDecoder = DecoderFor(codec);
    nCodec = codec;
    // Every switch to codec 6, also back from a sound frame, starts the SVAC
    // decoder afresh.
    if (codec == kCodecSvacReset && pSvac)
        pSvac->Reset();
}

void PlayEngine::IFrameBookkeeping(const FrameInfo* f) {
    // A new size resets the decoder: the pictures it holds back go first,
    // in the size they were decoded in.
    if (m_holder && ValidSide(f->nWidth) && ValidSide(f->nHeight) &&
        (static_cast<int>(f->nWidth) != nBufWidth || static_cast<int>(f->nHeight) != nBufHeight))
        DeliverHeld();
    if (tFirst == 0)
        tFirst = f->tTime;
    if (f->tTime != 0)
        tCurrent = f->tTime;
    nFramesSinceI = 0;
    bIFrameSeen = 1;

    nPostMode = static_cast<int>(f->nPostMode);
    nDecodeHint = static_cast<int>(f->nVariant);
    if (nCodec == kCodecH264 && nDecodeHint == 2)
        nPostMode = 1;
    const int type = pDemuxer->GetType();
    if (type == STREAM_AVI || type == STREAM_PS)
        nPostMode = 2;

    if (f->nFrameRate != static_cast<uint32_t>(nFrameRate.load())) {
        const uint32_t rate = f->nFrameRate;
        nFrameRate = rate == 0 || rate > 100 ? 25 : static_cast<int>(rate);
        if (nFixedRate == 0 && !bNoClock)
            clock.SetFrameRate(static_cast<int>(static_cast<uint32_t>(nSpeed) * static_cast<uint32_t>(nFrameRate) / 25u));
    }

    // A size outside 1..2000 is not taken; the last valid one also comes
    // back after a failed decode reported 0 x 0.
    if (ValidSide(f->nWidth) && ValidSide(f->nHeight)) {
        nBufWidth = static_cast<int>(f->nWidth);
        nBufHeight = static_cast<int>(f->nHeight);
    }
    nWidth = nBufWidth;
    nHeight = nBufHeight;
    const int want = PictureBufferSize(nBufWidth, nBufHeight, nCodec);
    if (!bNoClock && clock.GetVideoQueue().GetBlockSize() != want) {
        AutoLock tick(clock.GetTickLock());
        clock.GetVideoQueue().Resize(want);
    }
    if (pStillBuf)
        EnsureStillBuffer();

    if (pDecoder)
        pDecoder->SetPicSize(nBufWidth, nBufHeight);
    bAnyIFrame = 1;

    std::lock_guard<std::mutex> lock(m_lastIFrameLock);
    lastIFrame = LastIFrameInfo{f->nYear, f->nMonth,     f->nDay,   f->nHour,  f->nMinute,
                                f->nSecond, f->tTime, f->nFrameRate, f->nWidth, f->nHeight};
}

void PlayEngine::TakeFrameTime(const FrameInfo* f) {
    const bool key = f->nSubType == kVideoI;
    // Frames of a finer clock carry their own time; the others count from
    // the time of their I-frame, in whole seconds.
    uint32_t ms = 0;
    if (f->nTimeMs != 0)
        ms = f->nTimeMs;
    else if (key && f->tTime != 0)
        ms = f->tTime * 1000u;
    const uint64_t stamp = m_stamp.load();
    if (ms == 0) {
        // Each I-frame counts its frames afresh, timed or not.
        const uint32_t count = key ? 0u : static_cast<uint32_t>(stamp) + 1u;
        m_stamp = (stamp >> 32) << 32 | count;
        return;
    }
    if (!m_timed)
        m_firstMs = ms;
    // One word, so that a query never sees the new time with the old count.
    m_stamp = uint64_t{ms} << 32;
    m_timed = true;
}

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

bool PlayEngine::IsVideoDecoder(const Decoder* d) const {
    return d && (d == pF264.get() || d == pXvid.get() || d == pSvac.get());
}

void PlayEngine::FireWaterMark(const FrameInfo* f, int nType) {
    WaterMark wm;
    {
        std::lock_guard<std::mutex> lock(m_waterMarkLock);
        wm = waterMark;
    }
    if (!wm.fn)
        return;
    const LONG size = static_cast<LONG>(f->nDataLen);
    GuardedRun([&] { wm.fn(const_cast<BYTE*>(f->pData), nType, size, size, 1, wm.user); });
}

int PlayEngine::DecodeFrame(FrameInfo* f) {
    if (!f)
        return 0;
    if (!bOutput)
        StillRoad(f);
    else if (f->nType == kFrameVideo && (bNoClock || bVideo))
        return VideoRoad(f);
    else if (f->nType == kFrameAudio)
        AudioRoad(f);
    else if (f->nType == kFrameData)
        DataRoad(f);
    return 0;
}

void PlayEngine::NoPicture() {
    FrameSink* const sink = pFrameSink;
    if (!sink)
        return;
    if (bNoClock) {
        sink->TakePicture({});
        return;
    }
    AutoLock tick(clock.GetTickLock());
    sink->TakePicture({});
}

void PlayEngine::DeliverAtOnce(BYTE* pic, int len, uint32_t timeMs) {
    auto deliver = [&] {
        if (FrameSink* const sink = pFrameSink)
            GuardedRun([&] { sink->TakePicture({pic, len, nWidth, nHeight, false}); });
    };
    if (bNoClock) {
        clock.SetPresentedTag(timeMs);
        deliver();
        return;
    }
    AutoLock tick(clock.GetTickLock());
    clock.SetPresentedTag(timeMs);
    deliver();
    clock.GetVideoQueue().SetCurrentBuffer(pic, len, nBufWidth, nBufHeight);
}

void PlayEngine::WaitForKeyFrame() {
    bIFrameSeen = 0;
    m_conversion.Flush();
}

bool PlayEngine::SkipDamaged(FrameInfo* f) {
    if (f->nSeq == 0)
        return false;
    if (f->bSkip == 1)
        return true;
    f->bSkip = 0;
    if (f->nSubType == kVideoI) {
        bSkipGop = 0;
        if (FindPattern(f->pData, static_cast<int>(f->nDataLen) - 1) > 0) {
            bSkipGop = 1;
            f->bSkip = 1;
        }
    } else if (f->nSubType == kVideoP) {
        if (bSkipGop) {
            f->bSkip = 1;
        } else if (FindPattern(f->pData, static_cast<int>(f->nDataLen) - 1) > 0) {
            bSkipGop = 1;
            f->bSkip = 1;
        }
    }
    return f->bSkip == 1;
}

bool PlayEngine::PictureTarget(bool atOnce, BYTE** pTarget, int* pCapacity) {
    if (atOnce) {
        EnsureStillBuffer();
        *pTarget = pStillBuf.get();
        *pCapacity = nStillSize;
        return true;
    }
    ReleaseStillWhenReplaced();
    FrameQueue& q = clock.GetVideoQueue();
    BYTE* target = nullptr;
    while (!(target = q.GetWriteBuffer())) {
        if (!q.IsRunning() || bStopped)
            return false;
        WaitForBlock(q);
    }
    *pTarget = target;
    *pCapacity = q.GetBlockSize();
    return true;
}

void PlayEngine::EnterPictureTime() {
    const size_t size = m_pictureTimes.size();
    // Beyond what a decoder holds the oldest is stale: it gives way.
    if (m_pictureTimeCount == size) {
        m_pictureTimeFirst = (m_pictureTimeFirst + 1) % size;
        --m_pictureTimeCount;
    }
    m_pictureTimes[(m_pictureTimeFirst + m_pictureTimeCount) % size] = FrameTimeMs();
    ++m_pictureTimeCount;
}

uint32_t PlayEngine::TakePictureTime() {
    if (m_pictureTimeCount == 0)
        return FrameTimeMs();
    const uint32_t t = m_pictureTimes[m_pictureTimeFirst];
    m_pictureTimeFirst = (m_pictureTimeFirst + 1) % m_pictureTimes.size();
    --m_pictureTimeCount;
    return t;
}

bool PlayEngine::QueuePicture(BYTE* target, const FrameInfo* f, uint32_t timeMs) {
    Pace(f);
    writeRec.pData = target;
    writeRec.nParam1 = nBufWidth;
    writeRec.nParam2 = nBufHeight;
    // The played time goes with the picture, for when it is shown.
    writeRec.nParam3 = static_cast<int>(timeMs);
    if (clock.GetVideoQueue().Write(&writeRec))
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "------------------port = %d, write\n", nPort.load());
    OutputDebugText(text);
    return false;
}

int PlayEngine::VideoRoad(FrameInfo* f) {
    if (!bIFrameSeen) {
        if (bAnyIFrame)
            NoPicture();
        return 0;
    }
    if (SkipDamaged(f)) {
        m_conversion.Flush();  // the pictures break off until the next I-frame
        return 0;
    }

    const bool atOnce = bNoClock || !bFirstShown;
    BYTE* target = nullptr;
    int capacity = 0;
    if (!PictureTarget(atOnce, &target, &capacity))
        return -1;

    NotifyDemux(f);
    if (!IsVideoDecoder(pDecoder) || nCodec == kCodecUndecoded || !target)
        return 0;

    bool decoded = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DecodeOutput out{target, capacity};
        const DecodeStatus r = pDecoder->Decode(FrameInput(f), out);
        // The picture's layout is the buffer's; two-layer pictures reach
        // beyond it with the base layer behind.
        writeRec.nSize = std::max(nBufWidth * nBufHeight * 3 / 2, out.nBytes);
        if (r == DecodeStatus::kOutput) {
            EnterPictureTime();
            decoded = true;
            break;
        }
        if (r == DecodeStatus::kNoOutput) {
            // Taken, whatever it gives now: the 3GP file holds every frame
            // the decoder takes, in decoding order. A picture held back for
            // the display order comes with a later frame and is counted
            // then; only a frame without any is reported as one.
            m_conversion.Write3gp(f->pData, static_cast<int>(f->nDataLen), f);
            if (out.bHeld) {
                NoteHeld(pDecoder);
                EnterPictureTime();
            } else {
                NoPicture();
            }
            break;
        }
        if (r == DecodeStatus::kSkipped)
            break;
        if (r == DecodeStatus::kKeyFirst || r == DecodeStatus::kKeyAgain) {
            auto callbacks = m_host ? m_host->Callbacks() : nullptr;
            if (callbacks && callbacks->IsSet(PortCallbacks::kNeedPassword))
                callbacks->InvokeNeedDecodePasswordCallBack(r == DecodeStatus::kKeyFirst ? 1 : 2);
            if (bRunning && attempt == 0)
                continue;
            break;
        }
        // Reported as "no picture"; the buffers keep their size.
        NoPicture();
        nWidth = 0;
        nHeight = 0;
        pDecoder->Reset();
        if (m_holder == pDecoder)
            m_holder = nullptr;
        ForgetPictureTimes();
        WaitForKeyFrame();
        break;
    }

    if (decoded) {
        if (pSvac) {
            const char* text = pSvac->GetExtText();
            auto callbacks = text && m_host ? m_host->Callbacks() : nullptr;
            if (callbacks && callbacks->IsSet(PortCallbacks::kExtensionInfo))
                callbacks->InvokeExtensionInfoCallBack(text);
        }
        m_conversion.WriteAvi(target, nWidth * nHeight * 3 / 2, f, nWidth, nHeight, nFrameRate);
        m_conversion.Write3gp(f->pData, static_cast<int>(f->nDataLen), f);
        const uint32_t timeMs = TakePictureTime();
        if (atOnce) {
            DeliverAtOnce(target, writeRec.nSize, timeMs);
            bFirstShown = true;
            return 0;
        }
        if (!QueuePicture(target, f, timeMs))
            return -1;
    }
    if (GetPlayFrameRate() <= kRestRateLimit)
        Rest(kPictureRestMs);
    return 0;
}

int PlayEngine::DeliverHeld(HeldDrain kind) {
    Decoder* d = m_holder;
    if (!d)
        return 0;
    // What the drained pictures stand for: video frames without a coded
    // frame of their own.
    FrameInfo held{};
    held.nType = kFrameVideo;
    held.nSubType = kVideoP;
    held.nEncodeType = nVideoCodec;
    int result = 0;
    bool gave = false;
    bool all = false;  // the decoder has no picture left to give
    while (!StillReached()) {
        const bool still = !bOutput;
        const bool atOnce = still || bNoClock || !bFirstShown;
        BYTE* target = nullptr;
        int capacity = 0;
        if (!PictureTarget(atOnce, &target, &capacity)) {
            result = -1;
            break;
        }
        if (!target)
            break;
        DecodeOutput out{target, capacity};
        const DecodeStatus r = kind == HeldDrain::kPause ? d->DrainSettled(out) : d->Drain(out);
        if (r != DecodeStatus::kOutput) {
            all = true;
            break;
        }
        gave = true;
        writeRec.nSize = std::max(nBufWidth * nBufHeight * 3 / 2, out.nBytes);
        const uint32_t timeMs = TakePictureTime();
        if (still) {
            nStillLen = std::clamp(writeRec.nSize, 0, nStillSize);
            ++m_stillCount;
            continue;
        }
        m_conversion.WriteAvi(target, nWidth * nHeight * 3 / 2, &held, nWidth, nHeight, nFrameRate);
        if (atOnce) {
            DeliverAtOnce(target, writeRec.nSize, timeMs);
            bFirstShown = true;
        } else if (!QueuePicture(target, &held, timeMs)) {
            result = -1;
            break;
        }
    }
    // A pause drain that gave nothing (no picture settled, or a decoder
    // without one) leaves the held pictures to the frames to come, and to a
    // flush to drop.
    if (kind == HeldDrain::kPause && !gave)
        return result;
    // A decoder that goes on may still hold pictures, and holds them again
    // with the next frames; one that gave up its references with the held
    // pictures takes the stream again from a key frame.
    const bool goesOn = all && d->GoesOnAfterDrain();
    if (all && !goesOn) {
        m_holder = nullptr;
        ForgetPictureTimes();
    }
    m_holderEmptied = goesOn && kind == HeldDrain::kEnd;
    if (gave && !goesOn)
        WaitForKeyFrame();
    return result;
}

void PlayEngine::Pace(const FrameInfo* f) {
    if (nStreamMode != kStreamFluency) {
        if (nFixedRate != 0)
            clock.SetFrameRate(nFixedRate);
        return;
    }
    if (f->nSubType != kVideoI)
        return;
    const int rate = nFrameRate;
    const int queued = clock.GetVideoQueue().GetDataCount();
    const int allowance = rate <= 15 ? 0 : FluencyAllowance(m_host ? m_host->Fluency() : kDefaultFluency);
    int d = 2 * rate + queued - allowance;
    if (d < 2)
        d = 2;
    int interval = 2000 / d;
    if (rate >= 25) {
        if (interval < 28)
            interval = 28;
        else if (interval > 50)
            interval = 50;
    }
    nSpeed = 1000 / interval;
    clock.SetFrameInterval(interval);
}

void PlayEngine::AudioRoad(const FrameInfo* f) {
    const bool soundPort = nPort == kPort99 || nPort == kPort100;
    if (!bAnyIFrame && !soundPort)
        return;  // sound before the first I-frame since Open
    // Sound passed over while the pictures go on leaves silence in a
    // conversion.
    if (nFixedRate != 0) {
        m_conversion.SkipSound();
        return;
    }
    while (bPaused && bRunning && !bStopped) {
        // Stepping drops the sound; so does a pause while the first picture
        // is still held back for the display order, which only the video
        // frames behind this one bring out.
        if (bStep || (!bFirstShown && HoldsPictures())) {
            m_conversion.SkipSound();
            return;
        }
        WaitStep();
    }
    if (f->nDataLen == 0 || f->nDataLen > kMaxAudioPayload) {
        m_conversion.SkipSound();
        return;
    }
    const int mode = nStreamMode;
    const bool streamed = mode == kStreamOpenMode || mode == kStreamFluency;
    if (streamed) {
        if (mode == kStreamFluency && soundPort) {
            if (clock.GetAudioQueue().GetDataCount() <= kAudioBacklogBlocks) {
                nAudioBacklogRounds = 0;
            } else if (++nAudioBacklogRounds > kAudioBacklogRoundsMax) {
                nAudioBacklogRounds = 0;
                clock.GetAudioQueue().Reset();
            }
        } else if (!bAnyIFrame) {
            return;
        }
    }
    NotifyDemux(f);
    if (!pAudioDec || pDecoder != pAudioDec.get())
        return;
    DecodeOutput out{audioOutBuf, AudioDecoder::kOutSize};
    const bool decoded = pAudioDec->Decode(FrameInput(f), out) == DecodeStatus::kOutput;
    const int r = out.nBytes;
    m_conversion.WriteAvi(audioOutBuf, decoded ? r : 0, f, 0, 0, 0);
    const bool inRange = decoded && r >= 1 && r <= AudioDecoder::kOutSize;
    if (!bNoClock && !bAudio) {
        if (mode == kStreamFluency || bAnyIFrame)
            return;
        // A file on port 99 or 100 before its first I-frame: silence.
        if (inRange)
            std::memset(audioOutBuf, 0, static_cast<size_t>(r));
    }
    if (!inRange)
        return;
    // The device opens for the decoded samples, not the frame's bits flag:
    // G.711 taken as 8-bit would play at half speed.
    const int bits = AudioDecoder::OutputBits(static_cast<int>(f->nEncodeType), static_cast<int>(f->nBitsPerSample));
    const int rate = static_cast<int>(f->nSamplesPerSec);
    const int channels = static_cast<int>(f->nChannels);
    if (bNoClock || mode == kStreamFile) {
        if (FrameSink* const sink = pFrameSink)
            sink->TakeSound({audioOutBuf, r, bits, rate, channels});
        return;
    }
    clock.StartAudioThread();
    FrameBufferInfo rec;
    rec.pData = audioOutBuf;
    rec.nParam1 = bits;
    rec.nParam2 = rate;
    rec.nParam3 = channels;
    rec.nSize = r;
    FrameQueue& q = clock.GetAudioQueue();
    if (!q.Write(&rec) && mode == kStreamOpenMode) {
        for (int i = 0; i < kAudioWriteRetries; ++i) {
            Rest(kWaitStepMs);
            if (q.Write(&rec))
                break;
        }
    }
}

void PlayEngine::DataRoad(const FrameInfo* f) {
    if (f->nSubType == kDataMaskSet0 || f->nSubType == kDataMaskSet1) {
        OverlayMaskSet& set = maskSet[f->nSubType == kDataMaskSet0 ? 0 : 1];
        if (f->nDataLen >= 1 && f->nDataLen <= kMaskBytes && f->nVariant != 0) {
            std::memcpy(set.data, f->pData, f->nDataLen);
            set.bEnable = static_cast<int>(f->nVariant);
            set.nCount = static_cast<int>(f->nPostMode);
            set.nX = static_cast<int>(f->nWidth);
            set.nY = static_cast<int>(f->nHeight);
        } else {
            set.bEnable = 0;
        }
    } else if (f->nSubType == kDataRect) {
        fillRect.bEnable = static_cast<int>(f->nVariant);
        fillRect.nX = static_cast<int>(f->nYear);
        fillRect.nY = static_cast<int>(f->nMonth);
        fillRect.nWidth = static_cast<int>(f->nWidth);
        fillRect.nHeight = static_cast<int>(f->nHeight);
        fillRect.byY = static_cast<BYTE>(f->nHour);
        fillRect.byU = static_cast<BYTE>(f->nMinute);
        fillRect.byV = static_cast<BYTE>(f->nSecond);
    }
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

int PlayEngine::NotifyDemux(const FrameInfo* f) {
    if (!bIFrameSeen)
        return -1;
    auto callbacks = m_host ? m_host->Callbacks() : nullptr;
    if (!callbacks || !callbacks->IsSet(PortCallbacks::kDemux))
        return -1;
    DemuxFrameInfo info{};
    const LastIFrameInfo last = GetLastIFrame();
    info.nType = static_cast<LONG>(f->nType);
    info.nSubType = static_cast<LONG>(f->nSubType + 1);
    info.nEncodeType = static_cast<LONG>(f->nEncodeType);
    info.nFrameNum = nFramesSinceI;
    info.nWidth = static_cast<LONG>(last.nWidth);
    info.nHeight = static_cast<LONG>(last.nHeight);
    info.nFrameRate = static_cast<LONG>(last.nFrameRate);
    int time[6] = {};
    GetFrameTime(time);
    info.nYear = time[0];
    info.nMonth = time[1];
    info.nDay = time[2];
    info.nHour = time[3];
    info.nMinute = time[4];
    info.nSecond = time[5];
    info.nTimeStamp = static_cast<LONG>(FrameTimeMs());
    info.nBitsPerSample = static_cast<LONG>(f->nBitsPerSample);
    info.nSamplesPerSec = static_cast<LONG>(f->nSamplesPerSec);
    callbacks->InvokeDemuxCallBack(const_cast<BYTE*>(f->pFrame), static_cast<int>(f->nFrameLen), &info);
    return 0;
}

void PlayEngine::BuildPatternTable() {
    // Knuth-Morris-Pratt failure table: skipNext[i] is the length of the
    // longest proper border of the pattern's first i bytes.
    skipNext[0] = -1;
    int k = -1;
    for (int i = 0; i < kPatternLen; ++i) {
        while (k >= 0 && skipPattern[k] != skipPattern[i])
            k = skipNext[k];
        ++k;
        skipNext[i + 1] = k;
    }
    bSkipTableReady = true;
}

int PlayEngine::FindPattern(const BYTE* p, int n) {
    if (!bSkipTableReady)
        BuildPatternTable();
    if (!p || n < kPatternLen)
        return -1;
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        while (k >= 0 && skipPattern[k] != p[i])
            k = skipNext[k];
        if (++k == kPatternLen)
            return i - kPatternLen + 1;
    }
    return -1;
}

int PlayEngine::SetDecodeKey(const char* sKey, size_t nLen) {
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (pSvac && sKey)
        pSvac->SetParamBlock(reinterpret_cast<const BYTE*>(sKey), nLen);
    return 1;
}

void PlayEngine::SetSvc(int nMode) {
    if (pSvac)
        pSvac->SetSvcMode(nMode);
}

void PlayEngine::SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser) {
    std::lock_guard<std::mutex> lock(m_waterMarkLock);
    waterMark = WaterMark{fn, pUser};
}

PlayEngine::WaterMark PlayEngine::GetWaterMarkCallBack() const {
    std::lock_guard<std::mutex> lock(m_waterMarkLock);
    return waterMark;
}

int PlayEngine::GetVideoQueueCount(int* pCount) {
    if (bNoClock) {
        if (pCount)
            *pCount = 0;
        return -1;
    }
    if (pCount)
        *pCount = clock.GetVideoQueue().GetDataCount();
    return 0;
}

BYTE* PlayEngine::GetCurrentDisplayBuffer() { return bNoClock ? nullptr : clock.GetVideoQueue().GetCurrentBuffer(); }

FrameQueue::PictureCopy PlayEngine::CopyCurrentPicture() {
    if (bNoClock)
        return {};
    // Under the tick lock no tick adjusts the picture while it is copied;
    // the queue's lock keeps a resize or a new still from freeing it.
    AutoLock tick(clock.GetTickLock());
    return clock.GetVideoQueue().CopyCurrent();
}

void PlayEngine::FlushQueues() {
    AutoLock tick(clock.GetTickLock());
    clock.GetVideoQueue().Reset();
    clock.GetAudioQueue().Reset();
}

void PlayEngine::ResetBuffers(FlushMode mode) {
    bSkipGop = 0;
    switch (mode) {
    case FlushMode::kQueues:
    case FlushMode::kRedetect:
        if (!bNoClock)
            FlushQueues();
        clock.ForgetPresented();
        // No picture of the old position may come out after the flush.
        if (m_holder) {
            m_holder->DropHeld();
            m_holder = nullptr;
        }
        ForgetPictureTimes();
        WaitForKeyFrame();
        RunUnlessStopped(true);
        if (mode == FlushMode::kQueues)
            pDemuxer->Reset(1, 0);
        else
            pDemuxer->Reset(0, STREAM_NONE);
        nDemuxType = pDemuxer->GetType();
        break;
    case FlushMode::kPictures:
        if (!bNoClock) {
            AutoLock tick(clock.GetTickLock());
            clock.GetVideoQueue().Reset();
            clock.ForgetPresented();
        }
        break;
    case FlushMode::kStop:
        if (!bNoClock)
            clock.GetVideoQueue().SetRunning(0);
        {
            std::lock_guard<std::mutex> lock(m_restLock);
            bRunning = 0;
        }
        m_restWake.notify_all();
        break;
    default:
        break;
    }
}

void PlayEngine::EnableOutput(int b) {
    if (b) {
        RunUnlessStopped(false);
        m_stillTarget = 0;
    }
    bOutput = b;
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
    fill_rect_i420(shown, w, h, fillRect.nX, fillRect.nY, fillRect.nWidth, fillRect.nHeight, colour,
                   fillRect.bEnable);
    return shown;
}

int PlayEngine::StepForward() {
    if (bNoClock || Pause() != 0)
        return -1;
    // A stop that begins now wins: its stopping clock presents nothing.
    clock.Tick(1);
    std::lock_guard<std::mutex> lock(m_runLock);
    if (bStopped)
        return -1;
    bStep = 1;
    return 0;
}

int PlayEngine::SetSpeed(int v) {
    if (bStopped)
        return -1;
    nSpeed = v;
    if (!bNoClock) {
        const uint32_t rate = (static_cast<uint32_t>(v) * static_cast<uint32_t>(nFrameRate.load()) - 1u) / 25u + 1u;
        clock.SetFrameRate(static_cast<int>(rate));
    }
    return 0;
}

BOOL PlayEngine::SetFixedFrameRate(int n) {
    if (n < 0 || n > kMaxFixedRate)
        return 0;
    if (n == 0) {
        SetSpeed(nSpeed);
        nFixedRate = 0;
        return 1;
    }
    nFixedRate = n;
    return 1;
}

int PlayEngine::GetPlayFrameRate() { return bNoClock ? nFrameRate.load() : clock.GetFrameRate(); }

uint32_t PlayEngine::GetTimestampMs() const {
    // The time of the picture on show: with a clock the play thread runs
    // ahead of it by the pictures queued, and a decoder that reorders gives
    // pictures behind the frames it takes.
    const int64_t shown = clock.GetPresentedTag();
    return shown >= 0 ? static_cast<uint32_t>(shown) : FrameTimeMs();
}

uint32_t PlayEngine::FrameTimeMs() const {
    if (!m_timed)
        return 0;
    const uint64_t stamp = m_stamp.load();
    const uint32_t perFrame = 1000u / static_cast<uint32_t>(nFrameRate.load());
    return (static_cast<uint32_t>(stamp >> 32) - m_firstMs) + perFrame * static_cast<uint32_t>(stamp);
}

bool PlayEngine::FramesCarryTime() const { return nDemuxType != STREAM_AVI; }

void PlayEngine::GetFrameTime(int* pTime) {
    if (!pTime)
        return;
    const LastIFrameInfo last = GetLastIFrame();
    if (nDemuxType == STREAM_FD) {
        const uint32_t s =
            last.tTime + static_cast<uint32_t>(nFramesSinceI.load()) / static_cast<uint32_t>(nFrameRate.load());
        const time_t t = static_cast<time_t>(s);
        struct tm local {};
        if (!localtime_r(&t, &local))
            return;
        pTime[0] = local.tm_year + 1900;
        pTime[1] = local.tm_mon + 1;
        pTime[2] = local.tm_mday;
        pTime[3] = local.tm_hour;
        pTime[4] = local.tm_min;
        pTime[5] = local.tm_sec;
        return;
    }
    pTime[0] = static_cast<int>(last.nYear);
    pTime[1] = static_cast<int>(last.nMonth);
    pTime[2] = static_cast<int>(last.nDay);
    pTime[3] = static_cast<int>(last.nHour);
    pTime[4] = static_cast<int>(last.nMinute);
    pTime[5] = static_cast<int>(last.nSecond);
}

LastIFrameInfo PlayEngine::GetLastIFrame() const {
    std::lock_guard<std::mutex> lock(m_lastIFrameLock);
    return lastIFrame;
}
