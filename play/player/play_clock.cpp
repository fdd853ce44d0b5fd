#include "play_clock.h"

#include <memory>

#include "auto_lock.h"
#include "build_step.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "mm_timer.h"

[[gnu::init_priority(kBuildTimer)]] CritSec g_csTimer;

PlayClock::PlayClock() {
    TimeCaps caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == kMmNoError)
        bPeriodBegun = timeBeginPeriod(kTimerResolution) == kMmNoError;
}

PlayClock::~PlayClock() {
    if (nTimerId != 0)
        OutputDebugText("error !!!!!timeId != 0\n");
    Shutdown();
    if (bPeriodBegun)
        timeEndPeriod(kTimerResolution);
}

void PlayClock::Init(int nCount, int nFrameSize, FrameSink* sink) {
    AutoLock control(csControl);
    {
        // A clock initialised again is quiet before its state is reset.
        AutoLock tick(csTick);
        bStopping = 1;
    }
    StopThreads();
    AutoLock tick(csTick);
    videoQueue.Free();
    videoQueue.Alloc(nCount, nFrameSize);
    audioQueue.Free();
    audioQueue.Alloc(kSoundBlocks, kSoundBlockSize);
    frameRec = FrameBufferInfo{};
    nPresentedTag = -1;
    pSink = sink;
    nPeriod = kDefaultInterval;
    nInterval = kDefaultInterval;
    nFrameRate = 25;
    nTimerId = 0;
    bHold = 1;
    nTimerMode = 1;
    bTimerThreadRun = 1;
    bAudioThreadRun = 1;
    nCycle = 0;
    nCycleExtra = 0;
    bNoRefresh = 0;
    bStopping = 0;
}

void PlayClock::Shutdown() {
    AutoLock control(csControl);
    {
        AutoLock tick(csTick);
        bStopping = 1;
        bHold = 1;
    }
    // The threads end before the memory they read goes.
    StopThreads();
    AutoLock tick(csTick);
    videoQueue.Free();
    audioQueue.Free();
    frameRec = FrameBufferInfo{};
}

void PlayClock::Start() {
    AutoLock control(csControl);
    StartTimer();
}

void PlayClock::Stop() {
    {
        AutoLock tick(csTick);
        bStopping = 1;
    }
    AutoLock control(csControl);
    StopThreads();
}

void PlayClock::StopThreads() {
    StopTimer();
    StopAudioThread();
}

void PlayClock::SetHold(int n) {
    bHold = n > 0 ? 1 : 0;
    if (n <= 0)
        bNoRefresh = 0;
}

bool PlayClock::SetFrameRate(int fps) {
    if (fps < 1 || fps > 250)
        return false;
    nInterval = 1000 / fps;
    nFrameRate = fps;
    if (nTimerMode == 2)
        nPeriod = nInterval - kThreadPeriodLead;
    return true;
}

bool PlayClock::SetFrameInterval(int ms) {
    if (ms < 4 || ms > 160000)
        return false;
    nInterval = ms;
    nFrameRate = 1000 / ms;
    if (nTimerMode == 2)
        nPeriod = ms - kThreadPeriodLead;
    return true;
}

int PlayClock::Tick(BOOL bForce) { return TickFrom(bForce, 0); }

int PlayClock::TickFrom(BOOL bForce, UINT timerId) {
    AutoLock tick(csTick);
    if (bStopping)
        return 0;
    // Counted before the read: whoever sees the queue empty and no tick
    // counted knows that every picture read has been presented.
    ++nTicking;
    struct Done {
        std::atomic<int>& n;
        ~Done() { --n; }
    } done{nTicking};
    bool repeat = false;
    if (bHold && !bForce) {
        if (bNoRefresh)
            return 0;
        // Only a picture the queue still lends: before the first read, and
        // once a reset, resize or still picture took its block back, the
        // record holds nothing that may be shown.
        BYTE* current = videoQueue.GetCurrentBuffer();
        if (!current || current != frameRec.pData)
            return 0;
        repeat = true;
    } else if (!videoQueue.Read(&frameRec)) {
        return 0;
    } else {
        nPresentedTag = static_cast<uint32_t>(frameRec.nParam3);
    }
    if (pSink)
        pSink->TakePicture({frameRec.pData, frameRec.nSize, frameRec.nParam1, frameRec.nParam2, repeat});
    // A new rate takes effect from the first tick of the timer that presents
    // after it. Only the timer's own callback restarts it: a forced tick runs
    // on another thread, which could not wait for a callback of the old
    // timer blocked on the tick lock it holds.
    if (timerId != 0 && nTimerMode == 1 && nInterval != nPeriod)
        RestartTimer(timerId);
    return 0;
}

int PlayClock::OnTimer(UINT timerId) {
    if (bStopping)
        return 0;
    return TickFrom(0, timerId);
}

void PlayClock::RestartTimer(UINT timerId) {
    // Stop, new period and start as one step under the shared timer lock.
    AutoLock timer(g_csTimer);
    if (bStopping || nTimerId != timerId)
        return;
    timeKillEvent(timerId);  // from its own callback: returns at once
    nTimerId = 0;
    nPeriod = nInterval.load();
    StartTimerLocked();
}

int PlayClock::StartTimer() {
    AutoLock timer(g_csTimer);
    return StartTimerLocked();
}

int PlayClock::StartTimerLocked() {
    if (nTimerId != 0 || bStopping)
        return -1;
    if (nTimerMode == 1) {
        UINT id = timeSetEvent(static_cast<UINT>(nPeriod.load()), kTimerResolution, &PlayClock::TimerProc,
                               reinterpret_cast<uintptr_t>(this), kTimePeriodic);
        if (id != 0) {
            nTimerId = id;
            return 0;
        }
        // Refused: the clock keeps time itself until the next Init.
        nTimerMode = 2;
    }
    // The thread's mean sleep follows the interval wanted now, whatever
    // period the refused timer was to have.
    nPeriod = nInterval - kThreadPeriodLead;
    bTimerThreadRun = 1;
    timerWake.Reset();
    if (!timerThread.Start([this] { TimerThreadProc(); }, WorkerThread::Priority::Normal))
        return -1;
    nTimerId = 1;
    return 0;
}

void PlayClock::StopTimer() {
    UINT id;
    int mode;
    {
        AutoLock timer(g_csTimer);
        id = nTimerId.exchange(0);
        mode = nTimerMode;
        if (mode == 2) {
            bTimerThreadRun = 0;
            timerWake.Set();
        }
    }
    // Waited for with the shared lock released: a callback of this timer may
    // be waiting for the tick lock, whose holder may want the shared lock.
    if (mode == 1) {
        if (id != 0)
            timeKillEvent(id);
    } else if (timerThread.Join()) {
        nCycle = 0;
    }
}

void QL_CALL PlayClock::TimerProc(UINT uTimerId, UINT, uintptr_t dwUser, uintptr_t, uintptr_t) {
    auto* clock = reinterpret_cast<PlayClock*>(dwUser);
    if (clock->bStopping)
        return;
    GuardedRun([clock, uTimerId] { clock->OnTimer(uTimerId); });
}

void PlayClock::TimerThreadProc() {
    while (bTimerThreadRun) {
        GuardedRun([this] { OnTimer(1); });
        int ms = NextCycleSleep(nPeriod, nCycle, nCycleExtra);
        if (ms > 0)
            timerWake.Wait(static_cast<uint32_t>(ms));
    }
}

int PlayClock::NextCycleSleep(int period, int& cycle, int& cycleExtra) {
    cycle = cycle % kCycleTicks + 1;
    if (cycle == 1)
        cycleExtra = 0;
    if (period < 0)
        period = 0;
    const int lo = period / kSleepStep * kSleepStep;
    const int hi = lo + kSleepStep;
    const int nHi = period - lo;  // hi sleeps a cycle needs
    const int nLo = kCycleTicks - nHi;
    if (nHi == 0)
        return lo;
    if (nLo > nHi) {
        const int q = nLo / nHi;
        if (cycle % (q + 1) == 0 && cycleExtra < nHi) {
            ++cycleExtra;
            return hi;
        }
        return lo;
    }
    const int q = nHi / nLo;
    if (cycle % (q + 1) == 0 && cycleExtra < nLo) {
        ++cycleExtra;
        return lo;
    }
    return hi;
}

void PlayClock::StartAudioThread() {
    AutoLock control(csControl);
    if (audioThread.IsRunning() || bStopping)
        return;
    bAudioThreadRun = 1;
    audioWake.Reset();
    audioThread.Start([this] { AudioThreadProc(); }, WorkerThread::Priority::Highest);
}

void PlayClock::StopAudioThread() {
    AutoLock control(csControl);
    if (!audioThread.IsRunning())
        return;
    bAudioThreadRun = 0;
    audioWake.Set();
    audioThread.Join();
}

void PlayClock::AudioThreadProc() {
    std::unique_ptr<BYTE[]> buffer(new BYTE[kSoundBlockSize]);
    while (bAudioThreadRun) {
        FrameBufferInfo rec;
        rec.pData = buffer.get();
        if (bHold || !audioQueue.Read(&rec)) {
            audioWake.Wait(kAudioIdleMs);
            continue;
        }
        if (FrameSink* sink = pSink)
            GuardedRun([&] { sink->TakeSound({buffer.get(), rec.nSize, rec.nParam1, rec.nParam2, rec.nParam3}); });
    }
}
