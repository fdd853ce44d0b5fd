/*
 * Exercises the multimedia timer calls both with real timer threads and, under ManualTimers, with
 * events fired by hand. A test passes the address of a Probe as the event's user value; ProbeProc
 * casts it back, records the call there and, if the probe asks for it, blocks or kills its own
 * event on the way. The probe's mutex guards the call count, while atomics carry the flags a test
 * polls from its own thread. Probes live on the test's stack, so a periodic event has to be ended,
 * and its callback finished, before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clock_recorder.h"
#include "mm_timer.h"
#include "sync_event.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one event's callbacks saw.
struct Probe {
    std::mutex mutex;
    std::condition_variable cond;
    int calls = 0;
    UINT lastId = 0;
    std::thread::id lastThread;
    // Atomic because the id exists only once timeSetEvent has returned, when callbacks may already
    // be running on the timer's thread.
    std::atomic<UINT> killOwnId{0};      // the callback kills this id when set
    // Both event pointers are plain, so a test sets them before timeSetEvent starts any callback.
    SyncEvent* hold = nullptr;           // the callback waits for it when set
    SyncEvent* holdAfterKill = nullptr;  // ... and for this one after killing its own id
    std::atomic<bool> killedOwn{false};
    int callsAtKill = 0;  // the count the call that killed its own id makes
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};

    // Gives up after 10 seconds and returns false, so an event that never fires fails the test
    // instead of hanging it. More than n calls also counts, since a periodic event keeps going
    // while the test wakes.
    bool WaitCalls(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 10s, [&] { return calls >= n; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

void QL_CALL ProbeProc(UINT id, UINT, uintptr_t user, uintptr_t, uintptr_t) {
    auto* p = reinterpret_cast<Probe*>(user);
    p->inside = true;
    if (p->hold)
        p->hold->Wait();
    // The exchange reads and clears the id in one step, so one call does the kill and later calls
    // see 0.
    if (UINT own = p->killOwnId.exchange(0)) {
        EXPECT_EQ(timeKillEvent(own), kMmNoError);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            // This call adds itself to the count only at its end, hence the + 1: after three
            // finished calls it stores 4, which is what calls holds once this one returns.
            p->callsAtKill = p->calls + 1;
        }
        p->returned = false;  // until this call returns; earlier calls have
        // Set after callsAtKill and after returned was cleared: a test that sees this flag can
        // rely on both values belonging to the killing call.
        p->killedOwn = true;
        if (p->holdAfterKill)
            p->holdAfterKill->Wait();
    }
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        ++p->calls;
        p->lastId = id;
        p->lastThread = std::this_thread::get_id();
    }
    p->cond.notify_all();
    // The last access to the probe. A test that has seen it after the final call may let the probe
    // go out of scope.
    p->returned = true;
}

uintptr_t User(Probe& p) { return reinterpret_cast<uintptr_t>(&p); }

// Runs wait() on a thread of its own while the probe's callback is held,
// then releases the callback: true when wait() returned only after the
// callback had.
template <typename Wait>
bool WaitsForTheHeldCallback(Probe& probe, SyncEvent& release, Wait wait) {
    std::atomic<bool> returnedFirst{false};
    std::thread waiter([&] {
        wait();
        // Sampled right after wait() comes back: if it came back while the callback was still
        // held, this stores false.
        returnedFirst = probe.returned.load();
    });
    std::this_thread::sleep_for(50ms);  // lets the waiter reach its wait
    EXPECT_FALSE(probe.returned);
    release.Set();
    waiter.join();
    return returnedFirst;
}
}  // namespace

TEST(MmTimer, PeriodicEventFiresOnItsOwnThreadUntilKilled) {
    Probe probe;
    UINT id = timeSetEvent(5, 3, ProbeProc, User(probe), kTimePeriodic);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(probe.WaitCalls(3));
    EXPECT_EQ(probe.lastId, id);
    EXPECT_NE(probe.lastThread, std::this_thread::get_id());
    EXPECT_EQ(timeKillEvent(id), kMmNoError);
    // The kill has already waited for a running callback, so this count is final; the 30 ms below
    // would fit six more periods of 5 ms.
    int calls = probe.Calls();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe.Calls(), calls) << "a killed event fired again";
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
}

TEST(MmTimer, KillWaitsForTheRunningCallback) {
    Probe probe;
    SyncEvent release(true, false);
    probe.hold = &release;
    UINT id = timeSetEvent(1, 1, ProbeProc, User(probe), kTimePeriodic);
    ASSERT_NE(id, 0u);
    // Without this the kill could come before the first callback, and there would be nothing for
    // it to wait for.
    while (!probe.inside)
        std::this_thread::yield();
    EXPECT_TRUE(WaitsForTheHeldCallback(probe, release, [&] { timeKillEvent(id); }))
        << "timeKillEvent returned while its callback ran";
}

TEST(MmTimer, KillFromItsOwnCallbackDoesNotWaitForItself) {
    Probe probe;
    UINT id = timeSetEvent(2, 1, ProbeProc, User(probe), kTimePeriodic);
    ASSERT_NE(id, 0u);
    // A call that comes before this is set only counts.
    probe.killOwnId = id;
    const auto end = Clock::now() + 10s;
    while (!probe.killedOwn && Clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(probe.killedOwn);
    int killing;
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        killing = probe.callsAtKill;
    }
    // Nothing waited for this callback: it may still be on its way out.
    while (!probe.returned)
        std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe.Calls(), killing) << "the event fired after it killed itself";
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    // The id went away with the kill inside the callback, so a second kill is refused.
    EXPECT_EQ(timeKillEvent(id), kMmInvalidParam);
}

TEST(MmTimer, EndingAllWaitsForACallbackThatKilledItsOwnEvent) {
    Probe probe;
    SyncEvent release(true, false);
    probe.holdAfterKill = &release;
    UINT id = timeSetEvent(2, 1, ProbeProc, User(probe), kTimePeriodic);
    ASSERT_NE(id, 0u);
    probe.killOwnId = id;
    while (!probe.killedOwn)
        std::this_thread::yield();
    // The count drops at the kill although the event's thread is still inside ProbeProc, so zero
    // live events does not mean that no timer thread is running.
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    // The killed event's thread still runs its callback: ending the timers
    // (as unloading does) waits for it rather than leaving it running.
    EXPECT_TRUE(WaitsForTheHeldCallback(probe, release, [] { MmTimerEndAll(); }))
        << "MmTimerEndAll returned while a timer thread ran";
    // Timers still work afterwards.
    Probe next;
    UINT again = timeSetEvent(2, 1, ProbeProc, User(next), kTimePeriodic);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(next.WaitCalls(1));
    EXPECT_EQ(timeKillEvent(again), kMmNoError);
}

TEST(MmTimer, OneShotFiresOnce) {
    Probe probe;
    UINT id = timeSetEvent(1, 1, ProbeProc, User(probe), kTimeOneShot);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(probe.WaitCalls(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe.Calls(), 1);
    // A one-shot event keeps its id after it has fired, and killing it still succeeds.
    EXPECT_EQ(timeKillEvent(id), kMmNoError);
}

TEST(MmTimer, RefusalsAndResultCodes) {
    Probe probe;
    ManualTimers manual;
    struct Case {
        const char* what;
        UINT delay;
        MmTimerCallBack proc;
        UINT flags;
        // Whether timeSetEvent should accept the arguments, that is, return a nonzero id.
        bool set;
    } cases[] = {
        {"zero delay", 0, ProbeProc, kTimePeriodic, false},
        {"delay above the device's range", kMmPeriodMax + 1, ProbeProc, kTimePeriodic, false},
        {"no callback", 40, nullptr, kTimePeriodic, false},
        {"unknown flags", 40, ProbeProc, 2, false},
        {"longest delay", kMmPeriodMax, ProbeProc, kTimePeriodic, true},
    };
    for (const auto& c : cases) {
        UINT id = timeSetEvent(c.delay, 3, c.proc, User(probe), c.flags);
        EXPECT_EQ(id != 0, c.set) << c.what;
        if (id) {
            EXPECT_EQ(timeKillEvent(id), kMmNoError);
        }
    }

    // Arguments that are otherwise valid fail twice, and the third call succeeds because the
    // refusals are used up.
    MmTimerRefuseNextSetsForTest(2);
    EXPECT_EQ(timeSetEvent(40, 3, ProbeProc, User(probe), kTimePeriodic), 0u);
    EXPECT_EQ(timeSetEvent(40, 3, ProbeProc, User(probe), kTimePeriodic), 0u);
    UINT id = timeSetEvent(40, 3, ProbeProc, User(probe), kTimePeriodic);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(timeKillEvent(id), kMmNoError);
    EXPECT_EQ(timeKillEvent(id), kMmInvalidParam);
    EXPECT_EQ(timeKillEvent(0), kMmInvalidParam);

    TimeCaps caps{};
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), kMmNoError);
    EXPECT_EQ(caps.wPeriodMin, kMmPeriodMin);
    EXPECT_EQ(caps.wPeriodMax, kMmPeriodMax);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), kMmInvalidParam);
    EXPECT_EQ(timeBeginPeriod(0), kMmNoCanDo);
    EXPECT_EQ(timeBeginPeriod(3), kMmNoError);
    EXPECT_EQ(MmTimerPeriodRequestsForTest(), 1);
    EXPECT_EQ(timeEndPeriod(3), kMmNoError);
    EXPECT_EQ(timeEndPeriod(3), kMmNoCanDo) << "an end without its begin";
}

TEST(MmTimer, ManualEventsFireOnlyByHand) {
    Probe probe;
    ManualTimers manual;
    UINT id = timeSetEvent(40, 3, ProbeProc, User(probe), kTimePeriodic);
    ASSERT_NE(id, 0u);
    MmTimerEventInfo info{};
    ASSERT_TRUE(MmTimerQueryForTest(id, &info));
    EXPECT_EQ(info.uDelay, 40u);
    EXPECT_EQ(info.uResolution, 3u);
    EXPECT_EQ(info.fuEvent, kTimePeriodic);
    EXPECT_EQ(info.dwUser, User(probe));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(probe.Calls(), 0);

    // A hand-fired callback runs on the calling thread and is done when the call returns, so the
    // count can be checked without waiting.
    ASSERT_TRUE(MmTimerFireForTest(id));
    EXPECT_EQ(probe.Calls(), 1);
    EXPECT_EQ(probe.lastId, id);
    EXPECT_EQ(probe.lastThread, std::this_thread::get_id());

    // Killing itself from a hand-fired callback does not wait for itself.
    probe.killOwnId = id;
    // Still reports success, because the event existed when it was fired; only afterwards do query
    // and fire fail.
    ASSERT_TRUE(MmTimerFireForTest(id));
    EXPECT_FALSE(MmTimerQueryForTest(id, nullptr));
    EXPECT_FALSE(MmTimerFireForTest(id));
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
}

TEST(MmTimer, NextDeadlineSkipsMissedPeriods) {
    const Clock::time_point t0 = Clock::now();
    const std::chrono::milliseconds period(10);
    // The next deadline stays on the grid of t0 plus whole periods: the first one later than now,
    // but at least one period on. At +25 ms that is 30; at exactly +10 that deadline counts as
    // missed and 20 follows; waking early at -5 still gives 10.
    struct Case {
        int nowMs;  // relative to the deadline just served
        int nextMs;
    } cases[] = {{-5, 10}, {0, 10}, {3, 10}, {9, 10}, {10, 20}, {25, 30}, {100, 110}, {1234, 1240}};
    for (const auto& c : cases) {
        auto next = MmTimerNextDeadline(t0, period, t0 + std::chrono::milliseconds(c.nowMs));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(next - t0).count(), c.nextMs)
            << "now +" << c.nowMs;
    }
}
