#pragma once

#include <atomic>
#include <cstdint>

#include "crit_sec.h"
#include "frame_buffer_info.h"
#include "frame_queue.h"
#include "frame_sink.h"
#include "sync_event.h"
#include "worker_thread.h"

// Shared by all clocks; built in the order of build_step.h.
extern CritSec g_csTimer;

// Paces a port's output. The play thread fills the picture and sound queues;
// on every tick of a periodic timer the clock takes one picture and hands it
// to the frame sink (while held it presents the last one again, marked as
// a repeat), and an audio thread drains the sound queue.
//
// The timer is a multimedia timer event (mode 1); when the system refuses
// one the clock runs a timer thread of its own (mode 2), whose sleeps are
// whole multiples of 15 ms spread over a cycle of 15 ticks so that their
// mean is the wanted period.
//
// Locks: the tick lock is held through every presentation; it comes before
// the shared timer lock (a tick that restarts the timer) and before the
// queues' locks. Init, Shutdown, Start, Stop and the audio thread's start and
// stop are serialised by a control lock of their own, taken before the tick
// lock and never by a tick; so StartAudioThread is never called under the
// tick lock. No thread is waited for while the tick lock or the shared timer
// lock is held.
class PlayClock {
public:
    static constexpr int kSoundBlocks = 20;
    static constexpr int kSoundBlockSize = 16384;
    static constexpr int kDefaultInterval = 40;
    static constexpr int kTimerResolution = 3;
    static constexpr int kThreadPeriodLead = 3;  // mode 2 sleeps this much less than the interval
    static constexpr int kCycleTicks = 15;
    static constexpr int kSleepStep = 15;
    static constexpr unsigned kAudioIdleMs = 15;

    PlayClock();
    // Kills a timer still set (the clock was not stopped), with a diagnostic.
    ~PlayClock();
    PlayClock(const PlayClock&) = delete;
    PlayClock& operator=(const PlayClock&) = delete;

    // Picture queue of nCount lending blocks of nFrameSize bytes, sound
    // queue of 20 copying blocks of 16,384 bytes; held, mode 1, 40 ms. The
    // sink (null: none) takes what the clock presents until the next Init.
    void Init(int nCount, int nFrameSize, FrameSink* sink);
    // Ends the timer and the audio thread, then frees both queues.
    void Shutdown();
    // Starts the timer (not on a stopping clock, nor a second one).
    void Start();
    // From here on no tick presents and no timer or audio thread starts;
    // the timer and the audio thread have ended when it returns.
    void Stop();

    void SetHold(int n);  // releasing the hold also clears the no-refresh flag
    void SetNoRefresh(BYTE b) { bNoRefresh = b; }
    // False outside 1..250 (nothing changes then).
    bool SetFrameRate(int fps);
    // False outside 4..160,000 ms (nothing changes then).
    bool SetFrameInterval(int ms);
    int GetFrameRate() const { return nFrameRate.load(); }

    // 0. One presentation under the tick lock (taken here; callers that hold
    // it already may call it). A forced tick (a step) reads the next picture
    // even while held.
    int Tick(BOOL bForce);

    // The first call starts the audio thread (not on a stopping clock).
    void StartAudioThread();
    void StopAudioThread();

    // The engine writes, resets and resizes the queues itself, resizes and
    // resets under the tick lock while the clock runs.
    FrameQueue& GetVideoQueue() { return videoQueue; }
    FrameQueue& GetAudioQueue() { return audioQueue; }
    CritSec& GetTickLock() { return csTick; }

    bool IsHeld() const { return bHold.load() != 0; }
    BYTE GetNoRefresh() const { return bNoRefresh.load(); }
    bool IsStopping() const { return bStopping.load() != 0; }
    // Whether the queue is empty and no picture taken from it is still being
    // presented: a picture read is counted out of the queue before it is shown.
    bool AllPicturesPresented() const { return nTicking.load() == 0 && videoQueue.GetDataCount() == 0; }
    int GetInterval() const { return nInterval.load(); }
    int GetPeriod() const { return nPeriod.load(); }
    // The tag (nParam3) of the picture presented last, as an unsigned word;
    // -1 after Init and ForgetPresented, until the next picture is read.
    int64_t GetPresentedTag() const { return nPresentedTag.load(); }
    // A picture shown without the queue (also on a port without a clock), or
    // none (-1).
    void SetPresentedTag(int64_t tag) { nPresentedTag = tag; }
    void ForgetPresented() { nPresentedTag = -1; }
    UINT GetTimerId() const { return nTimerId.load(); }
    int GetTimerMode() const { return nTimerMode.load(); }

    // The sleep of the timer thread's next tick, in ms; advances the cycle
    // position (1..15) and the count of minority sleeps taken in the cycle.
    static int NextCycleSleep(int period, int& cycle, int& cycleExtra);

private:
    int TickFrom(BOOL bForce, UINT timerId);
    int OnTimer(UINT timerId);
    void RestartTimer(UINT timerId);
    int StartTimer();
    int StartTimerLocked();  // g_csTimer held
    void StopTimer();        // control lock held
    void StopThreads();      // control lock held
    static void QL_CALL TimerProc(UINT uTimerId, UINT uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);
    void TimerThreadProc();
    void AudioThreadProc();

    FrameBufferInfo frameRec;  // the picture read last; under csTick
    FrameQueue videoQueue{FrameQueue::Mode::Lend};
    FrameQueue audioQueue{FrameQueue::Mode::Copy};
    std::atomic<int> bHold{1};
    std::atomic<int> bStopping{0};
    std::atomic<int> nTicking{0};  // ticks between their read and their presentation's end
    std::atomic<int64_t> nPresentedTag{-1};
    CritSec csTick;
    FrameSink* pSink = nullptr;
    std::atomic<int> nPeriod{kDefaultInterval};
    std::atomic<UINT> nTimerId{0};
    std::atomic<int> nFrameRate{25};
    std::atomic<int> nTimerMode{1};
    WorkerThread timerThread;
    std::atomic<int> nInterval{kDefaultInterval};
    std::atomic<BYTE> bTimerThreadRun{1};
    int nCycle = 0;
    int nCycleExtra = 0;
    std::atomic<BYTE> bAudioThreadRun{1};
    WorkerThread audioThread;
    std::atomic<BYTE> bNoRefresh{0};

    CritSec csControl;
    SyncEvent timerWake{true, false};  // cuts a mode-2 sleep short on stop
    SyncEvent audioWake{true, false};
    bool bPeriodBegun = false;
};
