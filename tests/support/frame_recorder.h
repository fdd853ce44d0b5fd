#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "frame_sink.h"

// What a recorded frame was, in FrameCall::type.
constexpr int kFrameTypePicture = 1;
constexpr int kFrameTypeSound = 2;

// Records the frames that the clock or the engine under test hands its sink:
// a picture as (data, size, picture, width, height, repeat 1 or 0), a sound
// block as (data, size, sound, bits per sample, rate, channels). `user` is
// the number the sink was asked for with (the port under test).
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

    // The sink whose frames are recorded as calls of `user` (0 to 100).
    FrameSink* SinkFor(int user) { return &m_sinks.at(static_cast<size_t>(user)); }

    void Record(int user, BYTE* buf, int len, int type, int a, int b, int c) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            FrameCall call{user, buf, len, type, a, b, c, {}};
            if (buf && len > 0)
                call.bytes.assign(buf, buf + len);
            m_calls.push_back(std::move(call));
        }
        m_cond.notify_all();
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
    class Sink final : public FrameSink {
    public:
        void TakePicture(const PictureFrame& f) override {
            Get().Record(m_user, f.data, f.size, kFrameTypePicture, f.width, f.height, f.repeat ? 1 : 0);
        }
        void TakeSound(const SoundFrame& f) override {
            Get().Record(m_user, f.data, f.size, kFrameTypeSound, f.bitsPerSample, f.sampleRate, f.channels);
        }
        int m_user = 0;
    };

    FrameRecorder() {
        for (size_t i = 0; i < m_sinks.size(); ++i)
            m_sinks[i].m_user = static_cast<int>(i);
    }

    std::array<Sink, QL_PORT_COUNT> m_sinks;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<FrameCall> m_calls;
};
