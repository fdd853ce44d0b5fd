// Opening, playing and closing a port's input.
#include <functional>

#include "auto_lock.h"
#include "callback_set.h"
#include "data_source.h"
#include "exception_guard.h"
#include "export_checks.h"
#include "kq_play.h"
#include "port_output.h"
#include "wave_out_system.h"

using namespace exports;

namespace {
// Picks the first free port of 1..100 and marks it; 0 when none is free.
int TakeFreePort() {
    AutoLock lock(g_csPortAlloc);
    for (int i = 1; i < QL_PORT_COUNT; ++i) {
        if (g_portInUse[i] == 0) {
            g_portInUse[i] = 1;
            return i;
        }
    }
    return 0;
}

void FreePort(int nPort) {
    AutoLock lock(g_csPortAlloc);
    g_portInUse[nPort] = 0;
}
}  // namespace

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_OpenFile(LONG nPort, const char* sFileName) {
    if (!Ensure(nPort))
        return 0;
    std::shared_ptr<DataSource> source;
    {
        PortLock lock(nPort);
        if (!lock.Held())
            return 0;
        source = g_portManager.port[nPort].source.Get();
        if (!source || !source->OpenFile(nPort, sFileName))
            return 0;
    }
    // An imported index is ready at once: the host hears of it before the
    // open returns, with no lock of the port held.
    source->NotifyImportedOpen();
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_CloseFile(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    std::shared_ptr<DataSource> source;
    {
        PortLock lock(nPort);
        if (!lock.Held())
            return 0;
        source = NeedSource(nPort);
        if (!source)
            return 0;
        g_portManager.port[nPort].source.Reset();
    }
    // Closed with no lock of the port held: the close waits for the index
    // thread, whose index-ready callback may be inside an export that takes
    // that lock.
    const BOOL result = source->CloseFile();
    source.reset();
    g_portManager.ReleaseMemoryWhenIdle();
    return result;
}

namespace {
// A free port on which open succeeded, or 0 (the port is given back).
LONG OpenOnFreePort(const std::function<BOOL(int)>& open) {
    const int port = TakeFreePort();
    if (port == 0)
        return 0;
    if (open(port))
        return port;
    FreePort(port);
    return 0;
}

// Closes a port taken by OpenOnFreePort and gives it back.
BOOL CloseAndFreePort(LONG nPort, BOOL (*close)(LONG)) {
    if (!close(nPort))
        return 0;
    FreePort(nPort);
    return 1;
}
}  // namespace

QL_API LONG QL_CALL QL_PLAY_CreateFile(const char* sFileName) {
    return OpenOnFreePort([&](int port) { return QL_PLAY_OpenFile(port, sFileName); });
}

QL_API BOOL QL_CALL QL_PLAY_DestroyFile(LONG nPort) { return CloseAndFreePort(nPort, QL_PLAY_CloseFile); }

QL_API BOOL QL_CALL QL_PLAY_OpenStream(LONG nPort, BYTE* pFileHeadBuf, DWORD nSize, DWORD nBufPoolSize) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    if (!Ensure(nPort))
        return 0;
    auto source = g_portManager.port[nPort].source.Get();
    return source ? source->OpenStream(pFileHeadBuf, nSize, nBufPoolSize) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_OpenStreamEx(LONG nPort, BYTE* pFileHeadBuf, DWORD nSize, DWORD nBufPoolSize) {
    return QL_PLAY_OpenStream(nPort, pFileHeadBuf, nSize, nBufPoolSize);
}

QL_API BOOL QL_CALL QL_PLAY_CloseStream(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    auto source = NeedSource(nPort);
    if (!source)
        return 0;
    source->CloseStream();
    g_portManager.port[nPort].source.Reset();
    source.reset();
    g_portManager.ReleaseMemoryWhenIdle();
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_CloseStreamEx(LONG nPort) { return QL_PLAY_CloseStream(nPort); }

QL_API LONG QL_CALL QL_PLAY_CreateStream(DWORD nBufPoolSize) {
    return OpenOnFreePort([&](int port) { return QL_PLAY_OpenStream(port, nullptr, 0, nBufPoolSize); });
}

QL_API BOOL QL_CALL QL_PLAY_DestroyStream(LONG nPort) { return CloseAndFreePort(nPort, QL_PLAY_CloseStream); }

QL_API BOOL QL_CALL QL_PLAY_InputData(LONG nPort, BYTE* pBuf, DWORD nSize) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    if (!pBuf && nSize > 0)
        return 0;
    // A failure inside the append is a refusal: the host offers the bytes again.
    return GuardedCall<BOOL>(0, [&] { return player->InputData(pBuf, nSize); });
}

QL_API BOOL QL_CALL QL_PLAY_InputDataEx(LONG nPort, BYTE* pBuf, DWORD nOffset, DWORD nSize) {
    return QL_PLAY_InputData(nPort, pBuf ? pBuf + nOffset : nullptr, nSize);
}

QL_API BOOL QL_CALL QL_PLAY_InputVideoData(LONG nPort, BYTE* pBuf, DWORD nSize) {
    auto player = NeedPlayer(nPort);
    return player ? player->InputVideoData(pBuf, nSize) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_InputAudioData(LONG nPort, BYTE* pBuf, DWORD nSize) {
    auto player = NeedPlayer(nPort);
    return player ? player->InputAudioData(pBuf, nSize) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_ResetSourceBuffer(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    auto player = NeedPlayer(nPort);
    return player ? player->ResetSourceBuffer() : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetSourceBufferRemain(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->GetSourceBufferRemain() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetStreamOpenMode(LONG nPort, DWORD nMode) {
    if (!Ensure(nPort))
        return 0;
    g_portManager.port[nPort].streamOpenMode = nMode;
    return 1;
}

QL_API DWORD QL_CALL QL_PLAY_GetStreamOpenMode(LONG nPort) {
    return InRange(nPort) ? g_portManager.port[nPort].streamOpenMode.load() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_Play(LONG nPort, HWND hWnd) {
    if (!InRange(nPort))
        return 0;
    // The play thread may open a sound device again when the format of the
    // sound changes: whether ALSA's device is there is asked here, on the
    // host's thread, with no lock of ours held.
    WaveOutSystem::Instance().SettleAlsaDevice();
    BOOL result;
    {
        PortLock lock(nPort);
        if (!lock.Held())
            return 0;
        if (!NeedSource(nPort))
            return 0;
        if (!Ensure(nPort))
            return 0;
        auto player = g_portManager.port[nPort].player.Get();
        result = player ? player->Play(hWnd) : 0;
    }
    // Each play arms a source-buffer callback that fired during an earlier one.
    QL_PLAY_ResetSourceBufFlag(nPort);
    return result;
}

QL_API BOOL QL_CALL QL_PLAY_Stop(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    // A thread of the port cannot wait for itself; it is refused before the
    // port lock, which a clock thread inside its tick must not wait for.
    if (auto current = g_portManager.port[nPort].player.Get(); current && current->IsOwnThread())
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    if (player->IsOwnThread())
        return 0;
    BOOL result = player->Stop();
    if (auto callbacks = g_portManager.port[nPort].callbacks.Get()) {
        player->SetDecCBStream(QL_DECCB_BOTH);
        callbacks->SetDecCallBack(nullptr, nullptr, 0);
    }
    QL_PLAY_StopSoundShare(nPort);
    int expected = nPort;
    g_portManager.nExclusiveSoundPort.compare_exchange_strong(expected, -1);
    g_portManager.port[nPort].player.Reset();
    player.reset();
    g_portManager.ReleaseMemoryWhenIdle();
    return result;
}

QL_API BOOL QL_CALL QL_PLAY_Pause(LONG nPort, DWORD nPause) {
    auto player = NeedPlayer(nPort);
    return player ? player->Pause(nPause ? 1 : 0) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_Fast(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->Fast() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_Slow(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->Slow() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_OneByOne(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->OneByOne() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_OneByOneBack(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->OneByOneBack() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_BackOne(LONG nPort) { return QL_PLAY_OneByOneBack(nPort); }

QL_API BOOL QL_CALL QL_PLAY_Back(LONG nPort) {
    // Nothing plays backwards: the call only checks the port.
    return NeedPlayer(nPort) ? 1 : 0;
}

QL_API BOOL QL_CALL QL_PLAY_StartDataRecord(LONG nPort, const char* sFileName, int nDataType) {
    if (!Ensure(nPort))
        return 0;
    auto player = g_portManager.port[nPort].player.Get();
    return player ? player->StartDataRecord(sFileName, nDataType) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_StopDataRecord(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->StopDataRecord() : 0;
}

}  // extern "C"
