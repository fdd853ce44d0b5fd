/*
 * Plays PCM through waveOut by copying blocks into a ring of buffers. Write splits a block, waits
 * until the current buffer is free and passes each piece to QueueBlock, which queues it and moves
 * the ring on. WHDR_DONE marks a free buffer, whether the device or this code set it. hMutex
 * guards the device handle and the ring, but Write releases it while waiting, so Close can end
 * playback under a blocked writer.
 */
#include "wave_out_player.h"

#include <algorithm>
#include <cstring>

#include "debug_output.h"

WaveOutPlayer::WaveOutPlayer() : buffers(std::make_unique<WaveBuffer[]>(kBuffers)) {
    for (int i = 0; i < kBuffers; ++i) {
        std::memset(&buffers[i].header, 0, sizeof(WAVEHDR));
        // Marked done so that the first Write finds each buffer free instead of waiting for a
        // device that never had it.
        buffers[i].header.dwFlags = WHDR_DONE;
        buffers[i].hPreparedOn = nullptr;
    }
}

WaveOutPlayer::~WaveOutPlayer() { Close(); }

bool WaveOutPlayer::IsOpen() const {
    std::lock_guard<std::mutex> lock(hMutex);
    return hWaveOut != nullptr;
}

void WaveOutPlayer::GetFormat(int* pChannels, int* pSampleRate, int* pBits) const {
    *pChannels = nChannels.load();
    *pSampleRate = nSampleRate.load();
    *pBits = nBits.load();
}

int WaveOutPlayer::Open(int channels, int sampleRate, int bits, int) {
    std::lock_guard<std::mutex> lock(hMutex);
    // An open player keeps its format and ignores the arguments; changing format takes a Close
    // first.
    if (hWaveOut)
        return 0;
    format = PcmFormat(channels, sampleRate, bits);
    nBits = bits;
    nSampleRate = sampleRate;
    nChannels = channels;
    if (waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return -1;
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&hEvent), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR)
        return -1;
    hWaveOut = h;
    nCurrent = 0;
    return 0;
}

MMRESULT WaveOutPlayer::Unprepare(WaveBuffer& b) {
    MMRESULT r = MMSYSERR_NOERROR;
    if (b.hPreparedOn)
        r = waveOutUnprepareHeader(b.hPreparedOn, &b.header, sizeof(WAVEHDR));
    // Any other result, even an error, frees the buffer; only a header still playing stays with
    // the device.
    if (r != WAVERR_STILLPLAYING) {
        b.hPreparedOn = nullptr;
        SetWaveHeaderFlags(&b.header, WaveHeaderFlags(&b.header) | WHDR_DONE);
    }
    return r;
}

// Takes no lock itself: Close calls it with hMutex held, and locking that mutex again would
// deadlock.
int WaveOutPlayer::Reset() {
    bool ok = true;
    if (hWaveOut) {
        ok = waveOutReset(hWaveOut) == MMSYSERR_NOERROR;
        for (int i = 0; i < kBuffers; ++i) {
            WaveBuffer& b = buffers[i];
            int tries = 0;
            while (Unprepare(b) == WAVERR_STILLPLAYING) {
                if (++tries > kStillPlayingRetries) {
                    // The device keeps the header: the buffer is taken back
                    // anyway, or the ring would wait for it forever.
                    OutputDebugText("wave out: a buffer stays in the device after its reset\n");
                    b.hPreparedOn = nullptr;
                    SetWaveHeaderFlags(&b.header, WaveHeaderFlags(&b.header) | WHDR_DONE);
                    break;
                }
                waveOutReset(hWaveOut);
            }
        }
    }
    nCurrent = 0;
    return ok ? 1 : 0;
}

// Returns -2 when nothing is open, so the destructor may follow an explicit Close.
int WaveOutPlayer::Close() {
    {
        std::lock_guard<std::mutex> lock(hMutex);
        if (!hWaveOut)
            return -2;
        Reset();
        int tries = 0;
        while (waveOutClose(hWaveOut) == WAVERR_STILLPLAYING) {
            if (++tries > kStillPlayingRetries) {
                OutputDebugText("wave out: the device does not close; it is left behind\n");
                break;
            }
            waveOutReset(hWaveOut);
        }
        hWaveOut = nullptr;
        Reset();
    }
    // A writer waiting for a buffer looks again and finds the player closed.
    hEvent.Set();
    return 0;
}

void WaveOutPlayer::QueueBlock(const BYTE* pData, int nLen) {
    WaveBuffer& b = buffers[nCurrent];
    // Must come before the memset, which would wipe the flags of a header that is still prepared.
    if (b.hPreparedOn)
        Unprepare(b);
    std::memset(&b.header, 0, sizeof(WAVEHDR));
    b.header.lpData = reinterpret_cast<char*>(b.data);
    b.header.dwBufferLength = static_cast<DWORD>(nLen);
    b.header.dwUser = reinterpret_cast<uintptr_t>(&b);
    b.hPreparedOn = hWaveOut;
    if (waveOutPrepareHeader(hWaveOut, &b.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Not queued, so no device will ever hand it back: it is free now.
        b.hPreparedOn = nullptr;
        SetWaveHeaderFlags(&b.header, WHDR_DONE);
        return;
    }
    std::memcpy(b.data, pData, static_cast<size_t>(nLen));
    if (waveOutWrite(hWaveOut, &b.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Marks the buffer done again; nCurrent has not moved, so the next piece reuses it and
        // this one is dropped.
        Unprepare(b);
        return;
    }
    nCurrent = (nCurrent + 1) % kBuffers;
}

int WaveOutPlayer::Write(BYTE* pData, int nLen) {
    std::unique_lock<std::mutex> lock(hMutex);
    if (!hWaveOut)
        return -1;
    if (nLen < 1 || !pData)
        return 0;
    while (nLen > 0) {
        // Tested again after each wake, since the event does not tell which buffer finished or
        // whether Close signalled it.
        while (!(WaveHeaderFlags(&buffers[nCurrent].header) & WHDR_DONE)) {
            lock.unlock();
            const bool woke = hEvent.Wait();
            lock.lock();
            if (!woke)
                return -1;
        }
        // Closed while this writer waited: the rest of the block is dropped.
        if (!hWaveOut)
            return 0;
        // A block of kBufferBytes + 100 bytes fills one buffer and puts 100 bytes in the next.
        const int n = std::min(nLen, kBufferBytes);
        QueueBlock(pData, n);
        pData += n;
        nLen -= n;
    }
    return 0;
}
