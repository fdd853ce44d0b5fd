#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "file64.h"
#include "frame_sink.h"
#include "picture_adjust.h"
#include "play_engine.h"
#include "play_position.h"
#include "player_host.h"
#include "port_output.h"
#include "qlplayer.h"
#include "record_tap.h"
#include "worker_thread.h"

class DataSource;
class PortOutput;

// A port's player. It owns the port's engine and the play thread, which does
// all reading, parsing and decoding of the port: each pass carries out the
// requests the host's threads left in the pending fields, lets the
// source-buffer callback look at the stream ring, reads up to 64 KiB from the
// source, copies them to the raw record file when one is open, and hands them
// to the engine. The engine's picture queue and the sound device pace it.
//
// The player is also its engine's frame sink: it crops and colour-adjusts
// the pictures the clock presents, reports size changes, and passes pictures
// and sound on to the port's output.
//
// Threads: Play and Stop run under the port lock; pause, steps, seeks,
// speed and the queries run on any host thread without it and reach the play
// thread through atomics. The play thread never takes a port lock.
class KQPlay final : public FrameSink {
public:
    static constexpr int kReadSize = 65536;
    static constexpr int kDisplayBufNum = 30;
    static constexpr int kSpeedNormal = 4;
    static constexpr int kSpeedCount = 9;
    // The most pictures an H.264 decoder holds back for the display order.
    static constexpr int kMaxReorder = 16;
    // A stream counts as run dry once it has given nothing, and the clock
    // has shown every picture it had, for this many of its frame times
    // and at least kDryMinMs.
    static constexpr int kDryFrames = 4;
    static constexpr int kDryMinMs = 200;
    // Presentation speed in 25ths of normal, by speed index.
    static constexpr int kSpeedTable[kSpeedCount] = {1, 3, 6, 12, 25, 50, 100, 150, 200};

    enum State { kMade = -1, kStopped = 0, kPlaying = 1, kSeeking = 3 };

    KQPlay(int nPort, PlayerHost& host);
    // Stops whatever still runs: a player is never freed under its threads.
    ~KQPlay();
    KQPlay(const KQPlay&) = delete;
    KQPlay& operator=(const KQPlay&) = delete;

    // First call: opens the display and the engine and starts the play
    // thread; a pause, speed or step asked for before applies from the start.
    // Later calls resume: normal speed, step mode left; a pause stays.
    BOOL Play(HWND hWnd);
    // Ends the play thread, the clock and the outputs. 0 on one of the
    // port's own threads, which cannot wait for themselves.
    BOOL Stop();
    BOOL Pause(BOOL b);
    BOOL OneByOne();
    BOOL OneByOneBack();
    BOOL InputData(const BYTE* pBuf, DWORD nLen);
    BOOL InputVideoData(const BYTE* pBuf, DWORD nLen);
    BOOL InputAudioData(const BYTE* pBuf, DWORD nLen);
    BOOL SetSound(BOOL b);
    BOOL StartDataRecord(const char* sFileName, int nType);
    BOOL StopDataRecord();
    BOOL ResetSourceBuffer();
    BOOL ResetBuffer(int nBufType);
    DWORD GetBufferValue(int nBufType);
    // No picture waits in the queue or is being presented.
    bool PicturesPresented();
    DWORD GetSourceBufferRemain();

    // --- frame delivery ---
    // What the engine and its clock present; nothing once the player is
    // being destroyed.
    void TakePicture(const PictureFrame& frame) override;
    void TakeSound(const SoundFrame& frame) override;
    // Crops, colour-adjusts and reports a picture of *pWidth x *pHeight in
    // place; *pHeight becomes the shown height. A picture presented again
    // (bRepeat) was prepared already: only its size is taken.
    void OnVideoFrame(BYTE* pBuf, int* pWidth, int* pHeight, bool bRepeat = false);

    // --- picture adjustment and speed ---
    BOOL SetColor(int nRegion, int nBrightness, int nContrast, int nSaturation, int nHue);
    BOOL GetColor(int nRegion, int* pBrightness, int* pContrast, int* pSaturation, int* pHue) const;
    ColorSettings GetColorSettings() const;
    BOOL Fast();
    BOOL Slow();
    int GetSpeed() const { return nSpeed.load(); }

    // --- positioning ---
    BOOL SetPlayPos(float fPos);
    float GetPlayPos();
    BOOL SetPlayedTimeEx(DWORD nTimeMs);
    BOOL SetCurrentFrameNum(int nFrame);
    int GetCurrentFrameNum();
    // Seconds; (DWORD)-1 without a source.
    DWORD GetPlayedTime();
    DWORD GetPlayedTimeEx();
    DWORD GetFileTime();
    DWORD GetPlayedFrames();
    DWORD GetFileTotalFrames();

    // --- queries and settings ---
    DWORD GetCurrentFrameRate();
    DWORD GetStreamFrameRate();
    BOOL GetPictureSize(LONG* pWidth, LONG* pHeight);
    BYTE* GetCurrentDisplayBuffer();
    BOOL RefreshPlay();
    BOOL RefreshPlayEx(int nRegion);
    BOOL SetDisplayType(int n);
    int GetDisplayType();
    BOOL SetDecCBStream(DWORD nStream);
    BOOL SetDisplayBuf(int n) { return n >= 0 ? 1 : 0; }
    int GetDisplayBuf() const { return nDisplayBufNum; }
    // Six ints: year, month, day, hour, minute, second.
    BOOL GetFrameTime(int* pTime, int nLen);
    BOOL ChangeRate(int nRate);
    void SetSvc(int nMode, HWND hWnd);
    int GetSvc() const { return nSvcMode.load(); }
    BOOL SetDecodeKey(const char* sKey, size_t nLen);
    BOOL SetWaveAudioCoef(int n);

    // 0 for a null fn (the registration stays); else the engine keeps the
    // function and its user value as one unit, 1.
    BOOL SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser);
    PlayEngine::WaterMark GetWaterMarkCallBack() const;

    int GetState() const { return nState.load(); }
    int GetTimerType() const { return nTimerType.load(); }
    void SetTimerType(int t) { nTimerType = t; }
    bool IsPaused() const { return bPaused.load() != 0; }
    bool IsStepping() const { return bStep.load() != 0; }
    bool IsPlayThreadRunning() const { return m_playThread.IsRunning(); }
    PlayEngine* Engine() const { return pEngine.get(); }
    // True on a thread of this port that a stop cannot wait for: the play
    // thread, or a clock thread presenting one of this port's frames.
    bool IsOwnThread() const;

private:
    // The picture shown last, copied, with its shown size.
    FrameQueue::PictureCopy CopyShownPicture();
    void PlayThreadProc();
    void PlayLoop();
    int ReadStep();
    // The pending requests, at the start of a pass; false when a stop began.
    bool TakePendingRequests();
    // The first half of a frame seek; false when the seek was abandoned.
    bool BeginFrameSeek(int nFrame);
    // The read limit of a frame seek moves one frame on while the target
    // picture is still held back; false when it cannot come that way.
    bool ExtendFrameSeek();
    // The target of a frame seek was reached: the still is shown once.
    void EndFrameSeek();
    // Prepares the still picture of w x h and shows it once, not counted as
    // played.
    void ShowStill(BYTE* still, int w, int h);
    // After each read of a stream (n bytes): once it has run dry, the
    // pictures held back for the display order that nothing still to come
    // precedes are shown.
    void DrainWhenDry(int n);
    void ReportEnd();
    std::shared_ptr<DataSource> Source() const;
    uint32_t SourceFrames() const;
    ShownStream Shown();
    bool IsFileSource() const;
    // A flush of the stream for the play thread; the ring is emptied at
    // once (kQueues or kRedetect).
    void RequestReset(FlushMode mode);
    // Fast and Slow: one step along the speed table; 0 at its ends.
    BOOL StepSpeed(int nDelta);
    void SetSpeedIndex(int nIndex);
    PlayPosition::Facts PositionFacts(const DataSource& source) const;
    // Hands a seek to the play thread; a frame only while the port plays.
    BOOL Go(const PlayPosition::Target& target);

    PlayerHost& m_host;
    // Cleared first thing in the destructor. The engine's threads, which
    // present, are stopped before the player's memory goes, so they may
    // still read it; declared before the engine, which outlives it.
    std::atomic<bool> m_takesFrames{true};
    std::atomic<int> nState{kMade};
    const int nDisplayBufNum = kDisplayBufNum;
    PlayEngineOpenParams openParams;
    std::atomic<int> nReadLen{0};  // written by the play thread only
    std::unique_ptr<BYTE[]> pReadBuf;
    // The port's source when Play started; set once under m_sourceLock, which
    // host threads take to read it (the play thread starts after it is set).
    std::shared_ptr<DataSource> pSource;
    mutable std::mutex m_sourceLock;
    std::unique_ptr<PlayEngine> pEngine;
    std::atomic<int> nBrightness{0};
    std::atomic<int> nContrast{128};
    std::atomic<int> nSaturation{64};
    std::atomic<int> nHue{0};
    std::atomic<int> nPendingFrame{-1};
    int nSeekTarget = -1;      // play thread only
    int nSeekLimitFrame = -1;  // the frame the read limit ends at; play thread only
    // Play thread only: since when the stream has been dry, and whether the
    // held pictures went out since.
    bool m_dry = false;
    std::chrono::steady_clock::time_point m_drySince;
    bool m_dryDrained = false;
    std::atomic<float> fPendingRatio{-1.0f};
    std::atomic<int64_t> llPendingPos{-1};
    std::atomic<int> bSound{0};
    std::atomic<int> bPaused{0};
    std::atomic<int> bStep{0};
    std::atomic<int> bEndReported{0};
    std::atomic<int> nPendingReset{-1};  // written under m_resetLock
    // A reset request and the play thread's taking of it, each with the
    // ring's hold; never held while anything waits or calls out.
    std::mutex m_resetLock;
    std::mutex m_speedLock;  // nSpeed and the engine's rate change together
    std::atomic<int> nSvcMode{0};
    std::atomic<int> nSpeed{kSpeedNormal};
    std::shared_ptr<PortOutput> pOutput;
    std::atomic<int> nTimerType;
    const int nPort;
    std::atomic<bool> m_started{false};  // set once, under the port lock

    WorkerThread m_playThread;
    RecordTap m_record;
};
