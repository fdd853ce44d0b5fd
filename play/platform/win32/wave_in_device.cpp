/*
 * Records sound on one worker thread per device, which runs Run from Start until m_stop is set.
 * The public calls change the queue and flags under m_mutex and wake the worker through m_cond;
 * the worker alone fills headers and calls the notification routine. Raising m_cutEpoch interrupts
 * a fill in progress, and the pair m_resetAsked and m_resetDone lets Reset wait for its answer.
 */
#include "wave_in_device.h"

#include <system_error>

WaveInDevice::WaveInDevice(const WAVEFORMATEX& format, WaveInProcFn proc, uintptr_t instance,
                           std::unique_ptr<WaveSource> source)
    : m_format(format), m_proc(proc), m_instance(instance), m_source(std::move(source)) {}

WaveInDevice::~WaveInDevice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        ++m_cutEpoch;
    }
    m_cond.notify_all();
    // Destroying a std::thread that is still joinable ends the process. After Close there is
    // nothing left to join.
    if (m_thread.joinable())
        m_thread.join();
}

bool WaveInDevice::Start(HWAVEIN h) {
    // Set before the thread exists, so the worker can read it without the lock.
    m_handle = h;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadId = m_thread.get_id();
    return true;
}

MMRESULT WaveInDevice::Prepare(WAVEHDR* pwh) {
    if (!pwh->lpData)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    return MarkWaveHeaderPrepared(pwh);
}

MMRESULT WaveInDevice::Unprepare(WAVEHDR* pwh) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return MarkWaveHeaderUnprepared(pwh);
}

MMRESULT WaveInDevice::AddBuffer(WAVEHDR* pwh) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return MMSYSERR_INVALHANDLE;
        if (const MMRESULT r = QueueWaveHeader(pwh, m_queue); r != MMSYSERR_NOERROR)
            return r;
        pwh->dwBytesRecorded = 0;  // read only once the header is done
    }
    m_cond.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::StartRecording() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second start while recording changes nothing, so the source is not begun again in
        // mid-stream.
        if (!m_recording) {
            m_recording = true;
            m_begin = true;
        }
    }
    m_cond.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::StopRecording() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_recording) {
            m_recording = false;
            // Ends the current fill; the worker then hands the block back on its own, and this
            // call does not wait for that.
            ++m_cutEpoch;
        }
    }
    m_cond.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_recording = false;
    ++m_cutEpoch;
    // Each reset takes a number. If two callers hold 4 and 5 when the worker looks, it answers 5
    // and both waits end.
    const uint64_t target = ++m_resetAsked;
    m_cond.notify_all();
    m_cond.wait(lock, [&] { return m_resetDone >= target; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A refusal comes before any state changes, so the device goes on as before.
        if (!m_queue.empty())
            return WAVERR_STILLPLAYING;
        m_stop = true;
        ++m_cutEpoch;
    }
    m_cond.notify_all();
    // Joined without the lock, which the worker needs in order to leave its loop.
    if (m_thread.joinable())
        m_thread.join();
    return MMSYSERR_NOERROR;
}

size_t WaveInDevice::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

// The caller holds m_mutex. Comparing epochs catches a stop that is followed at once by a start: a
// fill begun at epoch 7 sees 8 and ends, though m_recording is true again.
bool WaveInDevice::AbortedLocked() const { return m_stop || m_fillEpoch != m_cutEpoch; }

bool WaveInDevice::Aborted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return AbortedLocked();
}

// True when the deadline was reached, false when the fill was cut short.
bool WaveInDevice::SleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cond.wait_until(lock, deadline, [this] { return AbortedLocked(); });
}

// Must be called without m_mutex, so that the routine does not run under the device's lock.
void WaveInDevice::Notify(UINT msg, WAVEHDR* pwh) {
    if (m_proc)
        m_proc(m_handle, msg, m_instance, reinterpret_cast<uintptr_t>(pwh), 0);
}

// By value: the lock is let go while the headers are handed back, so they
// must not be the queue itself.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void WaveInDevice::HandBack(std::deque<WAVEHDR*> headers, std::unique_lock<std::mutex>& lock) {
    // All headers are marked before the first notification, so the routine finds the entire batch
    // done.
    for (WAVEHDR* pwh : headers)
        SetWaveHeaderFlags(pwh, (WaveHeaderFlags(pwh) & ~WHDR_INQUEUE) | WHDR_DONE);
    lock.unlock();
    for (WAVEHDR* pwh : headers)
        Notify(WIM_DATA, pwh);
    lock.lock();
}

void WaveInDevice::Run() {
    Notify(WIM_OPEN, nullptr);
    std::unique_lock<std::mutex> lock(m_mutex);
    const size_t frame = m_format.nBlockAlign ? m_format.nBlockAlign : 1;
    for (;;) {
        // With the source at its end the worker sleeps instead of spinning on empty reads, until a
        // new start sets m_begin.
        m_cond.wait(lock, [&] {
            return m_stop || m_resetAsked != m_resetDone ||
                   (m_recording && !m_queue.empty() && (m_begin || !m_source->Ended()));
        });
        // Tested before m_stop, so a reset asked for earlier is still answered when the device is
        // closing.
        if (m_resetAsked != m_resetDone) {
            // HandBack lets the lock go, and another reset may arrive then. Recording only the
            // number seen here leaves that one for the next pass.
            const uint64_t target = m_resetAsked;
            std::deque<WAVEHDR*> headers;
            headers.swap(m_queue);
            m_source->Drop();
            HandBack(std::move(headers), lock);
            m_resetDone = target;
            m_cond.notify_all();
            continue;
        }
        if (m_stop)
            break;
        if (m_begin) {
            m_begin = false;
            m_source->Begin();
            continue;
        }
        // The header stays in the queue while it is filled, so Close still refuses and a reset can
        // hand it back.
        WAVEHDR* pwh = m_queue.front();
        m_fillEpoch = m_cutEpoch;
        // Whole sample frames only: an odd length of 16-bit sound fills one
        // byte less.
        uint8_t* data = reinterpret_cast<uint8_t*>(pwh->lpData);
        // With 4-byte frames, a buffer of 1001 bytes is filled up to 1000.
        const size_t len = pwh->dwBufferLength - pwh->dwBufferLength % frame;
        // Aborted and SleepUntil take the lock themselves, and other threads need it to cut the
        // fill.
        lock.unlock();
        const size_t n = m_source->Record(data, len, *this);
        lock.lock();
        pwh->dwBytesRecorded = DWORD(n) + m_overReport;
        // A cut by a reset or the close leaves the header for them; one by a
        // stop hands back what was recorded; a source at its end keeps the
        // empty header.
        if (m_stop || m_resetAsked != m_resetDone || n == 0)
            continue;
        m_queue.pop_front();
        HandBack({pwh}, lock);
    }
    lock.unlock();
    // Sent before the thread ends, so Close returns only after the routine has had it.
    Notify(WIM_CLOSE, nullptr);
}
