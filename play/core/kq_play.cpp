#include "core/kq_play.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/callback_set.h"
#include "core/globals.h"
#include "core/port_reports.h"
#include "input/data_source.h"
#include "output/port_output.h"

namespace {
constexpr int kPort100 = 100;
constexpr int kSpeedNormal = 4;
constexpr int kSpeedMax = 8;

// Every folder named before a separator is created; existing folders and
// failures are ignored, as the file's own creation reports what matters.
void CreateParentFolders(const char* hostPath) {
    std::string path = File64::NativePath(hostPath);
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    }
}
}  // namespace

KQPlay::KQPlay(int port)
    : pReadBuf(new BYTE[kReadSize]()),
      pSource(g_portManager.pDataSource[port].Get()),
      pOutput(g_portManager.pPortOutput[port].Get()),
      nTimerType(port < 16 ? 1 : 2),
      nPort(port) {}

KQPlay::~KQPlay() {
    if (m_playThread.IsRunning() && !m_playThread.IsCurrent())
        Stop();
}

std::shared_ptr<DataSource> KQPlay::Source() const {
    return pSource ? pSource : g_portManager.pDataSource[nPort].Get();
}

BOOL KQPlay::Play(HWND hWnd) {
    // The port's source of this moment: a file closed and opened again since
    // the player was made is a new source.
    if (!m_started)
        pSource = g_portManager.pDataSource[nPort].Get();
    if (!pSource) {
        g_portManager.SetLastError(nPort, QL_ERR_ORDER);
        return 0;
    }
    if (m_started) {
        nState = 1;
        nSpeed = kSpeedNormal;
        bStep = 0;
        return 1;
    }
    if (!pOutput)
        pOutput = g_portManager.pPortOutput[nPort].Get();
    if (pOutput) {
        pOutput->OpenDisplay(hWnd);
        BYTE off = 0;
        pOutput->SetDisplayParam(1, &off);
    }
    pSource->SeekToDataStart();
    nState = 1;
    m_started = true;
    bStep = 0;
    if (!m_playThread.Start([this] { PlayLoop(); })) {
        nState = 0;
        return 0;
    }
    return 1;
}

BOOL KQPlay::Stop() {
    if (m_playThread.IsCurrent())
        return 0;
    nState = 0;
    m_playThread.Join();
    if (pOutput)
        pOutput->Close();
    return 1;
}

BOOL KQPlay::Pause(BOOL b) {
    bPaused = b ? 1 : 0;
    return 1;
}

BOOL KQPlay::Fast() {
    int s = nSpeed;
    if (s >= kSpeedMax)
        return 0;
    nSpeed = s + 1;
    return 1;
}

BOOL KQPlay::Slow() {
    int s = nSpeed;
    if (s <= 0)
        return 0;
    nSpeed = s - 1;
    return 1;
}

BOOL KQPlay::OneByOne() {
    bStep = 1;
    return 1;
}

BOOL KQPlay::OneByOneBack() {
    return 0;  // stepping back needs the key-frame index
}

BOOL KQPlay::InputData(const BYTE* pBuf, DWORD nLen) {
    auto source = pSource;
    if (nState != 1 || !source)
        return 0;
    if (!pBuf || nLen == 0)
        return 0;
    if (nPort == kPort100) {
        // Each pushed block becomes frames of its own, each with an audio
        // frame header: blocks longer than a 16-bit length are split, and the
        // whole block goes in as one unit or not at all, so a host that
        // offers it again never duplicates a part.
        constexpr DWORD kMaxUnit = 0xFFFF;
        size_t units = (size_t(nLen) + kMaxUnit - 1) / kMaxUnit;
        std::vector<std::array<BYTE, 8>> heads(units);
        std::vector<StreamRing::Piece> pieces;
        pieces.reserve(units * 2);
        for (size_t i = 0; i < units; ++i) {
            DWORD done = DWORD(i * kMaxUnit);
            DWORD n = std::min(nLen - done, kMaxUnit);
            heads[i] = {0x00, 0x00, 0x01, 0xF0, 0x1E, 0x02, BYTE(n & 0xFF), BYTE(n >> 8)};
            pieces.push_back({heads[i].data(), 8});
            pieces.push_back({pBuf + done, n});
        }
        return source->InputPieces(pieces.data(), pieces.size());
    }
    return source->InputData(pBuf, nLen);
}

BOOL KQPlay::InputVideoData(const BYTE* pBuf, DWORD nLen) { return InputData(pBuf, nLen); }

BOOL KQPlay::InputAudioData(const BYTE* pBuf, DWORD nLen) { return InputData(pBuf, nLen); }

BOOL KQPlay::SetSound(BOOL b) {
    bSound = b;
    if (pOutput) {
        if (b == 1)
            pOutput->OpenSound();
        else
            pOutput->CloseSound();
    }
    return 1;
}

BOOL KQPlay::StartDataRecord(const char* sFileName, int nType) {
    if (!Source() || !sFileName)
        return 0;
    CreateParentFolders(sFileName);
    if (nType == QL_RECORD_AVI || nType == QL_RECORD_3GP)
        return 0;  // conversions need the engine
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_recordFile.Close();
    return m_recordFile.OpenHostPath(sFileName, File64::Mode::CreateWrite) ? 1 : 0;
}

BOOL KQPlay::StopDataRecord() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_recordFile.Close();
    return 1;
}

BOOL KQPlay::ResetSourceBuffer() {
    auto source = Source();
    if (source)
        source->ResetSourceBuffer();
    nReadLen = 0;
    return 1;
}

DWORD KQPlay::GetSourceBufferRemain() {
    auto source = Source();
    return source ? source->GetSourceBufferRemain() : 0;
}

BOOL KQPlay::SetDecCBStream(DWORD nStream) {
    if (!pOutput)
        pOutput = g_portManager.pPortOutput[nPort].Get();
    return pOutput ? pOutput->SetDecCBStream(static_cast<int>(nStream)) : 0;
}

BOOL KQPlay::SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser) {
    if (!fn)
        return 0;
    std::lock_guard<std::mutex> lock(m_waterMarkLock);
    m_waterMark = WaterMark{fn, pUser};
    return 1;
}

KQPlay::WaterMark KQPlay::GetWaterMarkCallBack() const {
    std::lock_guard<std::mutex> lock(m_waterMarkLock);
    return m_waterMark;
}

void KQPlay::PlayLoop() {
    while (nState != 0) {
        auto callbacks = g_portManager.pCallBackSet[nPort].Get();
        if (callbacks && callbacks->IsSet(CallBackSet::kSourceBuf))
            callbacks->CheckSourceBuffer();
        nReadLen = ReadStep();
    }
}

int KQPlay::ReadStep() {
    if (nState != 1) {
        WorkerThread::SleepMs(1);
        return 0;
    }
    int n = pSource->Read(pReadBuf.get(), kReadSize);
    if (n == 0) {
        // The end of a file is reported once; a file that grows is read on.
        if (pSource->IsStream() == DataSource::kModeFile && !bEndReported) {
            bEndReported = true;
            ReportFileEnd(nPort);
        }
        WorkerThread::SleepMs(1);
    } else if (n < 0) {
        WorkerThread::SleepMs(10);
    } else {
        std::lock_guard<std::mutex> lock(m_recordLock);
        if (m_recordFile.IsOpen())
            (void)m_recordFile.Write(pReadBuf.get(), static_cast<size_t>(n));
    }
    return n;
}
