#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "frame_callback.h"

// Records the frame callbacks made by the clock or the engine under test.
struct FrameCall {
    int user;
    BYTE* buf;
    int len, type, a, b, c;
    std::vector<BYTE> bytes;  // what the buffer held during the call
};

class FrameRecorder {
public:
    static FrameRecorder& Get() {
        static FrameRecorder recorder;
        return recorder;
    }

    static int QL_CALL OnFrame(int user, BYTE* buf, int len, int type, int a, int b, int c) {
        FrameRecorder& r = Get();
        {
            std::lock_guard<std::mutex> lock(r.m_mutex);
            FrameCall call{user, buf, len, type, a, b, c, {}};
            if (buf && len > 0)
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
