#pragma once

#include <atomic>
#include <mutex>

#include "qlplayer.h"

// A port's user callbacks with their user values and enable flags, and the
// operations that fire them.
class CallBackSet {
public:
    static constexpr int kKinds = 12;

    explicit CallBackSet(int nPort);

    BOOL IsSet(int nKind) const;
    BOOL SetDecCallBack(DecCallBack fn, void* pUser, BOOL bEnable);
    // 1 when the source-buffer callback has fired and was armed again.
    BOOL ResetSourceBufFlag();

private:
    struct DecEntry {
        DecCallBack fn = nullptr;
        void* user = nullptr;
    };

    int nPort;
    std::atomic<BOOL> m_enable[kKinds] = {};
    mutable std::mutex m_lock;  // held only while a registration is copied
    DecEntry m_dec;
    void* m_sourceBufCallCopy = nullptr;
    std::atomic<BOOL> m_sourceBufArmed{1};
};
