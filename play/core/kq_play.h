#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/file64.h"
#include "platform/worker_thread.h"
#include "qlplayer.h"

class DataSource;
class PortOutput;

// A port's player: it owns the play thread, which reads the port's source.
class KQPlay {
public:
    static constexpr int kReadSize = 65536;

    explicit KQPlay(int nPort);
    // Stops whatever still runs: a player is never freed under its thread.
    ~KQPlay();
    KQPlay(const KQPlay&) = delete;
    KQPlay& operator=(const KQPlay&) = delete;

    BOOL Play(HWND hWnd);
    // 0 when called from this player's own play thread, which cannot wait
    // for itself.
    BOOL Stop();
    BOOL Pause(BOOL b);
    BOOL Fast();
    BOOL Slow();
    BOOL OneByOne();
    BOOL OneByOneBack();
    BOOL Back() { return 1; }
    BOOL InputData(const BYTE* pBuf, DWORD nLen);
    BOOL InputVideoData(const BYTE* pBuf, DWORD nLen);
    BOOL InputAudioData(const BYTE* pBuf, DWORD nLen);
    BOOL SetSound(BOOL b);
    BOOL StartDataRecord(const char* sFileName, int nType);
    BOOL StopDataRecord();
    BOOL ResetSourceBuffer();
    DWORD GetSourceBufferRemain();
    BOOL SetDecCBStream(DWORD nStream);
    // Played time (ms), presentation rate and pictures shown, as the
    // callbacks report them; 0 until the clock and the output count them.
    DWORD GetPlayedTimeEx() { return 0; }
    DWORD GetCurrentFrameRate() { return 0; }
    DWORD GetPlayedFrames() { return 0; }

    struct WaterMark {
        WaterMarkCallBack fn = nullptr;
        void* user = nullptr;
    };
    // 0 for a null fn (the registration stays); else the function and its
    // user value are stored as one unit for the engine, 1.
    BOOL SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser);
    WaterMark GetWaterMarkCallBack() const;

    int GetState() const { return nState; }
    int GetTimerType() const { return nTimerType; }
    void SetTimerType(int t) { nTimerType = t; }
    // True on this player's own play thread.
    bool IsOwnThread() const { return m_playThread.IsCurrent(); }

private:
    void PlayLoop();
    int ReadStep();
    std::shared_ptr<DataSource> Source() const;

    std::atomic<int> nState{-1};
    int nDisplayBufNum = 30;
    int nReadLen = 0;
    std::unique_ptr<BYTE[]> pReadBuf;
    std::shared_ptr<DataSource> pSource;  // the port's source when Play started
    std::shared_ptr<PortOutput> pOutput;
    std::atomic<int> bSound{0};
    std::atomic<int> bPaused{0};
    std::atomic<int> bStep{0};
    std::atomic<int> nSpeed{4};
    std::atomic<int> nTimerType;
    int nPort;
    bool m_started = false;
    bool bEndReported = false;  // play thread only

    mutable std::mutex m_waterMarkLock;
    WaterMark m_waterMark;

    WorkerThread m_playThread;
    std::mutex m_recordLock;  // the play thread's copy and closing the file
    File64 m_recordFile;
};
