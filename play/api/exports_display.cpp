// Display, sound and setting exports that forward to the port's player: colour,
// display type and buffers, the decode-callback stream, fluency, timer type,
// and the exclusive and shared sound.
#include <algorithm>

#include "export_checks.h"
#include "kq_play.h"

using namespace exports;

namespace {
// Fluency is a step from 1 to 7. AdjustFluency and SetPlayingBufNum both write it, so the later
// call decides.
constexpr int kFluencyLevels = 7;
constexpr int kBufNumMax = 50;
constexpr int kFluencyBand = 7;  // playing-buffer counts per fluency step
constexpr DWORD kDisplayBufMin = 6;
constexpr DWORD kDisplayBufMax = 50;
constexpr int kTimerType1Max = 16;

// Runs Ensure before it reads the port's player, and gives null when Ensure refuses or the slot is
// empty, so callers test the result. The shared pointer keeps the player alive for the whole call
// even if a Stop on another thread empties the slot meanwhile.
std::shared_ptr<KQPlay> EnsuredPlayer(int nPort) {
    return Ensure(nPort) ? g_portManager.port[nPort].player.Get() : nullptr;
}
}  // namespace

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_SetColor(LONG nPort, DWORD nRegionNum, int nBrightness, int nContrast, int nSaturation,
                                     int nHue) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    player->SetColor(static_cast<int>(nRegionNum), nBrightness, nContrast, nSaturation, nHue);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_GetColor(LONG nPort, DWORD nRegionNum, int* pBrightness, int* pContrast, int* pSaturation,
                                     int* pHue) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    player->GetColor(static_cast<int>(nRegionNum), pBrightness, pContrast, pSaturation, pHue);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_SetDisplayType(LONG nPort, LONG nType) {
    auto player = EnsuredPlayer(nPort);
    return player ? player->SetDisplayType(nType) : 0;
}

QL_API LONG QL_CALL QL_PLAY_GetDisplayType(LONG nPort) { return OnPlayer<LONG>(nPort, 0, &KQPlay::GetDisplayType); }

QL_API BOOL QL_CALL QL_PLAY_SetDecCBStream(LONG nPort, DWORD nStream) {
    auto player = EnsuredPlayer(nPort);
    return player ? player->SetDecCBStream(nStream) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_AdjustFluency(LONG nPort, int nLevel) {
    if (!Ensure(nPort) || nLevel < 1 || nLevel > kFluencyLevels)
        return 0;
    // The scale is turned round: level 1 stores 7, level 4 stores 4 and level 7 stores 1.
    g_portManager.port[nPort].fluency = kFluencyLevels + 1 - nLevel;
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_SetPlayingBufNum(LONG nPort, int nBufNum) {
    if (!NeedPlayer(nPort))
        return 0;
    // An over-range count leaves QL_ERR_PARA_OVER as the port's error and the fluency as it was.
    // The upper limit matters together with the cap below: 49 / 7 + 1 is already 8 and is cut to
    // 7.
    if (nBufNum < 1 || nBufNum > kBufNumMax) {
        g_portManager.SetLastError(nPort, QL_ERR_PARA_OVER);
        return 0;
    }
    // 1-6 gives 1, 7-13 gives 2, ... 42-50 gives 7.
    g_portManager.port[nPort].fluency = std::min(nBufNum / kFluencyBand + 1, kFluencyLevels);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_SetDisplayBuf(LONG nPort, DWORD nNum) {
    // Tested before EnsuredPlayer, so a refused count never reaches Ensure. The type is unsigned:
    // a negative number from the host arrives as a huge one and fails the upper limit.
    if (nNum < kDisplayBufMin || nNum > kDisplayBufMax)
        return 0;
    auto player = EnsuredPlayer(nPort);
    if (!player)
        return 0;
    player->SetDisplayBuf(static_cast<int>(nNum));
    return 1;
}

QL_API DWORD QL_CALL QL_PLAY_GetDisplayBuf(LONG nPort) {
    auto player = EnsuredPlayer(nPort);
    // 0 means there is no player; SetDisplayBuf accepts nothing below 6.
    return player ? static_cast<DWORD>(player->GetDisplayBuf()) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetTimerType(LONG nPort, DWORD nTimerType, DWORD /*nReserved*/) {
    auto player = EnsuredPlayer(nPort);
    if (!player)
        return 0;
    // At most 16 players have type 1; the count is the port table's.
    if (nTimerType == 1) {
        // This player already holds one of the 16 places; going on would count it twice.
        if (player->GetTimerType() == 1)
            return 1;
        // The place is reserved before the type is set. A failed exchange reloads count, so the
        // limit is tested again: with 15 taken and two ports asking at once, one makes it 16 and
        // the other then reads 16 and is refused.
        int count = g_portManager.nTimerType1Count.load();
        while (count < kTimerType1Max) {
            if (g_portManager.nTimerType1Count.compare_exchange_weak(count, count + 1)) {
                player->SetTimerType(1);
                return 1;
            }
        }
        return 0;
    }
    // Leaving type 1 gives the place back for another port.
    if (player->GetTimerType() == 1)
        --g_portManager.nTimerType1Count;
    player->SetTimerType(static_cast<int>(nTimerType));
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_GetTimerType(LONG nPort, DWORD* pTimerType, DWORD* /*pReserved*/) {
    auto player = NeedPlayer(nPort);
    if (!player || !pTimerType)
        return 0;
    *pTimerType = static_cast<DWORD>(player->GetTimerType());
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_PlaySound(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    // Exclusive and shared sound shut each other out: this refuses while a shared port is listed,
    // and PlaySoundShare refuses while an exclusive port is recorded.
    if (!g_portManager.IsSharedSoundEmpty())
        return 0;
    int exclusive = g_portManager.nExclusiveSoundPort.load();
    // The former port is silenced before the new one sounds. If it is this same port, its sound
    // goes off and on again.
    if (PortManager::ValidPort(exclusive)) {
        if (auto previous = g_portManager.port[exclusive].player.Get())
            previous->SetSound(0);
    }
    if (auto player = g_portManager.port[nPort].player.Get()) {
        g_portManager.nExclusiveSoundPort = nPort;
        player->SetSound(1);
    }
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_StopSound(void) {
    if (!g_portManager.IsSharedSoundEmpty())
        return 0;
    int exclusive = g_portManager.nExclusiveSoundPort.load();
    // No exclusive port is recorded, so there is nothing to stop and the call succeeds.
    if (!PortManager::ValidPort(exclusive))
        return 1;
    auto player = g_portManager.port[exclusive].player.Get();
    if (!player)
        return 0;  // the port stays recorded
    player->SetSound(0);
    g_portManager.nExclusiveSoundPort = -1;
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_PlaySoundShare(LONG nPort) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    if (g_portManager.nExclusiveSoundPort.load() >= 0)
        return 0;
    g_portManager.AddSharedSoundPort(nPort);
    return player->SetSound(1);
}

QL_API BOOL QL_CALL QL_PLAY_StopSoundShare(LONG nPort) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    // Membership of the shared list is not tested, since QL_PLAY_Stop also calls this for a port
    // that never shared its sound.
    player->SetSound(0);
    g_portManager.RemoveSharedSoundPort(nPort);
    return 1;
}

}  // extern "C"
