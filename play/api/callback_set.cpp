/*
 * Keeps one registration per callback kind and calls it with values read from the port's player.
 * Setters store function, user value and enable flag under the lock; most invokers go through
 * Fire, which copies the registration out under that lock and calls it after release. The
 * source-buffer callback has its own path, because it also depends on a threshold and on an armed
 * flag that allows one call per arming.
 */
#include "callback_set.h"

#include "exception_guard.h"
#include "globals.h"
#include "kq_play.h"

namespace {
// The player-derived values a callback carries; 0 without a player.
struct PlayerValues {
    LONG playedTime = 0;
    LONG frameRate = 0;
    LONG playedFrames = 0;
};

// The shared pointer keeps the player alive while the three values are read, even if the port
// drops it meanwhile.
PlayerValues ReadPlayer(int nPort) {
    PlayerValues v;
    if (auto player = g_portManager.port[nPort].player.Get()) {
        v.playedTime = static_cast<LONG>(player->GetPlayedTimeEx());
        v.frameRate = static_cast<LONG>(player->GetCurrentFrameRate());
        v.playedFrames = static_cast<LONG>(player->GetPlayedFrames());
    }
    return v;
}
}  // namespace

CallBackSet::CallBackSet(int port) : nPort(port) {}

BOOL CallBackSet::IsSet(int nKind) const {
    if (nKind < 0 || nKind >= kKinds)
        return 0;
    // Read without the lock, so the answer may be outdated by the time the invoker runs; Fire
    // therefore tests the function again.
    return m_enable[nKind].load();
}

BOOL CallBackSet::StoreEntry(int nKind, AnyFn fn, void* pUser, bool enable) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entry[nKind] = Entry{fn, pUser};
    // A null function disables the kind whatever the caller asked for.
    m_enable[nKind] = (enable && fn) ? 1 : 0;
    return 1;
}

CallBackSet::Entry CallBackSet::Take(int nKind) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The call copy remembers what was last taken for a call; a null function is recorded too.
    m_callCopy[nKind] = m_entry[nKind].fn;
    return m_entry[nKind];
}

template <typename Fn, typename... Args>
BOOL CallBackSet::Fire(int nKind, Args... args) {
    // From here on the call uses its own copy. A setter running now affects the next call, and the
    // old function may still be called once after its replacement was stored.
    Entry e = Take(nKind);
    if (!e.fn)
        return 0;
    // Fn must be the type the kind's setter took, since calling through another function type is
    // undefined.
    auto fn = reinterpret_cast<Fn>(e.fn);
    return GuardedRun([&] { fn(nPort, args..., e.user); }) ? 1 : 0;
}

BOOL CallBackSet::SetDecCallBack(DecCallBack fn, void* pUser, BOOL bEnable) {
    return Store(kDec, fn, pUser, bEnable != 0);
}

BOOL CallBackSet::SetDisplayCallBack(DisplayCallBack fn, void* pUser) { return Store(kDisplay, fn, pUser, true); }

BOOL CallBackSet::SetDrawFun(DrawFun fn, void* pUser) { return Store(kDraw, fn, pUser, true); }

BOOL CallBackSet::SetFileRefCallBack(FileRefDoneCallBack fn, void* pUser) { return Store(kFileRef, fn, pUser, true); }

BOOL CallBackSet::SetSourceBufCallBack(SourceBufCallBack fn, DWORD nThreshold, void* pUser, void* /*pReserved*/) {
    // Not done through Store: the threshold has to change under the same lock as the function, or
    // CheckSourceBuffer could pair a new function with an old threshold.
    std::lock_guard<std::mutex> lock(m_lock);
    m_entry[kSourceBuf] = Entry{reinterpret_cast<AnyFn>(fn), pUser};
    m_sourceBufThreshold = nThreshold;
    m_enable[kSourceBuf] = fn ? 1 : 0;
    return 1;
}

BOOL CallBackSet::SetAudioCallBack(AudioCallBack fn, void* pUser) { return Store(kAudio, fn, pUser, true); }

BOOL CallBackSet::SetVerifyCallBack(VerifyCallBack fn, DWORD nBeginTime, DWORD nEndTime, void* pUser) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entry[kVerify] = Entry{reinterpret_cast<AnyFn>(fn), pUser};
    m_verifyBeginTime = nBeginTime;
    m_verifyEndTime = nEndTime;
    m_enable[kVerify] = fn ? 1 : 0;
    return 1;
}

BOOL CallBackSet::SetEncTypeChangeCallBack(EncTypeChangeCallBack fn, void* pUser) {
    return Store(kEncTypeChange, fn, pUser, true);
}

BOOL CallBackSet::SetFileEndCallBack(FileEndCallBack fn, void* pUser) { return Store(kFileEnd, fn, pUser, true); }

BOOL CallBackSet::SetDemuxCallBack(DemuxCallBack fn, void* pUser) { return Store(kDemux, fn, pUser, true); }

BOOL CallBackSet::SetNeedDecodePasswordCallBack(NeedDecodePasswordCallbackFun fn, void* pUser) {
    return Store(kNeedPassword, fn, pUser, true);
}

BOOL CallBackSet::SetExtensionInfoCallBack(ExtensionInfoCallbackFun fn, void* pUser) {
    return Store(kExtensionInfo, fn, pUser, true);
}

LONG CallBackSet::SoundTypeCode(int nBits, int nChannels) {
    // Every count other than 1 takes the multi-channel codes: 16 bits with 2 channels gives
    // QL_T_AUDIO16_MULTI, 8 bits with 1 channel QL_T_AUDIO8.
    if (nChannels == 1)
        return nBits == 8 ? QL_T_AUDIO8 : QL_T_AUDIO16;
    return nBits == 8 ? QL_T_AUDIO8_MULTI : QL_T_AUDIO16_MULTI;
}

BOOL CallBackSet::InvokeDecCallBack(int nKind, BYTE* pBuf, int nSize, int a, int b, int c) {
    if (nKind != 1 && nKind != 2)
        return 0;
    PlayerValues v = ReadPlayer(nPort);
    // Lives on this stack frame, so a callback that needs the values later must copy them.
    DecFrameInfo info;
    if (nKind == 1)
        info = DecFrameInfo{a, b, v.playedTime, QL_T_YV12, v.frameRate};
    else
        info = DecFrameInfo{0, 0, v.playedTime, SoundTypeCode(a, c), b};
    return Fire<DecCallBack>(kDec, pBuf, static_cast<LONG>(nSize), &info, v.playedFrames);
}

BOOL CallBackSet::InvokeDisplayCallBack(BYTE* pBuf, int nWidth, int nHeight, int nSize) {
    PlayerValues v = ReadPlayer(nPort);
    return Fire<DisplayCallBack>(kDisplay, pBuf, static_cast<LONG>(nSize), static_cast<LONG>(nWidth),
                                 static_cast<LONG>(nHeight), v.playedTime, static_cast<LONG>(QL_T_YV12));
}

BOOL CallBackSet::InvokeDrawFun(HDC hDc) { return Fire<DrawFun>(kDraw, hDc); }

BOOL CallBackSet::InvokeFileRefCallBack() { return Fire<FileRefDoneCallBack>(kFileRef); }

BOOL CallBackSet::CheckSourceBuffer() {
    auto player = g_portManager.port[nPort].player.Get();
    if (!player)
        return 0;
    // Read before the lock is taken, so m_lock is not held during a call into the player.
    DWORD remaining = player->GetSourceBufferRemain();
    Entry e;
    DWORD threshold;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        e = m_entry[kSourceBuf];
        threshold = m_sourceBufThreshold;
    }
    // A remainder equal to the threshold fires: with a threshold of 1000, 1000 bytes left call the
    // host and 1001 do not.
    if (remaining > threshold || !m_sourceBufArmed.load())
        return 1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_callCopy[kSourceBuf] = e.fn;
    }
    if (!e.fn)
        return 0;
    // The exchange lets just one of several passes through. Disarming before the call also
    // matters: a host that calls ResetSourceBufFlag from inside the callback keeps its new arming,
    // which disarming afterwards would erase.
    if (!m_sourceBufArmed.exchange(0))
        return 1;  // another pass fired meanwhile
    auto fn = reinterpret_cast<SourceBufCallBack>(e.fn);
    GuardedRun([&] { fn(nPort, remaining, e.user, nullptr); });
    return 1;
}

BOOL CallBackSet::ResetSourceBufFlag() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The call copy is filled just before the callback fires, so null means that there is nothing
    // to arm again.
    if (!m_callCopy[kSourceBuf])
        return 0;
    m_sourceBufArmed = 1;
    return 1;
}

DWORD CallBackSet::GetSourceBufThreshold() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sourceBufThreshold;
}

BOOL CallBackSet::InvokeAudioCallBack(BYTE* pBuf, int nSize, int nTypeCode, int /*nBits*/) {
    PlayerValues v = ReadPlayer(nPort);
    return Fire<AudioCallBack>(kAudio, pBuf, static_cast<LONG>(nSize), v.playedTime, static_cast<LONG>(nTypeCode));
}

BOOL CallBackSet::InvokeEncTypeChangeCallBack() { return Fire<EncTypeChangeCallBack>(kEncTypeChange); }

BOOL CallBackSet::InvokeFileEndCallBack() { return Fire<FileEndCallBack>(kFileEnd); }

BOOL CallBackSet::InvokeDemuxCallBack(BYTE* pBuf, int nSize, DemuxFrameInfo* pInfo) {
    // Fire appends the user value last, so the callback receives the null ahead of it. The cast
    // gives that null a pointer type for the template.
    return Fire<DemuxCallBack>(kDemux, pBuf, static_cast<LONG>(nSize), pInfo, static_cast<void*>(nullptr));
}

BOOL CallBackSet::InvokeNeedDecodePasswordCallBack(int nReason) {
    return Fire<NeedDecodePasswordCallbackFun>(kNeedPassword, static_cast<LONG>(nReason));
}

BOOL CallBackSet::InvokeExtensionInfoCallBack(const char* pInfo) {
    return Fire<ExtensionInfoCallbackFun>(kExtensionInfo, pInfo);
}
