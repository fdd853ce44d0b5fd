// The sound road and the data road (overlays).
#include "play_engine.h"
#include "play_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "auto_lock.h"

namespace {
constexpr int kAudioBacklogBlocks = 2;
constexpr int kAudioBacklogRoundsMax = 30;
constexpr int kAudioWriteRetries = 5;
}  // namespace

void PlayEngine::AudioRoad(const FrameInfo* f) {
    const bool soundPort = IsSoundPort(nPort);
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
        // A file on a sound port before its first I-frame: silence.
        if (inRange)
            std::memset(audioOutBuf, 0, static_cast<size_t>(r));
    }
    if (inRange)
        PlaySound(f, r, mode);
}

void PlayEngine::PlaySound(const FrameInfo* f, int r, int mode) {
    // The device opens for the decoded samples, not the frame's bits flag:
    // G.711 taken as 8-bit would play at half speed.
    const int bits = AudioDecoder::OutputBits(f->nEncodeType, static_cast<int>(f->nBitsPerSample));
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
