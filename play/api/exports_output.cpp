// Exports that configure the port's output and its renderers: volume and
// wave gain, display regions, redrawing, overlay mode, the SVC mode, the
// decoding key and the general-purpose parameters.
#include <string.h>

#include <algorithm>
#include <cstring>

#include "callback_set.h"
#include "export_checks.h"
#include "kq_play.h"
#include "port_output.h"

using namespace exports;

namespace {
constexpr int kWaveCoefLimit = 100;
constexpr int kSvcModes = 3;
constexpr DWORD kRegionCount = PortOutput::kRegions;
constexpr size_t kKeyTextMax = sizeof(DecodeKeyRecord::key) - 1;

std::shared_ptr<PortOutput> EnsuredOutput(int nPort) {
    return Ensure(nPort) ? g_portManager.port[nPort].output.Get() : nullptr;
}

// Types 11 and 12: the key goes to the port's record, and to the player at
// once when there is one; the next Play reads the record. A password given
// before is replaced.
void ApplyKeyRecord(int nPort) {
    g_portManager.port[nPort].DropPassword();
    if (auto player = g_portManager.port[nPort].player.Get())
        player->SetDecodeKey(g_portManager.port[nPort].keyRecord.key, sizeof g_portManager.port[nPort].keyRecord.key);
}

// Types 13 and 14.
template <typename Fn, typename Setter>
BOOL RegisterCallback(int nPort, const void* pParam, Setter setter) {
    if (!pParam)
        return 0;
    QL_CALLBACK_PARAM p;
    std::memcpy(&p, pParam, sizeof p);
    auto callbacks = g_portManager.EnsureCallBackSet(nPort);
    if (!callbacks)
        return 0;
    ((*callbacks).*setter)(reinterpret_cast<Fn>(p.pfn), p.pUserData);
    return 1;
}
}  // namespace

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_SetVolume(LONG nPort, WORD nVolume) {
    auto out = NeedOutput(nPort);
    if (!out)
        return 0;
    out->SetVolume(nVolume);
    return 1;
}

QL_API WORD QL_CALL QL_PLAY_GetVolume(LONG nPort) {
    auto out = NeedOutput(nPort);
    return out ? out->GetVolume() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_AdjustWaveAudio(LONG nPort, LONG nCoefficient) {
    auto player = NeedPlayer(nPort);
    if (!player || nCoefficient < -kWaveCoefLimit || nCoefficient > kWaveCoefLimit)
        return 0;
    return player->SetWaveAudioCoef(nCoefficient);
}

QL_API BOOL QL_CALL QL_PLAY_SetDisplayRegion(LONG nPort, DWORD nRegionNum, RECT* pSrcRect, HWND hDestWnd,
                                             BOOL bEnable) {
    auto out = EnsuredOutput(nPort);
    if (!out || nRegionNum >= kRegionCount)
        return 0;
    out->SetDisplayRegion(static_cast<int>(nRegionNum), hDestWnd, pSrcRect, bEnable);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_RefreshPlay(LONG nPort) { return OnPlayer(nPort, BOOL(0), &KQPlay::RefreshPlay); }

QL_API BOOL QL_CALL QL_PLAY_RefreshPlayEx(LONG nPort, DWORD nRegionNum) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    player->RefreshPlayEx(static_cast<int>(nRegionNum));
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_SetOverlayMode(LONG nPort, BOOL bOverlay, COLORREF colorKey) {
    auto out = EnsuredOutput(nPort);
    if (!out)
        return 0;
    out->SetOverlayMode(bOverlay, colorKey);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_GetOverlayMode(LONG nPort) {
    auto out = NeedOutput(nPort);
    return out ? out->GetOverlayMode() : 0;
}

QL_API COLORREF QL_CALL QL_PLAY_GetColorKey(LONG nPort) {
    auto out = NeedOutput(nPort);
    return out ? out->GetColorKey() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetSvc(LONG nPort, int nMode, intptr_t nParam) {
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    if (nMode < 0 || nMode >= kSvcModes) {
        g_portManager.SetLastError(nPort, QL_ERR_PARA_OVER);
        return 0;
    }
    player->SetSvc(nMode, reinterpret_cast<HWND>(nParam));
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_SetParam(LONG nPort, int nType, void* pParam) {
    if (!InRange(nPort))
        return 0;
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    switch (nType) {
    case QL_PARAM_SVC: {
        if (!NeedPlayer(nPort) || !pParam)
            return 0;
        QL_SVC_PARAM p;
        std::memcpy(&p, pParam, sizeof p);
        QL_PLAY_SetSvc(nPort, p.nMode, reinterpret_cast<intptr_t>(p.hWnd));
        return 1;
    }
    case QL_PARAM_DECODE_KEY:
        if (!pParam)
            return 0;
        explicit_bzero(&g_portManager.port[nPort].keyRecord, sizeof(DecodeKeyRecord));
        std::memcpy(&g_portManager.port[nPort].keyRecord, pParam, sizeof(DecodeKeyRecord));
        ApplyKeyRecord(nPort);
        return 1;
    case QL_PARAM_DECODE_KEY_TEXT: {
        if (!pParam)
            return 0;
        // A longer text is cut to what the field holds with its terminator.
        // The old key goes first: none of its bytes may outlive it.
        const char* text = static_cast<const char*>(pParam);
        const size_t n = strnlen(text, kKeyTextMax);
        char* key = g_portManager.port[nPort].keyRecord.key;
        explicit_bzero(key, sizeof g_portManager.port[nPort].keyRecord.key);
        std::memcpy(key, text, n);
        key[n] = '\0';
        ApplyKeyRecord(nPort);
        return 1;
    }
    case QL_PARAM_PASSWORD_CB:
        return RegisterCallback<NeedDecodePasswordCallbackFun>(nPort, pParam,
                                                               &CallBackSet::SetNeedDecodePasswordCallBack);
    case QL_PARAM_EXTENSION_CB:
        return RegisterCallback<ExtensionInfoCallbackFun>(nPort, pParam, &CallBackSet::SetExtensionInfoCallBack);
    default: {
        if (!NeedPlayer(nPort))
            return 0;
        auto out = NeedOutput(nPort);
        if (!out)
            return 0;
        // The renderer takes types 1, 4 and 5 and ignores the others.
        out->SetDisplayParam(nType, pParam);
        return 1;
    }
    }
}

QL_API BOOL QL_CALL QL_PLAY_SetDecodePassword(LONG nPort, const char* pPassword) {
    if (!InRange(nPort))
        return 0;
    // The key record of the decoder: the text's first 20 bytes, zero-filled.
    // It holds for the open file or stream, through every Play and Stop,
    // until the record or another password is set; without one it is not
    // kept. Called from a password callback on the play thread too, so no
    // port lock: the port keeps it first, so that a Play opening its decoder
    // meanwhile takes either this key or it from the player right after.
    Port& port = g_portManager.port[nPort];
    BYTE key[Port::kDecodeKeyBytes] = {};
    if (pPassword)
        std::memcpy(key, pPassword, strnlen(pPassword, sizeof key));
    port.SetPassword(key, port.source.Get());
    if (auto player = port.player.Get())
        player->SetDecodeKey(reinterpret_cast<const char*>(key), sizeof key);
    explicit_bzero(key, sizeof key);
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_ThrowBFrameNum(LONG /*nPort*/, DWORD /*nNum*/) { return 1; }

}  // extern "C"
