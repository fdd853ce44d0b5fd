#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio_out.h"
#include "sync_event.h"
#include "wave_out.h"

// Plays PCM blocks on the wave mapper through a ring of eight buffers that
// the device plays in turn. Write waits while all eight are queued, so the
// device paces whoever delivers the sound.
//
// Threads: one thread writes; Close may come from another one and wakes a
// waiting writer. The mutex guards the device handle, the buffers and the
// ring position; Write never sleeps while it holds the mutex.
class WaveOutPlayer : public AudioOut {
public:
    static constexpr int kBuffers = 8;
    static constexpr int kBufferBytes = 32768;
    // How often a device that answers "still playing" is reset and asked
    // again before it is given up.
    static constexpr int kStillPlayingRetries = 64;

    WaveOutPlayer();
    ~WaveOutPlayer() override;
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // 0 opened (or open already, whatever the format), -1 refused.
    int Open(int nChannels, int nSampleRate, int nBits, int nReserved) override;
    // 0 closed, -2 not open.
    int Close() override;
    // 0 handled (also a block the device refused, which is dropped), -1 not
    // open. A block longer than one buffer goes into as many as it needs.
    int Write(BYTE* pData, int nLen) override;
    // Sound already queued plays on until Close.
    void Stop() override {}
    void GetFormat(int* pChannels, int* pSampleRate, int* pBits) const override;

    bool IsOpen() const;

private:
    struct WaveBuffer {
        BYTE data[kBufferBytes];
        WAVEHDR header;
        HWAVEOUT hPreparedOn;
    };

    // With m_mutex held.
    int Reset();
    MMRESULT Unprepare(WaveBuffer& b);
    void QueueBlock(const BYTE* pData, int nLen);

    std::atomic<int> nBits{0};
    std::atomic<int> nSampleRate{0};
    std::atomic<int> nChannels{0};
    WAVEFORMATEX format{};
    HWAVEOUT hWaveOut = nullptr;
    SyncEvent hEvent{false, false};
    int nCurrent = 0;
    mutable std::mutex hMutex;
    std::unique_ptr<WaveBuffer[]> buffers;
};
