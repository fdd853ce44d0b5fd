#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "wave_in.h"
#include "wave_source.h"

// One open wave-in device: the headers added to it wait in a queue; once it
// is started, its own thread fills the first one from the source, marks it
// done and calls the notification routine (without any lock of the device
// held), then goes on with the next. Stop hands back the block being
// filled; Reset hands back every queued header, making the notifications on
// the device's thread before it returns.
class WaveInDevice : private WavePlayGate {
public:
    WaveInDevice(const WAVEFORMATEX& format, WaveInProcFn proc, uintptr_t instance, std::unique_ptr<WaveSource> source);
    ~WaveInDevice() override;
    WaveInDevice(const WaveInDevice&) = delete;
    WaveInDevice& operator=(const WaveInDevice&) = delete;

    // False when the thread cannot be made. h is the handle notifications carry.
    bool Start(HWAVEIN h);
    MMRESULT Prepare(WAVEHDR* pwh);
    MMRESULT Unprepare(WAVEHDR* pwh);
    MMRESULT AddBuffer(WAVEHDR* pwh);
    MMRESULT StartRecording();
    MMRESULT StopRecording();
    MMRESULT Reset();
    // WAVERR_STILLPLAYING while headers are queued; else the thread makes
    // the close notification and ends.
    MMRESULT Close();
    size_t Queued() const;
    // Test hook: every filled block reports this many bytes more than were
    // recorded, as a faulty driver might.
    void OverReportForTest(DWORD extra) { m_overReport = extra; }
    // True on the device's own thread, where no waveIn call may be made.
    bool OnOwnThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    void Run();
    void Notify(UINT msg, WAVEHDR* pwh);
    // Hands back the headers as done and notifies; the lock is released
    // around the notifications.
    void HandBack(std::deque<WAVEHDR*> headers, std::unique_lock<std::mutex>& lock);
    bool Aborted() override;
    bool SleepUntil(std::chrono::steady_clock::time_point deadline) override;
    bool AbortedLocked() const;

    const WAVEFORMATEX m_format;
    const WaveInProcFn m_proc;
    const uintptr_t m_instance;
    std::unique_ptr<WaveSource> m_source;
    HWAVEIN m_handle = nullptr;
    DWORD m_overReport = 0;  // set before the thread starts

    mutable std::mutex m_mutex;  // everything below
    std::condition_variable m_cond;
    std::deque<WAVEHDR*> m_queue;
    bool m_recording = false;
    bool m_stop = false;
    bool m_begin = false;       // recording started: the source counts from now
    uint64_t m_cutEpoch = 0;    // a stop, reset or close cuts the block being filled
    uint64_t m_fillEpoch = 0;   // the epoch of the block being filled
    uint64_t m_resetAsked = 0;  // resets asked for and carried out
    uint64_t m_resetDone = 0;
    std::thread m_thread;
    std::thread::id m_threadId;
};
