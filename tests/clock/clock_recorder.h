#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/frame_callback.h"
#include "core/play_clock.h"
#include "platform/mm_timer.h"

// Records the frame callbacks of the clocks under test.
struct FrameCall {
    int user;
    BYTE* buf;
    int len, type, a, b, c;
    std::vector<BYTE> bytes;  // sound blocks only: what the buffer held
};

class ClockRecorder {
public:
    static ClockRecorder& Get() {
        static ClockRecorder recorder;
        return recorder;
    }

    static int QL_CALL OnFrame(int user, BYTE* buf, int len, int type, int a, int b, int c) {
        ClockRecorder& r = Get();
        {
            std::lock_guard<std::mutex> lock(r.m_mutex);
            FrameCall call{user, buf, len, type, a, b, c, {}};
            if (type == kFrameTypeSound && buf && len > 0)
                call.bytes.assign(buf, buf + len);
            r.m_calls.push_back(std::move(call));
        }
        r.m_cond.notify_all();
        return 0;
    }

    std::vector<FrameCall> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<FrameCall> calls;
        calls.swap(m_calls);
        return calls;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

    bool WaitFor(size_t n, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] { return m_calls.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<FrameCall> m_calls;
};

// Queues one picture as the engine does: decoded into the block that the
// queue hands out, then written.
inline BYTE* QueuePicture(PlayClock& clock, int w, int h) {
    FrameQueue& q = clock.GetVideoQueue();
    BYTE* p = q.GetWriteBuffer();
    if (!p)
        return nullptr;
    FrameBufferInfo rec;
    rec.pData = p;
    rec.nSize = w * h * 3 / 2;
    rec.nParam1 = w;
    rec.nParam2 = h;
    return q.Write(&rec) ? p : nullptr;
}

// Timers set meanwhile fire only by hand.
struct ManualTimers {
    ManualTimers() { MmTimerSetManualForTest(true); }
    ~ManualTimers() { MmTimerSetManualForTest(false); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;
};
