// The video road: decoders and codec switches, damaged groups skipped, the
// picture buffer and times, the pictures handed on and the pace.
#include "play_engine.h"
#include "play_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "auto_lock.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "stream_demuxer.h"
#include "stream_type.h"

namespace {
// The fluency level of a port whose settings say nothing.
constexpr int kDefaultFluency = 4;
constexpr unsigned kPictureRestMs = 5;
constexpr int kRestRateLimit = 30;

bool ValidSide(uint32_t v) { return v >= 1 && v <= PlayEngine::kMaxSide; }
}  // namespace

Decoder* PlayEngine::DecoderFor(Codec codec) const {
    switch (codec) {
    case Codec::kMpeg4:
        return pXvid.get();
    case Codec::kH264:
        return pF264.get();
    case Codec::kSvac:
    case Codec::kSvacReset:
        return pSvac.get();
    default:
        return IsAudioCodec(codec) ? pAudioDec.get() : nullptr;
    }
}

void PlayEngine::SwitchCodec(Codec codec) {
    // Number 4 and kNone leave the decoder in hand.
    if (codec == Codec::kMpeg4 || codec == Codec::kH264 || codec == Codec::kUndecoded || codec == Codec::kSvac ||
        codec == Codec::kSvacReset || IsAudioCodec(codec))
        pDecoder = DecoderFor(codec);
    nCodec = codec;
    // Every switch to kSvacReset, also back from a sound frame, starts the SVAC
    // decoder afresh.
    if (codec == Codec::kSvacReset && pSvac)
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
    if (nCodec == Codec::kH264 && nDecodeHint == 2)
        nPostMode = 1;
    const int type = pDemuxer->GetType();
    if (type == STREAM_AVI || type == STREAM_PS)
        nPostMode = 2;

    if (f->nFrameRate != static_cast<uint32_t>(nFrameRate.load())) {
        const uint32_t rate = f->nFrameRate;
        nFrameRate = rate == 0 || rate > 100 ? 25 : static_cast<int>(rate);
        if (nFixedRate == 0 && !bNoClock)
            clock.SetFrameRate(
                static_cast<int>(static_cast<uint32_t>(nSpeed) * static_cast<uint32_t>(nFrameRate) / 25u));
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
    lastIFrame = LastIFrameInfo{f->nYear,   f->nMonth, f->nDay,       f->nHour,  f->nMinute,
                                f->nSecond, f->tTime,  f->nFrameRate, f->nWidth, f->nHeight};
}

bool PlayEngine::IsVideoDecoder(const Decoder* d) const {
    return d && (d == pF264.get() || d == pXvid.get() || d == pSvac.get());
}

bool PlayEngine::DecodeFrame(FrameInfo* f) {
    if (!f)
        return true;
    if (!bOutput)
        StillRoad(f);
    else if (f->nType == kFrameVideo && (bNoClock || bVideo))
        return VideoRoad(f);
    else if (f->nType == kFrameAudio)
        AudioRoad(f);
    else if (f->nType == kFrameData)
        DataRoad(f);
    return true;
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

bool PlayEngine::DecodePicture(FrameInfo* f, BYTE* target, int capacity) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        DecodeOutput out{target, capacity};
        const DecodeStatus r = pDecoder->Decode(FrameInput(f), out);
        // The picture's layout is the buffer's; two-layer pictures reach
        // beyond it with the base layer behind.
        writeRec.nSize = std::max(nBufWidth * nBufHeight * 3 / 2, out.nBytes);
        if (r == DecodeStatus::kOutput) {
            EnterPictureTime();
            return true;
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
    return false;
}

bool PlayEngine::VideoRoad(FrameInfo* f) {
    if (!bIFrameSeen) {
        if (bAnyIFrame)
            NoPicture();
        return true;
    }
    if (SkipDamaged(f)) {
        m_conversion.Flush();  // the pictures break off until the next I-frame
        return true;
    }

    const bool atOnce = bNoClock || !bFirstShown;
    BYTE* target = nullptr;
    int capacity = 0;
    if (!PictureTarget(atOnce, &target, &capacity))
        return false;

    NotifyDemux(f);
    if (!IsVideoDecoder(pDecoder) || nCodec == Codec::kUndecoded || !target)
        return true;

    if (DecodePicture(f, target, capacity)) {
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
            return true;
        }
        if (!QueuePicture(target, f, timeMs))
            return false;
    }
    if (GetPlayFrameRate() <= kRestRateLimit)
        Rest(kPictureRestMs);
    return true;
}

bool PlayEngine::DeliverHeld(HeldDrain kind) {
    Decoder* d = m_holder;
    if (!d)
        return true;
    // What the drained pictures stand for: video frames without a coded
    // frame of their own.
    FrameInfo held{};
    held.nType = kFrameVideo;
    held.nSubType = kVideoP;
    held.nEncodeType = nVideoCodec;
    bool result = true;
    bool gave = false;
    bool all = false;  // the decoder has no picture left to give
    while (!StillReached()) {
        const bool still = !bOutput;
        const bool atOnce = still || bNoClock || !bFirstShown;
        BYTE* target = nullptr;
        int capacity = 0;
        if (!PictureTarget(atOnce, &target, &capacity)) {
            result = false;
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
            result = false;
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
