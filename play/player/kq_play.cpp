#include "kq_play.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data_source.h"
#include "exception_guard.h"
#include "fd_fc.h"
#include "format_type.h"
#include "port_output.h"
#include "port_roles.h"
#include "stream_type.h"

namespace {
constexpr int kSpeedMax = KQPlay::kSpeedCount - 1;
constexpr int kBufSourceVideo = 1;
constexpr int kBufSourceAudio = 2;
constexpr int kBufPictures = 3;

std::unique_ptr<PlayEngine> MakeEngine() {
    try {
        return std::make_unique<PlayEngine>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

KQPlay::KQPlay(int port, PlayerHost& host)
    : m_host(host), pReadBuf(new BYTE[kReadSize]()), pSource(host.Source()), pEngine(MakeEngine()),
      pOutput(host.Output()), nTimerType(port < 16 ? 1 : 2), nPort(port) {}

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

ShownStream KQPlay::Shown() { return {static_cast<int>(GetCurrentFrameRate()), GetSvc()}; }

bool KQPlay::IsFileSource() const {
    auto source = Source();
    return source && source->GetMode() == DataSource::Mode::kFile;
}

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
    if (pSource->GetMode() == DataSource::Mode::kFile)
        openParams.nStreamMode = PlayEngine::kStreamFile;
    else
        openParams.nStreamMode = m_host.StreamOpenMode() ? PlayEngine::kStreamOpenMode : PlayEngine::kStreamFluency;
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
    // An empty push always fits; the talk port frames nothing for it.
    if (nLen == 0)
        return source->InputData(pBuf, 0);
    if (nPort == kTalkPort) {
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
    // Sound off leaves the sound player open until Stop: the engine only
    // stops taking sound.
    pEngine->EnableAudio(b);
    if (b == 1)
        pOutput->OpenSound();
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
        Codec codec = pEngine->VideoCodec();
        if (codec == Codec::kNone && source->GetMode() == DataSource::Mode::kFile)
            codec = Conversion::FirstVideoCodec(source->GetFileName().c_str(), source->GetHeadOffset(),
                                                nPort == kTalkPort ? STREAM_FD : STREAM_NONE);
        if (codec != Codec::kNone && codec != Codec::kH264)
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

// ------------------------------------------------------------ speed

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

BOOL KQPlay::SetDecCBStream(DWORD nStream) {
    pOutput->SetDecCBStream(static_cast<int>(nStream));
    return 1;
}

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

BOOL KQPlay::SetDecodeKey(const char* sKey, size_t nLen) {
    if (!pEngine)
        return 0;
    pEngine->SetDecodeKey(sKey, nLen);
    return 1;
}

BOOL KQPlay::SetWaveAudioCoef(int n) {
    pOutput->SetWaveAudioCoef(n);
    return 1;
}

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
