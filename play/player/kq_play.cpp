#include "kq_play.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data_source.h"
#include "fd_fc.h"
#include "format_type.h"
#include "port_output.h"
#include "stream_type.h"
#include "exception_guard.h"

namespace {
constexpr int kPort100 = 100;
constexpr int kSpeedMax = KQPlay::kSpeedCount - 1;
constexpr int kBufSourceVideo = 1;
constexpr int kBufSourceAudio = 2;
constexpr int kBufPictures = 3;

// The player whose frame is being presented on this thread: a stop asked for
// from inside its callbacks cannot wait for the thread presenting.
thread_local const KQPlay* t_presenting = nullptr;

class Presenting {
public:
    explicit Presenting(const KQPlay* p) : m_saved(t_presenting) { t_presenting = p; }
    ~Presenting() { t_presenting = m_saved; }
    Presenting(const Presenting&) = delete;
    Presenting& operator=(const Presenting&) = delete;

private:
    const KQPlay* m_saved;
};

std::unique_ptr<PlayEngine> MakeEngine() {
    try {
        return std::make_unique<PlayEngine>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

KQPlay::KQPlay(int port, PlayerHost& host)
    : m_host(host),
      pReadBuf(new BYTE[kReadSize]()),
      pSource(host.Source()),
      pEngine(MakeEngine()),
      pOutput(host.Output()),
      nTimerType(port < 16 ? 1 : 2),
      nPort(port) {}

KQPlay::~KQPlay() {
    m_takesFrames = false;
    // A player let go while it plays stops first: its threads and its clock
    // must not outlive it.
    if (m_playThread.IsRunning() && !m_playThread.IsCurrent())
        Stop();
}

std::shared_ptr<DataSource> KQPlay::Source() const {
    {
        std::lock_guard<std::mutex> lock(m_sourceLock);
        if (pSource)
            return pSource;
    }
    return m_host.Source();
}

uint32_t KQPlay::SourceFrames() const {
    auto source = Source();
    return source ? source->GetFileTotalFrames() : 0;
}

ShownStream KQPlay::Shown() {
    return {static_cast<int>(GetCurrentFrameRate()), GetSvc()};
}

bool KQPlay::IsFileSource() const {
    auto source = Source();
    return source && source->IsStream() == DataSource::kModeFile;
}

bool KQPlay::IsOwnThread() const { return m_playThread.IsCurrent() || t_presenting == this; }

// ------------------------------------------------------------ lifecycle

BOOL KQPlay::Play(HWND hWnd) {
    // A file closed and opened again since the player was made is a new
    // source: the first start takes the port's source of this moment.
    if (!m_started) {
        std::lock_guard<std::mutex> lock(m_sourceLock);
        pSource = m_host.Source();
    }
    if (!pSource) {
        m_host.SetLastError(QL_ERR_ORDER);
        return 0;
    }
    if (m_started) {
        // Resume. The state stays: a frame seek in progress finishes by
        // itself and then runs the clock.
        SetSpeedIndex(kSpeedNormal);
        if (bStep.exchange(0)) {
            // Out of step mode the clock runs again, and so the port is no
            // longer paused either.
            bPaused = 0;
            if (pEngine)
                pEngine->Play();
        }
        return 1;
    }

    pOutput->OpenDisplay(hWnd);
    BYTE off = 0;
    pOutput->SetDisplayParam(1, &off);
    if (!pEngine)
        return 0;
    openParams = PlayEngineOpenParams{};
    openParams.nPort = nPort;
    openParams.pHost = &m_host;
    openParams.pFrameSink = this;
    openParams.nBufferCount = nDisplayBufNum;
    if (pSource->IsStream() == DataSource::kModeFile)
        openParams.nStreamMode = PlayEngine::kStreamFile;
    else
        openParams.nStreamMode = m_host.StreamOpenMode() ? PlayEngine::kStreamOpenMode
                                                                                  : PlayEngine::kStreamFluency;
    auto callbacks = m_host.Callbacks();
    openParams.bNoClock =
        (callbacks && callbacks->IsSet(PortCallbacks::kDec) && pOutput->GetDecCBStream() == QL_DECCB_BOTH) ? 1 : 0;
    openParams.hWnd = hWnd;
    pEngine->Open(&openParams);
    pEngine->Play();
    if (bSound)
        pEngine->EnableAudio(1);
    pSource->SeekToDataStart();
    // A fresh engine has parsed nothing: a stream reset asked for before
    // (its ring emptied then) only lets the reads go, as does a ring that
    // an earlier player of this source left held.
    nPendingReset = -1;
    pSource->ReleaseReads();
    // What came before the first start applies from it: a pause holds the
    // clock, a speed sets its rate, a step leaves the port in step mode.
    // Started first, so a call racing this start is applied by one side.
    m_started = true;
    m_dry = false;
    m_dryDrained = false;
    {
        std::lock_guard<std::mutex> lock(m_speedLock);
        if (nSpeed != kSpeedNormal)
            pEngine->SetSpeed(kSpeedTable[nSpeed]);
    }
    if (bPaused)
        pEngine->Pause();
    if (bStep)
        pEngine->StepForward();
    nState = kPlaying;
    if (!m_playThread.Start([this] { PlayThreadProc(); })) {
        nState = kStopped;
        return 0;
    }
    return 1;
}

BOOL KQPlay::Stop() {
    if (IsOwnThread())
        return 0;
    // The state first, so a play thread released from a queue wait leaves
    // its loop.
    nState = kStopped;
    if (pEngine)
        pEngine->Stop();
    m_playThread.Join();
    if (pEngine)
        pEngine->CloseRecording();
    pOutput->Close();
    return pEngine ? 1 : 0;
}

// Before the first start only the flags are kept: the engine is not open
// yet, and the start applies them.
BOOL KQPlay::Pause(BOOL b) {
    if (!pEngine)
        return 0;
    // The flag first: a start racing this call sees it, or this call sees
    // the start.
    if (b) {
        bPaused = 1;
        if (m_started)
            pEngine->Pause();
    } else {
        bPaused = 0;
        if (!bStep && m_started)
            pEngine->Play();
    }
    return 1;
}

BOOL KQPlay::OneByOne() {
    if (!pEngine)
        return 0;
    bStep = 1;  // before the test of the start, as in Pause
    if (m_started)
        pEngine->StepForward();
    return 1;
}

BOOL KQPlay::OneByOneBack() {
    auto source = Source();
    if (!source || !source->IsIndexReady() || !pEngine)
        return 0;
    int current = GetCurrentFrameNum();
    if (current <= 0)
        return 0;
    pEngine->Pause();
    bStep = 1;
    SetCurrentFrameNum(current - 1);
    return 1;
}

// ------------------------------------------------------------ stream input

BOOL KQPlay::InputData(const BYTE* pBuf, DWORD nLen) {
    auto source = m_started ? Source() : nullptr;
    if (nState != kPlaying || !source)
        return 0;
    if (!pBuf && nLen > 0)
        return 0;
    // An empty push always fits; port 100 frames nothing for it.
    if (nLen == 0)
        return source->InputData(pBuf, 0);
    if (nPort == kPort100) {
        // Each pushed block becomes frames of its own, and the whole block
        // goes in as one unit or not at all, so a host that offers it again
        // never duplicates a part.
        const FdAudioFrames frames = FrameAsFdAudio(pBuf, nLen);
        std::vector<StreamRing::Piece> pieces;
        pieces.reserve(frames.pieces.size());
        for (std::span<const BYTE> piece : frames.pieces)
            pieces.push_back({piece.data(), static_cast<uint32_t>(piece.size())});
        return source->InputPieces(pieces.data(), pieces.size());
    }
    return source->InputData(pBuf, nLen);
}

BOOL KQPlay::InputVideoData(const BYTE* pBuf, DWORD nLen) {
    if (!pEngine)
        return 0;
    pEngine->EnableAudio(0);
    pEngine->EnableVideo(1);
    return InputData(pBuf, nLen);
}

BOOL KQPlay::InputAudioData(const BYTE* pBuf, DWORD nLen) {
    if (!pEngine)
        return 0;
    pEngine->EnableVideo(0);
    if (bSound)
        pEngine->EnableAudio(1);
    return InputData(pBuf, nLen);
}

BOOL KQPlay::SetSound(BOOL b) {
    bSound = b;
    if (!pEngine)
        return 0;
    pEngine->EnableAudio(b);
    if (b == 1)
        pOutput->OpenSound();
    else
        pOutput->CloseSound();
    return 1;
}

// ------------------------------------------------------------ recording

BOOL KQPlay::StartDataRecord(const char* sFileName, int nType) {
    auto source = Source();
    if (!source || !sFileName)
        return 0;
    if ((nType == QL_RECORD_AVI || nType == QL_RECORD_3GP) && !pEngine)
        return 0;
    // A 3GP file holds H.264 video: a port whose video is known to be
    // another (played, or at the start of its file) makes none.
    if (nType == QL_RECORD_3GP) {
        uint32_t codec = pEngine->VideoCodec();
        if (codec == 0 && source->IsStream() == DataSource::kModeFile)
            codec = Conversion::FirstVideoCodec(source->GetFileName().c_str(), source->GetHeadOffset(),
                                                nPort == kPort100 ? STREAM_FD : STREAM_NONE);
        if (codec != 0 && codec != Conversion::kCodecH264)
            return 0;
    }
    File64::CreateParentFolders(sFileName);
    if (nType == QL_RECORD_AVI) {
        pEngine->StartAviConvert(sFileName);
        return 1;
    }
    if (nType == QL_RECORD_3GP)
        return pEngine->Start3gpConvert(sFileName) ? 1 : 0;
    return m_record.Open(sFileName) ? 1 : 0;
}

BOOL KQPlay::StopDataRecord() {
    if (pEngine) {
        pEngine->RequestAviStop();
        pEngine->Request3gpStop();
    }
    m_record.Close();
    return 1;
}

// ------------------------------------------------------------ buffers

BOOL KQPlay::ResetSourceBuffer() {
    if (!pEngine)
        return 0;
    RequestReset(FlushMode::kRedetect);
    return 1;
}

void KQPlay::RequestReset(FlushMode mode) {
    pEngine->ResetBuffers(FlushMode::kStop);
    auto source = Source();
    std::lock_guard<std::mutex> lock(m_resetLock);
    // The ring is emptied now and holds its reads, so what the host pushes
    // next is kept: the play thread drops what it parsed before the reset,
    // then lets the reads go. A redetect merged with a flush stays one.
    if (source)
        source->ResetSourceBuffer(true);
    nPendingReset = std::max(nPendingReset.load(), static_cast<int>(mode));
}

BOOL KQPlay::ResetBuffer(int nBufType) {
    if (!pEngine)
        return 0;
    switch (nBufType) {
    case kBufSourceVideo:
        if (!IsFileSource() && Source())
            RequestReset(FlushMode::kQueues);
        return 1;
    case kBufSourceAudio:
        return 0;
    case kBufPictures: {
        // The dropped pictures count as passed over.
        int waiting = static_cast<int>(GetBufferValue(kBufPictures));
        pEngine->ResetBuffers(FlushMode::kPictures);
        if (IsFileSource())
            pOutput->SetCurFrameNum(GetCurrentFrameNum() + waiting, SourceFrames());
        return 1;
    }
    default:
        return 1;
    }
}

DWORD KQPlay::GetBufferValue(int nBufType) {
    auto source = Source();
    if (!source || !pEngine)
        return 0;
    switch (nBufType) {
    case kBufSourceVideo:
    case kBufSourceAudio:
        return source->GetBufferSize();
    case kBufPictures: {
        int n = 0;
        pEngine->GetVideoQueueCount(&n);
        return n > 0 ? static_cast<DWORD>(n) : 0;
    }
    default:
        return 0;
    }
}

bool KQPlay::PicturesPresented() {
    // Without a clock pictures go out as they decode.
    return !pEngine || !pEngine->HasClock() || pEngine->Clock().AllPicturesPresented();
}

DWORD KQPlay::GetSourceBufferRemain() {
    auto source = Source();
    return source ? source->GetSourceBufferRemain() : 0;
}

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
    const int64_t limit =
        key >= 0 ? pSource->SeekFramePos(static_cast<uint32_t>(nFrame), [this] { return nState.load() == kStopped; })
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
        OnVideoFrame(still, &w, &h);
        const size_t luma = static_cast<size_t>(w) * h;
        // The target is the frame on show before the host sees it: the
        // callbacks stamp the still with the played time of its own frame.
        pOutput->SetCurFrameNum(nSeekTarget, SourceFrames());
        // Shown once and not counted as played.
        GuardedRun([&] {
            Presenting presenting(this);
            pOutput->ShowPicture(nPort, still, still + luma, still + luma * 5 / 4, 0, static_cast<int>(luma * 3 / 2),
                                 Shown());
        });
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

// ------------------------------------------------------------ frame delivery

void KQPlay::TakePicture(const PictureFrame& frame) {
    if (!m_takesFrames)
        return;
    Presenting presenting(this);
    BYTE* const pic = frame.data;
    if (frame.size == 0 || !pic) {
        // A frame without picture still counts as played.
        pOutput->ShowPicture(nPort, nullptr, nullptr, nullptr, 1, 0);
        return;
    }
    int w = frame.width, h = frame.height;
    OnVideoFrame(pic, &w, &h, frame.repeat);
    const size_t luma = static_cast<size_t>(w) * h;
    pOutput->ShowPicture(nPort, pic, pic + luma, pic + luma * 5 / 4, frame.repeat ? 0 : 1, frame.size, Shown());
}

void KQPlay::TakeSound(const SoundFrame& frame) {
    if (!m_takesFrames)
        return;
    Presenting presenting(this);
    // Sound plays at normal speed only.
    if (nSpeed != kSpeedNormal || frame.size == 0)
        return;
    pOutput->PlayAudio(nPort, frame.data, frame.size, frame.bitsPerSample, frame.sampleRate, frame.channels);
}

int KQPlay::OnVideoFrame(BYTE* pBuf, int* pWidth, int* pHeight, bool bRepeat) {
    const int w = *pWidth;
    int h = *pHeight;
    if (bRepeat) {
        // The block was cropped and adjusted when it was first presented.
        h = DisplayHeight(w, h);
    } else {
        h = CropToDisplay(pBuf, w, h);
        const ColorSettings color = GetColorSettings();
        if (!color.LumaNeutral())
            adjust_luma_mmx(pBuf, pBuf, w * h, color.nContrast, color.nBrightness);
        if (!color.ChromaNeutral()) {
            BYTE* u = pBuf + static_cast<size_t>(w) * h;
            BYTE* v = pBuf + static_cast<size_t>(w) * h * 5 / 4;
            adjust_chroma_mmx(u, v, u, v, w / 2, w / 2, h / 2, color.nHue, color.nSaturation);
        }
    }
    *pHeight = h;
    if (w != pOutput->GetWidth() || h != pOutput->GetHeight()) {
        pOutput->SetPictureSize(w, h);
        m_host.ReportEncodingChange();
    }
    return 0;
}

// ------------------------------------------------------------ colour and speed

BOOL KQPlay::SetColor(int, int nB, int nC, int nS, int nH) {
    ColorSettings c = ColorSettings::FromHost(nB, nC, nS, nH);
    nBrightness = c.nBrightness;
    nContrast = c.nContrast;
    nSaturation = c.nSaturation;
    nHue = c.nHue;
    return 1;
}

ColorSettings KQPlay::GetColorSettings() const {
    ColorSettings c;
    c.nBrightness = nBrightness.load();
    c.nContrast = nContrast.load();
    c.nSaturation = nSaturation.load();
    c.nHue = nHue.load();
    return c;
}

BOOL KQPlay::GetColor(int, int* pB, int* pC, int* pS, int* pH) const {
    if (!pB || !pC || !pS || !pH)
        return 0;
    GetColorSettings().ToHost(pB, pC, pS, pH);
    return 1;
}

BOOL KQPlay::Fast() { return StepSpeed(+1); }

BOOL KQPlay::Slow() { return StepSpeed(-1); }

BOOL KQPlay::StepSpeed(int nDelta) {
    if (!pEngine)
        return 0;
    std::lock_guard<std::mutex> lock(m_speedLock);
    const int s = nSpeed + nDelta;
    if (s < 0 || s > kSpeedMax)
        return 0;
    nSpeed = s;
    // Before the start the index is kept, and the start applies it.
    if (m_started)
        pEngine->SetSpeed(kSpeedTable[s]);
    return 1;
}

void KQPlay::SetSpeedIndex(int nIndex) {
    std::lock_guard<std::mutex> lock(m_speedLock);
    nSpeed = nIndex;
    if (pEngine)
        pEngine->SetSpeed(kSpeedTable[nIndex]);
}

// ------------------------------------------------------------ positioning

PlayPosition::Facts KQPlay::PositionFacts(const DataSource& source) const {
    return {source.IsIndexReady() != 0, source.GetFileTotalFrames(), source.GetFileTime(),
            source.GetFormatType() == FORMAT_F2};
}

BOOL KQPlay::Go(const PlayPosition::Target& target) {
    switch (target.kind) {
    case PlayPosition::Target::kFrame: {
        const int state = nState.load();
        if (state == kMade || state == kStopped)
            return 0;
        pEngine->ResetBuffers(FlushMode::kStop);
        nPendingFrame = static_cast<int>(target.frame);
        return 1;
    }
    case PlayPosition::Target::kRatio:
        pEngine->ResetBuffers(FlushMode::kStop);
        fPendingRatio = target.ratio;
        return 1;
    case PlayPosition::Target::kFilePos:
        pEngine->ResetBuffers(FlushMode::kStop);
        llPendingPos = target.filePos;
        return 1;
    default:
        return 0;
    }
}

BOOL KQPlay::SetCurrentFrameNum(int nFrame) {
    auto source = Source();
    if (!source || !pEngine)
        return 0;
    // -1 and every other negative number are beyond any file.
    return Go(PlayPosition::ByFrame(PositionFacts(*source), static_cast<uint32_t>(nFrame)));
}

BOOL KQPlay::SetPlayPos(float fPos) {
    auto source = Source();
    if (!source || !pEngine)
        return 0;
    return Go(PlayPosition::ByRatio(PositionFacts(*source), fPos));
}

float KQPlay::GetPlayPos() {
    auto source = Source();
    if (!source)
        return 0.0f;
    const PlayPosition::Facts facts = PositionFacts(*source);
    const int current = facts.indexed ? GetCurrentFrameNum() : -1;
    return PlayPosition::Ratio(facts, current, fPendingRatio.load(), source->GetPosRatio());
}

BOOL KQPlay::SetPlayedTimeEx(DWORD nTimeMs) {
    auto source = Source();
    if (nState == kMade || !source || !pEngine)
        return 0;
    return Go(PlayPosition::ByTime(PositionFacts(*source), nTimeMs, [&](uint32_t ms, PlayPosition::KeyFrame* key) {
        KeyFramePos pos{};
        uint64_t filePos = 0;
        if (!source->GetKeyFramePos(ms, QL_BY_FRAMETIME, &pos, &key->frameRate, &filePos))
            return false;
        // The entry's own position: the record's 32 bits lose files of 4 GiB and more.
        key->frameNum = pos.nFrameNum;
        key->timeMs = pos.nFrameTime;
        key->filePos = static_cast<int64_t>(filePos);
        return true;
    }));
}

int KQPlay::GetCurrentFrameNum() {
    auto source = Source();
    if (source && source->IsIndexReady())
        return pOutput->GetCurFrameNum();
    return pOutput->GetShownFrames();
}

DWORD KQPlay::GetPlayedTime() {
    auto source = Source();
    if (!source)
        return static_cast<DWORD>(-1);
    if (source->IsIndexReady()) {
        const int current = GetCurrentFrameNum();
        return source->GetIndexTime(current < 0 ? 0u : static_cast<uint32_t>(current) + 1u, 1);
    }
    return GetPlayedTimeEx() / 1000u;
}

DWORD KQPlay::GetPlayedTimeEx() {
    auto source = Source();
    if (source && source->IsIndexReady())
        return GetPlayedTime() * 1000u;
    if (!pEngine)
        return 0;
    if (pEngine->FramesCarryTime())
        return pEngine->GetTimestampMs();
    // The first picture shown is at 0.
    const int shown = pOutput->GetShownFrames();
    const int rate = std::max(1, pEngine->GetStreamFrameRate());
    return shown > 0 ? static_cast<DWORD>(uint64_t(shown - 1) * 1000u / uint64_t(rate)) : 0u;
}

DWORD KQPlay::GetFileTime() {
    auto source = Source();
    return source ? source->GetFileTime() : static_cast<DWORD>(-1);
}

DWORD KQPlay::GetPlayedFrames() { return static_cast<DWORD>(pOutput->GetShownFrames()); }

DWORD KQPlay::GetFileTotalFrames() {
    auto source = Source();
    return source ? source->GetFileTotalFrames() : static_cast<DWORD>(-1);
}

// ------------------------------------------------------------ queries and settings

DWORD KQPlay::GetCurrentFrameRate() {
    return pEngine ? static_cast<DWORD>(std::max(0, pEngine->GetPlayFrameRate())) : 0;
}

DWORD KQPlay::GetStreamFrameRate() {
    return pEngine ? static_cast<DWORD>(std::max(0, pEngine->GetStreamFrameRate())) : 0;
}

BOOL KQPlay::GetPictureSize(LONG* pWidth, LONG* pHeight) {
    if (!pWidth || !pHeight)
        return 0;
    *pWidth = pOutput->GetWidth();
    *pHeight = pOutput->GetHeight();
    return 1;
}

BYTE* KQPlay::GetCurrentDisplayBuffer() { return pEngine ? pEngine->GetCurrentDisplayBuffer() : nullptr; }

FrameQueue::PictureCopy KQPlay::CopyShownPicture() {
    FrameQueue::PictureCopy pic = pEngine ? pEngine->CopyCurrentPicture() : FrameQueue::PictureCopy{};
    // A presented picture was cropped in place to its shown height.
    if (pic.data)
        pic.height = DisplayHeight(pic.width, pic.height);
    return pic;
}

BOOL KQPlay::RefreshPlay() {
    if (nState != kPlaying)
        return 0;
    // A copy: the play thread may free the picture's block (a new size, a
    // new still) while the host draws.
    FrameQueue::PictureCopy pic = CopyShownPicture();
    pOutput->Refresh(pic.data.get(), pic.width, pic.height);
    return 1;
}

BOOL KQPlay::RefreshPlayEx(int nRegion) {
    FrameQueue::PictureCopy pic = CopyShownPicture();
    if (!pic.data)
        return 0;
    pOutput->RefreshRegion(nRegion, pic.data.get(), pic.width, pic.height);
    return 1;
}

BOOL KQPlay::SetDisplayType(int n) { return pOutput->SetDisplayType(n); }

int KQPlay::GetDisplayType() { return pOutput->GetDisplayType(); }

BOOL KQPlay::SetDecCBStream(DWORD nStream) { return pOutput->SetDecCBStream(static_cast<int>(nStream)); }

BOOL KQPlay::GetFrameTime(int* pTime, int nLen) {
    if (!pTime)
        return 0;
    if (pEngine)
        pEngine->GetFrameTime(pTime);
    else if (nLen > 0)
        std::memset(pTime, 0, static_cast<size_t>(nLen));
    return 1;
}

BOOL KQPlay::ChangeRate(int nRate) { return pEngine ? pEngine->SetFixedFrameRate(nRate) : 1; }

void KQPlay::SetSvc(int nMode, HWND hWnd) {
    if (pEngine)
        pEngine->SetSvc(nMode);
    pOutput->SetSecondWnd(nMode == 2 ? hWnd : nullptr);
    nSvcMode = nMode;
}

BOOL KQPlay::SetDecodeKey(const char* sKey, size_t nLen) { return pEngine ? pEngine->SetDecodeKey(sKey, nLen) : 0; }

BOOL KQPlay::SetWaveAudioCoef(int n) { return pOutput->SetWaveAudioCoef(n); }

BOOL KQPlay::SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser) {
    if (!fn)
        return 0;
    if (pEngine)
        pEngine->SetWaterMarkCallBack(fn, pUser);
    return 1;
}

PlayEngine::WaterMark KQPlay::GetWaterMarkCallBack() const {
    return pEngine ? pEngine->GetWaterMarkCallBack() : PlayEngine::WaterMark{};
}
