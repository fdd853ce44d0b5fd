// The play thread: the pending requests, frame seeks and the reads that feed
// the engine.
#include "kq_play.h"

#include "data_source.h"
#include "exception_guard.h"

// ------------------------------------------------------------ the play thread

void KQPlay::PlayThreadProc() {
    // An exception ends the thread as a fault would: nothing more is read,
    // and Stop still completes.
    GuardedRun([this] { PlayLoop(); });
}

void KQPlay::PlayLoop() {
    while (nState != kStopped) {
        if (!TakePendingRequests())
            break;
        auto callbacks = m_host.Callbacks();
        if (callbacks && callbacks->IsSet(PortCallbacks::kSourceBuf))
            callbacks->CheckSourceBuffer();
        nReadLen = ReadStep();
        if (nReadLen > 0)
            pEngine->InputData(pReadBuf.get(), nReadLen);
    }
}

bool KQPlay::TakePendingRequests() {
    // Each request is taken and emptied in one step: one written meanwhile
    // waits for the next pass instead of being lost.
    int reset;
    {
        std::lock_guard<std::mutex> lock(m_resetLock);
        reset = nPendingReset.exchange(-1);
    }
    if (reset >= 0) {
        pEngine->ResetBuffers(static_cast<FlushMode>(reset));
        nReadLen = 0;
        // A reset asked for meanwhile keeps the reads held for its own pass.
        std::lock_guard<std::mutex> lock(m_resetLock);
        if (nPendingReset < 0)
            pSource->ReleaseReads();
    }
    int64_t pos = llPendingPos.exchange(-1);
    if (pos >= 0) {
        pEngine->ResetBuffers(FlushMode::kQueues);
        pSource->SetReadPos(pos);
        bEndReported = 0;
    }
    float ratio = fPendingRatio.exchange(-1.0f);
    if (ratio >= 0.0f) {
        pEngine->ResetBuffers(FlushMode::kQueues);
        pSource->SetPosRatio(ratio);
        bEndReported = 0;
    }
    int frame = nPendingFrame.exchange(-1);
    if (frame >= 0)
        BeginFrameSeek(frame);
    return nState != kStopped;
}

bool KQPlay::BeginFrameSeek(int nFrame) {
    const int key = pSource->SeekKeyFrame(static_cast<uint32_t>(nFrame));
    // A stop ends the walk: Stop waits for this thread.
    const int64_t limit = key >= 0 ? pSource->SeekFramePos(static_cast<uint32_t>(nFrame),
                                                           [this] { return nState.load() == kStopped; })
                                   : 0;
    pEngine->ResetBuffers(FlushMode::kQueues);
    if (key < 0 || limit <= 0) {
        // The end of the target is not known: no still and no read limit.
        // Playing goes on with the output on, from the key frame before the
        // target when there is one, rather than decoding the rest of the
        // file unseen.
        bEndReported = 0;
        return false;
    }
    nSeekTarget = nFrame;
    nSeekLimitFrame = nFrame;
    pSource->SetReadLimit(limit);
    int s = nState.load();
    while (s != kStopped && !nState.compare_exchange_weak(s, kSeeking)) {
    }
    if (s == kStopped)
        return false;
    pEngine->EnableOutput(0);
    // Frame numbers count pictures in display order: the target is the
    // picture that many places behind the key frame's.
    pEngine->SetStillTarget(nFrame - key + 1);
    bEndReported = 0;
    return true;
}

bool KQPlay::ExtendFrameSeek() {
    // Only a decoder that holds pictures back can still give the target,
    // and none holds more than a full reordering window.
    if (pEngine->StillReached() || !pEngine->HoldsPictures() || nSeekLimitFrame - nSeekTarget >= kMaxReorder)
        return false;
    // Past the last frame the walk finds nothing (a total that counts one
    // frame less is no bound).
    const uint32_t next = static_cast<uint32_t>(nSeekLimitFrame) + 1;
    const int64_t limit = pSource->SeekFramePos(next, [this] { return nState.load() == kStopped; });
    if (limit <= 0)
        return false;
    nSeekLimitFrame = static_cast<int>(next);
    pSource->SetReadLimit(limit);
    return true;
}

void KQPlay::EndFrameSeek() {
    int w = 0, h = 0;
    BYTE* still = pEngine->GetStillPicture(&w, &h);
    if (still && w > 0 && h > 0) {
        // The target is the frame on show before the host sees it: the
        // callbacks stamp the still with the played time of its own frame.
        pOutput->SetCurFrameNum(nSeekTarget, SourceFrames());
        ShowStill(still, w, h);
    }
    // Each step looks at the state: a stop that began meanwhile restarts
    // neither the picture queue nor the clock.
    int expected = kSeeking;
    if (!nState.compare_exchange_strong(expected, kPlaying))
        return;
    pEngine->EnableOutput(1);
    if (!bPaused && !bStep && nState == kPlaying)
        pEngine->Play();
}

int KQPlay::ReadStep() {
    const int state = nState.load();
    if (state == kPlaying) {
        int n = pSource->Read(pReadBuf.get(), kReadSize);
        if (!IsFileSource())
            DrainWhenDry(n);
        if (n == 0) {
            // No frame follows: the pictures held back for the display order
            // are the file's last, shown before its end is reported. Once
            // reported, a file that grows plays on without that drain,
            // which would leave the decoder waiting for a key frame.
            if (IsFileSource() && !bEndReported)
                pEngine->DeliverHeld();
            WorkerThread::SleepMs(1);
            // The end of a file is reported once it has been shown, and once
            // per end: a file that grows is read on, and a seek allows
            // another report.
            if (!bPaused && !bStep && IsFileSource() && PicturesPresented() && !bEndReported) {
                bEndReported = 1;
                m_host.ReportFileEnd();
            }
        } else if (n < 0) {
            WorkerThread::SleepMs(10);
        } else {
            m_record.Write(pReadBuf.get(), static_cast<size_t>(n));
        }
        return n;
    }
    if (state == kSeeking) {
        int n = pSource->ReadToLimit(pReadBuf.get());
        // Pictures held back for the display order come with the frames
        // behind the target; past the last frame, the held ones themselves.
        if (n < 1 && ExtendFrameSeek())
            n = pSource->ReadToLimit(pReadBuf.get());
        if (n >= 1)
            return n;
        if (!pEngine->StillReached())
            pEngine->DeliverHeld();
        EndFrameSeek();
        return n;
    }
    WorkerThread::SleepMs(1);
    return 0;
}

void KQPlay::DrainWhenDry(int n) {
    // A stream has no end: a finished recording pushed whole, or a camera
    // that pauses, would keep its last pictures held until more frames come.
    // Frames of a live stream arrive a frame time apart and a little late
    // now and then; a stream that gave nothing for several frame times while
    // the screen has shown all it had is frozen already, so its held
    // pictures go out then. Should it go on, the decoder decodes on from the
    // frames before.
    if (n > 0) {
        m_dry = false;
        m_dryDrained = false;
    }
    if (n != 0 || m_dryDrained || !pEngine->HoldsPictures() || nPendingReset.load() >= 0 || !PicturesPresented()) {
        m_dry = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_dry) {
        m_dry = true;
        m_drySince = now;
        return;
    }
    const int rate = std::max(pEngine->GetStreamFrameRate(), 1);
    const auto wait = std::chrono::milliseconds(std::max(kDryMinMs, kDryFrames * 1000 / rate));
    if (now - m_drySince < wait)
        return;
    pEngine->DeliverHeld(PlayEngine::HeldDrain::kPause);
    m_dryDrained = true;
}
