// Registering callbacks and window messages. None of these takes the port
// lock: the callback set guards its own registrations.
#include "callback_set.h"
#include "export_checks.h"
#include "kq_play.h"

using namespace exports;

namespace {
// Runs f on the port's callback set, made on first use; 0 outside the port
// range or when the set cannot be made.
template <typename F>
BOOL WithSet(LONG nPort, F&& f) {
    // The range test comes first because the port number is used to reach the port's objects.
    if (!InRange(nPort))
        return 0;
    // The local pointer holds the set for the whole call, so f can use the reference even if the
    // port lets go of its set meanwhile.
    auto set = g_portManager.EnsureCallBackSet(nPort);
    return set ? f(*set) : 0;
}

// Class B: the port's objects, the message targets among them, are made.
BOOL SetTarget(LONG nPort, SharedSlot<MsgNotify> Port::*slot, HWND hWnd, UINT nMsg) {
    if (!Ensure(nPort))
        return 0;
    // Fetched only after Ensure has made the objects. The copy keeps the target alive during Set,
    // and an empty slot still ends in 0.
    auto target = (g_portManager.port[nPort].*slot).Get();
    if (!target)
        return 0;
    target->Set(hWnd, nMsg);
    return 1;
}
}  // namespace

extern "C" {

// Shares its registration with QL_PLAY_SetDecCallBackEx: the later call of the two replaces the
// earlier one. The host's function receives null as its user value here.
QL_API BOOL QL_CALL QL_PLAY_SetDecCallBack(LONG nPort, DecCallBack fn) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetDecCallBack(fn, nullptr, 1); });
}

// A null function is stored as well and switches the kind off, which is how a host unregisters.
QL_API BOOL QL_CALL QL_PLAY_SetDecCallBackEx(LONG nPort, DecCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetDecCallBack(fn, pUserData, 1); });
}

QL_API BOOL QL_CALL QL_PLAY_SetDisplayCallBack(LONG nPort, DisplayCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetDisplayCallBack(fn, pUserData); });
}

// The exported name is what hosts link against, so its spelling has to stay.
QL_API BOOL QL_CALL QL_PLAY_RigisterDrawFun(LONG nPort, DrawFun fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetDrawFun(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetFileRefCallBack(LONG nPort, FileRefDoneCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetFileRefCallBack(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetSourceBufCallBack(LONG nPort, DWORD nThreShold, SourceBufCallBack fn, void* pUserData,
                                                 void* pReserved) {
    // The export takes the threshold before the function, the set takes it after. Registering does
    // not arm again a callback that has already fired; that needs QL_PLAY_ResetSourceBufFlag.
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetSourceBufCallBack(fn, nThreShold, pUserData, pReserved); });
}

QL_API BOOL QL_CALL QL_PLAY_ResetSourceBufFlag(LONG nPort) {
    if (!InRange(nPort))
        return 0;
    // Looks the set up without making one: a port without a set has no source-buffer callback to
    // arm.
    auto set = g_portManager.port[nPort].callbacks.Get();
    // The enable flag is tested here because the set itself checks only whether a function was
    // taken for a call. After the host has registered null, that older function may still be
    // recorded, and this test makes the result 0.
    if (!set || !set->IsSet(CallBackSet::kSourceBuf))
        return 0;
    return set->ResetSourceBufFlag();
}

QL_API BOOL QL_CALL QL_PLAY_SetAudioCallBack(LONG nPort, AudioCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetAudioCallBack(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetVerifyCallBack(LONG nPort, DWORD nBeginTime, DWORD nEndTime, VerifyCallBack fn,
                                              void* pUserData) {
    // The time range moves behind the function in the set's argument order; both times are DWORD,
    // so the compiler would not notice a swap.
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetVerifyCallBack(fn, nBeginTime, nEndTime, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetEncTypeChangeCallBack(LONG nPort, EncTypeChangeCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetEncTypeChangeCallBack(fn, pUserData); });
}

// Independent of QL_PLAY_SetFileEndMsg: the function goes to the callback set, the window message
// to a target of its own, and setting one leaves the other alone.
QL_API BOOL QL_CALL QL_PLAY_SetFileEndCallBack(LONG nPort, FileEndCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetFileEndCallBack(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetDemuxCallBack(LONG nPort, DemuxCallBack fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetDemuxCallBack(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetNeedDecodePasswordCallbackFun(LONG nPort, NeedDecodePasswordCallbackFun fn,
                                                             void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetNeedDecodePasswordCallBack(fn, pUserData); });
}

QL_API BOOL QL_CALL QL_PLAY_SetExtensionInfoCallbackFun(LONG nPort, ExtensionInfoCallbackFun fn, void* pUserData) {
    return WithSet(nPort, [&](CallBackSet& s) { return s.SetExtensionInfoCallBack(fn, pUserData); });
}

// Kept with the player, so a host registers it again after every stop.
QL_API BOOL QL_CALL QL_PLAY_SetWaterMarkCallBack(LONG nPort, WaterMarkCallBack fn, void* pUserData) {
    // Unlike the setters above, this one does not make what it needs: on a valid port without a
    // player it fails and records QL_ERR_ORDER.
    auto player = NeedPlayer(nPort);
    return player ? player->SetWaterMarkCallBack(fn, pUserData) : 0;
}

// Goes through Ensure, so it can be called before the port has any objects; they are then made
// here.
QL_API BOOL QL_CALL QL_PLAY_SetFileEndMsg(LONG nPort, HWND hWnd, UINT nMsg) {
    return SetTarget(nPort, &Port::fileEndMsg, hWnd, nMsg);
}

// Uses a slot separate from the file-end target, so a host can give the two events different
// windows and message numbers.
QL_API BOOL QL_CALL QL_PLAY_SetEncChangeMsg(LONG nPort, HWND hWnd, UINT nMsg) {
    return SetTarget(nPort, &Port::encChangeMsg, hWnd, nMsg);
}

}  // extern "C"
