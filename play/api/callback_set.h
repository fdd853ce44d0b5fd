#pragma once

#include <atomic>
#include <mutex>

#include "port_host.h"
#include "qlplayer.h"

// A port's user callbacks with their user values and enable flags, and the
// operations that fire them. Whoever fires a kind tests IsSet first and then
// calls the kind's invoker.
//
// Setters run on the host's threads while library threads fire. A setter
// replaces a kind's function and user value (and threshold) as one unit and
// an invoker reads them as one unit, under a small lock that is never held
// while a callback runs; so a call never pairs the function of one
// registration with the user value of another, and a callback may call back
// into the library.
class CallBackSet final : public PortCallbacks {
public:
    explicit CallBackSet(int nPort);
    CallBackSet(const CallBackSet&) = delete;
    CallBackSet& operator=(const CallBackSet&) = delete;

    // The enable flag of the kind; 0 for a kind outside 0..11.
    BOOL IsSet(int nKind) const override;

    // Each setter stores the function and the user value (also when the
    // function is null) and enables the kind when the function is non-null;
    // result 1.
    BOOL SetDecCallBack(DecCallBack fn, void* pUser, BOOL bEnable);
    BOOL SetDisplayCallBack(DisplayCallBack fn, void* pUser);
    BOOL SetDrawFun(DrawFun fn, void* pUser);
    BOOL SetFileRefCallBack(FileRefDoneCallBack fn, void* pUser);
    // Leaves the armed flag as it is.
    BOOL SetSourceBufCallBack(SourceBufCallBack fn, DWORD nThreshold, void* pUser, void* pReserved);
    BOOL SetAudioCallBack(AudioCallBack fn, void* pUser);
    // Stored only: the verify callback is never called.
    BOOL SetVerifyCallBack(VerifyCallBack fn, DWORD nBeginTime, DWORD nEndTime, void* pUser);
    BOOL SetEncTypeChangeCallBack(EncTypeChangeCallBack fn, void* pUser);
    BOOL SetFileEndCallBack(FileEndCallBack fn, void* pUser);
    BOOL SetDemuxCallBack(DemuxCallBack fn, void* pUser);
    BOOL SetNeedDecodePasswordCallBack(NeedDecodePasswordCallbackFun fn, void* pUser);
    BOOL SetExtensionInfoCallBack(ExtensionInfoCallbackFun fn, void* pUser);

    // Invokers: 1 after the callback was called, 0 when the kind's function
    // is null at that moment (the caller then acts as if none was
    // registered) or the callback threw. Played time, presentation rate and
    // shown pictures come from the port's player.
    //
    // nKind 1: a picture, a = width, b = height. nKind 2: a sound block,
    // a = bits per sample, b = sample rate, c = channels.
    BOOL InvokeDecCallBack(int nKind, BYTE* pBuf, int nSize, int a, int b, int c) override;
    BOOL InvokeDisplayCallBack(BYTE* pBuf, int nWidth, int nHeight, int nSize) override;
    BOOL InvokeDrawFun(HDC hDc) override;
    BOOL InvokeFileRefCallBack() override;
    // Called by the play thread on each pass while the kind is enabled: fires
    // once per arming when the stream ring holds no more than the threshold.
    // 0 without a player or without a function, else 1.
    BOOL CheckSourceBuffer() override;
    // Arms the source-buffer callback again once it has fired: 1; 0 when it
    // has not fired since the set was made.
    BOOL ResetSourceBufFlag();
    // nTypeCode (100 for 8-bit sound, 101 otherwise) is what the callback
    // receives; nBits is the sample width behind it.
    BOOL InvokeAudioCallBack(BYTE* pBuf, int nSize, int nTypeCode, int nBits) override;
    BOOL InvokeEncTypeChangeCallBack();
    BOOL InvokeFileEndCallBack();
    BOOL InvokeDemuxCallBack(BYTE* pBuf, int nSize, DemuxFrameInfo* pInfo) override;
    BOOL InvokeNeedDecodePasswordCallBack(int nReason) override;
    BOOL InvokeExtensionInfoCallBack(const char* pInfo) override;

    // The sound type code of a block: 100/101 for one channel, 200/201 for
    // more, the lower one for 8 bits per sample.
    static LONG SoundTypeCode(int nBits, int nChannels);

    DWORD GetSourceBufThreshold() const;
    BOOL IsSourceBufArmed() const { return m_sourceBufArmed.load(); }

private:
    using AnyFn = void (*)();
    struct Entry {
        AnyFn fn = nullptr;
        void* user = nullptr;
    };

    template <typename Fn>
    BOOL Store(int nKind, Fn fn, void* pUser, bool enable) {
        return StoreEntry(nKind, reinterpret_cast<AnyFn>(fn), pUser, enable);
    }
    BOOL StoreEntry(int nKind, AnyFn fn, void* pUser, bool enable);
    // Copies the kind's function into its call copy and hands out the
    // registration.
    Entry Take(int nKind);
    // Takes the registration and calls it with (port, args..., user).
    template <typename Fn, typename... Args>
    BOOL Fire(int nKind, Args... args);

    int nPort;
    std::atomic<BOOL> m_enable[kKinds] = {};
    mutable std::mutex m_lock;  // held only while fields are copied
    Entry m_entry[kKinds];
    AnyFn m_callCopy[kKinds] = {};
    DWORD m_sourceBufThreshold = 0;
    DWORD m_verifyBeginTime = 0;
    DWORD m_verifyEndTime = 0;
    std::atomic<BOOL> m_sourceBufArmed{1};
};
