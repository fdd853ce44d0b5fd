#include "core/callback_set.h"

CallBackSet::CallBackSet(int port) : nPort(port) {}

BOOL CallBackSet::IsSet(int nKind) const {
    if (nKind < 0 || nKind >= kKinds)
        return 0;
    return m_enable[nKind].load();
}

BOOL CallBackSet::SetDecCallBack(DecCallBack fn, void* pUser, BOOL bEnable) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dec = DecEntry{fn, pUser};
    m_enable[0] = (bEnable && fn) ? 1 : 0;
    return 1;
}

BOOL CallBackSet::ResetSourceBufFlag() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sourceBufCallCopy)
        return 0;
    m_sourceBufArmed = 1;
    return 1;
}
