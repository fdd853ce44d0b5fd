#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// An event object: manual-reset events stay signalled until Reset; auto-reset
// events release one waiter and clear themselves.
class SyncEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    explicit SyncEvent(bool manualReset = false, bool initialState = false);
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within timeoutMs.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_manualReset;
    bool m_signalled;
};
