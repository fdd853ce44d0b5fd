// Snapshots: the picture a port shows, or a picture of the host's own, saved
// as a BMP or JPEG file.
#include <cstring>
#include <vector>

#include "debug_output.h"
#include "exception_guard.h"
#include "export_checks.h"
#include "kq_play.h"
#include "snapshot.h"
#include "snapshot_writer.h"
#include "worker_thread.h"

using namespace exports;

namespace {

constexpr int kPolls = 300;
constexpr unsigned kPollMs = 10;

// A 176 x 120 picture given in the layout of 176 x 128, whose chroma planes
// start after 128 luma rows; only its top 120 rows are written.
constexpr int kCifCropWidth = 176;
constexpr int kCifCropHeight = 120;
constexpr int kCifCropCoded = 128;

// The port lock, released and taken again while a snapshot waits for a
// picture. A thread of the port's own player (its play thread, or a clock
// thread presenting, which holds the clock's tick lock) does not take it: a
// snapshot on another thread holds the port lock while it waits for the tick
// lock, and the player cannot be stopped under its own thread.
class SnapshotLock {
public:
    SnapshotLock(int nPort, bool bTake) : m_cs(g_portManager.port[nPort].lock), m_take(bTake) { Lock(); }
    ~SnapshotLock() { Unlock(); }
    SnapshotLock(const SnapshotLock&) = delete;
    SnapshotLock& operator=(const SnapshotLock&) = delete;

    void Lock() {
        if (m_take && !m_held) {
            m_cs.Lock();
            m_held = true;
        }
    }
    void Unlock() {
        if (m_held) {
            m_held = false;
            m_cs.Unlock();
        }
    }

private:
    CritSec& m_cs;
    const bool m_take;
    bool m_held = false;
};

// The host's picture holds W x H x 3/2 bytes, at a size the writers take.
bool ArgumentsValid(const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight) {
    const size_t need = snapshot::PictureBytes(nWidth, nHeight);
    return pBuf && need != 0 && nSize > 0 && static_cast<size_t>(nSize) >= need;
}

std::shared_ptr<KQPlay> PlayerOrError(int nPort, const char* text) {
    auto player = g_portManager.port[nPort].player.Get();
    if (!player) {
        OutputDebugText(text);
        g_portManager.SetLastError(nPort, QL_ERR_ORDER);
    }
    return player;
}

BOOL CatchPic(int nPort, const char* sFileName) {
    auto current = g_portManager.port[nPort].player.Get();
    SnapshotLock lock(nPort, !(current && current->IsOwnThread()));
    current.reset();
    auto player = PlayerOrError(nPort, "抓图失败， pKQPlay[nPort] == NULL");
    if (!player || !sFileName)
        return 0;
    // The player looked up last is the one whose picture is saved, with the
    // lock held from the lookup to the written files.
    snapshot::SnapshotFiles files;
    bool found = snapshot::MakeShownSnapshot(*player, player->GetSvc(), sFileName, &files);
    for (int i = 0; !found && i < kPolls; ++i) {
        lock.Unlock();
        player.reset();
        WorkerThread::SleepMs(kPollMs);
        lock.Lock();
        player = PlayerOrError(nPort, "抓图失败， pKQPlay[nPort] == NULL，可能调用了PLAY_Stop");
        if (!player)
            return 0;
        found = snapshot::MakeShownSnapshot(*player, player->GetSvc(), sFileName, &files);
    }
    if (!found)
        return 0;
    return snapshot::WriteSnapshotFiles(files);
}

int ConvertToBmp(const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, const char* sFileName) {
    const size_t codedBytes = snapshot::PictureBytes(kCifCropWidth, kCifCropCoded);
    if (nWidth != kCifCropWidth || nHeight != kCifCropHeight || static_cast<size_t>(nSize) < codedBytes)
        return snapshot::WriteBmp(pBuf, nWidth, nHeight, sFileName);
    // The planes are gathered in a copy: the host's buffer stays as it is.
    const size_t luma = size_t{kCifCropWidth} * kCifCropHeight;
    const size_t codedLuma = size_t{kCifCropWidth} * kCifCropCoded;
    const size_t chroma = luma / 4;
    std::vector<BYTE> pic(luma * 3 / 2);
    std::memcpy(pic.data(), pBuf, luma);
    std::memcpy(pic.data() + luma, pBuf + codedLuma, chroma);
    std::memcpy(pic.data() + luma * 5 / 4, pBuf + codedLuma * 5 / 4, chroma);
    return snapshot::WriteBmp(pic.data(), nWidth, nHeight, sFileName);
}

}  // namespace

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_CatchPic(LONG nPort, const char* sFileName) {
    if (!InRange(nPort))
        return 0;
    return GuardedCall<BOOL>(0, [&] { return CatchPic(nPort, sFileName); });
}

QL_API BOOL QL_CALL QL_PLAY_ConvertToBmpFile(BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG,
                                             const char* sFileName) {
    if (!ArgumentsValid(pBuf, nSize, nWidth, nHeight))
        return 0;
    return GuardedCall<BOOL>(0, [&] { return ConvertToBmp(pBuf, nSize, nWidth, nHeight, sFileName); });
}

QL_API BOOL QL_CALL QL_PLAY_ConvertToJpgFile(BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG nQuality,
                                             const char* sFileName) {
    if (!ArgumentsValid(pBuf, nSize, nWidth, nHeight)) {
        OutputDebugText("抓图失败， buf==NULL");
        return 0;
    }
    if (!sFileName)
        return -1;
    return GuardedCall<BOOL>(
        0, [&] { return snapshot::WriteJpeg(pBuf, nWidth, nHeight, static_cast<int>(nQuality), sFileName); });
}

}  // extern "C"
