/*
 * Takes stream bytes through the demuxer, checks, sorts and times each frame that comes out, and
 * passes it on for decoding, while the clock, on ports that have one, paces what is shown. Open
 * must come first and resets nearly all state; Play, Pause, StepForward and Stop then steer the
 * run. bStopped, guarded by m_runLock, is the lasting mark of a stop: until the next Open it makes
 * the other controls refuse. bRunning is the working flag that ends the frame loop and the play
 * thread's waits, and a flush can raise it again only while bStopped is clear.
 */
#include "play_engine.h"
#include "play_engine_parts.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "auto_lock.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "format_list.h"
#include "frame_info.h"
#include "still_processing.h"
#include "stream_demuxer.h"
#include "stream_type.h"
#include "worker_thread.h"

namespace {
// The payload must lie inside the frame before anything reads it.
bool PayloadInsideFrame(const FrameInfo* f) {
    // An empty payload passes whatever its pointers hold. HandleFrame still gives an empty text
    // frame to the watermark callback and answers other empty frames by waiting for a key frame.
    if (f->nDataLen == 0)
        return true;
    if (!f->pData || !f->pFrame || f->pData < f->pFrame)
        return false;
    const size_t offset = static_cast<size_t>(f->pData - f->pFrame);
    // Comparing with the room that is left, rather than adding offset and length, keeps a huge
    // length from wrapping round. In a frame of 100 bytes with the payload at offset 40, up to 60
    // bytes pass.
    return offset <= f->nFrameLen && f->nDataLen <= f->nFrameLen - offset;
}
}  // namespace

PlayEngine::PlayEngine() : PlayEngine(PlayEngineDecoders{MakeMpeg4VideoDecoder(), MakeSvacVideoDecoder()}) {}

// pDecoder only borrows the decoder that pF264 owns. It is read from the member because the
// parameter has given up its pointer by then.
PlayEngine::PlayEngine(PlayEngineDecoders decoders)
    : pF264(std::move(decoders.pH264)), pXvid(std::move(decoders.pMpeg4)), pAudioDec(std::move(decoders.pAudio)),
      pSvac(std::move(decoders.pSvac)), pDecoder(pF264.get()),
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

int PlayEngine::PictureBufferSize(int w, int h, Codec codec) {
    // A 4:2:0 picture takes one and a half bytes a pixel, and the two SVAC codecs get a quarter
    // more. At 352 x 288 that is 152,064 bytes, or 190,080 for SVAC.
    const uint32_t picture = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 3u / 2u;
    const bool twoLayers = codec == Codec::kSvac || codec == Codec::kSvacReset;
    return static_cast<int>(twoLayers ? picture * 5u / 4u : picture);
}

int PlayEngine::FluencyAllowance(int nLevel) {
    static constexpr int kAllowance[8] = {10, 0, 3, 6, 10, 13, 16, 20};
    // Entry 0 serves every level outside 1..7, so an unknown level gets 10, the same as level 4.
    return nLevel >= 1 && nLevel <= 7 ? kAllowance[nLevel] : kAllowance[0];
}

int PlayEngine::Open(const PlayEngineOpenParams* p) {
    if (!p)
        return -1;
    // Until this is cleared, Play and Pause refuse on an engine that was stopped before.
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
    nVideoCodec = Codec::kNone;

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
    // Only the low byte counts: a value of 0x100 still leaves the port with a clock.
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
        // The array is not read again, so a plain memset could be optimised away and leave the key
        // on the stack.
        explicit_bzero(key, sizeof key);
    }
    // H.264 is the starting assumption; HandleFrame switches on the first usable frame that
    // carries another codec.
    nCodec = Codec::kH264;
    pDecoder = DecoderFor(nCodec);

    pDemuxer->Reset(0, nPort == kTalkPort ? STREAM_FD : STREAM_NONE);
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

bool PlayEngine::Play() {
    {
        // Testing bStopped and releasing the hold form one step under the lock, so a Stop cannot
        // fall between them and have its work undone.
        std::lock_guard<std::mutex> lock(m_runLock);
        if (bStopped)
            return false;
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
    return true;
}

// The timer keeps running on a held clock and presents the last picture again, unless the
// no-refresh flag is set.
bool PlayEngine::Pause() {
    std::lock_guard<std::mutex> lock(m_runLock);
    if (bStopped)
        return false;
    if (!bNoClock)
        clock.SetHold(1);
    bPaused = 1;
    return true;
}

void PlayEngine::CloseRecording() {
    m_conversion.CloseAvi();
    m_conversion.Close3gp();
}

void PlayEngine::Rest(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_restLock);
    // The predicate is tested before sleeping too, so a stop that came first costs no wait, and a
    // spurious wake-up goes back to sleep.
    m_restWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return bRunning == 0; });
}

// The flag goes up first, so a Play or Pause arriving during the rest of the stop refuses. The
// kStop flush then releases the play thread's waits. The clock comes last and outside m_runLock,
// because clock.Stop waits for the timer and the audio thread to end.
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

// Flushes and EnableOutput raise the running flags through here, so one that overlaps a Stop
// cannot set the queue or the frame loop going again.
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
    // The flag is read before each frame, so a stop takes effect between two frames and the rest
    // stay in the demuxer.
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
    // Text is dealt with before the codecs are compared, so a text frame never causes a decoder
    // switch.
    if (inside && f->nType == kFrameData && f->nSubType == kDataText) {
        FireWaterMark(f, 0);
        return;
    }
    if (f->nDataLen == 0 || !inside) {
        WaitForKeyFrame();
        return;
    }
    // nVideoCodec follows video frames alone, while the comparison below is made for every frame
    // that gets this far, whatever its type.
    if (f->nType == kFrameVideo)
        nVideoCodec = f->nEncodeType;
    if (f->nEncodeType != nCodec)
        SwitchCodec(f->nEncodeType);
    // Tested after the switch, which may have just set this value. The callback gets such frames
    // as type 1 and text frames as type 0.
    if (nCodec == Codec::kUndecoded) {
        FireWaterMark(f, 1);
        return;
    }
    // Until bAnyIFrame is set, P- and B-frames are neither counted nor timed, though they still go
    // on to DecodeFrame.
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

void PlayEngine::FireWaterMark(const FrameInfo* f, int nType) {
    WaterMark wm;
    {
        // The pair is copied under the lock and called without it. A callback that sets a new
        // callback would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_waterMarkLock);
        wm = waterMark;
    }
    if (!wm.fn)
        return;
    const LONG size = static_cast<LONG>(f->nDataLen);
    GuardedRun([&] { wm.fn(const_cast<BYTE*>(f->pData), nType, size, size, 1, wm.user); });
}

bool PlayEngine::NotifyDemux(const FrameInfo* f) {
    // The size and rate reported below come from the last I-frame, so there is nothing to report
    // before one was seen.
    if (!bIFrameSeen)
        return false;
    auto callbacks = m_host ? m_host->Callbacks() : nullptr;
    if (!callbacks || !callbacks->IsSet(PortCallbacks::kDemux))
        return false;
    DemuxFrameInfo info{};
    const LastIFrameInfo last = GetLastIFrame();
    info.nType = static_cast<LONG>(f->nType);
    // Subtypes go out one higher than the frame holds them: 0 is reported as 1.
    info.nSubType = static_cast<LONG>(f->nSubType + 1);
    info.nEncodeType = static_cast<LONG>(CodecNumber(f->nEncodeType));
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
    return true;
}

void PlayEngine::SetDecodeKey(const char* sKey, size_t nLen) {
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (pSvac && sKey)
        pSvac->SetParamBlock(reinterpret_cast<const BYTE*>(sKey), nLen);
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

bool PlayEngine::GetVideoQueueCount(int* pCount) {
    if (bNoClock) {
        // The count is set even when the answer is false, so a caller that ignores the result
        // reads 0.
        if (pCount)
            *pCount = 0;
        return false;
    }
    if (pCount)
        *pCount = clock.GetVideoQueue().GetDataCount();
    return true;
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
    // The picture queue lends its blocks, so the reset has to wait for a tick that may still be
    // presenting one.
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
        // The frames after a flush may refer to pictures that were dropped, so decoding has to
        // resume at a key frame.
        WaitForKeyFrame();
        // After a Stop this refuses and bRunning stays 0, while the rest of the flush still goes
        // ahead.
        RunUnlessStopped(true);
        // The two modes differ only here: kRedetect resets the demuxer just as Open does for a
        // port other than the talk port.
        if (mode == FlushMode::kQueues)
            pDemuxer->Reset(1, 0);
        else
            pDemuxer->Reset(0, STREAM_NONE);
        nDemuxType = pDemuxer->GetType();
        break;
    case FlushMode::kPictures:
        if (!bNoClock) {
            // Sound, demuxer and picture times are kept. The tag is forgotten under the same lock
            // as the reset, so no tick can put back the tag of a flushed picture in between.
            AutoLock tick(clock.GetTickLock());
            clock.GetVideoQueue().Reset();
            clock.ForgetPresented();
        }
        break;
    case FlushMode::kStop:
        if (!bNoClock)
            clock.GetVideoQueue().SetRunning(0);
        {
            // Changed under the lock of Rest: otherwise a thread could find bRunning set, miss the
            // notification and sleep out its whole wait.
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

bool PlayEngine::StepForward() {
    // Once held, the timer only repeats the last picture, so it is the forced tick below that
    // moves forward.
    if (bNoClock || !Pause())
        return false;
    // A stop that begins now wins: its stopping clock presents nothing.
    clock.Tick(1);
    std::lock_guard<std::mutex> lock(m_runLock);
    if (bStopped)
        return false;
    bStep = 1;
    return true;
}

bool PlayEngine::SetSpeed(int v) {
    if (bStopped)
        return false;
    nSpeed = v;
    if (!bNoClock) {
        // The speed counts in 25ths of the stream's rate, and the result is rounded up: speed 12
        // at 30 frames a second gives 359 / 25 + 1 = 15, for 14.4. The clock refuses a result
        // outside 1..250 and keeps its old rate, while nSpeed holds the new value.
        const uint32_t rate = (static_cast<uint32_t>(v) * static_cast<uint32_t>(nFrameRate.load()) - 1u) / 25u + 1u;
        clock.SetFrameRate(static_cast<int>(rate));
    }
    return true;
}

BOOL PlayEngine::SetFixedFrameRate(int n) {
    if (n < 0 || n > kMaxFixedRate)
        return 0;
    if (n == 0) {
        // Leaving the fixed rate works the clock's rate out again from the speed; a rate other
        // than 0 is only stored here and does not touch the clock.
        SetSpeed(nSpeed);
        nFixedRate = 0;
        return 1;
    }
    nFixedRate = n;
    return 1;
}

int PlayEngine::GetPlayFrameRate() { return bNoClock ? nFrameRate.load() : clock.GetFrameRate(); }

LastIFrameInfo PlayEngine::GetLastIFrame() const {
    // Returning a copy made under the lock keeps width, height and rate from the same I-frame.
    std::lock_guard<std::mutex> lock(m_lastIFrameLock);
    return lastIFrame;
}
