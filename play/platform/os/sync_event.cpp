#include "sync_event.h"

#include <chrono>

SyncEvent::SyncEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

// The waiters are woken under the lock: a waiter that returns may destroy
// the event at once, which must not happen while this call still uses it.
void SyncEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void SyncEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool SyncEvent::IsSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
}

bool SyncEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    if (timeoutMs == kInfinite) {
        m_cond.wait(lock, ready);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (!m_manualReset)
        m_signalled = false;
    return true;
}
