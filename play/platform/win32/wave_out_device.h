#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sync_event.h"
#include "wave_out.h"
#include "wave_sink.h"

// One open wave-out device: the headers written to it wait in a queue, its
// own thread plays them one after the other through the sink, at the
// process-wide volume, and marks each done (signalling the event) once the
// sink has taken it. A reset cuts the block being played and hands every
// queued header back as done.
class WaveOutDevice : private WavePlayGate {
public:
    WaveOutDevice(const WAVEFORMATEX& format, SyncEvent* pEvent, std::unique_ptr<WaveSink> sink);
    ~WaveOutDevice() override;
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // False when the thread cannot be made.
    bool Start();
    MMRESULT Prepare(WAVEHDR* pwh);
    MMRESULT Unprepare(WAVEHDR* pwh);
    MMRESULT Write(WAVEHDR* pwh);
    MMRESULT Reset();
    // WAVERR_STILLPLAYING while headers are queued; else the thread ends and
    // the event is signalled.
    MMRESULT Close();
    // Looks again whether playing may go on (after the hold was lifted).
    void Wake();
    size_t Queued() const;

    // dst = src at the volume (low word left, high word right; a single
    // channel takes the left one), for 8-bit unsigned and 16-bit signed PCM.
    static void ApplyVolume(const uint8_t* pSrc, uint8_t* pDst, size_t nLen, const WAVEFORMATEX& format, DWORD volume);

private:
    void Run();
    void Signal();
    bool Aborted() override;
    bool SleepUntil(std::chrono::steady_clock::time_point deadline) override;
    bool AbortedLocked() const;

    const WAVEFORMATEX m_format;
    SyncEvent* const m_pEvent;
    std::unique_ptr<WaveSink> m_sink;

    mutable std::mutex m_mutex;  // everything below
    std::condition_variable m_cond;
    std::deque<WAVEHDR*> m_queue;
    uint64_t m_resetEpoch = 0;
    uint64_t m_playEpoch = 0;  // the epoch of the block being played
    bool m_busy = false;       // the thread plays the queue's first block
    bool m_stop = false;
    std::vector<uint8_t> m_scratch;  // the block at the volume (thread only)
    std::thread m_thread;
};
