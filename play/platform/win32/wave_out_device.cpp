/*
 * Plays queued headers on a thread of the device's own and hands them back through their flags and
 * the event. Write appends to the queue and wakes Run, which plays the front block with the mutex
 * released and takes it off the queue only afterwards. Two epoch counters tell whether a reset
 * came in between: Run copies m_resetEpoch when it starts a block, and a later difference means
 * the block was cut. The sink learns of this through the gate methods Aborted and SleepUntil. One
 * condition variable serves Run, SleepUntil and Reset, hence notify_all everywhere.
 */
#include "wave_out_device.h"

#include <algorithm>
#include <cstring>

#include "wave_out_system.h"

WaveOutDevice::WaveOutDevice(const WAVEFORMATEX& format, SyncEvent* pEvent, std::unique_ptr<WaveSink> sink)
    : m_format(format), m_pEvent(pEvent), m_sink(std::move(sink)) {}

WaveOutDevice::~WaveOutDevice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // m_stop alone would cut the block; the new epoch also keeps Run from marking it done and
        // signalling the event.
        ++m_resetEpoch;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool WaveOutDevice::Start() {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    Signal();
    return true;
}

void WaveOutDevice::Signal() {
    if (m_pEvent)
        m_pEvent->Set();
}

MMRESULT WaveOutDevice::Prepare(WAVEHDR* pwh) {
    if (!pwh->lpData)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop)
        return MMSYSERR_INVALHANDLE;
    return MarkWaveHeaderPrepared(pwh);
}

MMRESULT WaveOutDevice::Unprepare(WAVEHDR* pwh) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return MarkWaveHeaderUnprepared(pwh);
}

MMRESULT WaveOutDevice::Write(WAVEHDR* pwh) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT r = QueueWaveHeader(pwh, m_queue); r != MMSYSERR_NOERROR)
            return r;
    }
    m_cond.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Reset() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_resetEpoch;
        // Every queued block leaves the queue now, so the thread, once the
        // block it plays is cut off, finds no other to start on.
        std::deque<WAVEHDR*> dropped;
        dropped.swap(m_queue);
        m_cond.notify_all();
        // Wait until the thread lets go of the cut block, so no header is
        // touched after it was handed back.
        m_cond.wait(lock, [this] { return !m_busy; });
        for (WAVEHDR* pwh : dropped)
            SetWaveHeaderFlags(pwh, (WaveHeaderFlags(pwh) & ~WHDR_INQUEUE) | WHDR_DONE);
        // With the lock held and m_busy false, Drop cannot overlap a Play.
        m_sink->Drop();
    }
    Signal();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The block being played counts too, since it stays at the front until Run has finished
        // with it.
        if (!m_queue.empty())
            return WAVERR_STILLPLAYING;
        m_stop = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    Signal();
    return MMSYSERR_NOERROR;
}

// The hold flag changes outside m_mutex. Taking the lock once makes sure that a thread which has
// just read the old value is already waiting; otherwise the notification could fall between its
// check and its wait and be lost.
void WaveOutDevice::Wake() {
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_cond.notify_all();
}

size_t WaveOutDevice::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

bool WaveOutDevice::AbortedLocked() const { return m_stop || m_resetEpoch != m_playEpoch; }

bool WaveOutDevice::Aborted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return AbortedLocked();
}

// True when the deadline passed undisturbed, false when a reset or stop cut the wait short.
bool WaveOutDevice::SleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cond.wait_until(lock, deadline, [this] { return AbortedLocked(); });
}

void WaveOutDevice::Run() {
    WaveOutSystem& system = WaveOutSystem::Instance();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A hold keeps the next block from starting; it does not cut one being played.
        m_cond.wait(lock, [&] { return m_stop || (!m_queue.empty() && !system.Held()); });
        if (m_stop)
            return;
        WAVEHDR* pwh = m_queue.front();
        m_busy = true;
        m_playEpoch = m_resetEpoch;
        // The header stays the player's while it is queued: its data and
        // length do not change until it is handed back.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(pwh->lpData);
        const size_t len = pwh->dwBufferLength;
        // Aborted and SleepUntil lock the mutex themselves, on this same thread, so holding it
        // through Play would deadlock.
        lock.unlock();

        // Read once per block, so a volume change is heard from the next block on. Full volume on
        // both channels plays the header's data without a copy.
        const DWORD volume = system.Volume();
        if (volume != 0xFFFFFFFFu) {
            m_scratch.resize(len);
            ApplyVolume(data, m_scratch.data(), len, m_format, volume);
            data = m_scratch.data();
        }
        m_sink->Play(data, len, *this);

        lock.lock();
        m_busy = false;
        bool done = false;
        // After a reset the header is no longer in the queue and Reset marks it done, so it is
        // left alone here.
        if (m_playEpoch == m_resetEpoch && !m_queue.empty() && m_queue.front() == pwh) {
            m_queue.pop_front();
            SetWaveHeaderFlags(pwh, (WaveHeaderFlags(pwh) & ~WHDR_INQUEUE) | WHDR_DONE);
            done = true;
        }
        m_cond.notify_all();
        if (done) {
            // Signalled without the lock, so a player woken by the event can write its next block
            // at once.
            lock.unlock();
            Signal();
            lock.lock();
        }
    }
}

void WaveOutDevice::ApplyVolume(const uint8_t* pSrc, uint8_t* pDst, size_t nLen, const WAVEFORMATEX& format,
                                DWORD volume) {
    const uint32_t gain[2] = {volume & 0xFFFF, volume >> 16};
    const int channels = std::max<int>(format.nChannels, 1);
    if (format.wBitsPerSample == 8) {
        for (size_t i = 0; i < nLen; ++i) {
            // 8-bit silence is 128, so the distance from it is scaled: 228 at gain 0x8000 gives
            // 100 * 32768 / 65535 = 50, stored as 178. In stereo, odd positions take the right
            // gain.
            const int64_t s = int64_t(pSrc[i]) - 128;
            pDst[i] = uint8_t(128 + s * gain[channels > 1 ? i % 2 : 0] / 0xFFFF);
        }
    } else if (format.wBitsPerSample == 16) {
        const size_t samples = nLen / 2;
        for (size_t i = 0; i < samples; ++i) {
            int16_t s;
            std::memcpy(&s, pSrc + i * 2, 2);
            const int16_t out = int16_t(int64_t(s) * gain[channels > 1 ? i % 2 : 0] / 0xFFFF);
            std::memcpy(pDst + i * 2, &out, 2);
        }
        // Of 5 bytes the first four are two samples; the fifth is copied as it is.
        if (nLen % 2)
            pDst[nLen - 1] = pSrc[nLen - 1];
    } else {
        std::memcpy(pDst, pSrc, nLen);
    }
}
