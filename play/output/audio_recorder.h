#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "qlplayer.h"
#include "wave_in.h"
#include "worker_thread.h"

// Talk capture: records mono PCM from the wave-in device in blocks and hands
// each filled block to the host's capture callback. One recorder serves the
// process; QL_PLAY_OpenAudioRecord starts it and QL_PLAY_CloseAudioRecord
// ends it, both under port 0's lock.
//
// The device's notification routine may make no wave-in call, so it only
// passes each returned block to the recorder's delivery thread, which
// converts it, runs the callback (no lock of ours held) and queues the block
// again. Everything a capture owns (device handle, headers, buffers,
// callback) lives in one shared record: Close stops and closes the device at
// once, and the record goes when the delivery thread has let go of it, so a
// callback that is still running, or that closes the capture itself, never
// sees its buffers freed.
class AudioRecorder {
public:
    static constexpr int kBuffers = 10;
    static constexpr DWORD kBufferSize = 4096;
    static constexpr DWORD kMinBlock = 320;

    AudioRecorder() = default;
    virtual ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // 1 capturing, 0 refused (already open, device refused, no thread).
    // nBits 8 records at 16 bits and hands out unsigned 8-bit sound.
    BOOL Start(AudioRecordCallBack pfn, int nBits, int nSamplesPerSec, int nLength, int nReserved, void* pUserData);
    void Close();

    bool IsOpen() const { return m_hWaveIn != nullptr; }
    bool IsStarted() const;
    // The block length a start uses for the host's nLength.
    static DWORD BlockLength(int nLength);
    // Where each open writes the device's format.
    static std::string SideFilePath();

    // The device's notification routine.
    static void WaveInProc(HWAVEIN hwi, UINT uMsg, uintptr_t dwInstance, uintptr_t dwParam1, uintptr_t dwParam2);

private:
    struct Capture;
    struct Returned {
        std::shared_ptr<Capture> capture;
        WAVEHDR* header;
        uint64_t epoch;
    };

    bool Open(int bits, int rate);
    bool PrepareBuffers(DWORD nLen);
    bool StartCapture();
    void StopCapture();
    void UnprepareBuffers();
    void CloseDevice();
    void FreeHeaders();
    void Enqueue(Returned r);
    void DeliveryLoop();
    void Deliver(const Returned& r);

    // Host side, serialised by port 0's lock.
    HWAVEIN m_hWaveIn = nullptr;
    bool m_prepared = false;
    std::shared_ptr<Capture> m_capture;  // the headers, kept after a failed start

    std::mutex m_queueLock;  // leaf: the returned blocks and the thread's end
    std::condition_variable m_queueCond;
    std::deque<Returned> m_returned;
    bool m_quit = false;
    WorkerThread m_delivery;
};
