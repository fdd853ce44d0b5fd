#include "audio_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exception_guard.h"

struct AudioRecorder::Capture : std::enable_shared_from_this<Capture> {
    AudioRecorder* owner = nullptr;
    HWAVEIN hwi = nullptr;
    std::atomic<uint64_t> epoch{0};  // one per start: blocks of an earlier one are stale

    std::mutex lock;  // the four below; held while a block is queued again
    bool started = false;
    int nBits = 16;
    AudioRecordCallBack pfn = nullptr;
    void* user = nullptr;

    WAVEHDR headers[kBuffers] = {};
    alignas(8) BYTE buffers[kBuffers][kBufferSize] = {};
};

namespace {
constexpr int kDeviceFrameBytes = 2;  // the device always records 16-bit mono for 8-bit requests

// The device's format, as the talk side file reports it; the caption is GBK
// text, the file's established form.
void WriteSideFile(const std::string& path, int bits, int rate) {
    static const char kCaption[] = "\xB6\xD4\xBD\xB2\xB2\xCE\xCA\xFD\xA3\xBA";
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%sbit : %d ; freq : %d ; \r\n\r\n", kCaption, bits, rate);
    // Never through a link someone else planted in the shared folder.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;  // a file that cannot be made is skipped
    if (n > 0)
        (void)!::write(fd, text, size_t(std::min<int>(n, sizeof text - 1)));
    ::close(fd);
}

// Signed 16-bit samples to unsigned 8-bit ones, in place: the high byte
// moved by 128.
DWORD To8Bit(BYTE* p, DWORD nBytes) {
    const DWORD samples = nBytes / 2;
    for (DWORD i = 0; i < samples; ++i)
        p[i] = BYTE(p[2 * i + 1] + 128);
    return samples;
}
}  // namespace

AudioRecorder::~AudioRecorder() {
    Close();
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_quit = true;
    }
    m_queueCond.notify_all();
    m_delivery.Join();
}

DWORD AudioRecorder::BlockLength(int nLength) {
    return nLength >= int(kMinBlock) && nLength <= int(kBufferSize) ? DWORD(nLength) : kBufferSize;
}

std::string AudioRecorder::SideFilePath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/talkpar.txt";
}

bool AudioRecorder::IsStarted() const {
    if (!m_capture)
        return false;
    std::lock_guard<std::mutex> lock(m_capture->lock);
    return m_capture->started;
}

BOOL AudioRecorder::Start(AudioRecordCallBack pfn, int nBits, int nSamplesPerSec, int nLength, int, void* pUserData) {
    if (IsOpen())
        return 0;
    if (!m_delivery.IsRunning() && !m_delivery.Start([this] { DeliveryLoop(); }))
        return 0;
    if (!m_capture) {
        try {
            m_capture = std::make_shared<Capture>();
        } catch (const std::bad_alloc&) {
            return 0;
        }
        m_capture->owner = this;
    }
    if (!Open(nBits == 8 ? 16 : nBits, nSamplesPerSec))
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_capture->lock);
        m_capture->nBits = nBits;
    }
    const bool prepared = PrepareBuffers(BlockLength(nLength));
    if (prepared && StartCapture()) {
        // The pair is stored only now and as one unit: a block returned
        // before reaches no callback and is queued again.
        std::lock_guard<std::mutex> lock(m_capture->lock);
        m_capture->pfn = pfn;
        m_capture->user = pUserData;
        return 1;
    }
    if (prepared) {
        // The queued buffers come back first, or neither unpreparing them
        // nor closing the device could succeed.
        waveInReset(m_hWaveIn);
        UnprepareBuffers();
    }
    CloseDevice();
    return 0;
}

bool AudioRecorder::Open(int bits, int rate) {
    const WORD align = WORD(std::max(bits, 0) / 8);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, DWORD(rate), DWORD(rate) * align, align, WORD(bits), 0};
    WriteSideFile(SideFilePath(), bits, rate);
    if (waveInOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return false;
    HWAVEIN h = nullptr;
    if (waveInOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&WaveInProc),
                   reinterpret_cast<uintptr_t>(m_capture.get()), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return false;
    m_hWaveIn = h;
    m_capture->hwi = h;
    return true;
}

bool AudioRecorder::PrepareBuffers(DWORD nLen) {
    if (m_prepared || waveInReset(m_hWaveIn) != MMSYSERR_NOERROR)
        return false;
    for (int i = 0; i < kBuffers; ++i) {
        // Every start sets the whole header, its length included: headers
        // kept from a failed start would otherwise keep the old length.
        WAVEHDR& h = m_capture->headers[i];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<char*>(m_capture->buffers[i]);
        h.dwBufferLength = nLen;
        h.dwUser = reinterpret_cast<uintptr_t>(this);
        waveInPrepareHeader(m_hWaveIn, &h, sizeof h);
        waveInAddBuffer(m_hWaveIn, &h, sizeof h);
    }
    m_prepared = true;
    return true;
}

bool AudioRecorder::StartCapture() {
    if (!m_hWaveIn)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_capture->lock);
        if (m_capture->started)
            return false;
        // Started before the device runs, so no block it returns is missed.
        m_capture->started = true;
        ++m_capture->epoch;
    }
    if (waveInStart(m_hWaveIn) == MMSYSERR_NOERROR)
        return true;
    std::lock_guard<std::mutex> lock(m_capture->lock);
    m_capture->started = false;
    return false;
}

void AudioRecorder::StopCapture() {
    if (!m_capture)
        return;
    {
        std::lock_guard<std::mutex> lock(m_capture->lock);
        if (!m_capture->started)
            return;
        // Cleared first: the blocks the reset returns are not queued again.
        m_capture->started = false;
    }
    waveInReset(m_hWaveIn);
}

void AudioRecorder::UnprepareBuffers() {
    if (!m_prepared)
        return;
    for (WAVEHDR& h : m_capture->headers)
        waveInUnprepareHeader(m_hWaveIn, &h, sizeof h);
    m_prepared = false;
}

void AudioRecorder::CloseDevice() {
    if (m_hWaveIn && waveInClose(m_hWaveIn) == MMSYSERR_NOERROR)
        m_hWaveIn = nullptr;
}

void AudioRecorder::FreeHeaders() {
    // A device that refused to close may still hold the headers.
    if (!m_hWaveIn)
        m_capture.reset();
}

void AudioRecorder::Close() {
    StopCapture();
    UnprepareBuffers();
    CloseDevice();
    FreeHeaders();
}

void AudioRecorder::WaveInProc(HWAVEIN, UINT uMsg, uintptr_t dwInstance, uintptr_t dwParam1, uintptr_t) {
    if (uMsg != WIM_DATA || !dwInstance)
        return;
    // Only blocks reach here, and they come only while the recorder holds
    // the capture; the delivery thread keeps it from here on.
    Capture* c = reinterpret_cast<Capture*>(dwInstance);
    c->owner->Enqueue(Returned{c->shared_from_this(), reinterpret_cast<WAVEHDR*>(dwParam1), c->epoch.load()});
}

void AudioRecorder::Enqueue(Returned r) {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_returned.push_back(std::move(r));
    }
    m_queueCond.notify_one();
}

void AudioRecorder::DeliveryLoop() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    for (;;) {
        m_queueCond.wait(lock, [this] { return m_quit || !m_returned.empty(); });
        if (m_quit)
            return;
        Returned r = std::move(m_returned.front());
        m_returned.pop_front();
        lock.unlock();
        Deliver(r);
        r.capture.reset();  // may free a closed capture, outside the queue's lock
        lock.lock();
    }
}

void AudioRecorder::Deliver(const Returned& r) {
    Capture& c = *r.capture;
    WAVEHDR* h = r.header;
    AudioRecordCallBack pfn;
    void* user;
    int bits;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        if (!c.started || r.epoch != c.epoch.load())
            return;  // returned by a reset or a close: not queued again
        pfn = c.pfn;
        user = c.user;
        bits = c.nBits;
    }
    if (h < c.headers || h >= c.headers + kBuffers)
        return;
    if (!(WaveHeaderFlags(h) & WHDR_DONE) || h->dwBytesRecorded == 0)
        return;  // an empty block is not queued again
    // What the device reports is bounded by the buffer, in whole samples.
    DWORD n = std::min({h->dwBytesRecorded, h->dwBufferLength, kBufferSize});
    n -= n % kDeviceFrameBytes;
    if (n == 0)
        return;
    BYTE* data = reinterpret_cast<BYTE*>(h->lpData);
    if (bits == 8)
        n = To8Bit(data, n);
    if (pfn)
        GuardedRun([&] { pfn(data, n, user); });
    std::lock_guard<std::mutex> lock(c.lock);
    if (c.started && r.epoch == c.epoch.load()) {
        waveInPrepareHeader(c.hwi, h, sizeof *h);
        waveInAddBuffer(c.hwi, h, sizeof *h);
    }
}
